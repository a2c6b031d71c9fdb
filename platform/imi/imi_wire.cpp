/*
 * Builds IMI messages in a byte vector and takes received bodies apart again. The encoders share
 * one path: zeroed room for the head, the body appended behind it, then put_head fills the head in
 * once the length is known. The decoders get a body without its head and hand back views and
 * pointers into it, so the body must outlive them. check_head is a separate step that bounds the
 * length field by type through max_body.
 */
#include "platform/imi/imi_wire.h"

#include <cstring>

namespace imi_wire {

size_t max_body(uint16_t type) {
  switch (static_cast<MsgType>(type)) {
    case MsgType::Call: return kCallMaxLen;
    case MsgType::Print: return kPrintMaxLen;
    case MsgType::Result: return sizeof(int32_t);
    case MsgType::Probe: return kNameMax;
    case MsgType::Mem: return kMemMaxLen;
  }
  // Reached by a number outside the enum, such as 9; MsgType has a fixed underlying type, so the
  // cast itself is valid.
  return 0;
}

bool check_head(const MsgHead& h, const char** why) {
  if (h.magic != kMagic) {
    *why = "bad magic";
    return false;
  }
  size_t max = max_body(h.type);
  if (max == 0) {
    *why = "unknown message type";
    return false;
  }
  // The limit alone would let a RESULT of 0 to 3 bytes through, so its length must match exactly.
  // An empty PROBE passes here and is refused by check_name.
  if (h.len > max || (h.type == static_cast<uint16_t>(MsgType::Result) && h.len != sizeof(int32_t))) {
    *why = "bad message length";
    return false;
  }
  return true;
}

namespace {

bool check_name(const unsigned char* at, size_t len, std::string_view* name, const char** why) {
  if (len == 0 || len > kNameMax) {
    *why = "bad name length";
    return false;
  }
  const char* text = reinterpret_cast<const char*>(at);
  if (std::memchr(text, '\0', len)) {
    *why = "NUL in name";
    return false;
  }
  *name = std::string_view(text, len);
  return true;
}

void append(std::vector<unsigned char>& out, const void* p, size_t len) {
  const auto* b = static_cast<const unsigned char*>(p);
  out.insert(out.end(), b, b + len);
}

// Must run last: the length is whatever follows the head. A 5-byte probe name makes out 17 bytes
// and len 5.
void put_head(std::vector<unsigned char>& out, MsgType type) {
  const MsgHead h{kMagic, static_cast<uint16_t>(type), 0, static_cast<uint32_t>(out.size() - sizeof(MsgHead))};
  std::memcpy(out.data(), &h, sizeof h);
}

}  // namespace

bool decode_call(const unsigned char* body, size_t len, Call* out, const char** why) {
  if (len < sizeof(CallHead)) {
    *why = "call too short";
    return false;
  }
  std::memcpy(&out->head, body, sizeof(CallHead));
  const size_t nameLen = out->head.nameLen;
  if (nameLen == 0 || nameLen > kNameMax) {
    *why = "bad name length";
    return false;
  }
  // nameLen is at most 127 by now, so the sum cannot wrap. A 5-byte name gives 24 + 5 + 1032 =
  // 1061; bytes past that are jumbo texts.
  const size_t fixed = sizeof(CallHead) + nameLen + IMI_PARAM_BLOCK_SIZE;
  if (len < fixed) {
    *why = "call shorter than its name and block";
    return false;
  }
  if (!check_name(body + sizeof(CallHead), nameLen, &out->name, why)) return false;
  out->params = body + sizeof(CallHead) + nameLen;
  out->jumbo = body + fixed;
  out->jumboLen = len - fixed;
  return true;
}

bool decode_probe(const unsigned char* body, size_t len, std::string_view* name, const char** why) {
  return check_name(body, len, name, why);
}

bool decode_mem(const unsigned char* body, size_t len, std::string_view* name, std::string_view* data,
                const char** why) {
  uint32_t nameLen = 0;
  if (len < sizeof nameLen) {
    *why = "memory item too short";
    return false;
  }
  std::memcpy(&nameLen, body, sizeof nameLen);
  // Subtracting is sound because len is at least 4 here; adding 4 to an unchecked nameLen could
  // wrap with a 32-bit size_t.
  if (nameLen > len - sizeof nameLen) {
    *why = "memory item shorter than its name";
    return false;
  }
  if (!check_name(body + sizeof nameLen, nameLen, name, why)) return false;
  const size_t dataLen = len - sizeof nameLen - nameLen;
  if (dataLen > IMI_MEM_ITEM_MAX) {
    *why = "memory item too large";
    return false;
  }
  *data = std::string_view(reinterpret_cast<const char*>(body) + sizeof nameLen + nameLen, dataLen);
  return true;
}

bool encode_mem(std::vector<unsigned char>& out, std::string_view name, const void* data, size_t len) {
  if (name.empty() || name.size() > kNameMax || name.find('\0') != name.npos || len > IMI_MEM_ITEM_MAX ||
      (len && !data))
    return false;
  const auto nameLen = static_cast<uint32_t>(name.size());
  out.assign(sizeof(MsgHead), 0);
  append(out, &nameLen, sizeof nameLen);
  append(out, name.data(), name.size());
  if (len) append(out, data, len);
  put_head(out, MsgType::Mem);
  return true;
}

bool encode_call(std::vector<unsigned char>& out, const CallHead& ch, std::string_view name,
                 const imi_param_t* params, const char** why) {
  if (name.empty() || name.size() > kNameMax) {
    *why = "bad name";
    return false;
  }
  CallHead c = ch;
  c.nameLen = static_cast<uint32_t>(name.size());
  out.assign(sizeof(MsgHead), 0);
  append(out, &c, sizeof c);
  append(out, name.data(), name.size());
  if (params) {
    append(out, params->data, IMI_PARAM_BLOCK_SIZE);
    // On failure out holds a partial message whose head is still zero, so the caller must not send
    // it.
    if (!imi_jumbo::append_texts(params, out, why)) return false;
  } else {
    // A zeroed block lacks the magic bytes, so imi_param.cpp reads it as one with no entries.
    out.resize(out.size() + IMI_PARAM_BLOCK_SIZE, 0);
  }
  put_head(out, MsgType::Call);
  return true;
}

bool encode_probe(std::vector<unsigned char>& out, std::string_view name) {
  if (name.empty() || name.size() > kNameMax) return false;
  out.assign(sizeof(MsgHead), 0);
  append(out, name.data(), name.size());
  put_head(out, MsgType::Probe);
  return true;
}

}  // namespace imi_wire

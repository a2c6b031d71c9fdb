#include "platform/imi/imi_wire.h"

#include <cstring>

namespace imi_wire {

size_t max_body(uint16_t type) {
  switch (static_cast<MsgType>(type)) {
    case MsgType::Call: return kCallMaxLen;
    case MsgType::Print: return kPrintMaxLen;
    case MsgType::Result: return sizeof(int32_t);
  }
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
  if (h.len > max || (h.type == static_cast<uint16_t>(MsgType::Result) && h.len != sizeof(int32_t))) {
    *why = "bad message length";
    return false;
  }
  return true;
}

bool decode_call(const unsigned char* body, size_t len, Call* out, const char** why) {
  if (len < sizeof(CallHead)) {
    *why = "call too short";
    return false;
  }
  std::memcpy(&out->head, body, sizeof(CallHead));
  size_t nameLen = out->head.nameLen;
  if (nameLen == 0 || nameLen > kNameMax) {
    *why = "bad name length";
    return false;
  }
  if (len != sizeof(CallHead) + nameLen + IMI_PARAM_BLOCK_SIZE) {
    *why = "call length does not match its name";
    return false;
  }
  const char* name = reinterpret_cast<const char*>(body + sizeof(CallHead));
  if (std::memchr(name, '\0', nameLen)) {
    *why = "NUL in name";
    return false;
  }
  out->name = std::string_view(name, nameLen);
  out->params = body + sizeof(CallHead) + nameLen;
  return true;
}

size_t encode_call(unsigned char* buf, const CallHead& ch, std::string_view name, const imi_param_t* params) {
  if (name.empty() || name.size() > kNameMax) return 0;
  CallHead c = ch;
  c.nameLen = static_cast<uint32_t>(name.size());
  MsgHead h{kMagic, static_cast<uint16_t>(MsgType::Call), 0,
            static_cast<uint32_t>(sizeof(CallHead) + name.size() + IMI_PARAM_BLOCK_SIZE)};
  unsigned char* p = buf;
  std::memcpy(p, &h, sizeof h);
  p += sizeof h;
  std::memcpy(p, &c, sizeof c);
  p += sizeof c;
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  if (params)
    std::memcpy(p, params->data, IMI_PARAM_BLOCK_SIZE);
  else
    std::memset(p, 0, IMI_PARAM_BLOCK_SIZE);
  p += IMI_PARAM_BLOCK_SIZE;
  return static_cast<size_t>(p - buf);
}

}  // namespace imi_wire

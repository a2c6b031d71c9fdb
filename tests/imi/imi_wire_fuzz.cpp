// Feeds arbitrary bytes to the decoders of what arrives from another process:
// message heads, calls with their jumbo texts, probes, memory items, and the parameter block
// a handler reads.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <string_view>
#include <vector>

#include "platform/imi/imi.h"
#include "platform/imi/imi_jumbo.h"
#include "platform/imi/imi_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imi_wire;
  const char* why = nullptr;
  if (size >= sizeof(MsgHead)) {
    MsgHead h;
    std::memcpy(&h, data, sizeof h);
    if (check_head(h, &why) && h.type == static_cast<uint16_t>(MsgType::Call)) {
      size_t len = size - sizeof h < h.len ? size - sizeof h : h.len;
      Call c;
      if (decode_call(data + sizeof h, len, &c, &why)) {
        // As the server does: the texts are taken only when they match the block.
        imi_param_t p;
        std::memcpy(p.data, c.params, sizeof p.data);
        if (imi_jumbo::adopt(&p, c.jumbo, c.jumboLen, &why)) {
          const char* s = nullptr;
          if (imi_param_get_ptr(&p, "cmd", &s) == 0 && std::strlen(s) > IMI_JUMBO_STR_MAX) __builtin_trap();
          // What was taken goes out again as it came.
          std::vector<unsigned char> again;
          if (!imi_jumbo::append_texts(&p, again, &why) || again.size() != c.jumboLen ||
              (c.jumboLen && std::memcmp(again.data(), c.jumbo, c.jumboLen) != 0))
            __builtin_trap();
          imi_jumbo::release(&p);
        }
        if (imi_jumbo::held_count() != 0) __builtin_trap();
      }
    }
    if (check_head(h, &why) && h.type == static_cast<uint16_t>(MsgType::Mem)) {
      std::string_view name, bytes;
      size_t len = size - sizeof h < h.len ? size - sizeof h : h.len;
      if (decode_mem(data + sizeof h, len, &name, &bytes, &why)) {
        const auto* end = reinterpret_cast<const char*>(data) + sizeof h + len;
        if (name.empty() || name.size() > kNameMax || bytes.size() > IMI_MEM_ITEM_MAX || bytes.data() + bytes.size() != end)
          __builtin_trap();
        // What was read encodes to the same bytes.
        std::vector<unsigned char> again;
        if (!encode_mem(again, name, bytes.data(), bytes.size()) || again.size() != sizeof h + len ||
            std::memcmp(again.data() + sizeof h, data + sizeof h, len) != 0)
          __builtin_trap();
      }
    }
    if (check_head(h, &why) && h.type == static_cast<uint16_t>(MsgType::Probe)) {
      std::string_view name;
      size_t len = size - sizeof h < h.len ? size - sizeof h : h.len;
      if (decode_probe(data + sizeof h, len, &name, &why) && (name.empty() || name.size() > kNameMax)) __builtin_trap();
    }
  }
  // The same bytes as a parameter block, read and then written.
  imi_param_t p{};
  std::memcpy(p.data, data, size < sizeof p.data ? size : sizeof p.data);
  int32_t i;
  char s[IMI_PARAM_BLOCK_SIZE];
  unsigned char m[IMI_PARAM_BLOCK_SIZE];
  size_t mlen = sizeof m;
  const char* ptr = nullptr;
  for (const char* name : {"cmd", "n", "a", "radioPort"}) {
    imi_param_get_int(&p, name, &i);
    imi_param_get_str(&p, name, s, sizeof s);
    imi_param_get_mem(&p, name, m, &mlen);
    imi_param_get(&p, name, m, 16);
    if (imi_param_get_ptr(&p, name, &ptr) == 0 &&
        (ptr < reinterpret_cast<const char*>(p.data) ||
         ptr + std::strlen(ptr) >= reinterpret_cast<const char*>(p.data + sizeof p.data)))
      __builtin_trap();
  }
  imi_param_set_str(&p, "a", "x");
  imi_param_set_jumbo_str(&p, "cmd", "jumbo");
  // A full block refuses the value and keeps what it had; one that takes it
  // must give it back.
  if (imi_param_set_int(&p, "n", 1) == 0 && (imi_param_get_int(&p, "n", &i) != 0 || i != 1)) __builtin_trap();
  imi_param_clear(&p);
  if (imi_jumbo::held_count() != 0) __builtin_trap();
  return 0;
}

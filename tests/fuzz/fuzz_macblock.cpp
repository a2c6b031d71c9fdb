// MAC block requests from arbitrary bytes: the first byte picks the road (CLI
// add, CLI delete, controller with an operation), the rest is the "mac" text.
// A text that is no address, or a controller operation other than 0 and 1,
// leaves the list as it was; the list never holds an address twice nor more
// than 500 entries, and an accepted add is listed afterwards.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/wireless/macblock.h"

namespace {

// Six pairs of hex digits joined all by ':' or all by '-' (written apart from the parser).
bool isAddress(const std::string& t) {
  if (t.size() != 17) return false;
  const char sep = t[2];
  if (sep != ':' && sep != '-') return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i % 3 == 2 ? t[i] != sep : !isxdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return true;
}

bool listed(const MacBlockList& l, const std::string& t) {
  for (uint32_t i = 0; i < l.count; ++i) {
    char text[18];
    snprintf(text, sizeof text, "%02x%c%02x%c%02x%c%02x%c%02x%c%02x", l.entry[i].mac[0], t[2], l.entry[i].mac[1],
             t[2], l.entry[i].mac[2], t[2], l.entry[i].mac[3], t[2], l.entry[i].mac[4], t[2], l.entry[i].mac[5]);
    if (strcasecmp(text, t.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ucMacBlockInit() == 0;
  if (!ready || size < 1) return 0;
  const uint8_t road = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // what a string parameter carries
  if (road & 0x80) ucMacBlock_setFactory();

  auto before = std::make_unique<MacBlockList>(), after = std::make_unique<MacBlockList>();
  if (ucMacBlockGet(before.get()) != 0) abort();
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "mac", text.c_str());
  int operation = 0;
  switch (road % 3) {
    case 0: imi_cli_macblock_set(nullptr, &p); break;
    case 1:
      operation = 1;
      imi_cli_macblock_unset(nullptr, &p);
      break;
    default:
      operation = (road >> 2) % 4;  // 2 and 3 are no operation
      imi_param_set_int(&p, "operation", operation);
      imi_keltocs_macblock_set(nullptr, &p);
      break;
  }
  if (ucMacBlockGet(after.get()) != 0 || after->count > MACBLOCK_MAX) abort();
  for (uint32_t i = 0; i < after->count; ++i)
    for (uint32_t j = i + 1; j < after->count; ++j)
      if (memcmp(after->entry[i].mac, after->entry[j].mac, 6) == 0) abort();
  const bool unchanged = before->count == after->count &&
                         memcmp(before->entry, after->entry, before->count * sizeof(MacBlockEntry)) == 0;
  if ((!isAddress(text) || operation > 1) && !unchanged) abort();
  if (isAddress(text) && operation == 0 && before->count < MACBLOCK_MAX && !listed(*after, text)) abort();
  if (isAddress(text) && operation == 1 && listed(*after, text)) abort();
  return 0;
}

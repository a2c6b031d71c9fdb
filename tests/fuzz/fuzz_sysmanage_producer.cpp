// Any description record into the running configuration: at most the three
// lines, each one command the CLI reads back as exactly the stored text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/sys_manage.h"
#include "platform/rt/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SysDescri d{};
  std::memcpy(&d, data, std::min(size, sizeof d));  // texts may fill their fields without a terminator
  const std::vector<std::string> lines = sysDescriConfigLines(d);
  if (lines.size() > 3) __builtin_trap();
  const std::pair<const char*, const char (&)[66]> fields[] = {
      {"hostname", d.name}, {"location", d.location}, {"contact-info", d.contact}};
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != line.npos) __builtin_trap();
    std::vector<std::string> words;
    if (cliTokenize(line, words) != 2) __builtin_trap();
    bool known = false;
    for (const auto& [word, text] : fields) {
      if (words[0] != word) continue;
      known = true;
      if (words[1] != std::string(text, strnlen(text, sizeof text))) __builtin_trap();
    }
    if (!known) __builtin_trap();
  }
  return 0;
}

// Arbitrary saved files through the boot replay's own line loop with a fake
// sender: no crash, no hang, and only what the rules let through is sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/framework/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  const char* begin = file.data();
  const char* end = begin + file.size();
  size_t lines = 0, sent = 0;
  for (char c : file) lines += c == '\n';
  const ucReplaySink fake{
      [&](const char* line) {
        ++sent;
        const size_t len = std::strlen(line);
        // Inside the text, trimmed on the left, never a skipped or mode line,
        // never running into the next line.
        if (line < begin || line + len >= end || len == 0 || std::strchr(" \t\r\n\v\f!#", line[0]) ||
            std::memchr(line, '\n', len))
          __builtin_trap();
      },
      [&] { ++sent; }};
  ucReplayLines(file.data(), file.size(), fake);
  // One call at most per "\n"-ended line; a last line without one is never sent.
  if (sent > lines) __builtin_trap();
  return 0;
}

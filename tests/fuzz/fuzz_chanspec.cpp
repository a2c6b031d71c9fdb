// Chanspec text parser: any bytes give a chanspec or 0, and a chanspec read
// back from its own text is the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/chanspec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first NUL for the parser
  const chanspec_t c = chanspecFromText(text.c_str());
  if (c == 0) return 0;
  if (chanspecIsMalformed(c)) __builtin_trap();
  char buf[CHANSPEC_TEXT_LEN];
  const char* t = chanspecToText(c, buf);
  if (t == nullptr || strlen(t) >= sizeof buf) __builtin_trap();
  if (chanspecIsValid(c) && chanspecFromText(t) != c) __builtin_trap();
  chanspecCtlChannel(c);
  chanspecCtlChanspec(c);
  chanspecPrimary40(c);
  return 0;
}

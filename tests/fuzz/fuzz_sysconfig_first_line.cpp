// Any line as the first line of an uploaded configuration: the check only
// shortens the line and accepts only "!" and a prefix of the model.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/system/sys_config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 255) size = 255;  // the check's line buffer
  char line[256];
  memcpy(line, data, size);
  line[size] = '\0';
  const size_t before = strlen(line);
  const int ok = l_sysConfigFirstLineCheck(line, "AP-2200");
  if (strlen(line) > before) __builtin_trap();
  if (ok && (line[0] != '!' || strncmp(line + 1, "AP-2200", strlen(line + 1)) != 0)) __builtin_trap();
  return 0;
}

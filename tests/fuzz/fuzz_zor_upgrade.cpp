// Any text as an upgrade order: its members are taken only within their
// bounds (a port of 1 to 65535, a length of 0 to the largest image).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_upgrade.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = zor_log_init("/dev/null") == 0;
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ZorJson order(cJSON_Parse(text.c_str()));
  int port = -1, length = -1;
  if (zor_upgrade_order(order.get(), &port, &length)) {
    if (port < 1 || port > 65535 || length < 0 || length > kZorUpgradeLengthMax) std::abort();
  } else if (port != -1 || length != -1) {
    std::abort();
  }
  return 0;
}

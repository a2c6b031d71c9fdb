// Any datagram as a discovery response: accepted only when it is a complete
// response of type 2 for this MAC with a usable "ip"; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keltocs/zor_disc.h"
#include "keltocs/zor_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = zor_log_init("/dev/null") == 0;
  (void)quiet;
  static const std::array<uint8_t, 6> kMac = {0x02, 0x00, 0x5e, 0x0a, 0xbc, 0x01};
  const int r = zor_disc_check_rsp(data, size, kMac);
  if (r == 0) {
    // Only whole datagrams of a length word and its text pass.
    const uint32_t word = size >= 4 ? (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) |
                                          (uint32_t{data[2]} << 8) | data[3]
                                    : 0;
    if (size < 4 || size > kZorDiscRspMax || word != size - 4) std::abort();
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    if (text.find("02:00:5e:0a:bc:01") == std::string::npos) std::abort();
  } else if (r != -1) {
    std::abort();
  }
  return 0;
}

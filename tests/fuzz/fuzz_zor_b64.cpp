// ZOR_base64 decoding of any text into any room: never more than the room,
// and what decodes encodes and decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keltocs/zor_crypto.h"
#include "keltocs/zor_log.h"

namespace {
const int g_setup = [] { return zor_log_init("/tmp/fuzz_zor_b64.log"); }();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int room = data[0] * 4;
  std::vector<unsigned char> out(static_cast<size_t>(room) + 1, 0xa5);
  const int n = ZOR_base64(data + 1, static_cast<int>(size - 1), out.data(), room, 0);
  if (n > room || n == 0 || n < -1 || out[static_cast<size_t>(room)] != 0xa5) abort();
  if (n > 0) {
    std::vector<char> text(static_cast<size_t>(n) * 2 + 8);
    const int t = ZOR_base64(out.data(), n, text.data(), static_cast<int>(text.size()), 1);
    std::vector<unsigned char> back(static_cast<size_t>(n));
    if (t <= 0 || ZOR_base64(text.data(), t, back.data(), n, 0) != n || memcmp(back.data(), out.data(), static_cast<size_t>(n)) != 0)
      abort();
  }
  return 0;
}

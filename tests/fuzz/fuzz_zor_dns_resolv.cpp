// Any resolver file: at most `max` servers, each one an address written out
// in the file as a dotted quad.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "keltocs/zor_dns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int max = 1 + data[0] % 3;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (text.empty()) return 0;
  FILE* f = fmemopen(text.data(), text.size(), "r");
  if (f == nullptr) return 0;
  uint32_t ns[4];
  const int n = zor_dns_read_servers(f, ns, max);
  fclose(f);
  if (n < 0 || n > max) std::abort();
  for (int i = 0; i < n; ++i) {
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &ns[i], buf, sizeof buf);
    if (text.find(std::string("nameserver")) == std::string::npos || text.find(buf) == std::string::npos) std::abort();
  }
  return 0;
}

// Any datagram from any source as an SNTP reply: never a read beyond the
// datagram, and an accepted reply always meets every rule of the check.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/system/sys_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the source: the server or another address, port 123 or another.
  const uint8_t pick = data[0];
  const uint32_t server = htonl(0xc0a80064);
  const uint32_t from = (pick & 1) ? server : htonl(0xc0a80063);
  const uint16_t port = (pick & 2) ? htons(123) : htons(static_cast<uint16_t>(pick));
  // An exact-size copy, so that the sanitizer sees any read beyond the datagram.
  std::vector<unsigned char> reply(data + 1, data + size);
  uint32_t sec = 0, nsec = 0;
  if (sntpParseReply(reply.data(), reply.size(), server, from, port, &sec, &nsec) != 0) return 0;
  const unsigned version = (reply[0] >> 3) & 7u;
  if (reply.size() < 48 || from != server || port != htons(123)) __builtin_trap();
  if (version < 1 || version > 3 || nsec >= 1000000000u) __builtin_trap();
  uint32_t tx;
  std::memcpy(&tx, &reply[40], 4);
  if (ntohl(tx) == 0 || sec != ntohl(tx) - 2208988800u) __builtin_trap();
  return 0;
}

// The check and conversion of an SNTP reply, and the server texts the client
// refuses before it sends anything.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/system/sys_time.h"
#include "tests/sntp/ntp_packet.h"

namespace {

// inet_addr gives the address in network byte order and htons does the same for the port, so both
// compare directly with what recvfrom leaves in a sockaddr_in.
const uint32_t kServer = inet_addr("192.168.0.100");
const uint16_t kPort = htons(123);

TEST(SntpReply, AcceptedAndRefused) {
  const uint32_t other = inet_addr("192.168.0.99");
  struct Case {
    const char* what;
    // Packs three fields: two leap bits, three version bits, three mode bits. 0x1c is 00 011 100,
    // so version 3 and mode 4; 0x24 is 00 100 100, version 4, which is refused.
    unsigned char byte0;
    // Seconds count from 1900, so 2208988800 comes off: 0xD93DAC00 is 3644697600 and gives
    // 1435708800. The fraction is in units of 1/2^32 second, so 0x80000000 gives 500000000 ns.
    uint32_t txSec, txFrac;
    size_t len;
    uint32_t from;
    uint16_t port;
    bool ok;
    uint32_t sec, nsec;
  } cases[] = {
      // 2015-07-01 00:00:00 UTC and a half.
      {"version 3, server", 0x1c, 0xD93DAC00, 0x80000000, 48, kServer, kPort, true, 1435708800, 500000000},
      {"version 1, server (the request's own)", 0x0c, 0xD93DAC00, 0, 48, kServer, kPort, true, 1435708800, 0},
      {"version 2, client mode", 0x13, 0xD93DAC01, 0, 48, kServer, kPort, true, 1435708801, 0},
      {"leap bits and version 3", 0xdc, 0xD93DAC00, 0, 48, kServer, kPort, true, 1435708800, 0},
      // Truncated, never rounded up to the next second.
      {"largest fraction", 0x1c, 0xD93DAC00, 0xffffffff, 48, kServer, kPort, true, 1435708800, 999999999},
      {"smallest fraction", 0x1c, 0xD93DAC00, 1, 48, kServer, kPort, true, 1435708800, 0},
      // Modulo 2^32: a time before 1970 still gives a number, not a failure.
      {"before 1970 wraps", 0x1c, 1, 0, 48, kServer, kPort, true, 2085978497u, 0},
      {"longer datagram", 0x1c, 0xD93DAC00, 0, 49, kServer, kPort, true, 1435708800, 0},
      {"version 4", 0x24, 0xD93DAC00, 0, 48, kServer, kPort, false, 0, 0},
      {"version 7", 0x3c, 0xD93DAC00, 0, 48, kServer, kPort, false, 0, 0},
      {"version 0", 0x04, 0xD93DAC00, 0, 48, kServer, kPort, false, 0, 0},
      {"mode and version 0", 0xc0, 0xD93DAC00, 0, 48, kServer, kPort, false, 0, 0},
      {"transmit seconds 0", 0x1c, 0, 0x80000000, 48, kServer, kPort, false, 0, 0},
      {"47 bytes", 0x1c, 0xD93DAC00, 0, 47, kServer, kPort, false, 0, 0},
      {"empty", 0x1c, 0xD93DAC00, 0, 0, kServer, kPort, false, 0, 0},
      {"another address", 0x1c, 0xD93DAC00, 0, 48, other, kPort, false, 0, 0},
      {"another port", 0x1c, 0xD93DAC00, 0, 48, kServer, htons(124), false, 0, 0},
      {"port in host order", 0x1c, 0xD93DAC00, 0, 48, kServer, 123, false, 0, 0},
  };
  for (const Case& c : cases) {
    // The length goes to the parser apart from the bytes: the "47 bytes" and "empty" rows still
    // have a good packet in the buffer, so nothing but the length can refuse them. The 64 bytes
    // also back the 49-byte row.
    std::array<unsigned char, 64> buf{};
    const auto r = ntpReply(c.byte0, c.txSec, c.txFrac);
    std::copy(r.begin(), r.end(), buf.begin());
    // No row expects 7, so a refused reply that still wrote its outputs would show.
    uint32_t sec = 7, nsec = 7;
    const int rc = sntpParseReply(buf.data(), c.len, kServer, c.from, c.port, &sec, &nsec);
    EXPECT_EQ(rc, c.ok ? 0 : -1) << c.what;
    if (c.ok) {
      EXPECT_EQ(sec, c.sec) << c.what;
      EXPECT_EQ(nsec, c.nsec) << c.what;
    } else {
      EXPECT_EQ(sec, 7u) << c.what << ": outputs untouched";
      EXPECT_EQ(nsec, 7u) << c.what;
    }
  }
  uint32_t sec, nsec;
  // The other arguments are valid, which leaves the null pointer as the one reason to refuse.
  EXPECT_EQ(sntpParseReply(nullptr, 48, kServer, kServer, kPort, &sec, &nsec), -1);
}

// These fail before a socket is opened, so they need no network.
TEST(SntpReply, ServerTextsRefusedBeforeSending) {
  // For inet_addr the first text is a special case: its value equals the one returned for text
  // that does not parse.
  for (const char* text : {"255.255.255.255", "192.168.0.256", "time.example", ""}) {
    uint32_t sec = 0, nsec = 0;
    EXPECT_EQ(sntpQuery(text, 60, &sec, &nsec), -1) << '"' << text << '"';
  }
  uint32_t sec = 0, nsec = 0;
  EXPECT_EQ(sntpQuery(nullptr, 60, &sec, &nsec), -1);
}

}  // namespace

// A 48-byte NTP reply as a server sends it: byte 0, stratum 8, and the transmit time.
#pragma once

#include <array>
#include <cstdint>

inline std::array<unsigned char, 48> ntpReply(unsigned char byte0, uint32_t txSec, uint32_t txFrac) {
  std::array<unsigned char, 48> r{};
  r[0] = byte0;
  r[1] = 8;
  for (int i = 0; i < 4; ++i) {
    r[40 + i] = static_cast<unsigned char>(txSec >> (24 - 8 * i));
    r[44 + i] = static_cast<unsigned char>(txFrac >> (24 - 8 * i));
  }
  return r;
}

// busybox udhcpd's lease file, read into core's client segment (key 47).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/network/dhcps.h"

// One lease as busybox writes it: seconds left and the address in network
// order; the host name need not end within its bytes.
struct BbLease {
  uint32_t expires;
  uint32_t nip;
  uint8_t mac[6];
  char hostname[20];
  uint8_t pad[2];
};
static_assert(sizeof(BbLease) == 36);

// Fills `seg` (room for `max` entries) from the file's bytes written at
// `writtenAt` (its 8-byte big-endian header) as seen at `now`: one active
// entry per unexpired lease, the rest zeroed. Gives the number of entries.
int leasesToSegment(const uint8_t* file, size_t len, int64_t now, dhcpsClientEntry* seg, int max);

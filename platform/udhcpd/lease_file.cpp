/*
 * Turns a lease file's bytes into segment entries: the time since the header's timestamp comes off
 * each lease's seconds, and leases still running are packed from the front.
 */
#include "platform/udhcpd/lease_file.h"

#include <arpa/inet.h>
#include <endian.h>

#include <cstring>

int leasesToSegment(const uint8_t* file, size_t len, int64_t now, dhcpsClientEntry* seg, int max) {
  memset(seg, 0, sizeof *seg * static_cast<size_t>(max));
  if (len < 8) return 0;
  uint64_t be = 0;
  memcpy(&be, file, 8);
  const int64_t writtenAt = static_cast<int64_t>(be64toh(be));
  // The server writes the file just before we read it; never a negative age.
  int64_t age = 0;
  if (now > writtenAt && __builtin_sub_overflow(now, writtenAt, &age)) age = INT64_MAX;
  int n = 0;
  // A record cut short at the end of the file is left out.
  for (size_t off = 8; off + sizeof(BbLease) <= len && n < max; off += sizeof(BbLease)) {
    BbLease l;
    memcpy(&l, file + off, sizeof l);
    // 3600 s in a file written 600 s ago leaves 3000.
    const int64_t left = static_cast<int64_t>(ntohl(l.expires)) - age;
    if (l.nip == 0 || left <= 0) continue;
    dhcpsClientEntry& e = seg[n++];
    e.state = DHCPS_LEASE_ACTIVE;
    memcpy(e.hostname, l.hostname, strnlen(l.hostname, sizeof l.hostname));
    memcpy(e.mac, l.mac, sizeof e.mac);
    // Stays in network order, unlike expires.
    e.ip = l.nip;
    e.expires = static_cast<uint32_t>(left > UINT32_MAX ? UINT32_MAX : left);
  }
  return n;
}

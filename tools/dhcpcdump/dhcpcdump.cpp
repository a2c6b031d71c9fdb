// Prints the DHCP client table shared by core and the client programs, one
// used entry a line (under the table's semaphore):
//   vid=1 pid=123 intf=br1 status=- ipChk=1 ip=192.168.0.20 mask=255.255.255.0 gw=192.168.0.1
#include <arpa/inet.h>

#include <cstdio>

#include "platform/udhcpc/dhcpc_ipc.h"

using namespace dhcpcipc;

namespace {
const char* dotted(uint32_t v, char (&buf)[16]) {
  in_addr a{htonl(v)};
  return inet_ntop(AF_INET, &a, buf, sizeof buf);
}
}  // namespace

int main() {
  const int sem = semget(kSemKey, 1, 0);
  const int shm = shmget(kShmKey, kShmSize, 0);
  if (sem < 0 || shm < 0) {
    fprintf(stderr, "dhcpcdump: no table\n");
    return 1;
  }
  void* base = shmat(shm, nullptr, SHM_RDONLY);
  if (base == reinterpret_cast<void*>(-1) || semStep(sem, -1, 10) != 0) {
    fprintf(stderr, "dhcpcdump: cannot read the table\n");
    return 1;
  }
  DhcpIntf t[kEntries];
  __builtin_memcpy(t, base, sizeof t);
  semStep(sem, 1);
  shmdt(base);
  for (const DhcpIntf& e : t) {
    if (e.vid == 0) continue;
    char ip[16], mask[16], gw[16];
    printf("vid=%d pid=%d intf=%.20s status=%c ipChk=%u ip=%s mask=%s gw=%s\n", e.vid, e.pid, e.intfname,
           e.status == 'X' ? 'X' : '-', e.ipChk, dotted(e.ip, ip), dotted(e.mask, mask), dotted(e.gateway, gw));
  }
  return 0;
}

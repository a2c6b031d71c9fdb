// What core and the DHCP client program share: the table of running clients
// (System V shared memory), its semaphore and the queue of lease messages.
// Both sides include this one layout; every access to the table holds the
// semaphore, taken with SEM_UNDO so a client that dies never leaves it taken.
#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace dhcpcipc {

constexpr key_t kShmKey = 67433;
constexpr key_t kSemKey = 1895;
constexpr key_t kQueueKey = 3351381;
constexpr size_t kShmSize = 1024;
constexpr int kEntries = 16;

// One client's entry; host byte order, addresses with the first octet on top.
struct DhcpIntf {
  int32_t vid;          // 0: free
  int32_t pid;          // written by the client, 0: none
  char intfname[20];    // "br<vid>", NUL-padded
  char status;          // 'X' once the client ended
  uint8_t ipChk;        // core's verdict on the last lease: 1 accepted
  uint8_t unused[6];
  uint32_t ip;
  uint32_t mask;
  uint32_t gateway;
};
static_assert(sizeof(DhcpIntf) == 48);
static_assert(offsetof(DhcpIntf, status) == 28 && offsetof(DhcpIntf, ip) == 36);
static_assert(kEntries * sizeof(DhcpIntf) <= kShmSize);

enum : uint8_t { kOpLease = 1, kOpEnded = 2 };

// The body of a queue message (after the long type).
struct DhcpcIpMsg {
  uint32_t ip;
  uint32_t mask;  // 0 stands for 255.255.255.0
  uint32_t gateway;
  uint8_t unused[56];
  uint8_t op;
  char name[23];  // "br<vid>"
};
static_assert(sizeof(DhcpcIpMsg) == 92);
static_assert(offsetof(DhcpcIpMsg, op) == 68 && offsetof(DhcpcIpMsg, name) == 69);

struct QueueMsg {
  long mtype;
  DhcpcIpMsg body;
};

// semop on semaphore 0 with SEM_UNDO; timeoutSec 0 waits without limit.
// 0, or 1 when it failed.
inline int semStep(int semId, short delta, int timeoutSec = 0) {
  sembuf op{0, delta, SEM_UNDO};
  for (;;) {
    int rc;
    if (timeoutSec > 0) {
      timespec ts{timeoutSec, 0};
      rc = semtimedop(semId, &op, 1, &ts);
    } else {
      rc = semop(semId, &op, 1);
    }
    if (rc == 0) return 0;
    if (errno != EINTR) return 1;
  }
}

}  // namespace dhcpcipc

// The client side's road into the shared table: attach, hold the semaphore,
// change the entries of one interface, let go. Used by the DHCP client program
// and its reporter.
#pragma once

#include <cstring>

#include "platform/udhcpc/dhcpc_ipc.h"

namespace dhcpcipc {

// Runs fn(entry) on every entry whose intfname is `ifname`, under the
// semaphore (at most 10 s of waiting). false when the table, the semaphore or
// the wait failed; nothing is changed then.
template <class Fn>
bool withEntriesOf(const char* ifname, Fn fn) {
  const int sem = semget(kSemKey, 1, 0);
  const int shm = shmget(kShmKey, kShmSize, 0);
  if (sem < 0 || shm < 0) return false;
  void* base = shmat(shm, nullptr, 0);
  if (base == reinterpret_cast<void*>(-1)) return false;
  bool ok = semStep(sem, -1, 10) == 0;
  if (ok) {
    auto* e = static_cast<DhcpIntf*>(base);
    for (int i = 0; i < kEntries; ++i) {
      if (e[i].vid != 0 && strncmp(e[i].intfname, ifname, sizeof e[i].intfname) == 0) fn(e[i]);
    }
    semStep(sem, 1);
  }
  shmdt(base);
  return ok;
}

}  // namespace dhcpcipc

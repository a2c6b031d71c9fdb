// Shared between the interface operations' files, not part of their interface.
#pragma once

// A scope of the "netif" semaphore (taken without limit). Before the start
// made it, there is nothing to take.
class NetifLock {
 public:
  NetifLock();
  ~NetifLock();
  NetifLock(const NetifLock&) = delete;
  NetifLock& operator=(const NetifLock&) = delete;
};

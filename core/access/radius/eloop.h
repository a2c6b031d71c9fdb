// Registration side of the select-based event loop: socket tables, sorted
// time-outs and the stop flag. Nothing in the system runs the loop; the RADIUS
// client registers here and asks whether the loop was told to stop.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <vector>

using EloopSockHandler = void (*)(int sock, void* ctx, void* user);
using EloopTimeoutHandler = void (*)(void* ctx, void* user);

enum EloopTableKind { ELOOP_READ = 0, ELOOP_WRITE = 1, ELOOP_EXCEPTION = 2 };

// Matches every context value or user data in eloop_remove_timeouts.
inline void* const ELOOP_ALL = reinterpret_cast<void*>(-1);
// The descriptor sets of the loop hold this many bits.
constexpr int ELOOP_MAX_SOCKET = 1023;

struct EloopSockEntry {
  int sock;
  void* ctx;
  void* user;
  EloopSockHandler handler;
};

struct EloopSockTable {
  std::vector<EloopSockEntry> entries;
  bool changed = false;
};

struct EloopTimeout {
  struct timeval due;
  void* ctx;
  void* user;
  EloopTimeoutHandler handler;
};

int eloop_setup(void* ctx);
int eloop_add_socket(int sock, int kind, EloopSockHandler handler, void* ctx, void* user);
void eloop_remove_socket(int sock, int kind);
int eloop_add_reader(int sock, EloopSockHandler handler, void* ctx, void* user);
void eloop_remove_reader(int sock);
// The table of that kind, none for another kind.
const EloopSockTable* eloop_table(int kind);
int eloop_highest_socket();
int eloop_add_timeout(unsigned secs, unsigned usecs, EloopTimeoutHandler handler, void* ctx, void* user);
int eloop_remove_timeouts(EloopTimeoutHandler handler, void* ctx, void* user);
// The time-outs, earliest due first.
const std::vector<EloopTimeout>& eloop_timeouts();
void eloop_stop();
int eloop_stopped();

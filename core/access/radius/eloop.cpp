// The loop's state is process-wide and unguarded: every caller is the one
// thread that would run the loop (the RADIUS task, under its own mutex).
#include "core/access/radius/eloop.h"

#include <algorithm>
#include <array>
#include <new>

#include "core/access/radius/radius_clock.h"

namespace {

// One instance serves the whole process, created on the first call to state(); the three tables
// are indexed by EloopTableKind.
struct EloopState {
  void* ctx = nullptr;
  int maxSock = -1;
  std::array<EloopSockTable, 3> tables;
  std::vector<EloopTimeout> timeouts;
  bool stop = false;
};

EloopState& state() {
  static EloopState s;
  return s;
}

bool dueBefore(const timeval& a, const timeval& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

}  // namespace

int eloop_setup(void* ctx) {
  // Assigning a fresh state drops every registered socket and time-out, puts maxSock back to -1
  // and clears the stop flag, so setup has to come before any registration.
  state() = EloopState{};
  state().ctx = ctx;
  return 0;
}

int eloop_add_socket(int sock, int kind, EloopSockHandler handler, void* ctx, void* user) {
  // The range check must come before the cast to size_t, which would turn a kind of -1 into a huge
  // index.
  if (kind < ELOOP_READ || kind > ELOOP_EXCEPTION || sock < 0 || sock > ELOOP_MAX_SOCKET) return -1;
  EloopSockTable& t = state().tables[static_cast<size_t>(kind)];
  try {
    t.entries.push_back({sock, ctx, user, handler});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Reached only once the entry is stored, so a failed allocation leaves maxSock and the changed
  // flag as they were.
  state().maxSock = std::max(state().maxSock, sock);
  t.changed = true;
  return 0;
}

void eloop_remove_socket(int sock, int kind) {
  if (kind < ELOOP_READ || kind > ELOOP_EXCEPTION) return;
  EloopSockTable& t = state().tables[static_cast<size_t>(kind)];
  auto it = std::find_if(t.entries.begin(), t.entries.end(), [&](const EloopSockEntry& e) { return e.sock == sock; });
  if (it == t.entries.end()) return;
  // Erases the first match only, so a socket registered twice needs two calls. maxSock is not
  // lowered and remains an upper bound.
  t.entries.erase(it);
  t.changed = true;
}

int eloop_add_reader(int sock, EloopSockHandler handler, void* ctx, void* user) {
  return eloop_add_socket(sock, ELOOP_READ, handler, ctx, user);
}

void eloop_remove_reader(int sock) { eloop_remove_socket(sock, ELOOP_READ); }

const EloopSockTable* eloop_table(int kind) {
  if (kind < ELOOP_READ || kind > ELOOP_EXCEPTION) return nullptr;
  return &state().tables[static_cast<size_t>(kind)];
}

int eloop_highest_socket() { return state().maxSock; }

int eloop_add_timeout(unsigned secs, unsigned usecs, EloopTimeoutHandler handler, void* ctx, void* user) {
  timeval due = radiusNow();
  // Whole seconds inside usecs are split off first, so one carry is enough below: 2500000 gives 2
  // s and 500000 us, and with 700000 us on the clock that becomes 3 s and 200000 us.
  due.tv_sec += secs + usecs / 1000000;
  due.tv_usec += usecs % 1000000;
  if (due.tv_usec >= 1000000) {
    due.tv_sec++;
    due.tv_usec -= 1000000;
  }
  auto& list = state().timeouts;
  // Before the first entry due strictly later: equal due times keep their order.
  auto at = std::find_if(list.begin(), list.end(), [&](const EloopTimeout& t) { return dueBefore(due, t.due); });
  try {
    list.insert(at, {due, ctx, user, handler});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int eloop_remove_timeouts(EloopTimeoutHandler handler, void* ctx, void* user) {
  auto& list = state().timeouts;
  const auto n = std::erase_if(list, [&](const EloopTimeout& t) {
    // The handler must be equal in any case; only ctx and user accept the wildcard.
    return t.handler == handler && (ctx == ELOOP_ALL || t.ctx == ctx) && (user == ELOOP_ALL || t.user == user);
  });
  return static_cast<int>(n);
}

const std::vector<EloopTimeout>& eloop_timeouts() { return state().timeouts; }

void eloop_stop() { state().stop = true; }

int eloop_stopped() { return state().stop ? 1 : 0; }

/*
 * Keeps a list of handlers for each event number under one mutex. notify_reg appends to a list;
 * notify_call copies it under the lock and runs the handlers after releasing it, so they can use
 * the bus without deadlock.
 */
#include "platform/rt/notify.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

struct Subscriber {
  notify_handler_t handler;
  int flag;
};

struct Bus {
  std::mutex m;
  std::map<int, std::vector<Subscriber>> subs;
};

Bus& bus() {
  static Bus* b = new Bus;  // handlers may run while the process exits
  return *b;
}

}  // namespace

int notify_init() { return 0; }

int notify_reg(int event, notify_handler_t handler, int flag) {
  if (handler == nullptr) return -1;
  Bus& b = bus();
  std::lock_guard<std::mutex> g(b.m);
  auto& list = b.subs[event];
  for (const Subscriber& s : list)
    if (s.handler == handler) return 0;
  list.push_back({handler, flag});
  return 0;
}

int notify_call(int event, void* payload, int len) {
  std::vector<Subscriber> list;
  {
    Bus& b = bus();
    std::lock_guard<std::mutex> g(b.m);
    auto it = b.subs.find(event);
    if (it == b.subs.end()) return 0;
    // A handler subscribed during the calls is first run by the next notify_call.
    list = it->second;  // copied: handlers may subscribe while we call
  }
  for (const Subscriber& s : list) s.handler(payload, len);
  return static_cast<int>(list.size());
}

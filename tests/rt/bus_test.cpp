// The notify bus and the timer service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/notify.h"
#include "platform/rt/timer.h"

namespace {

std::vector<std::string> gCalls;
std::thread::id gCaller;

void first(void* payload, int len) {
  gCalls.push_back("first:" + std::string(static_cast<char*>(payload), len));
  EXPECT_EQ(std::this_thread::get_id(), gCaller);
}
void second(void* payload, int len) {
  gCalls.push_back("second");
  // A subscriber that raises another event: runs inside, before the outer call returns.
  notify_call(9002, payload, len);
}
void nested(void*, int) { gCalls.push_back("nested"); }
void third(void*, int) { gCalls.push_back("third"); }

}  // namespace

TEST(Notify, SynchronousInRegistrationOrder) {
  notify_init();
  ASSERT_EQ(notify_reg(9001, second, 10), 0);
  ASSERT_EQ(notify_reg(9001, first, 10), 0);
  ASSERT_EQ(notify_reg(9001, third, 0), 0);
  ASSERT_EQ(notify_reg(9001, second, 10), 0);  // twice: still called once
  ASSERT_EQ(notify_reg(9002, nested, 10), 0);
  EXPECT_EQ(notify_reg(9001, nullptr, 10), -1);

  gCaller = std::this_thread::get_id();
  gCalls.clear();
  char payload[] = "ab";
  EXPECT_EQ(notify_call(9001, payload, 2), 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"second", "nested", "first:ab", "third"}));
  EXPECT_EQ(notify_call(9999, payload, 2), 0);
}

namespace {
using Clock = std::chrono::steady_clock;

struct Counter {
  std::atomic<int> n{0};
  std::atomic<int> lastId{0};
  std::atomic<Clock::rep> firstCall{0};  // Clock ticks of the first call
};
void tick(void* arg) {
  auto* c = static_cast<Counter*>(arg);
  Clock::rep none = 0;
  c->firstCall.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  ++c->n;
}
void selfDelete(void* arg) {
  auto* c = static_cast<Counter*>(arg);
  // On a loaded machine the first call may come before add_timer has returned the id.
  while (c->lastId.load() == 0) std::this_thread::yield();
  ++c->n;
  del_timer(c->lastId);
}
// Waits for `want` calls; the limit only stops a hang, a slow machine never reaches it.
bool waitFor(const std::atomic<int>& v, int want) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (v.load() < want && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return v.load() >= want;
}
Clock::duration firstCallAfter(const Counter& c, Clock::time_point added) {
  return Clock::time_point(Clock::duration(c.firstCall.load())) - added;
}
}  // namespace

// Lower bounds only: the timer runs on the monotonic clock, so a call never comes
// early, while a loaded machine may make any call late. The counters are static:
// a call under way when a test ends may still touch its counter.
TEST(Timer, FiresRepeatCountTimesThenStops) {
  ASSERT_EQ(timer_init(), 0);
  static Counter c;
  timer_period p{0, 50000};
  const auto added = Clock::now();
  int id = add_timer(&p, tick, &c, 3);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(waitFor(c.n, 3));
  EXPECT_GE(firstCallAfter(c, added), std::chrono::milliseconds(50)) << "the first call comes one period later";
  EXPECT_EQ(del_timer(id), -1) << "a finished timer is gone";
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // room for a wrong fourth call
  EXPECT_EQ(c.n.load(), 3);
}

TEST(Timer, WholeSecondPeriodKeepsItsPace) {
  static Counter c;
  const auto added = Clock::now();
  int id = add_timer(1, tick, &c, 2);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(waitFor(c.n, 1));
  EXPECT_GE(firstCallAfter(c, added), std::chrono::seconds(1));
  ASSERT_TRUE(waitFor(c.n, 2));
  EXPECT_GE(Clock::now() - added, std::chrono::seconds(2));
}

TEST(Timer, ForeverUntilDeleted) {
  static Counter c;
  timer_period p{0, 20000};
  int id = add_timer(&p, tick, &c, -1);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(waitFor(c.n, 5));
  EXPECT_EQ(del_timer(id), 0);
  const int atDelete = c.n.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for wrong calls
  EXPECT_LE(c.n.load(), atDelete + 1) << "only a call already under way may finish";
}

TEST(Timer, CallbackMayDeleteItsOwnTimer) {
  static Counter c;
  timer_period p{0, 20000};
  c.lastId = add_timer(&p, selfDelete, &c, -1);
  ASSERT_GT(c.lastId.load(), 0);
  ASSERT_TRUE(waitFor(c.n, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // room for a wrong second call
  EXPECT_EQ(c.n.load(), 1);
  EXPECT_EQ(del_timer(c.lastId), -1) << "already gone";
}

TEST(Timer, BadRequestsAreRefused) {
  Counter c;
  timer_period zero{0, 0};
  EXPECT_EQ(add_timer(&zero, tick, &c, 1), -1);
  EXPECT_EQ(add_timer(0, tick, &c, 1), -1);
  EXPECT_EQ(add_timer(-5, tick, &c, 1), -1);
  EXPECT_EQ(add_timer(1, nullptr, &c, 1), -1);
  EXPECT_EQ(add_timer(1, tick, &c, 0), -1);
  EXPECT_EQ(add_timer(1, tick, &c, -2), -1);
  EXPECT_EQ(add_timer(nullptr, tick, &c, 1), -1);
  EXPECT_EQ(del_timer(123456), -1);
}

// What a test of a module reads back: the period as given, and the calls still to come.
TEST(Timer, ListShowsArmedTimers) {
  static Counter c;
  const timer_period slow{3600, 250000};
  const int a = add_timer(&slow, tick, &c, -1);
  const timer_period fast{0, 20000};
  const int b = add_timer(&fast, tick, &c, 3);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const auto find = [](int id) {
    for (const timer_info& t : timer_test_list())
      if (t.id == id) return t;
    return timer_info{-1, {0, 0}, nullptr, nullptr, 0};
  };
  const timer_info ta = find(a);
  ASSERT_EQ(ta.id, a);
  EXPECT_EQ(ta.period.sec, 3600u);
  EXPECT_EQ(ta.period.usec, 250000u);
  EXPECT_EQ(ta.cb, &tick);
  EXPECT_EQ(ta.arg, &c);
  EXPECT_EQ(ta.remaining, -1);
  ASSERT_TRUE(waitFor(c.n, 1));
  const timer_info tb = find(b);
  EXPECT_TRUE(tb.id == -1 || (tb.remaining >= 1 && tb.remaining <= 2)) << tb.remaining;
  ASSERT_TRUE(waitFor(c.n, 3));
  EXPECT_EQ(find(b).id, -1) << "a finished timer is not listed";
  EXPECT_EQ(del_timer(a), 0);
  EXPECT_EQ(find(a).id, -1);
}

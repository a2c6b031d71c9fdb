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
struct Counter {
  std::atomic<int> n{0};
  std::atomic<int> lastId{0};
};
void tick(void* arg) { ++static_cast<Counter*>(arg)->n; }
void selfDelete(void* arg) {
  auto* c = static_cast<Counter*>(arg);
  ++c->n;
  del_timer(c->lastId);
}
bool waitFor(const std::atomic<int>& v, int want, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (v.load() < want && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return v.load() >= want;
}
}  // namespace

TEST(Timer, FiresRepeatCountTimesThenStops) {
  ASSERT_EQ(timer_init(), 0);
  Counter c;
  timer_period p{0, 50000};
  int id = add_timer(&p, tick, &c, 3);
  ASSERT_GT(id, 0);
  EXPECT_EQ(c.n.load(), 0) << "the first call comes one period later";
  ASSERT_TRUE(waitFor(c.n, 3, std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(c.n.load(), 3);
  EXPECT_EQ(del_timer(id), -1) << "a finished timer is gone";
}

TEST(Timer, WholeSecondPeriodKeepsItsPace) {
  Counter c;
  auto start = std::chrono::steady_clock::now();
  int id = add_timer(1, tick, &c, 2);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(waitFor(c.n, 1, std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  ASSERT_TRUE(waitFor(c.n, 2, std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1990));
}

TEST(Timer, ForeverUntilDeleted) {
  Counter c;
  timer_period p{0, 20000};
  int id = add_timer(&p, tick, &c, -1);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(waitFor(c.n, 5, std::chrono::seconds(5)));
  EXPECT_EQ(del_timer(id), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a call under way may finish
  int after = c.n.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(c.n.load(), after);
}

TEST(Timer, CallbackMayDeleteItsOwnTimer) {
  Counter c;
  timer_period p{0, 20000};
  c.lastId = add_timer(&p, selfDelete, &c, -1);
  ASSERT_GT(c.lastId.load(), 0);
  ASSERT_TRUE(waitFor(c.n, 1, std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(c.n.load(), 1);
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

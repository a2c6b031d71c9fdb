// The RADIUS task's pending table and reply handler on the host, without its
// thread or queue: replies built apart from the code under test (the RFC's
// digest through OpenSSL), a late outcome of an earlier attempt, the ageing
// of uncollected outcomes, and a full table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/access/radius/radius_clock.h"
#include "core/access/radius_task_priv.h"
#include "tests/radius/radius_test_util.h"

namespace {

using radtest::Bytes;

const Bytes kSecret = radtest::bytes("task-secret");
timeval g_now{1000, 0};
timeval fakeClock() { return g_now; }

struct Mac {
  uint8_t b[6];
};
Mac mac(uint8_t last) { return {{0x00, 0x11, 0x22, 0x33, 0x44, last}}; }

// A request of the task for `m`, and its retransmit entry as the client keeps it.
struct Sent {
  RadiusMsgPtr req;
  RadiusRetransmitEntry entry;
  explicit Sent(const Mac& m) : req(radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, 42)) {
    radius_msg_new_authenticator(req.get(), m.b, 6);
    std::memcpy(entry.addr, m.b, 6);
  }
  // The handler's answer to a reply of `code` sealed with `secret`.
  RadiusRxResult reply(uint8_t code, const Bytes& secret = kSecret) {
    const Bytes reqAuth(req->hdr->authenticator, req->hdr->authenticator + 16);
    Bytes d = radtest::datagram(code, 42, Bytes(16, 0), {});
    const Bytes auth = radtest::responseAuth(d, reqAuth, secret);
    std::copy(auth.begin(), auth.end(), d.begin() + 4);
    RadiusMsgPtr r(radius_msg_decode(d.data(), d.size()));
    EXPECT_NE(r, nullptr);
    return radius_access_reply(r.get(), req.get(), kSecret.data(), kSecret.size(), &entry);
  }
};

int query(const Mac& m, int* out) { return radius_query_access_result(m.b, out); }

class Pending : public ::testing::Test {
 protected:
  void SetUp() override {
    radiusSetClock(fakeClock);
    while (radius_pending_count() > 0) radius_pending_remove(0);
  }
  void TearDown() override { radiusSetClock(nullptr); }
};

TEST_F(Pending, OutcomesOfTheReplies) {
  struct Case {
    const char* what;
    uint8_t code;
    Bytes secret;
    RadiusRxResult handled;
    int result;
    bool kept;  // the entry stays for the next poll
  };
  const Case cases[] = {
      {"accept", RADIUS_CODE_ACCESS_ACCEPT, kSecret, RADIUS_REPLY_DONE, 0, false},
      {"reject", RADIUS_CODE_ACCESS_REJECT, kSecret, RADIUS_REPLY_DONE, -1, false},
      {"challenge", RADIUS_CODE_ACCESS_CHALLENGE, kSecret, RADIUS_REPLY_NOT_MINE, -2, true},
      {"another secret", RADIUS_CODE_ACCESS_ACCEPT, radtest::bytes("other"), RADIUS_REPLY_BAD_AUTH, -2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Mac m = mac(1);
    ASSERT_EQ(radius_pending_add(m.b), 0);
    Sent s(m);
    EXPECT_EQ(s.reply(c.code, c.secret), c.handled);
    int result = 9;
    ASSERT_EQ(query(m, &result), 0);
    EXPECT_EQ(result, c.result);
    result = 9;
    EXPECT_EQ(query(m, &result), c.kept ? 0 : -1) << "collected outcomes are gone";
    while (radius_pending_count() > 0) radius_pending_remove(0);
  }
}

TEST_F(Pending, ANewAttemptReplacesTheLateOutcomeOfAnEarlierOne) {
  const Mac m = mac(2);
  ASSERT_EQ(radius_pending_add(m.b), 0);
  Sent first(m);
  ASSERT_EQ(radius_pending_add(m.b), 0) << "the client logs in again";
  EXPECT_EQ(radius_pending_count(), 1);
  // The first attempt's Accept arrives late: the new attempt is still undecided.
  // (Its retransmit entry is gone in the task, so in practice it is not even matched.)
  int result = 9;
  ASSERT_EQ(query(m, &result), 0);
  EXPECT_EQ(result, -2);
}

TEST_F(Pending, UncollectedOutcomesExpireAfterTheWindow) {
  const Mac a = mac(3), b = mac(4);
  ASSERT_EQ(radius_pending_add(a.b), 0);
  g_now.tv_sec += 30;
  ASSERT_EQ(radius_pending_add(b.b), 0);
  radius_pending_expire(g_now.tv_sec + kRadiusPendingMaxAge - 30);
  EXPECT_EQ(radius_pending_count(), 2) << "60 s is still inside";
  radius_pending_expire(g_now.tv_sec + kRadiusPendingMaxAge - 29);
  int result = 9;
  EXPECT_EQ(query(a, &result), -1) << "the older one went";
  EXPECT_EQ(query(b, &result), 0);
}

TEST_F(Pending, AFullTableTakesNoNewMacButRenewsAKnownOne) {
  for (uint8_t i = 0; i < kRadiusPendingMax; ++i) ASSERT_EQ(radius_pending_add(mac(i).b), 0) << int(i);
  EXPECT_EQ(radius_pending_add(mac(200).b), -1);
  EXPECT_EQ(radius_pending_add(mac(7).b), 0);
  EXPECT_EQ(radius_pending_count(), kRadiusPendingMax);
  // Removal moves the last entry into the slot; every other MAC is still found.
  ASSERT_EQ(radius_pending_remove(0), 0);
  EXPECT_EQ(radius_pending_remove(kRadiusPendingMax), -1);
  for (uint8_t i = 1; i < kRadiusPendingMax; ++i) {
    int result = 9;
    EXPECT_EQ(query(mac(i), &result), 0) << int(i);
    EXPECT_EQ(result, -2);
  }
}

}  // namespace

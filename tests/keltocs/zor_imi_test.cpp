// The IMI wrappers behind the seam: where replies land, their bounds, the
// platform's errors, and what each notification sends.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "keltocs/zor_clock.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "tests/keltocs/zor_responder.h"

namespace {

using zortest::responder;

// Discards log lines while in scope. The destructor sets a fixed path and does not bring back the
// earlier one, so nesting two of these would end the silence early.
struct QuietLog {
  QuietLog() { zor_log_init("/dev/null"); }
  ~QuietLog() { zor_log_init("/tmp/zor.log"); }
};

TEST(ZorImiCall, ReplyLandsWholeInTheCallsStorage) {
  QuietLog q;
  zortest::ScopedResponder s;
  // `prints` are the pieces the responder prints during the call, and `result` is what it returns.
  // The limit applies to the sum of the pieces: kZorReplyMax bytes followed by "!" fail, though
  // each piece alone would fit.
  struct Case {
    const char* what;
    std::vector<std::string> prints;
    int result;
    int want;
    std::string reply;  // after the call; "old" stays for a refused reply
  } cases[] = {
      {"one print", {"{\"a\":1}"}, 0, 0, "{\"a\":1}"},
      {"prints are appended", {"{\"a\":", "1}"}, 0, 0, "{\"a\":1}"},
      {"300,000 bytes beyond the reservation", {std::string(300000, 'x')}, 0, 0, std::string(300000, 'x')},
      {"exactly the limit", {std::string(kZorReplyMax, 'y')}, 0, 0, std::string(kZorReplyMax, 'y')},
      {"2 MiB fails the call", {std::string(2u << 20, 'z')}, 0, -1, "old"},
      {"over the limit in pieces", {std::string(kZorReplyMax, 'z'), "!"}, 0, -1, "old"},
      {"handler result passes", {"-"}, 17893, 17893, "-"},
      {"core not running", {}, IMI_ERR_UNREACHABLE, IMI_ERR_UNREACHABLE, "old"},
      {"nothing printed", {}, 0, 0, ""},
  };
  // The recorded calls are cleared for each row, since exactly one call is expected below.
  for (const Case& c : cases) {
    responder().prints = c.prints;
    responder().result = c.result;
    responder().calls.clear();
    // The reservation is far below 300,000 bytes, so that row passes only if the storage grows.
    ZorReply reply(1024);
    // Marks the storage: a refused or unreachable call must leave "old", while a successful call
    // that prints nothing must empty it.
    reply.text = "old";
    ZorBlock b;
    EXPECT_EQ(zor_imi_call(&reply, "imi_x", &b.p), c.want) << c.what;
    // Compared as a boolean so that a failure reports the size and does not print megabytes of
    // text.
    EXPECT_TRUE(reply.text == c.reply) << c.what << ": " << reply.text.size() << " bytes";
    ASSERT_EQ(responder().calls.size(), 1u);
    EXPECT_EQ(responder().calls[0].key, &reply) << "the storage's address is the key";
    EXPECT_EQ(responder().calls[0].proc, IMI_PROC_CORE);
  }
}

TEST(ZorImiCall, WithoutStorageTheReplyReplacesTheBlockCut) {
  zortest::ScopedResponder s;
  // The lengths sit on both sides of the limit: kZorBlockReplyMax is kept whole, and one more
  // loses its last character.
  for (size_t len : {size_t(5), kZorBlockReplyMax, kZorBlockReplyMax + 1, size_t(5000)}) {
    responder().prints = {std::string(len, 'r')};
    ZorBlock b;
    // Fills the block with a 3000-character parameter first, so leftovers of it would show behind
    // a shorter reply.
    imi_param_set_jumbo_str(&b.p, "big", std::string(3000, 'j').c_str());
    EXPECT_EQ(zor_imi_call(nullptr, "imi_x", &b.p), 0);
    EXPECT_EQ(responder().calls.back().key, &b.p);
    const size_t kept = std::min(len, kZorBlockReplyMax);
    // The data is read as a C string, so this also requires a terminating zero right after the
    // kept characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.p.data)), std::string(kept, 'r')) << len;
  }
  // Nothing printed: the parameters stay.
  responder().prints = {};
  ZorBlock b;
  imi_param_set_int(&b.p, "n", 4);
  zor_imi_call(nullptr, "imi_x", &b.p);
  EXPECT_EQ(zortest::describe(&b.p), "n:int=4");
}

TEST(ZorImiCall, SyslogGoesToProcess6) {
  zortest::ScopedResponder s;
  ZorReply reply;
  zor_imi_call_syslog(&reply, "imi_keltocs_LogListGet", nullptr);
  ASSERT_EQ(responder().calls.size(), 1u);
  EXPECT_EQ(responder().calls[0].proc, IMI_PROC_SYSLOG);
}

TEST(ZorImiCall, ForeignKeysAndNullsAreIgnored) {
  ZorReply reply;
  zor_imi_print(&reply, "stray");  // no call runs for this key
  zor_imi_print(nullptr, "x");
  zor_imi_print(&reply, nullptr);
  EXPECT_TRUE(reply.text.empty());
}

TEST(ZorImiNotify, EachSendsItsNameAndTypedParameters) {
  zortest::ScopedResponder s;
  // The expected parameters include the type: managedMode goes as uint, the portal values as int.
  // For the address, 0x6400a8c0 is 1677764800, whose bytes in little-endian memory are c0 a8 00
  // 64, or 192, 168, 0 and 100.
  struct Case {
    const char* what;
    std::function<int()> call;
    int proc;
    std::string name, params;
  } cases[] = {
      {"managed", [] { return zor_imi_setManagedMode(1); }, IMI_PROC_WEB, "imi_http_setManagedMode",
       "managedMode:uint=1"},
      {"not managed", [] { return zor_imi_setManagedMode(0); }, IMI_PROC_WEB, "imi_http_setManagedMode",
       "managedMode:uint=0"},
      {"pid", [] { return zor_imi_portalSetPid(); }, IMI_PROC_CORE, "imi_keltocs_PortalSetKeltocsPid",
       "keltocsPid:int=" + std::to_string(getpid())},
      {"portal mode", [] { return zor_imi_portalSetManageMode(1); }, IMI_PROC_CORE,
       "imi_keltocs_PortalSetKeltocsManageMode", "keltocsManageMode:int=1"},
      // 192.168.0.100 in network order, read as a little-endian int.
      {"address and port", [] { return zor_imi_portalSetIpPort(0x6400a8c0, 8088); }, IMI_PROC_CORE,
       "imi_keltocs_PortalSetKeltocsIpPort", "keltocsIp:int=1677764800 keltocsHttpPort:int=8088"},
  };
  for (const Case& c : cases) {
    responder().calls.clear();
    EXPECT_EQ(c.call(), 0) << c.what;
    ASSERT_EQ(responder().calls.size(), 1u) << c.what;
    EXPECT_EQ(responder().calls[0].proc, c.proc) << c.what;
    EXPECT_EQ(responder().calls[0].name, c.name) << c.what;
    EXPECT_EQ(responder().calls[0].params, c.params) << c.what;
  }
  // The web server's verdict is not the caller's business; core's is.
  responder().result = -1;
  EXPECT_EQ(zor_imi_setManagedMode(1), 0);
  EXPECT_EQ(zor_imi_portalSetPid(), -1);
}

TEST(ZorImiNotify, BadManagedModeCallsNothing) {
  zortest::ScopedResponder s;
  // The message goes to the console, not the log, and ends in a carriage return without a newline,
  // so the whole output is compared.
  testing::internal::CaptureStdout();
  EXPECT_EQ(zor_imi_setManagedMode(2), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error managed mode.\r");
  // The mode is checked before the call, so the web server never hears of the value 2.
  EXPECT_TRUE(responder().calls.empty());
}

}  // namespace

namespace {

TEST(ZorClock, HookIsIgnoredOutsideADevice) {
  setenv("AP_KELTOCS_TIME_DIV", "10", 1);
  // The variable holds a valid divisor, yet 1 is returned and the 270-second wait stays whole.
  EXPECT_EQ(zor_time_div(), 1);
  EXPECT_EQ(zor_wait_time(std::chrono::seconds(270)), std::chrono::seconds(270));
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("AP_KELTOCS_TIME_DIV");
}

}  // namespace

// The mail timer stepped by a test clock, and the mail job: which lines, which
// job record, which id is logged for each result of the client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mzsyslogd/syslog_mail.h"
#include "tests/syslog_cli/harness.h"

namespace {

// The timer tests hand uptime, hour and minute to mailTimerCheck as plain arguments and keep its
// state in a MailTimer of their own, so hours and days pass without waiting. The job tests put
// records and settings in the store, run syslogMailJob, and read back what reached a recording
// transport and which ids were logged. Store and transport outlive a single test, so the fixture
// resets both; the settings test resets the store itself.
SyslogMailCfg mailCfg(int enable, int interval, int hour = 0, int minute = 0) {
  SyslogMailCfg m{};
  m.enable = enable;
  m.interval = interval;
  m.hour = hour;
  m.minute = minute;
  return m;
}

// Uptimes at which a mail went, checking every `step` seconds from `from` to `to`.
std::vector<int64_t> sendsAt(MailTimer& t, const SyslogMailCfg& cfg, int64_t from, int64_t to, int64_t step = 5) {
  std::vector<int64_t> out;
  // `to` is checked too. Hour and minute stay 0, so this helper suits interval settings, not the
  // daily mode.
  for (int64_t up = from; up <= to; up += step)
    if (mailTimerCheck(t, cfg, up, 0, 0)) out.push_back(up);
  return out;
}

TEST(MailTimer, IntervalSendsAtOnceThenEveryInterval) {
  MailTimer t;
  const auto at = sendsAt(t, mailCfg(1, 2), 100, 100 + 2 * 7200 + 10);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0], 100);
  // Checks fall on 7295, 7300 and 7305, so a tolerance of 4 accepts 7300 alone.
  EXPECT_NEAR(at[1], 100 + 7200, 4);
  EXPECT_NEAR(at[2], 100 + 2 * 7200, 4);
}

// The mail due at 3600 goes at 3606, and the next is due at 7206. Counting from the missed due
// time would give 7201, the first check after 7200.
TEST(MailTimer, MissedCheckStillSendsAndKeepsGoing) {
  MailTimer t;
  const SyslogMailCfg cfg = mailCfg(1, 1);
  ASSERT_TRUE(mailTimerCheck(t, cfg, 0, 0, 0));
  EXPECT_FALSE(mailTimerCheck(t, cfg, 3590, 0, 0));
  // The checks around the due time are lost; the next comes 6 s late.
  EXPECT_TRUE(mailTimerCheck(t, cfg, 3606, 0, 0));
  EXPECT_FALSE(mailTimerCheck(t, cfg, 3611, 0, 0));
  // Counted from the late mail on.
  EXPECT_EQ(sendsAt(t, cfg, 3616, 3606 + 3600 + 5), std::vector<int64_t>({3606 + 3600}));
}

TEST(MailTimer, SwitchedOnOrNewIntervalSendsAtOnce) {
  MailTimer t;
  EXPECT_TRUE(mailTimerCheck(t, mailCfg(1, 1), 10, 0, 0));
  EXPECT_FALSE(mailTimerCheck(t, mailCfg(0, 1), 15, 0, 0));
  EXPECT_FALSE(mailTimerCheck(t, mailCfg(0, 1), 20000, 0, 0));
  EXPECT_TRUE(mailTimerCheck(t, mailCfg(1, 1), 20005, 0, 0));
  EXPECT_FALSE(mailTimerCheck(t, mailCfg(1, 1), 20010, 0, 0));
  // Only 10 s after the last mail, so the changed interval is what triggers this one, not elapsed
  // time.
  EXPECT_TRUE(mailTimerCheck(t, mailCfg(1, 3), 20015, 0, 0));
  EXPECT_FALSE(mailTimerCheck(t, mailCfg(1, 3), 20020, 0, 0));
}

TEST(MailTimer, DailyOncePerMinuteOfTheDay) {
  MailTimer t;
  // Interval 0 selects the daily mode, so uptime can stay 0. Second 30600 gives hour 8 and minute
  // 510 % 60 = 30, which holds until 30655.
  const SyslogMailCfg cfg = mailCfg(1, 0, 8, 30);
  int sends = 0;
  // Two days of checks every 5 s: 08:30 comes twice, twelve checks each time.
  for (int day = 0; day < 2; ++day)
    for (int s = 0; s < 24 * 3600; s += 5) sends += mailTimerCheck(t, cfg, 0, s / 3600, s / 60 % 60);
  // The timer has to remember its mail through the other eleven checks of that minute, yet send
  // again the next day.
  EXPECT_EQ(sends, 2);
  // Hour 24 and minute 60 are stored, and never match.
  MailTimer never;
  // The loop's hour ends at 23 and its minute at 59.
  for (int s = 0; s < 24 * 3600; s += 5) EXPECT_FALSE(mailTimerCheck(never, mailCfg(1, 0, 24, 60), 0, s / 3600, s / 60 % 60));
  MailTimer off;
  EXPECT_FALSE(mailTimerCheck(off, mailCfg(0, 0, 8, 30), 0, 8, 30));
}

class MailJob : public testing::Test {
 protected:
  void SetUp() override {
    sltest::freshStore();
    // The lambda holds `this`, so TearDown must remove it before the fixture is destroyed.
    syslogMailSetTransport([this](const SmtpMailJob& j) {
      jobs.push_back(j);
      // The job copy keeps only a pointer to the body, so the text is copied during the call; a
      // null body becomes an empty string.
      bodies.push_back(j.body ? j.body : "");
      return result;
    });
  }
  void TearDown() override { syslogMailSetTransport(nullptr); }
  // The fixed time makes the mail's text predictable. `text` must fit the message field, since
  // strcpy checks no length.
  static void add(LogId id, const char* text) {
    SyslogEntry e{};
    e.kind = SYSLOG_KIND_RECORD;
    e.logId = id;
    strcpy(e.time, "2026-01-02 03:04:05");
    strcpy(e.message, text);
    syslogBufAdd(&e);
  }
  std::vector<LogId> loggedIds() {
    std::vector<LogId> out;
    for (const auto& e : sltest::records()) out.push_back(e.logId);
    return out;
  }
  std::vector<SmtpMailJob> jobs;
  std::vector<std::string> bodies;
  // Read at each call of the transport, so a test can change it between jobs.
  int result = SMTP_OK;
};

TEST_F(MailJob, BodyIsTheRingsLinesThatPassTheMailFilter) {
  // The first hex digit of an id is its severity: 3 and 5 pass the filter, 7 does not.
  add(0x30800008, "error one");
  add(0x70800001, "debug, filtered out");
  add(0x50800001, "notice two");
  sltest::changeMail([](SyslogMailCfg& m) {
    m.auth = 1;
    strcpy(m.user, "u");
    strcpy(m.password, "p");
    strcpy(m.smtpServer, "mail.example.org");
  });
  syslogMailJob();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(bodies[0],
            "#2026-01-02 03:04:05,[sysTime]/3/error one\r\n#2026-01-02 03:04:05,[sysTime]/5/notice two\r\n");
  EXPECT_STREQ(jobs[0].server, "mail.example.org");
  EXPECT_EQ(jobs[0].port, 25);
  EXPECT_STREQ(jobs[0].user, "u");
  EXPECT_EQ(jobs[0].auth, 1);
  EXPECT_LE(strlen(jobs[0].subject), 29u);
}

// User and password are stored but auth is left alone, so the job must carry empty texts instead
// of the stored ones.
TEST_F(MailJob, CredentialsOnlyWithAuth) {
  sltest::changeMail([](SyslogMailCfg& m) {
    strcpy(m.user, "u");
    strcpy(m.password, "p");
  });
  syslogMailJob();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_STREQ(jobs[0].user, "");
  EXPECT_STREQ(jobs[0].password, "");
}

TEST_F(MailJob, EachResultLogsItsId) {
  struct Case {
    int result;
    LogId id;
  } cases[] = {{0, 0x6a040017}, {1, 0x3a040018}, {2, 0x3a040019}, {3, 0x3a04001a},
               {4, 0x3a04001b}, {6, 0x3a04001d}, {76, 0x3a04001d}};
  for (const Case& c : cases) {
    // Starting afresh each round leaves only this job's id to compare. Results 6 and 76 share one
    // id.
    sltest::freshStore();
    result = c.result;
    syslogMailJob();
    EXPECT_EQ(loggedIds(), std::vector<LogId>({c.id})) << c.result;
  }
}

TEST_F(MailJob, NoServerLogsItAndOpensNothing) {
  sltest::changeMail([](SyslogMailCfg& m) { m.smtpServer[0] = '\0'; });
  // Counted after the settings change, so that anything logged until then is left out of the
  // comparison.
  const size_t before = loggedIds().size();
  syslogMailJob();
  EXPECT_TRUE(jobs.empty());
  const auto ids = loggedIds();
  EXPECT_EQ(std::vector<LogId>(ids.begin() + static_cast<long>(before), ids.end()), std::vector<LogId>({0x3a04001c}));
}

TEST(MailSubject, CutTo29) {
  EXPECT_EQ(syslogMailSubject("AP-1"), "AP-1  System Log");
  EXPECT_EQ(syslogMailSubject(std::string(30, 'M').c_str()), std::string(29, 'M'));
  // Twenty characters leave room for nine of the suffix, so the cut falls after "System" and its
  // space.
  EXPECT_EQ(syslogMailSubject("0123456789ABCDEFGHIJ"), "0123456789ABCDEFGHIJ  System ");
}

// A line break would end the mail command early and start another, and an angle bracket would
// break the address's own pair.
TEST(MailSettings, TextsThatWouldChangeTheDialogueAreRefused) {
  sltest::freshStore();
  for (const char* bad : {"a@b\r\nRCPT TO:<x@y>", "a>b", "<a", "tab\there", "del\x7f"}) {
    for (auto field : {&SyslogMailCfg::sender, &SyslogMailCfg::recipient, &SyslogMailCfg::smtpServer}) {
      // Reading the settings anew each round keeps the other fields valid, so a refusal can come
      // only from the field under test.
      SyslogMailCfg m{};
      ASSERT_TRUE(configResultIsSuccess(syslogMailCfgGet(&m)));
      const SyslogMailCfg before = m;
      strcpy(m.*field, bad);
      EXPECT_FALSE(configResultIsSuccess(syslogMailCfgSet(&m))) << bad;
      ASSERT_TRUE(configResultIsSuccess(syslogMailCfgGet(&m)));
      EXPECT_EQ(memcmp(&m, &before, sizeof m), 0);
    }
  }
}

}  // namespace

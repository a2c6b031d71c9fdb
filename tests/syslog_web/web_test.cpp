// The web and controller names on the host, called over IMI as the web
// server and keltocs call them: the documents, the form and "log_Config" edge
// cases, the log list file and the controller's incremental list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mzsyslogd/syslog_mail.h"
#include "tests/syslog_cli/harness.h"

namespace {

using sltest::call;
using sltest::Param;

// Owns the parsed tree: pointers from at() and data() are valid only while this object lives. p is
// null when the text is not JSON, and both lookups then give null as well.
struct Json {
  cJSON* p;
  explicit Json(const std::string& text) : p(cJSON_Parse(text.c_str())) {}
  ~Json() { cJSON_Delete(p); }
  const cJSON* at(const char* key) const { return cJSON_GetObjectItemCaseSensitive(p, key); }
  const cJSON* data(const char* key) const { return cJSON_GetObjectItemCaseSensitive(at("data"), key); }
};

class Web : public testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs its initialiser once per process, so the names are registered a
    // single time however many tests follow; store, list position and list file are reset for each
    // test below.
    static const bool registered = [] {
      sltest::serveLogDaemon();
      syslogHttpRegister();
      syslogKeltocsRegister();
      return true;
    }();
    ASSERT_TRUE(registered);
    sltest::freshStore();
    syslogKeltocsListReset();
    listFile = std::string(testing::TempDir()) + "/syslog_web_list";
    unlink(listFile.c_str());
    // listFile is a member, so the pointer handed over stays valid for the whole test, and
    // TearDown takes it back before the fixture goes.
    syslogWebSetListPath(listFile.c_str());
  }
  void TearDown() override { syslogWebSetListPath(nullptr); }

  // Adds n records with texts "r<seq>". As seq is not reset between tests, a number names one
  // record in the whole run, and tests note first = seq before adding. The default id shows up as
  // type sysTime at error level.
  static void add(int n, LogId id = 0x30800008) {
    for (int i = 0; i < n; ++i) {
      SyslogEntry e{};
      e.kind = SYSLOG_KIND_RECORD;
      e.logId = id;
      strcpy(e.time, "2026-01-02 03:04:05");
      snprintf(e.message, sizeof e.message, "r%d", seq++);
      syslogBufAdd(&e);
    }
  }
  static SyslogMailCfg mail() {
    SyslogMailCfg m{};
    EXPECT_TRUE(configResultIsSuccess(syslogMailCfgGet(&m)));
    return m;
  }
  static SyslogServerCfg server1() {
    SyslogServerCfg s{};
    EXPECT_TRUE(configResultIsSuccess(syslogServerCfgGet(1, &s)));
    return s;
  }
  static std::string readFile(const std::string& path) {
    // Binary mode and rdbuf() keep the closing zero byte that LogListFile checks. A file that
    // cannot be opened gives "".
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The message numbers of a list, in its order.
  static std::vector<int> numbers(const cJSON* list, const char* key) {
    std::vector<int> out;
    const cJSON* e;
    // Skips the three characters in front of the digits, the last being the "r" written by add().
    // The order is that of the list, newest record first.
    cJSON_ArrayForEach(e, list) out.push_back(std::atoi(cJSON_GetObjectItem(e, key)->valuestring + 3));
    return out;
  }
  // The expected list, newest first: range(5, 3) gives 5, 4, 3, and from below downTo gives an
  // empty list.
  static std::vector<int> range(int from, int downTo) {
    std::vector<int> out;
    for (int i = from; i >= downTo; --i) out.push_back(i);
    return out;
  }
  // One controller call. Each call moves the controller's position on, so a second one returns the
  // next records and not the same ones; an empty result means it has caught up.
  std::vector<int> keltocsList() {
    const auto r = call("imi_keltocs_LogListGet");
    EXPECT_EQ(r.rc, 0);
    Json j(r.text);
    EXPECT_TRUE(cJSON_IsArray(j.p)) << r.text;
    return numbers(j.p, "logContent");
  }
  int logCfg(const std::string& text) {
    imi_param_t p;
    imi_param_clear(&p);
    EXPECT_EQ(imi_param_set_jumbo_str(&p, "log_Config", text.c_str()), 0);
    const int rc = call("imi_keltocs_LogCfgSet", &p).rc;
    imi_param_clear(&p);
    return rc;
  }
  std::string listFile;
  static inline int seq = 0;
};

TEST_F(Web, FactoryDocumentKeysInOrder) {
  const auto r = call("imi_HttpSyslogGetCfg");
  ASSERT_EQ(r.rc, 0);
  Json j(r.text);
  ASSERT_TRUE(j.p) << r.text;
  EXPECT_TRUE(cJSON_IsTrue(j.at("success")));
  EXPECT_TRUE(cJSON_IsFalse(j.at("timeout")));
  std::vector<std::string> keys;
  const cJSON* e;
  cJSON_ArrayForEach(e, j.at("data")) keys.push_back(e->string);
  EXPECT_EQ(keys, (std::vector<std::string>{"mailFrom", "mailTo", "smtpSvr", "mailAuth", "mailUsername",
                                            "mailEnable", "mailTime", "mailDayHour", "mailDayMin", "mailHourHour",
                                            "serverEnable", "serverIp", "mailPassword", "mailPassConf",
                                            "every_day_time", "serverPort", "nvramEnable"}));
  EXPECT_STREQ(j.data("smtpSvr")->valuestring, "10.10.10.10");
  EXPECT_EQ(j.data("mailTime")->valueint, 2);
  EXPECT_EQ(j.data("serverPort")->valueint, 514);
}

TEST_F(Web, SetCfgEdgeCases) {
  struct Case {
    const char* what;
    std::vector<Param> form;
    int rc;
    // Gets the mail and server settings read back from the store and the parsed reply; null for
    // refused forms, where the loop compares with the earlier settings instead.
    std::function<void(const SyslogMailCfg&, const SyslogServerCfg&, const Json&)> check;
  } cases[] = {
      {"daily at 08:05 reads back",
       {{"mailEnable", std::string("true")}, {"mailTime", 1}, {"every_day_time", std::string("08:05")}},
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const Json& j) {
         // Daily sending is stored as interval 0; the reply turns it back into mailTime 1 and
         // gives 08:05 both as text and as the numbers 8 and 5.
         EXPECT_EQ(m.interval, 0);
         EXPECT_EQ(j.data("mailTime")->valueint, 1);
         EXPECT_EQ(j.data("mailDayHour")->valueint, 8);
         EXPECT_EQ(j.data("mailDayMin")->valueint, 5);
         EXPECT_STREQ(j.data("every_day_time")->valuestring, "08:05");
       }},
      {"an empty password keeps the stored one",
       {{"mailAuth", std::string("true")}, {"mailUsername", std::string("newuser")},
        {"mailPassword", std::string("")}},
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const Json& j) {
         EXPECT_STREQ(m.user, "newuser");
         EXPECT_STREQ(m.password, "stored");
         EXPECT_STREQ(j.data("mailPassword")->valuestring, "");
       }},
      {"a new password is taken, never shown",
       {{"mailAuth", std::string("true")}, {"mailPassword", std::string("fresh")}},
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const Json& j) {
         EXPECT_STREQ(m.password, "fresh");
         EXPECT_STREQ(j.data("mailPassword")->valuestring, "");
       }},
      {"no mailEnable keeps mail and time",
       {{"smtpSvr", std::string("mx.example.org")}},
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const Json&) {
         // Mail on, interval 0 and hour 7 are the values the loop set before the call; without the
         // mailEnable key they stay while the server name is taken.
         EXPECT_EQ(m.enable, 1);
         EXPECT_EQ(m.interval, 0);
         EXPECT_EQ(m.hour, 7);
         EXPECT_STREQ(m.smtpServer, "mx.example.org");
       }},
      {"mail off keeps the time",
       {{"mailEnable", std::string("false")}, {"mailTime", 2}, {"mailHourHour", 9}},
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const Json&) {
         EXPECT_EQ(m.enable, 0);
         EXPECT_EQ(m.interval, 0);
       }},
      {"every 3 hours",
       {{"mailEnable", std::string("true")}, {"mailTime", 2}, {"mailHourHour", 3}},
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const Json& j) {
         EXPECT_EQ(m.interval, 3);
         EXPECT_EQ(j.data("mailTime")->valueint, 2);
       }},
      {"an unreadable time gives 00:00",
       {{"mailEnable", std::string("true")}, {"mailTime", 1}, {"every_day_time", std::string("noon")}},
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const Json&) {
         // The stored hour was 7, so 0 shows that text which does not parse replaces the time,
         // whereas a parsed but impossible 25:00 below is refused.
         EXPECT_EQ(m.hour, 0);
         EXPECT_EQ(m.minute, 0);
       }},
      {"server with port",
       {{"serverEnable", std::string("true")}, {"serverIp", std::string("10.0.0.5")}, {"serverPort", 5514}},
       0,
       [](const SyslogMailCfg&, const SyslogServerCfg& s, const Json& j) {
         EXPECT_EQ(s.enabled, 1);
         EXPECT_STREQ(s.address, "10.0.0.5");
         EXPECT_EQ(j.data("serverPort")->valueint, 5514);
       }},
      // What the boot's replay would refuse is refused now, before any store.
      {"interval 25", {{"smtpSvr", std::string("x")}, {"mailEnable", std::string("true")}, {"mailTime", 2},
                       {"mailHourHour", 25}}, -1, nullptr},
      {"time 25:00", {{"mailEnable", std::string("true")}, {"mailTime", 1}, {"every_day_time", std::string("25:00")}},
       -1, nullptr},
      {"minute 61", {{"mailEnable", std::string("true")}, {"mailTime", 1}, {"every_day_time", std::string("01:61")}},
       -1, nullptr},
      {"port 0", {{"serverEnable", std::string("true")}, {"serverIp", std::string("10.0.0.5")}, {"serverPort", 0}},
       -1, nullptr},
      {"port 65536",
       {{"serverEnable", std::string("true")}, {"serverIp", std::string("10.0.0.5")}, {"serverPort", 65536}}, -1,
       nullptr},
      {"no interval", {{"mailEnable", std::string("true")}, {"mailTime", 2}}, -1, nullptr},
      {"a line break in the recipient", {{"mailTo", std::string("a@b\r\nDATA")}}, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sltest::freshStore();
    sltest::changeMail([](SyslogMailCfg& m) {
      m.enable = 1;
      m.interval = 0;
      m.hour = 7;
      strcpy(m.password, "stored");
    });
    const SyslogMailCfg before = mail();
    imi_param_t p = sltest::paramsOf(c.form);
    const auto r = call("imi_HttpSyslogSetCfg", &p);
    EXPECT_EQ(r.rc, c.rc);
    if (c.rc == 0) {
      Json j(r.text);
      ASSERT_TRUE(j.p) << r.text;
      c.check(mail(), server1(), j);
      // The reply is what GetCfg gives from then on.
      EXPECT_EQ(call("imi_HttpSyslogGetCfg").text, r.text);
    } else {
      EXPECT_EQ(r.text, "");
      const SyslogMailCfg after = mail();
      // The whole struct is compared, so a partly stored form shows. "interval 25" also carries a
      // valid smtpSvr, which must not have been stored before the interval was refused.
      EXPECT_EQ(memcmp(&after, &before, sizeof after), 0);
    }
  }
}

// The mail part is stored before the server part. A multicast address passes the form's own checks
// and is refused only by the server store, so the call fails while the new mail server name stays.
TEST_F(Web, ServerRefusedAfterTheMailWasStored) {
  const SyslogServerCfg before = server1();
  const auto r = call("imi_HttpSyslogSetCfg", {{"smtpSvr", std::string("mx.example.org")},
                                              {"serverEnable", std::string("true")},
                                              {"serverIp", std::string("224.0.0.1")}});
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.text, "");
  EXPECT_STREQ(mail().smtpServer, "mx.example.org");
  const SyslogServerCfg after = server1();
  EXPECT_EQ(memcmp(&after, &before, sizeof after), 0);
}

TEST_F(Web, LogListFile) {
  struct Case {
    int records;
  } cases[] = {{0}, {1}, {300}, {1030}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    // Empties the ring so that the list holds just this case's records; first is read from seq
    // because the numbering goes on.
    syslogBufClear();
    const int first = seq;
    add(c.records);
    ASSERT_EQ(call("imi_HttpSyslogGetLogList").rc, 0);
    const std::string text = readFile(listFile);
    ASSERT_FALSE(text.empty());
    // The closing zero byte is part of the file; it also ends the text for cJSON_Parse below.
    EXPECT_EQ(text.back(), '\0');
    Json j(text);
    ASSERT_TRUE(j.p);
    EXPECT_TRUE(cJSON_IsTrue(j.at("success")));
    // The ring keeps the newest SYSLOG_RING_SIZE records. With 1024 places, 1030 records leave the
    // numbers first + 1029 down to first + 6, the six oldest being overwritten.
    const int held = std::min(c.records, SYSLOG_RING_SIZE);
    EXPECT_EQ(numbers(j.at("data"), "msg"), held ? range(first + c.records - 1, first + c.records - held)
                                                  : std::vector<int>{});
    if (held) {
      const cJSON* e = cJSON_GetArrayItem(j.at("data"), 0);
      EXPECT_STREQ(cJSON_GetObjectItem(e, "time")->valuestring, "2026-01-02 03:04:05");
      EXPECT_STREQ(cJSON_GetObjectItem(e, "type")->valuestring, "sysTime");
      EXPECT_STREQ(cJSON_GetObjectItem(e, "level")->valuestring, "ERROR  ");
    }
  }
  struct stat st{};
  ASSERT_EQ(stat(listFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Web, LogListReplacesAPlantedLink) {
  const std::string victim = listFile + ".victim";
  { std::ofstream(victim) << "keep"; }
  ASSERT_EQ(symlink(victim.c_str(), listFile.c_str()), 0);
  add(3);
  ASSERT_EQ(call("imi_HttpSyslogGetLogList").rc, 0);
  EXPECT_EQ(readFile(victim), "keep");
  struct stat st{};
  // lstat looks at the name itself; stat would follow a link that is still there and report the
  // regular file behind it.
  ASSERT_EQ(lstat(listFile.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  unlink(victim.c_str());
}

TEST_F(Web, LogListUnwritableKeepsNothingHalf) {
  syslogWebSetListPath("/nonexistent-dir/syslog");
  EXPECT_EQ(call("imi_HttpSyslogGetLogList").rc, -1);
}

TEST_F(Web, BackUpIsTheFlashLog) {
  char line[SYSLOG_FLASH_SLOT] = "#2026-01-02 03:04:05,[sysTime]/3/in flash\r\n";
  syslogFlashAdd(line, 1);
  const auto r = call("imi_HttpSyslogBackUp");
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.text.find("in flash"), std::string::npos);
  // The count of 1 relies on the flash log being empty when the test starts.
  EXPECT_NE(r.text.find("Total read-out entry number is 1."), std::string::npos);
}

TEST_F(Web, ControllerSettings) {
  struct Case {
    const char* what;
    std::string doc;
    int rc;
    // As for the web form, with the flash settings added; null where the document must be refused.
    std::function<void(const SyslogMailCfg&, const SyslogServerCfg&, const SyslogFlashCfg&)> check;
  } cases[] = {
      {"everything on",
       R"({"mailEnable":1,"mailFrom":"a@b","mailTo":"c@d","smtpServerIp":"192.168.0.100","mailAuth":true,
           "mailUsername":"u","mailPassword":"p","TimeMode":2,"periodTimeHour":4,"logServerEnable":1,
           "logServerIp":"10.0.0.9","logServerPort":1514,"nvramEnable":1})",
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg& s, const SyslogFlashCfg& f) {
         EXPECT_EQ(m.enable, 1);
         EXPECT_STREQ(m.sender, "a@b");
         EXPECT_STREQ(m.smtpServer, "192.168.0.100");
         EXPECT_EQ(m.auth, 1);
         EXPECT_STREQ(m.password, "p");
         EXPECT_EQ(m.interval, 4);
         EXPECT_EQ(s.enabled, 1);
         EXPECT_STREQ(s.address, "10.0.0.9");
         EXPECT_EQ(s.port, 1514);
         EXPECT_EQ(f.status, 1);
       }},
      {"TimeMode 1 without a minute keeps the minute",
       R"({"mailEnable":true,"TimeMode":1,"fixationTimeHour":6})",
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const SyslogFlashCfg&) {
         EXPECT_EQ(m.interval, 0);
         EXPECT_EQ(m.hour, 6);
         EXPECT_EQ(m.minute, 45);
       }},
      {"absent switches are off; the mail fields stay",
       R"({"mailFrom":"x@y"})",
       0,
       [](const SyslogMailCfg& m, const SyslogServerCfg& s, const SyslogFlashCfg& f) {
         // An absent mailEnable switches mail off, and mailFrom is then not taken although the
         // document has it.
         EXPECT_EQ(m.enable, 0);
         EXPECT_STREQ(m.smtpServer, "10.10.10.10");
         EXPECT_NE(std::string(m.sender), "x@y");
         EXPECT_EQ(s.enabled, 0);
         EXPECT_EQ(f.status, 0);
       }},
      {"a key of the wrong type is ignored",
       R"({"mailEnable":"on","nvramEnable":"1","logServerEnable":1,"logServerIp":5,"logServerPort":"99"})",
       -1,  // server 1 on with its factory address 0.0.0.0: the store refuses
       nullptr},
      {"numbers other than 1 are off", R"({"mailEnable":2,"nvramEnable":0.5})", 0,
       [](const SyslogMailCfg& m, const SyslogServerCfg&, const SyslogFlashCfg& f) {
         EXPECT_EQ(m.enable, 0);
         EXPECT_EQ(f.status, 0);
       }},
      {"hour 25", R"({"mailEnable":1,"TimeMode":1,"fixationTimeHour":25})", -1, nullptr},
      {"minute 61", R"({"mailEnable":1,"TimeMode":1,"fixationTimeMin":61})", -1, nullptr},
      {"interval 25", R"({"mailEnable":1,"TimeMode":2,"periodTimeHour":25})", -1, nullptr},
      {"port 70000", R"({"logServerEnable":1,"logServerIp":"10.0.0.9","logServerPort":70000})", -1, nullptr},
      {"fractional hour", R"({"mailEnable":1,"TimeMode":1,"fixationTimeHour":6.5})", -1, nullptr},
      {"not JSON", "{mailEnable:1", -1, nullptr},
      {"not an object", "[1]", -1, nullptr},
      {"empty", "", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sltest::freshStore();
    sltest::changeMail([](SyslogMailCfg& m) {
      m.enable = 1;
      m.minute = 45;
    });
    const SyslogMailCfg before = mail();
    EXPECT_EQ(logCfg(c.doc), c.rc);
    SyslogFlashCfg f{};
    ASSERT_TRUE(configResultIsSuccess(syslogFlashCfgGet(&f)));
    if (c.check) c.check(mail(), server1(), f);
    // That case is refused by the server store, after the mail part, so its mail settings need not
    // be unchanged, as in ServerRefusedAfterTheMailWasStored; the other refusals must leave them
    // untouched. The text here must match the case's name above.
    if (c.rc != 0 && std::string(c.what) != "a key of the wrong type is ignored") {
      const SyslogMailCfg after = mail();
      EXPECT_EQ(memcmp(&after, &before, sizeof after), 0);
    }
  }
}

TEST_F(Web, ControllerListInSteps) {
  syslogBufClear();
  const int first = seq;
  add(300);
  // One call gives at most 256 records, starting with the oldest the controller has not had, but
  // lists them newest first: the first call covers first to first + 255, the second the remaining
  // 44, the third nothing.
  EXPECT_EQ(keltocsList(), range(first + 255, first));
  EXPECT_EQ(keltocsList(), range(first + 299, first + 256));
  EXPECT_EQ(keltocsList(), std::vector<int>{});
}

TEST_F(Web, ControllerListKeepsOnlySevereRecords) {
  syslogBufClear();
  const int first = seq;
  add(1, 0x30800008);  // error
  add(1, 0x60701004);  // info: left out
  add(1, 0x40800001);  // warning
  // The info record in the middle is left out without ending the list: the warning comes first as
  // the newest, then the error.
  EXPECT_EQ(keltocsList(), std::vector<int>({first + 2, first}));
}

TEST_F(Web, ControllerListAcrossClearAndWrap) {
  syslogBufClear();
  add(500);
  // Drains the 500 records, 256 and then 244, until a list is empty. The controller's position
  // then lies beyond the three records added after the clear, and a position kept across it would
  // miss them.
  while (!keltocsList().empty()) {
  }
  // After a clear: from the first record again.
  syslogBufClear();
  int first = seq;
  add(3);
  EXPECT_EQ(keltocsList(), range(first + 2, first));
  // Across a wrap, in calls of various spacing: every record still in the
  // ring arrives exactly once, in order.
  std::vector<int> got;
  first = seq;
  // The sizes put the ring's end at different places between calls; 1021 almost fills the 1024
  // places and 2000 overruns them.
  for (int batch : {100, 1000, 7, 1021, 300, 2000}) {
    add(batch);
    // Each list is newest first, so it is appended from its end to make got run from old to new;
    // calls repeat until an empty list because one gives at most 256 records.
    for (std::vector<int> l; !(l = keltocsList()).empty();) got.insert(got.end(), l.rbegin(), l.rend());
  }
  std::vector<int> unique(got);
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end()) << "a record came twice";
  // Sorted in itself and without duplicates, got rises strictly, so the order holds within lists
  // and from one call to the next.
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  // Only records pushed out before any call could see them are missing: with
  // 2000 at once, the 976 oldest of that batch.
  EXPECT_EQ(got.size(), static_cast<size_t>(100 + 1000 + 7 + 1021 + 300 + 1024));
  // got holds 3452 of the 4428 records added; the 976 missing are the older part of the last
  // batch, so its newest record still has to come last.
  EXPECT_EQ(got.back(), seq - 1);
  EXPECT_EQ(got.front(), first);
}

}  // namespace

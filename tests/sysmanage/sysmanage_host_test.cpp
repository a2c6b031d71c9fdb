// System management without a device: the description store and its limits,
// the MAC cache and validity, the version text from a flash image written
// through the partition manager, the running time, the system information,
// the CLI address and file-name checks as the CLI user sees them, and the
// description's memory item, through IMI calls to this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/system/sys_debug.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"
#include "tests/flash/flash_fixture.h"
#include "tests/support/imi_self.h"

namespace {

// The same number goes to the test environment below and to imi_function_served later, so a name
// lookup asks this very process.
constexpr int kSelf = 30;
constexpr uint32_t kCliLineFunId = 0x40;  // what the CLI-line module's slot holds

// Returns a reference, so a test can both read which operation last ran and plant an id of its
// own. The CLI checks report from the CFG_LAYER_CLI slot instead, which the tests that need it
// fill separately.
uint32_t& applySlot() { return shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, SYS_MANAGE_MODULE)]; }

// The CLI checks as a CLI handler runs them: "text" in, the checked address
// or name printed, the check's result returned.
int t_ipCheck(imi_conn_env* env, imi_param_t* p) {
  // One byte beyond the longest IMI string, for the terminator.
  char text[IMI_STR_MAX + 1];
  // A lost parameter gives -2, while a refused address gives -1. A row that expects -1 therefore
  // cannot pass because the text did not arrive.
  if (imi_param_get_str(p, "text", text, sizeof text) != 0) return -2;
  uint32_t addr = 0;
  const int r = l_cliIpAddrCheck(env, text, &addr);
  // The check hands back the address in network byte order, as in_addr takes it, so no htonl
  // belongs here. Printing it shows what the check parsed, not what was typed.
  if (r == 0) imi_printf(env, "addr %s", inet_ntoa(in_addr{addr}));
  return r;
}
// The check works on the local buffer and may shorten it: "config..." is printed as "name
// [config]". Printing the text after the call is what makes that edit visible to the test.
int t_fileCheck(imi_conn_env* env, imi_param_t* p) {
  char text[IMI_STR_MAX + 1];
  if (imi_param_get_str(p, "text", text, sizeof text) != 0) return -2;
  const int r = l_cliFileNameCheck(env, text);
  if (r == 0) imi_printf(env, "name [%s]", text);
  return r;
}

// The variable is there for its initializer: the environment has to be added before the tests run,
// and GoogleTest then owns the object, so it must not be deleted here. The lambda registers the
// module's own handlers and the two t_ wrappers, which makes both kinds callable by name.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env(
    [] {
      swSysManageImiRegister();
      sysDebugModuleInit();
      imi_function_register(1, "t_ipCheck", t_ipCheck);
      imi_function_register(1, "t_fileCheck", t_fileCheck);
    },
    "sysmanage-test", "", kSelf));

// A call with named texts and integers.
std::pair<int, std::string> callWith(const char* name, const std::vector<std::pair<const char*, std::string>>& texts,
                                     const std::vector<std::pair<const char*, int32_t>>& ints = {}) {
  // Texts and integers go in under their names. A parameter left out of both lists is absent from
  // the call, which is how the tests reach the handlers' missing-argument paths.
  imiself::Params p;
  for (const auto& [k, v] : texts) p.s(k, v);
  for (const auto& [k, v] : ints) p.i(k, v);
  return imiself::call(name, p);
}

// The result and printed text of a call to this process with one "text".
std::pair<int, std::string> callSelf(const char* name, const char* text = nullptr) {
  // A null text means a call without parameters, while "" still sends an empty "text". The
  // handlers may answer the two differently, so they must not be merged.
  if (!text) return callWith(name, {});
  return callWith(name, {{"text", text}});
}

// The record starts zeroed and strncpy pads the rest of each field with zeros, so two records with
// equal texts are equal byte for byte, as same() needs. Texts must stay below 66 characters to
// keep a terminator.
SysDescri record(const char* name, const char* location, const char* contact) {
  SysDescri d{};
  std::strncpy(d.name, name, sizeof d.name);
  std::strncpy(d.location, location, sizeof d.location);
  std::strncpy(d.contact, contact, sizeof d.contact);
  return d;
}
// Compares whole records, including the bytes behind the terminators, so leftovers of a longer
// earlier text count as a difference. Three fields of 66 characters make the 198 bytes, with no
// padding between them.
bool same(const SysDescri& a, const SysDescri& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Reads back through the public getter, so each use checks its success code too. The getter also
// writes its own id into the apply slot, so look at the slot before calling this.
SysDescri stored() {
  SysDescri d;
  EXPECT_EQ(swSysGetSystemDescri(&d), 0x21301a00u);
  return d;
}

// The uptime source takes no argument, so the value in seconds travels through this global. A test
// installs fakeUptime once and then changes the number between calls.
long gUptime = 0;
long fakeUptime() { return gUptime; }

// A flash image with the store made once for the process and put back to its
// factory values for each test.
class SysManage : public FlashImage {
 protected:
  // The base fixture comes first, since the rest builds on it. The description store outlives a
  // test, so the factory reset is what keeps one test's texts out of the next. A failed ASSERT
  // here makes GoogleTest skip the test body.
  void SetUp() override {
    FlashImage::SetUp();
    ASSERT_EQ(ucSystemDescriInit(), 0);
    ASSERT_EQ(ucSystemDescri_setFactory(), 0);
    swSysSetUptimeSource(nullptr);
  }
  // Takes the fake clock out before the base fixture is torn down, so later code in this process
  // does not go on reading gUptime.
  void TearDown() override {
    swSysSetUptimeSource(nullptr);
    FlashImage::TearDown();
  }
  // The "soft-version" partition as an upgrade leaves it: the 8-byte blob
  // header and `data`, written through the partition manager.
  void writeSoftVersion(const std::vector<uint32_t>& words, size_t cut = 0) {
    // Eight zero bytes hold the header's place until the length is known. Each word is then
    // appended highest byte first, so 0x00010203 becomes 00 01 02 03.
    std::vector<uint8_t> blob(8, 0);
    for (uint32_t w : words)
      for (int s = 24; s >= 0; s -= 8) blob.push_back(static_cast<uint8_t>(w >> s));
    // Cuts bytes off the end before the length is taken, so header and data agree. Three words
    // with cut 1 give 11 data bytes and a header that says 11: a short version, not a damaged
    // blob.
    blob.resize(blob.size() - cut);
    const uint32_t len = static_cast<uint32_t>(blob.size() - 8);
    std::memcpy(blob.data(), &len, 4);  // little-endian, as the partition manager reads it
    ASSERT_EQ(nm_api_writePtnToNvram("soft-version", blob.data(), static_cast<int>(blob.size())), 0);
  }
};

// ---- description ----

TEST_F(SysManage, FactoryValuesComeFromTheProfile) {
  const SysDescri d = stored();
  EXPECT_STREQ(d.name, getDevModleName());
  EXPECT_STREQ(d.location, getDevModleLocation());
  EXPECT_STREQ(d.contact, getSysContact());
}

// Runs four lengths against three fields. The longest text is 65 characters, because the 66th byte
// must hold the terminator; an empty text is allowed.
TEST_F(SysManage, TextLimitsOfEachField) {
  struct Case {
    size_t len;
    ConfigResultCode code;
  } cases[] = {{0, 0x21301b00}, {1, 0x21301b00}, {65, 0x21301b00}, {66, 0xa1301b35}};
  using Field = char(SysDescri::*)[66];
  // A pointer to member lets one loop body run on each field, so a limit applied to just one or
  // two of them would show.
  for (Field field : {&SysDescri::name, &SysDescri::location, &SysDescri::contact}) {
    for (const Case& c : cases) {
      // A known record is stored before each attempt, so that a refusal can be seen to leave the
      // store as it was.
      const SysDescri before = record("before-name", "before-location", "before-contact");
      ASSERT_EQ(swSysSetSystemDescri(&before), 0x21301b00u);
      SysDescri in = before;
      // Clears the old text first. With length 1 the field must be "x" and zeros, not "x" followed
      // by the tail of "before-name".
      std::memset(in.*field, 0, sizeof(in.*field));
      std::memset(in.*field, 'x', c.len);  // 66 characters leave no room for a terminator
      EXPECT_EQ(swSysSetSystemDescri(&in), c.code) << c.len;
      // The operation's id is in the slot after a refusal as well as after a success. This has to
      // be read before stored(), whose getter puts another id there.
      EXPECT_EQ(applySlot(), uint32_t(SYS_FUN_SET_SYSTEM_DESCRI));
      // A success code means the new record is expected back, a failure code the earlier one. The
      // other two fields are compared as well.
      EXPECT_TRUE(same(stored(), configResultIsSuccess(c.code) ? in : before)) << c.len;
    }
  }
}

// Setting a record that equals the stored one is a success, not an error.
TEST_F(SysManage, EqualRecordStoredAgainAndBytesBehindATextDropped) {
  const SysDescri d = record("ap-hall", "Hall 2", "ops@example.com");
  ASSERT_EQ(swSysSetSystemDescri(&d), 0x21301b00u);
  EXPECT_EQ(swSysSetSystemDescri(&d), 0x21301b00u);
  EXPECT_TRUE(same(stored(), d));

  // Whatever a caller left behind a terminator never reaches the store.
  SysDescri dirty = d;
  // "ap-hall" is 7 characters with its terminator at index 7, so index 8 is the first byte behind
  // it. The contact gets its junk far from the text, at 60 to 63, which shows that the tail is
  // cleared to a distance and not just next to the terminator.
  std::memcpy(dirty.name + 8, "junk", 4);
  std::memcpy(dirty.contact + 60, "junk", 4);
  EXPECT_EQ(swSysSetSystemDescri(&dirty), 0x21301b00u);
  EXPECT_TRUE(same(stored(), d));
}

// The three resets differ in the id within their result code (1d, 1e, 1f) and in the field they
// touch, so the table pairs each with its factory getter and field.
TEST_F(SysManage, ResetsPutBackOneFactoryText) {
  struct Case {
    const char* what;
    ConfigResultCode (*reset)();
    ConfigResultCode code;
    std::function<const char*()> factory;
    char (SysDescri::*field)[66];
  } cases[] = {
      {"name", swSysResetSystemName, 0x21301d00, getDevModleName, &SysDescri::name},
      {"location", swSysResetSystemLocation, 0x21301e00, getDevModleLocation, &SysDescri::location},
      {"contact", swSysResetSystemContact, 0x21301f00, getSysContact, &SysDescri::contact},
  };
  for (const Case& c : cases) {
    // Long texts in all three fields: a reset that copied a shorter factory text without clearing
    // the field would leave the old tail for same() to find.
    SysDescri custom = record("custom-name-that-is-long", "custom-location-that-is-long", "custom-contact-long");
    ASSERT_EQ(swSysSetSystemDescri(&custom), 0x21301b00u);
    EXPECT_EQ(c.reset(), c.code) << c.what;
    // The field exactly as the factory makes it: the text, then zeros.
    std::memset(custom.*c.field, 0, sizeof(custom.*c.field));
    std::strcpy(custom.*c.field, c.factory());
    // Compares the whole record, so the test also proves that the other two fields kept their
    // custom texts.
    EXPECT_TRUE(same(stored(), custom)) << c.what;
  }
}

// Each operation writes its own id into the module's slot; those without one
// report with what the slot holds.
TEST_F(SysManage, MissingArgumentsFailWithTheOperationsId) {
  // Planted so that the first row proves something: its code must carry 1a, the getter's own id,
  // and not the one put here. The rows run in order and share the slot, so they cannot be sorted
  // or moved. For example, "set MAC" reports 19 because "get MAC" ran just before it, and "model"
  // reports 18 after "time text". The last row is the exception to the failures: running time
  // without an output is a success.
  applySlot() = SYS_FUN_GET_RUNNING_TIME;
  struct Case {
    const char* what;
    std::function<ConfigResultCode()> call;
    ConfigResultCode code;
  } cases[] = {
      {"get description", [] { return swSysGetSystemDescri(nullptr); }, 0xa1301a01},
      {"set description", [] { return swSysSetSystemDescri(nullptr); }, 0xa1301b01},
      {"get MAC", [] { return swSysGetDefaultMac(nullptr); }, 0xa1301901},
      {"set MAC after get MAC", [] { return swSysSetDefaultMac(nullptr); }, 0xa1301901},
      {"time text", [] { return swSysGetSystemTimeStr(nullptr); }, 0xa1301801},
      {"model after time text", [] { return swSysGetModelName(nullptr); }, 0xa1301801},
      {"system info", [] { return swSysGetSystemInfo(nullptr); }, 0xa1301c01},
      {"version after system info", [] { return swSysGetSoftVersion(nullptr); }, 0xa1301c01},
      {"running time without output", [] { return swSysGetRunningTime(nullptr); }, 0x21301700},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
}

// ---- device MAC ----

TEST_F(SysManage, MacValidity) {
  // The lowest bit of the first byte marks a group address, which refuses 01:... and ff:... alike.
  // 02 sets just the next bit and passes. The all-zero address has no group bit and needs a rule
  // of its own.
  struct Case {
    const char* text;
    int valid;
  } cases[] = {
      {"01:00:5e:00:00:01", 0},  // group address
      {"00:00:00:00:00:00", 0},  {"ff:ff:ff:ff:ff:ff", 0}, {"00:0a:eb:00:00:01", 1},
      {"02:00:00:00:00:00", 1},  // locally administered, as mkflash makes them
      {"00:00:00:00:00:01", 1},
  };
  for (const Case& c : cases) {
    unsigned char mac[6];
    ASSERT_EQ(str2ether(c.text, mac), 0) << c.text;
    EXPECT_EQ(swSysMacIsValid(mac), c.valid) << c.text;
  }
  EXPECT_EQ(swSysMacIsValid(nullptr), 0);
}

// Loading copies the partition into the cache and the getter answers from that cache. Code that
// calls the getter therefore gets the last good address and a success code even after a load has
// failed.
TEST_F(SysManage, MacCacheFilledFromFlashAndKeptWhenTheReadFails) {
  boot();
  const unsigned char mac[6] = {0x00, 0x0a, 0xeb, 0x12, 0x34, 0x56};
  ASSERT_EQ(nm_api_writePtnToNvram("default-mac", mac, 6), 0);
  ASSERT_EQ(swSysManageLoadMac(), 0);
  unsigned char got[6] = {};
  EXPECT_EQ(swSysGetDefaultMac(got), 0x21301900u);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);

  // A flash without the partition: the read fails, the cache is left alone.
  boot("partition soft-version base 0x146000 size 0x1000\r\n");
  // The new image's table lists soft-version alone, so the read of default-mac fails and the load
  // reports -1.
  EXPECT_EQ(swSysManageLoadMac(), -1);
  EXPECT_EQ(swSysGetDefaultMac(got), 0x21301900u);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);
}

// ---- texts ----

TEST_F(SysManage, SoftVersionTextFromThePartition) {
  // The text needs 12 data bytes, three big-endian words; 16 are accepted and the rest ignored, 11
  // are refused. In 0xff0a0b0c the lower three bytes 0a, 0b, 0c print in decimal as 10.11.12,
  // while the build word prints as eight hex digits and the release in decimal.
  struct Case {
    std::vector<uint32_t> words;
    size_t cut;
    const char* text;  // null: refused
  } cases[] = {
      {{0x00010203, 0x2a, 7}, 0, "1.2.3 Build 0000002a Rel. 7"},
      {{0xff0a0b0c, 0xdeadbeef, 0}, 0, "10.11.12 Build deadbeef Rel. 0"},  // the top byte is no part
      {{0x00010203, 0x2a, 7, 99}, 0, "1.2.3 Build 0000002a Rel. 7"},      // more data than the words
      {{0x00010203, 0x2a, 7}, 1, nullptr},                                // 11 bytes
  };
  for (const Case& c : cases) {
    boot();
    writeSoftVersion(c.words, c.cut);
    // The version getter writes no id of its own, so the slot is set here to make its result
    // predictable: 1c in both the success and the failure code.
    applySlot() = SYS_FUN_GET_SYSTEM_INFO;
    // Filled beforehand so that a refusal can be shown to leave the caller's buffer alone.
    char text[SYS_SOFT_VERSION_LEN] = "untouched";
    const ConfigResultCode r = swSysGetSoftVersion(text);
    if (c.text) {
      EXPECT_EQ(r, 0x21301c00u);
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_EQ(r, 0xa1301c01u);
      EXPECT_STREQ(text, "untouched");
    }
  }
  boot("partition default-mac base 0x150000 size 0x1000\r\n");  // no version partition
  char text[SYS_SOFT_VERSION_LEN];
  EXPECT_FALSE(configResultIsSuccess(swSysGetSoftVersion(text)));
}

// The day count is shown up to 3650 and becomes 0 from 3651 on, but the hours, minutes and seconds
// are still right: 4000 days and 5:06:07 gives "0 day - 5 hour - 6 min - 7 sec". One second short
// of a day gives 23, 59 and 59.
TEST_F(SysManage, RunningTimeShowsDaysUpToTenYears) {
  constexpr long day = 86400;
  struct Case {
    long uptime;
    const char* text;
  } cases[] = {
      {0, "0 day - 0 hour - 0 min - 0 sec"},
      {day - 1, "0 day - 23 hour - 59 min - 59 sec"},
      {3650 * day + 3600 + 1, "3650 day - 1 hour - 0 min - 1 sec"},
      {3651 * day, "0 day - 0 hour - 0 min - 0 sec"},
      {4000 * day + 5 * 3600 + 6 * 60 + 7, "0 day - 5 hour - 6 min - 7 sec"},
  };
  swSysSetUptimeSource(fakeUptime);
  for (const Case& c : cases) {
    gUptime = c.uptime;
    char text[SYS_TIME_TEXT_LEN] = "";
    EXPECT_EQ(swSysGetRunningTime(text), 0x21301700u);
    EXPECT_STREQ(text, c.text) << c.uptime;
  }
}

TEST_F(SysManage, SystemInformationGathersEveryText) {
  boot();
  writeSoftVersion({0x00010203, 0x2a, 7});
  const SysDescri d = record("ap-hall", "Hall 2", "ops@example.com");
  ASSERT_EQ(swSysSetSystemDescri(&d), 0x21301b00u);
  swSysSetUptimeSource(fakeUptime);
  // 172861 seconds: two days take 172800, and the remaining 61 are one minute and one second.
  gUptime = 2 * 86400 + 61;

  SystemInfo info;
  // A pattern that is not zero, so bytes the call fails to clear would show up in the checks of
  // the last bytes below.
  std::memset(&info, 0x5a, sizeof info);
  // The code carries the id of this operation, 1c, although the record also holds texts that have
  // getters with other ids.
  EXPECT_EQ(swSysGetSystemInfo(&info), 0x21301c00u);
  EXPECT_STREQ(info.modelName, getDevModleName());
  EXPECT_STREQ(info.softVersion, "1.2.3 Build 0000002a Rel. 7");
  EXPECT_STREQ(info.description, getStrSysDescription());
  EXPECT_TRUE(same(info.descri, d));
  EXPECT_STREQ(info.runningTime, "2 day - 0 hour - 1 min - 1 sec");
  // The local time comes from the real clock, so its form is checked and not its value.
  EXPECT_THAT(info.localTime, testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  // Zeroed first: nothing of what the caller's record held stays.
  EXPECT_EQ(info.description[sizeof info.description - 1], '\0');
  EXPECT_EQ(info.localTime[sizeof info.localTime - 1], '\0');
}

// ---- CLI checks and the memory item, over IMI ----

TEST_F(SysManage, AddressAndFileNameChecks) {
  for (const auto& [text, ok] : std::vector<std::pair<const char*, int>>{
           {"192.168.0.0", 0}, {"192.168.0.255", 0}, {"0.1.2.3", 0}, {"127.0.0.1", 0}, {"224.0.0.1", 0},
           {"10.0.0.1", 1}, {"223.255.255.254", 1}, {"1.2.3.4", 1}, {"1.2.3", 0}, {"", 0}, {" 1.2.3.4", 0},
           {"256.1.1.1", 0}})
    EXPECT_EQ(l_sysIpAddrCheck(text), ok) << text;
  EXPECT_EQ(l_sysIpAddrCheck(nullptr), 0);

  // The CLI checks write no id of their own, so the planted 0x40 appears in their messages, as the
  // 40 in 0xC1304031. Without this line the expected texts would depend on which test ran earlier.
  shr_err_fun_id[errFunIdSlot(CFG_LAYER_CLI, SYS_MANAGE_MODULE)] = kCliLineFunId;
  // 59 characters is the longest name accepted. Of two faults the length is reported: 59 letters
  // and a colon make 60 characters, so the answer ends in 36 and not in the 34 of a bad character.
  const std::string name59(59, 'n'), name60(60, 'n');
  struct Case {
    const char* check;
    std::string text;
    int rc;
    std::string out;
  } cases[] = {
      {"t_ipCheck", "1.2.3.4", 0, "addr 1.2.3.4"},  // 7 characters reach the check
      {"t_ipCheck", "  \t10.0.0.1", 0, "addr 10.0.0.1"},
      {"t_ipCheck", "010.0.0.1", 0, "addr 10.0.0.1"},  // read as the check reads it, not as octal
      {"t_ipCheck", "1.2.3", -1, "% Error 0xC1304031\r\n"},  // too short
      {"t_ipCheck", "127.0.0.1", -1, "% Error 0xC1304031\r\n"},
      {"t_ipCheck", "192.168.0.255", -1, "% Error 0xC1304031\r\n"},
      {"t_ipCheck", "10.0.0.1 ", -1, "% Error 0xC1304031\r\n"},
      {"t_ipCheck", "100.100.100.100x", -1, "% Error 0xC1304031\r\n"},
      {"t_ipCheck", "", -1, "% Error 0xC1304031\r\n"},
      {"t_fileCheck", "config...", 0, "name [config]"},
      {"t_fileCheck", "  backup.cfg", 0, "name [  backup.cfg]"},
      {"t_fileCheck", "a.b.", 0, "name [a.b]"},
      {"t_fileCheck", name59, 0, "name [" + name59 + "]"},
      {"t_fileCheck", name60, -1, "% Error 0xC1304036\r\n"},
      {"t_fileCheck", name60.substr(1) + ":", -1, "% Error 0xC1304036\r\n"},  // length first
      {"t_fileCheck", "...", -1, "% Error 0xC1304034\r\n"},
      {"t_fileCheck", ".profile", -1, "% Error 0xC1304034\r\n"},
      {"t_fileCheck", "", -1, "% Error 0xC1304034\r\n"},
      {"t_fileCheck", "   ", -1, "% Error 0xC1304034\r\n"},
  };
  for (const Case& c : cases) {
    const auto [rc, out] = callSelf(c.check, c.text.c_str());
    EXPECT_EQ(rc, c.rc) << c.check << " \"" << c.text << "\"";
    EXPECT_EQ(out, c.out) << c.check << " \"" << c.text << "\"";
  }
  // Each forbidden character stands between good ones, as in "cfg?x", so the refusal cannot come
  // from the rules for leading or trailing characters.
  for (char bad : std::string("\\/:*?\"<>|")) {
    const std::string text = std::string("cfg") + bad + "x";
    EXPECT_EQ(callSelf("t_fileCheck", text.c_str()), std::make_pair(-1, std::string("% Error 0xC1304034\r\n"))) << text;
  }
}

// The handler prints nothing and returns 0; the record travels as a memory item in the reply. The
// item is therefore fetched right after the call, before another call can replace the reply.
TEST_F(SysManage, DescriptionAnsweredAsItsMemoryItem) {
  const SysDescri d = record("ap-hall", "Hall 2", "ops@example.com");
  ASSERT_EQ(swSysSetSystemDescri(&d), 0x21301b00u);
  const auto [rc, out] = callSelf("imi_swSysGetSystemDescri");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "");
  SysDescri got;
  // Goes in as the room available and comes back as the item's real size, which is why it is set
  // before the call and checked after it.
  size_t len = sizeof got;
  ASSERT_EQ(imi_reply_get_mem("systemDesRCC", &got, &len), 0);
  EXPECT_EQ(len, 198u);
  EXPECT_TRUE(same(got, d));
}

// ---- system CLI names ----

TEST_F(SysManage, EveryNameOfTheSystemListIsServed) {
  // The list in its registration order, copied from the design, not from the code.
  const char* const names[] = {
      "imi_cli_sysManage_config_get", "imi_cli_sysname", "imi_cli_nosysname", "imi_cli_helpSysname",
      "imi_cli_sysLocation", "imi_cli_nosysLocation", "imi_cli_helpSysLocation", "imi_cli_helpEndLineNumber",
      "imi_cli_contactinfo", "imi_cli_noContactinfo", "imi_cli_helpContactinfo", "imi_cli_showSystemInfo",
      "imi_cli_Upgrade", "imi_cli_helpUpgradeIp", "imi_cli_helpUpgradeFilename", "imi_cli_Backup",
      "imi_cli_helpHostIp", "imi_cli_helpBackupIp", "imi_cli_helpFileName", "imi_cli_Load", "imi_cli_helpLoadIp",
      "imi_cli_reboot", "imi_cli_reset", "imi_cli_passwdEncrypt", "imi_cli_noPasswdEncrypt",
      "imi_cli_EnablePassword", "imi_cli_NoEnablePassword", "imi_cli_setDebuginfoAll", "imi_cli_showDebuginfo",
      "imi_cli_checkConsole", "imi_cli_checkVtyParam", "imi_cli_noLineVty", "imi_cli_ConsoleLoginMode",
      "imi_cli_ConsoleLinkPassword", "imi_cli_TelnetLinkPassword", "imi_cli_TelnetLinkPassword7",
      "imi_cli_TelnetLoginMode", "imi_cli_NoTelnetLinkPassword", "imi_swSysGetSystemDescri",
      "imi_cli_helpDebugModuleName", "imi_cli_sysDebugSetModules"};
  // Guards the list itself: a name dropped from the array by mistake would otherwise just go
  // unchecked.
  EXPECT_EQ(std::size(names), 41u);
  for (const char* n : names) EXPECT_EQ(imi_function_served(kSelf, n), 1) << n;
}

// Checks three things for each command: the return code, the printed text and the configuration
// lines that the stored record then produces.
TEST_F(SysManage, DescriptionCommandsAndTheirLines) {
  const std::string n65(65, 'n'), n66(66, 'n');
  const std::string model = getDevModleName();
  struct Case {
    const char* handler;
    const char* param;  // nullptr: no parameter
    std::string text;
    int rc;
    std::string printed;
    std::string lines;  // the producer's lines afterwards, each followed by "|"
  };
  // The rows build on each other through the store. The refused 66-character name still shows the
  // line of the 65-character one before it, and a name equal to the factory text produces no line.
  // Leading blanks stay in a hostname but are dropped from a location. Quotes and line breaks are
  // escaped in the line, so it stays a single line. Each "no" command clears its own line before
  // the next field is tried.
  const Case cases[] = {
      {"imi_cli_sysname", "sysname", n65, 0, "", "hostname \"" + n65 + "\"|"},
      {"imi_cli_sysname", "sysname", n66, -1, "% Error 0xA1301B35\r\n", "hostname \"" + n65 + "\"|"},
      {"imi_cli_sysname", "sysname", model, 0, "", ""},
      {"imi_cli_sysname", "sysname", "say \"hi\"", 0, "", "hostname \"say \\\"hi\\\"\"|"},
      {"imi_cli_sysname", "sysname", "  lead", 0, "", "hostname \"  lead\"|"},
      {"imi_cli_sysname", nullptr, "", 0, "", "hostname \"\"|"},
      {"imi_cli_nosysname", nullptr, "", 0, "", ""},
      {"imi_cli_sysLocation", "location", " \t lab 4", 0, "", "location \"lab 4\"|"},
      {"imi_cli_nosysLocation", nullptr, "", 0, "", ""},
      {"imi_cli_contactinfo", "contactinfo", "a\r\nb", 0, "", "contact-info \"a\\r\\nb\"|"},
      {"imi_cli_contactinfo", nullptr, "", 0, "", "contact-info \"\"|"},
      {"imi_cli_noContactinfo", nullptr, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.handler) + " \"" + c.text + "\"");
    std::vector<std::pair<const char*, std::string>> texts;
    // A row without a parameter name sends none, and the sysname and contactinfo handlers then
    // store an empty text.
    if (c.param) texts.emplace_back(c.param, c.text);
    const auto [rc, out] = callWith(c.handler, texts);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(out, c.printed);
    std::string lines;
    for (const std::string& l : sysDescriConfigLines(stored())) lines += l + "|";
    EXPECT_EQ(lines, c.lines);
  }
  // The last row has put the contact back, so the record is at its factory values and has no lines
  // to give. The answer is still 1, and config_type 0 is refused with -1.
  EXPECT_EQ(callWith("imi_cli_sysManage_config_get", {}, {{"config_type", 1}}).first, 1) << "1 even without lines";
  EXPECT_EQ(callWith("imi_cli_sysManage_config_get", {}, {{"config_type", 0}}).first, -1);
}

TEST_F(SysManage, SystemInfoShowsEightLinesAndNaForEmptyTexts) {
  boot();
  writeSoftVersion({0x00010203, 0x2a, 7});
  // The two empty texts are valid in the store and turn into "N/A" just in the printout.
  const SysDescri d = record("ap-hall", "", "");
  ASSERT_EQ(swSysSetSystemDescri(&d), 0x21301b00u);
  swSysSetUptimeSource(fakeUptime);
  gUptime = 61;
  const auto [rc, out] = callWith("imi_cli_showSystemInfo", {});
  EXPECT_EQ(rc, 0);
  // MatchesRegex must match the whole output, so an extra, missing or reordered line fails. The
  // dots of the version are escaped to stand for themselves, and the time is matched by its
  // characters because the clock is real.
  EXPECT_THAT(out, testing::MatchesRegex(
                       " System Description   - " + std::string(getStrSysDescription()) + "\r\n"
                       " System Name          - ap-hall\r\n"
                       " System Location      - N/A\r\n"
                       " Contact Information  - N/A\r\n"
                       " Hardware Version     - " + getDevModleName() + "\r\n"
                       " Software Version     - 1\\.2\\.3 Build 0000002a Rel\\. 7\r\n"
                       " System Time          - [0-9: -]+\r\n"
                       " Running Time         - 0 day - 0 hour - 1 min - 1 sec\r\n"));
}

TEST_F(SysManage, DebugSwitchesByNameAndAll) {
  EXPECT_EQ(sysDebugIsOn("Qorv"), 1) << "on at start";
  EXPECT_EQ(sysDebugIsOn("snmp"), 0);
  struct Case {
    std::string name;
    int status;
    std::string printed;
  };
  // The order matters: "all" with 0 switches everything off, so the modules found on afterwards
  // were switched on by "allx". That row also shows that a name starting with "all" counts as
  // "all". "Radio" fails because the names are case-sensitive and the module is "radio".
  const Case cases[] = {
      {"snmp", 1, "set snmp module(s) debug success\n"},
      {"Radio", 1, "set Radio module(s) debug failed\n"},
      {"all", 0, "set all module(s) debug success\n"},
      {"allx", 1, "set allx module(s) debug success\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(callWith("imi_cli_sysDebugSetModules", {{"moduleName", c.name}}, {{"status", c.status}}).second,
              c.printed);
  for (const char* m : {"sysTime", "Qorv", "rssifilter", "snmp"}) EXPECT_EQ(sysDebugIsOn(m), 1) << m;
  EXPECT_EQ(callWith("imi_cli_sysDebugSetModules", {{"moduleName", "snmp"}}).first, -1) << "no status";
  EXPECT_EQ(callWith("imi_cli_sysDebugSetModules", {}, {{"status", 1}}).first, -1) << "no name";

  // The help pairs, copied from the design: "all" first, then the rows in order.
  const std::pair<const char*, const char*> rows[] = {
      {"all", "all modules"},          {"sysTime", "system time module"}, {"rogueAp", "RogueApDetect module"},
      {"portal", "portal module"},     {"Qorv", "Qorv module"},           {"mssid", "mssid module"},
      {"radio", "radio module"},       {"region", "region module"},       {"adwlan", "adwlan module"},
      {"bandsteer", "bandsteer module"}, {"accessCtrl", "accessCtrl module"}, {"macblock", "macblock module"},
      {"bandwidth", "bandwidth module"}, {"monitoring", "monitoring module"}, {"lan", "lan module"},
      {"dhcpc", "dhcpc module"},       {"schedule", "schedule module"},   {"rssifilter", "RssiFilter module"},
      {"ssh", "SSH module"},           {"snmp", "SNMP module"}};
  std::string want;
  char line[128];
  for (const auto& [w, h] : rows) {
    // The word is padded to 22 columns, so the help texts line up at column 26 whatever the length
    // of the word.
    std::snprintf(line, sizeof line, "  %-22s %s\r\n", w, h);
    want += line;
  }
  const auto [rc, out] = callWith("imi_cli_helpDebugModuleName", {});
  // The return value counts the modules: 20 lines are printed, and the "all" line is not one of
  // the 19.
  EXPECT_EQ(rc, 19);
  EXPECT_EQ(out, want);
  sysDebugModuleInit();  // the switches as at start for the other tests
}

TEST_F(SysManage, DialoguesRefuseBeforeAnyTransfer) {
  // As in the address and file-name test, the dialogues' errors take their id from this slot, here
  // 40 again.
  shr_err_fun_id[errFunIdSlot(CFG_LAYER_CLI, SYS_MANAGE_MODULE)] = kCliLineFunId;
  // Expected three times in a row in the case where nobody answers: the dialogue asks again twice
  // and then gives up with the error that ends in 2E.
  const std::string prompt =
      "Specify the image name in system:\r\n1 - image1.bin\r\n2 - image2.bin\r\n0 - cancel and return\r\n";
  struct Case {
    const char* handler;
    const char* ip;  // nullptr: missing
    std::string file;
    int rc;
    std::string printed;
  };
  const Case cases[] = {
      {"imi_cli_Upgrade", nullptr, "a.bin", -1, " Input parameter is NULL.\r\n"},
      {"imi_cli_Upgrade", "10.0.0.1", "image.img", -1, "% Error 0xC1304034\r\n"},
      {"imi_cli_Upgrade", "10.0.0.1", ".abin", -1, "% Error 0xC1304034\r\n"},
      {"imi_cli_Upgrade", "10.0.0.1", " a.bin", -1, "% Error 0xC1304034\r\n"},
      {"imi_cli_Upgrade", "10.0.0.1", "bin", -1, "% Error 0xC1304034\r\n"},
      {"imi_cli_Upgrade", "10.0.0.1", "", -1, "% Error 0xC1304036\r\n"},
      {"imi_cli_Upgrade", "10.0.0.1", std::string(60, 'a') + ".bin", -1, "% Error 0xC1304036\r\n"},
      {"imi_cli_Upgrade", "127.0.0.1", "a.bin", -1, "% Error 0xC1304031\r\n"},
      {"imi_cli_Upgrade", "1.2.3", "a.bin", -1, "% Error 0xC1304031\r\n"},
      // No one answers the three questions here.
      {"imi_cli_Upgrade", "  10.0.0.1", "a.bin", -1,
       "Loading mzImage...\r\nLoading success\r\n" + prompt + prompt + prompt +
           "Your choice is invalid.\r\n% Error 0xC130402E\r\n"},
      {"imi_cli_Backup", "10.0.0.1", "bad/name", -1, "% Error 0xC1304034\r\n"},
      {"imi_cli_Backup", "10.0.0.256", "saved", -1, "% Error 0xC1304031\r\n"},
      {"imi_cli_Backup", nullptr, "saved", -1, " Input parameter is NULL.\r\n"},
      {"imi_cli_Load", "10.0.0.1", ".hidden", -1, "% Error 0xC1304034\r\n"},
      {"imi_cli_Load", "0.0.0.0", "saved", -1, "% Error 0xC1304031\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.handler) + " " + (c.ip ? c.ip : "-") + " \"" + c.file + "\"");
    // The file name is sent in every row, even when empty; the address is left out when null, so
    // the handler sees a missing parameter and not an empty one.
    std::vector<std::pair<const char*, std::string>> texts{{"fileName", c.file}};
    if (c.ip) texts.emplace_back("ipAddr", c.ip);
    const auto [rc, out] = callWith(c.handler, texts);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(out, c.printed);
  }
}

}  // namespace


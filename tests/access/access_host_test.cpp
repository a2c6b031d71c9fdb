// Accounts, line and enable passwords, every login decision and the password
// crypto, without a device: the test process is core (IMI process 2) and
// calls its own names, so handlers' prints and results are what a CLI user gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/access/access_start.h"
#include "core/access/cli_pwd.h"
#include "core/access/user.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "platform/rt/aes_pwd.h"
#include "platform/rt/profile.h"
#include "tests/support/user_account.h"
#include "tests/support/imi_self.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using imiself::call;
using imiself::Params;

// Registered as a handler so that the config text it prints comes back as the second half of
// call()'s result. Expected strings below carry a '|' after each printed piece.
int t_userLines(imi_conn_env* env, imi_param_t*) { return ucUserRunningConfigGet(env); }
int t_cliLines(imi_conn_env* env, imi_param_t*) { return ucCli_setGlobal(env); }

// gtest takes ownership of the environment, so gEnv is a borrowed pointer and must not be deleted.
// It is set during static initialization, before main runs. The names registered in the lambda are
// the ones that call() and rc() look up later.
auto* const gEnv = static_cast<imiself::Env*>(::testing::AddGlobalTestEnvironment(new imiself::Env(
    [] {
      swSysManageImiRegister();  // the line and enable commands
      swCliImiRegister();
      swUserInit();
      imi_function_register(1, "t_userLines", t_userLines);
      imi_function_register(1, "t_cliLines", t_cliLines);
    },
    "access-test")));

// Keeps the return value and drops the printed text; tests that check both use call() directly.
int rc(const char* name, Params params = {}) { return call(name, std::move(params)).first; }

using useracct::account;
using useracct::Form;
using useracct::md5Hex;

// Walks the indexes from 0 until the getter fails, so the result is in store order and relies on
// the indexes having no gaps.
std::vector<std::string> names() {
  std::vector<std::string> out;
  UserAccount a;
  for (int i = 0; ucUserGetByIndex(i, &a) == 0; ++i) out.push_back(a.name);
  return out;
}

std::string userLines() { return call("t_userLines").second; }
std::string cliLines() { return call("t_cliLines").second; }

// Logs in through the registered handler, as a raw record. The record starts zeroed and each copy
// is bounded by its field, so shorter text ends in a NUL while text that fills the field has none.
int login(int type, int line, const std::string& name, const std::string& pwd) {
  LoginAuthStruct a{};
  std::memcpy(a.name, name.data(), std::min(name.size(), sizeof a.name));
  std::memcpy(a.password, pwd.data(), std::min(pwd.size(), sizeof a.password));
  a.type = type;
  a.line = line;
  return rc("swLoginAuthentication", Params().mem("authstruct", &a, sizeof a));
}

// Both stores are reset before each test, because many tests compare the whole account list or the
// whole config text. A failed ASSERT here keeps the test body from running on leftover state.
class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ucUserInit(), 0);
    ASSERT_EQ(ucCliInitStore(), 0);
  }
};

// ---- platform crypto ----

TEST(AesPwd, CiphertextSizesAndTexts) {
  // Padding takes at least one byte, so a text that fills its block needs another block: 15
  // characters give 16 bytes, 16 give 32 and 31 still give 32. Empty text and anything from 32
  // characters up are refused.
  struct Case {
    size_t len;
    int rc;
    uint32_t bytes;
  } cases[] = {{0, -1, 0}, {1, 0, 16}, {15, 0, 16}, {16, 0, 32}, {31, 0, 32}, {32, -1, 0}, {40, -1, 0}};
  for (const auto& c : cases) {
    const std::string text(c.len, 'k');
    uint8_t out[64];
    uint32_t n = 0;
    EXPECT_EQ(swAesEncrypt(text.c_str(), text.size(), out, sizeof out, &n), c.rc) << c.len;
    // A refused text leaves no ciphertext to convert or compare.
    if (c.rc != 0) continue;
    EXPECT_EQ(n, c.bytes) << c.len;
    char hex[AES_PWD_HEX_MAX + 1];
    ASSERT_EQ(ConvertAesHexToStr(out, n, hex, sizeof hex), 0);
    EXPECT_EQ(std::strlen(hex), 2 * n);
    EXPECT_EQ(std::string(hex).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(AesStrValid(hex), 1);
    // 32 bytes is the longest ciphertext in the table, so each accepted case fits when its hex
    // text is read back.
    uint8_t back[32];
    uint32_t m = 0;
    ASSERT_EQ(ConvertAesStrToHex(hex, back, sizeof back, &m), 0);
    EXPECT_EQ(m, n);
    EXPECT_EQ(std::memcmp(back, out, n), 0);
    // The same text always gives the same ciphertext: logins compare them.
    uint8_t again[64];
    ASSERT_EQ(swAesEncrypt(text.c_str(), text.size(), again, sizeof again, &m), 0);
    EXPECT_EQ(std::memcmp(again, out, n), 0);
  }
  uint8_t small[16];
  uint32_t n = 0;
  EXPECT_EQ(swAesEncrypt("sixteen-chars-xx", 16, small, sizeof small, &n), -1);  // no room for 32
}

TEST(AesPwd, TextReaderRefusesWhatIsNotItsForm) {
  uint8_t c[32];
  uint32_t n = 0;
  // Three characters encrypt to 16 bytes, so hex holds 32 digits; the bad texts below are small
  // changes to that valid form.
  ASSERT_EQ(swAesEncrypt("abc", 3, c, sizeof c, &n), 0);
  char hex[65];
  ASSERT_EQ(ConvertAesHexToStr(c, n, hex, sizeof hex), 0);
  std::string lower = hex;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // One defect each: empty, a digit short, a digit over, lower case, a non-hex 'G' at the right
  // length, and 48 digits, whose 24 bytes are not a whole number of 16-byte blocks.
  const std::string bad[] = {"", std::string(hex).substr(0, 31), std::string(hex) + "0", lower,
                             std::string(hex).substr(0, 30) + "G0", std::string(48, 'A'),
                             // bytes of the right size that do not decrypt with valid padding
                             std::string(32, '0')};
  for (const auto& t : bad) {
    // The validity check and the reader must agree on each text, so that a text accepted by one is
    // not refused by the other.
    EXPECT_EQ(AesStrValid(t.c_str()), 0) << t;
    uint8_t out[32];
    EXPECT_EQ(ConvertAesStrToHex(t.c_str(), out, sizeof out, &n), -1) << t;
  }
  EXPECT_EQ(AesStrValid(nullptr), 0);
}

TEST(AesPwd, Md5OfRfcVector) {
  uint8_t d[16];
  ASSERT_EQ(md5_calc(d, "abc", 3), 0);
  char out[USER_PWD_FIELD];
  // The low byte of the returned word holds the error number, with 0 for success; the account
  // calls below are tested with the same mask.
  ASSERT_EQ(swUserPwdMd5Hex(out, "abc", 3) & 0xff, 0u);
  EXPECT_STREQ(out, "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(d[0], 0x90);
}

TEST(AesPwd, WithoutAKeyNothingIsEncrypted) {
  const std::string path = gEnv->dir() + "/nokey.profile";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("user_num=8\n", f);
  std::fclose(f);
  // Changing the variable is not enough by itself: profileReload() has to follow for the new file
  // to take effect.
  setenv("AP_PROFILE", path.c_str(), 1);
  profileReload();
  uint8_t c[32];
  uint32_t n = 0;
  // EXPECT instead of ASSERT matters here: an ASSERT that failed would return before the default
  // profile is restored, and later tests in this process would run without a key.
  EXPECT_EQ(swAesEncrypt("abc", 3, c, sizeof c, &n), -1);
  setenv("AP_PROFILE", AP_PROFILE_DEFAULT, 1);
  profileReload();
  // Success shows that the key is back for the tests that follow.
  EXPECT_EQ(swAesEncrypt("abc", 3, c, sizeof c, &n), 0);
}

// ---- the account store ----

TEST_F(Access, StoreOrderRenameAndLimits) {
  const auto add = [](const std::string& n) {
    const UserAccount a = account(n, "pw");
    return ucUserAdd(&a);
  };
  // Added out of order but listed alphabetically, so an insert places the account by name and does
  // not append it.
  for (const char* n : {"bob", "alice", "carol"}) ASSERT_EQ(add(n), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"alice", "bob", "carol"}));
  // A rename does not sort again: "zed" stays in first place, so code that reads the store can't
  // count on alphabetical order after a rename.
  EXPECT_EQ(ucUserRename("alice", "zed"), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"zed", "bob", "carol"}));  // renamed in place
  const std::string n65(65, 'n');
  // In turn: a name already taken, the account's own name, an empty name, one of 65 characters,
  // and a source account that doesn't exist. All give the same -1, and the list afterwards must be
  // unchanged.
  struct {
    const char* from;
    std::string to;
  } refused[] = {{"zed", "bob"}, {"zed", "zed"}, {"zed", ""}, {"zed", n65}, {"nobody", "x"}};
  for (const auto& r : refused) EXPECT_EQ(ucUserRename(r.from, r.to.c_str()), -1) << r.to;
  EXPECT_EQ(names(), (std::vector<std::string>{"zed", "bob", "carol"}));

  // Three accounts are already stored, so the count starts at 3: with a limit of 8 this adds u3 to
  // u7, and the next add must fail as full without storing anything.
  for (int i = 3; i < getUserNum(); ++i) ASSERT_EQ(add("u" + std::to_string(i)), 0);
  const UserAccount extra = account("extra", "pw");
  EXPECT_EQ(ucUserAdd(&extra), USER_ERR_FULL);
  EXPECT_EQ(ucUserGetNum(), getUserNum());
  EXPECT_EQ(ucUserExist("extra"), 0);
}

TEST_F(Access, StoreDeleteRules) {
  // account() makes an enabled admin with a digest password unless told otherwise, so "root" is
  // the one admin here.
  const UserAccount admin = account("root", "pw"), guest = account("visitor", "pw", Form::Digest, USER_LEVEL_GUEST);
  ASSERT_EQ(ucUserAdd(&admin), 0);
  // Two separate rules protect "root": while alone it is the last account, and once the guest
  // exists it is still the last admin. Each has its own error, and the guest can be deleted.
  EXPECT_EQ(ucUserDel("root"), USER_ERR_LAST);
  ASSERT_EQ(ucUserAdd(&guest), 0);
  EXPECT_EQ(ucUserDel("root"), USER_ERR_LAST_ADMIN);
  EXPECT_EQ(ucUserDel("ghost"), USER_ERR_NONE);
  EXPECT_EQ(ucUserDel("visitor"), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"root"});
  // The freed record comes back clean for the next add.
  const UserAccount again = account("visitor", "other", Form::Plain, USER_LEVEL_GUEST);
  ASSERT_EQ(ucUserAdd(&again), 0);
  UserAccount got;
  // The earlier "visitor" held a 32-character digest; the new one must read back as its short
  // plain text with cipher 0, with nothing carried over.
  ASSERT_EQ(ucUserGetByName("visitor", &got), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(got.password), "other");
  EXPECT_EQ(got.cipher, 0);
}

TEST(PwdCharCheck, AllowedSetAndDigestLength) {
  // Two refusals have their own numbers: 42 for a character outside the set (blank, '#', non-ASCII
  // bytes) and 65 for a text of digest length, even when each character is allowed. Empty text
  // passes, so this check alone doesn't guarantee a password is present.
  struct Case {
    const char* text;
    int rc;
  } cases[] = {{"abc", 0}, {"", 0}, {"a b", 42}, {"a#b", 42}, {"\xc3\xa9t\xc3\xa9", 42},
               {"AZaz09_!$%'()*,-./[]{|}", 0}, {"0123456789abcdef0123456789ABCDEF", 65}};
  for (const auto& c : cases) EXPECT_EQ(swUserPwdCharCheck(c.text), c.rc) << c.text;
  EXPECT_EQ(swUserPwdCharCheck(nullptr), -1);
}

TEST_F(Access, AccountLinesSkipOnlyTheUntouchedFactoryAccount) {
  ASSERT_EQ(swUserDefaultAdd() & 0xff, 0u);
  EXPECT_EQ(userLines(), "");
  // The number before the password gives its stored form: 5 for a digest, 7 for ciphertext, 0 for
  // plain text.
  const std::string factoryLine = "user name admin privilege admin secret 5 " + md5Hex(getDefaultLoginPwd()) + "|";

  // Name, password and level are still the factory ones; the changed status alone is enough to
  // make the account appear in the config.
  UserAccount disabled = account("admin", getDefaultLoginPwd(), Form::Digest, USER_LEVEL_ADMIN, USER_DISABLED);
  ASSERT_EQ(ucUserSetByName("admin", &disabled), 0);
  // A disabled account keeps its status in its line.
  EXPECT_EQ(userLines(), factoryLine.substr(0, factoryLine.size() - 1) + " status disable|");

  ASSERT_EQ(ucUserInit(), 0);
  swUserDefaultAdd();
  // The factory account is untouched again, yet it is printed once a second account exists. It is
  // left out only while it stands alone, since otherwise a restored config would lack it beside
  // "ops".
  const UserAccount plain = account("ops", "s3cret", Form::Plain, USER_LEVEL_GUEST);
  ASSERT_EQ(ucUserAdd(&plain), 0);
  EXPECT_EQ(userLines(), factoryLine + "user name ops privilege guest password 0 s3cret|");

  ASSERT_EQ(ucUserInit(), 0);
  const UserAccount aes = account("aes", "abc", Form::Aes);
  ASSERT_EQ(ucUserAdd(&aes), 0);
  char hex[65];
  // "abc" encrypts to one 16-byte block, hence the length 16 and 32 hex digits in the line.
  ASSERT_EQ(ConvertAesHexToStr(aes.password, 16, hex, sizeof hex), 0);
  EXPECT_EQ(userLines(), std::string("user name aes privilege admin password 7 ") + hex + "|");
  UserAccount broken = aes;
  // 20 is not a multiple of the 16-byte block, so the record can't be written as "password 7" text
  // and the whole account line is left out.
  broken.aesLen = 20;  // no text form
  ASSERT_EQ(ucUserSetByName("aes", &broken), 0);
  EXPECT_EQ(userLines(), "");
}

// ---- the account layer ----

TEST_F(Access, AddModifyAndTheSingleAdminGuard) {
  const UserAccount root = account("root", "rootpw");
  // The full success word is 0x20901200, with a low byte of 0. A duplicate name gives 36 in that
  // byte.
  EXPECT_EQ(swUserAdd(&root), 0x20901200u);
  EXPECT_EQ(swUserAdd(&root) & 0xff, 36u);
  UserAccount lvl2 = account("boss", "pw");
  // The levels in use are 0 for guest and 1 for admin; 2 is refused with error 1, and the refusal
  // also stores an id in shr_err_fun_id.
  lvl2.level = 2;
  EXPECT_EQ(swUserAdd(&lvl2), 0xA0901201u);
  EXPECT_EQ(shr_err_fun_id[2025], 18u);

  // Each row tries a change on the same account, "root", the only admin. The password is checked
  // before the guard, so a wrong one gives 54 even when the change would also break the
  // single-admin rule, which gives 62.
  struct Case {
    const char* what;
    std::string current;
    int32_t level, status;
    uint32_t err;
  } cases[] = {
      {"wrong password", "nope", 1, 0, 54},
      {"wrong password beats the guard", "nope", 0, 0, 54},
      {"only admin to guest", "rootpw", 0, 0, 62},
      {"only admin disabled", "rootpw", 1, 1, 62},
      {"digest given as such", md5Hex("rootpw"), 1, 0, 0},
      {"plain text of a digest account", "rootpw", 1, 0, 0},
  };
  for (const auto& c : cases) {
    UserAccount cur = account("root", "", Form::Plain);
    // The text goes in unhashed, so the digest row presents 32 hex digits as if typed. Both that
    // and the plain text must match the stored digest.
    std::snprintf(reinterpret_cast<char*>(cur.password), sizeof cur.password, "%s", c.current.c_str());
    UserAccount next = account("root", "rootpw", Form::Plain, c.level, c.status);
    // Asks for the new password to be stored as a digest although it is given as plain text; the
    // check below expects the hashed form. As the new password equals the old one, each row leaves
    // "root" ready for the next.
    next.cipher = 1;
    EXPECT_EQ(swUserModify(&cur, &next) & 0xff, c.err) << c.what;
    UserAccount got;
    ASSERT_EQ(ucUserGetByName("root", &got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got.password)), md5Hex("rootpw")) << c.what;
    EXPECT_EQ(got.level, 1) << c.what;
  }
  // A second admin may be demoted.
  const UserAccount second = account("second", "pw");
  ASSERT_EQ(swUserAdd(&second) & 0xff, 0u);
  // "root" is still an admin, so lowering "second" to guest does not trip the guard.
  UserAccount cur = account("second", "pw", Form::Plain), next = account("second", "pw", Form::Plain, 0);
  next.cipher = 1;
  EXPECT_EQ(swUserModify(&cur, &next) & 0xff, 0u);
  // A 32-character new password with the digest flag is taken as the digest.
  const std::string ready = md5Hex("elsewhere");
  // The demotion kept the password "pw", so it is still the right current password here.
  cur = account("second", "pw", Form::Plain);
  next = account("second", ready, Form::Plain, 0);
  next.cipher = 1;
  EXPECT_EQ(swUserModify(&cur, &next) & 0xff, 0u);
  UserAccount got;
  ASSERT_EQ(ucUserGetByName("second", &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got.password)), ready);
  EXPECT_EQ(swUserModify(nullptr, &next) & 0xff, 1u);
}

TEST_F(Access, ModifyTakesACiphertextCurrentPasswordAsItStands) {
  // A ciphertext starting with a NUL byte must not pass for an empty text.
  UserAccount acc = account("aes", "x", Form::Aes);
  // Overwriting a byte after encryption means the field need not decrypt to "x" any more; the
  // match has to come from comparing the given bytes with the stored ones.
  acc.password[0] = 0;
  ASSERT_EQ(ucUserAdd(&acc), 0);
  UserAccount next = account("aes", "newpw", Form::Plain);
  EXPECT_EQ(swUserModify(&acc, &next) & 0xff, 0u);
  UserAccount wrong = acc;
  wrong.password[1] ^= 1;
  EXPECT_EQ(swUserModify(&wrong, &next) & 0xff, 54u);
}

TEST_F(Access, ResetToTheFactoryAccount) {
  EXPECT_EQ(swUserResetDefault(), -1);  // none: created, reported -1
  EXPECT_EQ(names(), std::vector<std::string>{getDefaultLoginName()});
  EXPECT_EQ(userLines(), "");

  ASSERT_EQ(ucUserInit(), 0);
  const UserAccount ops = account("ops", "opspw", Form::Plain, USER_LEVEL_ADMIN);
  ASSERT_EQ(ucUserAdd(&ops), 0);
  // A single account under another name is replaced by the factory one, and this time the result
  // is 0.
  EXPECT_EQ(swUserResetDefault(), 0);
  EXPECT_EQ(names(), std::vector<std::string>{getDefaultLoginName()});
  EXPECT_EQ(userLines(), "");  // the untouched factory account again

  const UserAccount guest = account("g", "pw", Form::Plain, USER_LEVEL_GUEST);
  ASSERT_EQ(ucUserAdd(&guest), 0);
  const std::string before = userLines();
  // With a second account present the reset refuses and changes nothing. It gives the same -1 as
  // on an empty store, where the account was created, so the result alone does not tell the two
  // apart.
  EXPECT_EQ(swUserResetDefault(), -1);
  EXPECT_EQ(userLines(), before);
}

// The login matrix: stored form x road x account state.
TEST_F(Access, LoginMatrix) {
  const std::string pw = "Passw0rd";
  // The account "long" is built from the first 32 of these 40 characters, and the CLI login that
  // sends all 40 must still succeed: characters after the 32nd do not count.
  const std::string long40 = "abcdefghijklmnopqrstuvwxyzABCDEF01234567";
  struct Account {
    const char* name;
    Form form;
    int32_t level, status;
    std::string pwd;
  } accounts[] = {
      {"dadmin", Form::Digest, 1, 0, pw}, {"ddis", Form::Digest, 1, 1, pw}, {"dguest", Form::Digest, 0, 0, pw},
      {"padmin", Form::Plain, 1, 0, pw},  {"aadmin", Form::Aes, 1, 0, pw},   {"aguest", Form::Aes, 0, 0, pw},
      {"long", Form::Digest, 1, 0, long40.substr(0, 32)},
  };
  for (const auto& a : accounts) {
    const UserAccount rec = account(a.name, a.pwd, a.form, a.level, a.status);
    ASSERT_EQ(ucUserAdd(&rec), 0) << a.name;
  }
  // The roads report success in opposite ways: the web check returns 1 when accepted, the CLI
  // login returns 0.
  enum Road { Web, Cli };
  // For a digest account the web sends the digest itself, while the CLI sends typed text; swapping
  // the two fails on both roads. A guest may enter by the web but not by the CLI, a disabled
  // account by neither, and names are case-sensitive.
  struct Case {
    Road road;
    const char* name;
    std::string sent;
    int expect;  // web: 1/0, CLI: 0/-1
  } cases[] = {
      {Web, "dadmin", md5Hex(pw), 1},          {Web, "dadmin", md5Hex(pw, false), 0},
      {Web, "dadmin", pw, 0},                   {Web, "ddis", md5Hex(pw), 0},
      {Web, "dguest", md5Hex(pw), 1},           {Web, "padmin", pw, 1},
      {Web, "padmin", md5Hex(pw), 0},           {Web, "DADMIN", md5Hex(pw), 0},
      {Cli, "dadmin", pw, 0},                   {Cli, "dadmin", md5Hex(pw), -1},
      {Cli, "ddis", pw, -1},                    {Cli, "dguest", pw, -1},
      {Cli, "padmin", pw, 0},                   {Cli, "padmin", "passw0rd", -1},
      {Cli, "aadmin", pw, 0},                   {Cli, "aadmin", pw + "x", -1},
      {Cli, "aguest", pw, -1},                  {Cli, "long", long40, 0},
      {Cli, "dadmin", "", -1},                  {Cli, "", pw, -1},
      {Cli, "nobody", pw, -1},
  };
  for (const auto& c : cases) {
    if (c.road == Web) {
      int32_t level = -1;
      EXPECT_EQ(swUserCheckUserInfo(c.name, c.sent.c_str(), &level), c.expect) << c.name << " web " << c.sent;
    } else {
      EXPECT_EQ(login(LOGIN_TYPE_ACCOUNT, 0, c.name, c.sent), c.expect) << c.name << " cli " << c.sent;
    }
  }
  // The web check accepts guests and hands back their level, so it is for the caller to limit what
  // a guest may do. Starting from -1 shows that the 0 was really written.
  int32_t level = -1;
  ASSERT_EQ(swUserCheckUserInfo("dguest", md5Hex(pw).c_str(), &level), 1);
  EXPECT_EQ(level, 0);

  // Line passwords: 0 the console, 1-15 the vty of that number; vty 0 never.
  ASSERT_EQ(rc("imi_cli_ConsoleLinkPassword", Params().s("password", "cons").u("lineNumber", 0)), 0);
  ASSERT_EQ(rc("imi_cli_TelnetLinkPassword", Params().s("password", "vty1").u("startLineNumber", 1).u("endLineNumber", 1)), 0);
  ASSERT_EQ(rc("imi_cli_TelnetLinkPassword", Params().s("password", "vty0").u("startLineNumber", 0).u("endLineNumber", 0)), 0);
  struct LineCase {
    int type, line;
    const char* pwd;
    int expect;
  } lines[] = {{0, 0, "cons", 0}, {0, 0, "vty0", -1}, {0, 1, "vty1", 0},  {0, 1, "cons", -1},
               {0, 2, "", 0},     {0, 2, "x", -1},     {0, 16, "", -1},   {0, -1, "", -1},
               {2, 1, "vty1", -1}, {-1, 1, "vty1", -1}};
  for (const auto& l : lines) EXPECT_EQ(login(l.type, l.line, "", l.pwd), l.expect) << l.type << "/" << l.line << "/" << l.pwd;
  // A short or missing record is refused.
  EXPECT_EQ(rc("swLoginAuthentication", Params().mem("authstruct", "x", 1)), -1);
  EXPECT_EQ(rc("swLoginAuthentication"), -1);
}

// ---- line and enable passwords ----

TEST_F(Access, EnablePasswordAndSecret) {
  // inputMode 1 means the text is already encoded; displayMode picks the record, 0 for the enable
  // password and 1 for the secret.
  const auto enable = [](int in, int disp, const std::string& pwd) {
    return call("imi_cli_EnablePassword", Params().i("inputMode", in).i("displayMode", disp).s("password", pwd));
  };
  const auto check = [](const std::string& typed) {
    return rc("imi_swEnablePwdAuthentication", Params().s("password", typed));
  };
  EXPECT_EQ(rc("imi_swCliGetEnablePwd"), 0);
  EXPECT_EQ(check("anything"), 0);  // nothing set: the Part's rule

  // These refusals return 1, not the -1 of the line commands. Plain text may have up to 31
  // characters; encoded text must be a real digest for the secret or a valid ciphertext for the
  // password, so 40 'A's and "ABCDEF" both fail.
  struct Refused {
    int in, disp;
    std::string pwd;
    const char* message;
  } refused[] = {
      {2, 0, "x", " inputMode is out of range.\r\n|"},   {0, 2, "x", " displayMode is out of range.\r\n|"},
      {0, 0, "has space", " password is invalid.\r\n|"}, {0, 0, std::string(32, 'a'), " password is invalid.\r\n|"},
      {0, 0, std::string(33, 'a'), " password is invalid.\r\n|"}, {1, 1, std::string(40, 'A'), " password is invalid.\r\n|"},
      {1, 1, md5Hex("x", false), " password is invalid.\r\n|"}, {1, 0, "ABCDEF", " password is invalid.\r\n|"},
  };
  for (const auto& r : refused) EXPECT_EQ(enable(r.in, r.disp, r.pwd), std::make_pair(1, std::string(r.message))) << r.pwd;
  EXPECT_EQ(cliLines(), "");

  EXPECT_EQ(enable(0, 0, "  plainpw").first, 0);  // leading blanks skipped
  EXPECT_EQ(rc("imi_swCliGetEnablePwd"), 1);
  EXPECT_EQ(check("plainpw"), 0);
  EXPECT_EQ(check("wrong"), -1);
  EXPECT_EQ(cliLines(), "enable password plainpw|");

  // An encoded secret is kept as given and written back the same.
  const std::string digest = md5Hex("secretpw");
  EXPECT_EQ(enable(1, 1, digest).first, 0);
  EXPECT_EQ(check("secretpw"), 0);
  EXPECT_EQ(check("plainpw"), -1);  // the secret decides
  EXPECT_EQ(cliLines(), "enable secret 5 " + digest + "|enable password plainpw|");

  // Flag 0 removes the enable password and flag 1 the secret, each without touching the other.
  // With both gone, any text is accepted again.
  EXPECT_EQ(rc("imi_cli_NoEnablePassword", Params().i("flag", 0)), 0);
  EXPECT_EQ(cliLines(), "enable secret 5 " + digest + "|");
  EXPECT_EQ(rc("imi_cli_NoEnablePassword", Params().i("flag", 1)), 0);
  EXPECT_EQ(rc("imi_swCliGetEnablePwd"), 0);
  EXPECT_EQ(check("whatever"), 0);
  EXPECT_EQ(cliLines(), "");
}

TEST_F(Access, RawEnableRecordIsCheckedBeforeItIsKept) {
  // The fields are filled to the end with no NUL, so the 64 and 40 characters read back show that
  // the handler itself cut the texts to a bounded length.
  EnablePwdRecord good{};
  good.set = 1;
  std::memset(good.password, 'p', sizeof good.password);  // the handler terminates it at 66
  std::memset(good.hash, 'H', sizeof good.hash);           // and the digest at 112
  EXPECT_EQ(rc("imi_swCliSetEnablePwd", Params().mem("enablePwdStruct", &good, sizeof good)), 0);
  EnablePwdRecord got;
  ASSERT_EQ(swCliGetEnablePwd(&got), 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(got.password)), 64u);
  EXPECT_EQ(std::strlen(got.hash), 40u);

  // An encrypted record needs a usable ciphertext size: 20 and 200 are not multiples of 16, and 0
  // contradicts the encrypted flag.
  struct Bad {
    const char* what;
    uint32_t aesLen;
    uint8_t encrypted;
  } bad[] = {{"ciphertext size 20", 20, 1}, {"ciphertext size 200", 200, 1}, {"encrypted without bytes", 0, 1}};
  for (const auto& b : bad) {
    EnablePwdRecord r{};
    r.set = 1;
    r.aesLen = b.aesLen;
    r.encrypted = b.encrypted;
    EXPECT_EQ(rc("imi_swCliSetEnablePwd", Params().mem("enablePwdStruct", &r, sizeof r)), 1) << b.what;
  }
  // A record shorter than the full structure is refused too, before any of it replaces the stored
  // one.
  EXPECT_EQ(rc("imi_swCliSetEnablePwd", Params().mem("enablePwdStruct", &good, 100)), 1);
  ASSERT_EQ(swCliGetEnablePwd(&got), 0);
  EXPECT_EQ(std::strlen(got.hash), 40u);  // unchanged by the refusals
}

TEST_F(Access, EncryptionServiceConvertsPlainPasswords) {
  const UserAccount plain = account("ops", "opspw", Form::Plain, USER_LEVEL_GUEST);
  ASSERT_EQ(ucUserAdd(&plain), 0);
  ASSERT_EQ(rc("imi_cli_EnablePassword", Params().i("inputMode", 0).i("displayMode", 0).s("password", "enpw")), 0);
  ASSERT_EQ(rc("imi_cli_ConsoleLinkPassword", Params().s("password", "before").u("lineNumber", 0)), 0);
  EXPECT_THAT(userLines(), HasSubstr("password 0 opspw"));

  // Turning the service on converts what is already stored, so both the account and the enable
  // password change from plain text to form 7 in this one call.
  ASSERT_EQ(rc("imi_cli_passwdEncrypt"), 0);
  const std::string lines = userLines() + cliLines();
  EXPECT_THAT(lines, HasSubstr("user name ops privilege guest password 7 "));
  EXPECT_THAT(lines, HasSubstr("enable password 7 "));
  EXPECT_THAT(lines, HasSubstr("service password-encryption|"));
  EXPECT_THAT(lines, Not(HasSubstr("opspw")));
  EXPECT_THAT(lines, Not(HasSubstr("enpw")));
  // The typed password still works after conversion; users notice no change.
  EXPECT_EQ(rc("imi_swEnablePwdAuthentication", Params().s("password", "enpw")), 0);
  UserAccount got;
  ASSERT_EQ(ucUserGetByName("ops", &got), 0);
  EXPECT_TRUE(swUserTypedPwdMatches(got, "opspw"));

  // Set while the service is on: held as ciphertext; both are accepted.
  ASSERT_EQ(rc("imi_cli_TelnetLinkPassword", Params().s("password", "after").u("startLineNumber", 1).u("endLineNumber", 15)), 0);
  LinePwdEntry e;
  ASSERT_EQ(swCliTelnetLinkPwdGet(&e, 15), 0);
  EXPECT_EQ(e.encrypted, 1);
  EXPECT_EQ(e.length, 16u);
  EXPECT_EQ(login(0, 0, "", "before"), 0);
  EXPECT_EQ(login(0, 15, "", "after"), 0);

  // Turning the service off does not decrypt anything: stored passwords stay in form 7, and just
  // the service line leaves the config.
  ASSERT_EQ(rc("imi_cli_noPasswdEncrypt"), 0);
  EXPECT_THAT(userLines(), HasSubstr("password 7 "));
  EXPECT_THAT(cliLines(), Not(HasSubstr("service password-encryption")));
}

TEST_F(Access, LineCommandsAndTheirErrors) {
  // Each row checks the result and the exact text printed. A range with its start after its end
  // gets one code from the checking command and another, 0x00000001, from the password command,
  // which checks the range for itself.
  struct Case {
    const char* name;
    Params params;
    int rc;
    std::string printed;
  } cases[] = {
      {"imi_cli_checkVtyParam", Params().u("startLineNumber", 5).u("endLineNumber", 3), -1, "% Error 0xC1301B3F\r\n|"},
      {"imi_cli_checkVtyParam", Params().u("startLineNumber", 0).u("endLineNumber", 16), -1, "% Error 0xC1301B3E\r\n|"},
      {"imi_cli_checkVtyParam", Params().u("startLineNumber", 0).u("endLineNumber", 15), 0, ""},
      {"imi_cli_checkConsole", Params().u("consoleLineNum", 1), -1, "% Error 0xC130193D\r\n|"},
      {"imi_cli_checkConsole", Params().u("consoleLineNum", 0), 0, ""},
      {"imi_cli_TelnetLinkPassword7", Params().s("password", "00").u("startLineNumber", 1).u("endLineNumber", 2), -1,
       "% Error 0xC130163C\r\n|"},
      {"imi_cli_TelnetLinkPassword", Params().s("password", std::string(32, 'a')).u("startLineNumber", 1).u("endLineNumber", 2),
       -1, "% A password has 1 to 31 characters\r\n|"},
      {"imi_cli_TelnetLinkPassword", Params().s("password", "x").u("startLineNumber", 3).u("endLineNumber", 2), -1,
       "% Error 0x00000001\r\n|"},
      {"imi_cli_helpEndLineNumber", Params(), 0, "  <0-15>                 End line number of vty\r\n|"},
  };
  for (auto& c : cases) {
    const auto [r, printed] = call(c.name, c.params);
    EXPECT_EQ(r, c.rc) << c.name;
    EXPECT_EQ(printed, c.printed) << c.name;
  }
  EXPECT_EQ(shr_err_fun_id[4065], 21u);  // the last handler that stored its id

  // A "password 7" text is taken on the range; "no line vty" clears mode and password.
  uint8_t c[32];
  uint32_t n = 0;
  ASSERT_EQ(swAesEncrypt("seven", 5, c, sizeof c, &n), 0);
  char hex[65];
  ASSERT_EQ(ConvertAesHexToStr(c, n, hex, sizeof hex), 0);
  ASSERT_EQ(rc("imi_cli_TelnetLinkPassword7", Params().s("password", hex).u("startLineNumber", 4).u("endLineNumber", 6)), 0);
  ASSERT_EQ(rc("imi_cli_TelnetLoginMode", Params().i("loginMode", 1).u("startLineNumber", 4).u("endLineNumber", 6)), 0);
  EXPECT_EQ(rc("imi_swCliTelnetIsPwdSet", Params().u("lineNumber", 5)), 1);
  EXPECT_EQ(rc("imi_swCliTelnetLinkModeGet", Params().u("lineNumber", 5)), 1);
  EXPECT_EQ(login(0, 6, "", "seven"), 0);
  ASSERT_EQ(rc("imi_cli_noLineVty", Params().u("startLineNumber", 5).u("endLineNumber", 5)), 0);
  EXPECT_EQ(rc("imi_swCliTelnetIsPwdSet", Params().u("lineNumber", 5)), 0);
  EXPECT_EQ(rc("imi_swCliTelnetLinkModeGet", Params().u("lineNumber", 5)), 0);
  EXPECT_EQ(rc("imi_swCliTelnetLinkModeGet", Params().u("lineNumber", 4)), 1);
  EXPECT_EQ(rc("imi_swCliTelnetLinkModeGet", Params().u("lineNumber", 16)), -1);
  EXPECT_EQ(rc("imi_swCliConsoleLinkModeGet", Params().u("lineNumber", 1)), -1);
  EXPECT_EQ(rc("imi_swCliConsoleIsPwdSet", Params().u("lineNumber", 0)), 0);
  // An out-of-range mode becomes "login".
  ASSERT_EQ(rc("imi_cli_ConsoleLoginMode", Params().i("loginMode", 7).u("lineNumber", 0)), 0);
  EXPECT_EQ(rc("imi_swCliConsoleLinkModeGet", Params().u("lineNumber", 0)), 0);
  // The passwords never show in what the commands print.
  EXPECT_THAT(call("imi_cli_TelnetLinkPassword", Params().s("password", "hidden1").u("startLineNumber", 1).u("endLineNumber", 1)).second,
              Not(HasSubstr("hidden1")));
}

TEST_F(Access, VtyAllocator) {
  // Line numbers run from 0 to 15, each handed out once; the 17th request gets -1. Releasing 3
  // makes it the one free number, so the next request must return it.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rc("imi_swCliTelnetGetAccessLineNumber"), i);
  EXPECT_EQ(rc("imi_swCliTelnetGetAccessLineNumber"), -1);
  EXPECT_EQ(rc("imi_swCliTelnetReleaseLineNumber", Params().i("lineNumber", 3)), 0);
  EXPECT_EQ(rc("imi_swCliTelnetGetAccessLineNumber"), 3);
  EXPECT_EQ(rc("imi_swCliTelnetReleaseLineNumber", Params().i("lineNumber", 16)), -1);
  EXPECT_EQ(rc("imi_swCliTelnetReleaseLineNumber", Params().i("lineNumber", -1)), -1);
}

TEST_F(Access, AccountLevelByName) {
  const UserAccount g = account("g", "pw", Form::Plain, USER_LEVEL_GUEST), a = account("a", "pw");
  ASSERT_EQ(ucUserAdd(&g), 0);
  ASSERT_EQ(ucUserAdd(&a), 0);
  // Leading blanks in the name are skipped. Guest is 0, so callers must test for -1, not for zero,
  // to detect an unknown name.
  EXPECT_EQ(rc("swUserTypeGetByName", Params().s("name", "  g")), 0);
  EXPECT_EQ(rc("swUserTypeGetByName", Params().s("name", "a")), 1);
  EXPECT_EQ(rc("swUserTypeGetByName", Params().s("name", "x")), -1);
}

// Readers copy accounts while writers add and delete them: every copy is a
// whole record (its password field is the one its name was stored with).
TEST_F(Access, ConcurrentReadersSeeWholeRecords) {
  // Stays in the store throughout as an admin, so the writers' deletes do not run into the
  // last-account or last-admin rules.
  const UserAccount keep = account("keep", "keep");
  ASSERT_EQ(ucUserAdd(&keep), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  const auto reader = [&] {
    UserAccount a;
    while (!stop) {
      // Accounts may shift between two index reads, so a walk can miss or repeat one. That is
      // allowed; each single copy must still be consistent.
      for (int i = 0; ucUserGetByIndex(i, &a) == 0; ++i) {
        ++reads;
        // Each account's password is its own name, so a copy that mixes two records shows up as a
        // digest that doesn't match the name.
        if (std::string(reinterpret_cast<char*>(a.password)) != md5Hex(a.name)) ++torn;
      }
    }
  };
  const auto writer = [&](int id) {
    for (int round = 0; round < 300; ++round) {
      // The writer's id is part of the name, so the two writers do not collide. Each reuses three
      // names, such as w1-0 to w1-2, and holds at most one at a time.
      const std::string name = "w" + std::to_string(id) + "-" + std::to_string(round % 3);
      const UserAccount rec = account(name, name);
      // Deletes what it has just added, and only when the add succeeded, so nothing but "keep"
      // should remain at the end.
      if (swUserAdd(&rec) == 0x20901200u) swUserDelete(name.c_str());
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(reader);
  std::thread w1(writer, 1), w2(writer, 2);
  // The writers finish first, so the readers overlap all their work; then stop ends the reader
  // loops. All threads must be joined before this scope ends, as they use its variables by
  // reference.
  w1.join();
  w2.join();
  stop = true;
  for (auto& t : threads) t.join();
  // Without this, the test would also pass if the readers had read nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"keep"});
}

}  // namespace

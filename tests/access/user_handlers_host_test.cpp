// The account names of the CLI, the web server and the controller, and the
// account lines they produce, without a device: the test process is core and
// calls its own names, so the replies are what each road gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/access/access_start.h"
#include "core/access/cli_pwd.h"
#include "core/access/user.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"
#include "tests/support/imi_self.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using imiself::call;
using P = imiself::Params;

// The initialiser exists for its side effect: it hands the environment to Google Test, which owns
// and deletes it, before main runs any test. The lambda registers the handlers that the tests then
// reach by name through call().
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env(
    [] {
      swSysManageImiRegister();
      ucSystemDescriInit();
      swUserInit();
    },
    "user-handlers"));

// MD5 as 32 upper-case hex digits, the form in which the handlers take and print a digest. Each
// byte gives two digits, so 0x0A becomes "0A"; the third byte of b is for the terminator.
std::string md5Hex(const std::string& text) {
  unsigned char d[16];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  std::string out;
  char b[3];
  for (unsigned char c : d) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// `user name ...` as the CLI sends it.
std::pair<int, std::string> userCmd(const std::string& name, const std::string& pwd, int inputMode, int displayMode,
                                    int type = 1, int status = -1) {
  // inputMode 0 is typed text and 1 an already encoded value; displayMode 0 gives a "password"
  // line and 1 a "secret" line. type 1 is an administrator and 0 a guest.
  P p;
  p.s("name", name).s("password", pwd).i("inputMode", inputMode).i("displayMode", displayMode).i("type", type);
  // A negative status leaves the parameter out altogether, as in a command without the "status"
  // word; 1 disables the account.
  if (status >= 0) p.i("status", status);
  return call("imi_cli_userConfig", p);
}
// The whole configuration comes back as one string in which '|' ends each line, so a check that
// includes the '|' also proves that nothing follows on that line.
std::string lines() { return call("imi_cli_usrManage_config_get", P().i("config_type", 1)).second; }
// Builds the word that a refusal prints: function number in the second byte, error number in the
// lowest. errWord(10, 40) is 0xC0900000 | 0xA00 | 0x28, or C0900A28.
uint32_t errWord(uint32_t fun, uint32_t err) { return 0xC0900000u | fun << 8 | err; }

class UserHandlers : public ::testing::Test {
 protected:
  // Sets up the user and CLI stores again and then adds the factory account, so each test starts
  // from that single account; the counts of 1 further down rely on it.
  void SetUp() override {
    ASSERT_EQ(ucUserInit(), 0);
    ASSERT_EQ(ucCliInitStore(), 0);
    swUserDefaultAdd();
  }
  const std::string factory = md5Hex(getDefaultLoginPwd());
};

TEST_F(UserHandlers, CliFormsAndTheirLines) {
  ASSERT_EQ(userCmd("plain", "pw1", 0, 0).first, 0);
  ASSERT_EQ(userCmd("dig", "pw2", 0, 1, 0).first, 0);
  ASSERT_EQ(userCmd("off", "pw3", 0, 0, 1, 1).first, 0);
  ASSERT_EQ(userCmd("my name", "pw4", 0, 1).first, 0);
  const std::string out = lines();
  EXPECT_THAT(out, HasSubstr("user name dig privilege guest secret 5 " + md5Hex("pw2") + "|"));
  EXPECT_THAT(out, HasSubstr("user name plain privilege admin password 0 pw1|"));
  EXPECT_THAT(out, HasSubstr("user name off privilege admin password 0 pw3 status disable|"));
  EXPECT_THAT(out, HasSubstr("user name \"my name\" privilege admin secret 5 " + md5Hex("pw4") + "|"));

  // With the encryption service on, a typed password is kept as ciphertext.
  ASSERT_EQ(call("imi_cli_passwdEncrypt").first, 0);
  ASSERT_EQ(userCmd("plain", "pw5", 0, 0).first, 0);
  const std::string enc = lines();
  // Only the start of the line is compared, because the ciphertext is not worked out here; the
  // next check makes sure the typed text is not in it.
  EXPECT_THAT(enc, HasSubstr("user name plain privilege admin password 7 "));
  EXPECT_THAT(enc, Not(HasSubstr("pw5")));
  EXPECT_THAT(enc, HasSubstr("service password-encryption"));
  // The service goes off before the replay, so the "password 7" line for "again" can come only
  // from its encoded input and not from the service.
  ASSERT_EQ(call("imi_cli_noPasswdEncrypt").first, 0);

  // The "password 7" line replays into the same line.
  const auto at = enc.find("user name plain privilege admin password 7 ");
  // 43 is the length of the text searched for, trailing space included, so this cuts out what
  // stands between it and the closing '|'.
  const std::string hex = enc.substr(at + 43, enc.find('|', at) - at - 43);
  ASSERT_EQ(userCmd("again", hex, 1, 0).first, 0);
  EXPECT_THAT(lines(), HasSubstr("user name again privilege admin password 7 " + hex + "|"));
  int32_t level = 0;
  // The check gives 0 here even with the digest of the right text, while the accounts set by
  // digest in the web tests below give 1.
  EXPECT_EQ(swUserCheckUserInfo("again", md5Hex("pw5").c_str(), &level), 0);
}

TEST_F(UserHandlers, CliRefusals) {
  // The rows sit on the limits: a name of 65 is one too long for a 64-character name, and typed
  // text is refused at 32. The two digest rows split the rule, one having the right length with
  // bad characters, the other good characters but only 31 of them.
  struct Case {
    const char* what;
    std::string name, pwd;
    int inputMode, displayMode;
    uint32_t word;
  } cases[] = {
      {"empty name", "", "pw", 0, 0, errWord(10, 40)},
      {"name of 65", std::string(65, 'n'), "pw", 0, 0, errWord(10, 40)},
      {"control byte in name", "a\tb", "pw", 0, 0, errWord(10, 40)},
      {"typed text of 32", "u", std::string(32, 'a'), 0, 1, errWord(10, 65)},
      {"bad character", "u", "p w#", 0, 0, errWord(10, 42)},
      {"digest not hex", "u", std::string(32, 'z'), 1, 1, errWord(10, 44)},
      {"digest of 31", "u", std::string(31, 'A'), 1, 1, errWord(10, 44)},
      {"bad password 7", "u", "zz", 1, 0, errWord(10, 44)},
  };
  for (const auto& c : cases) {
    const auto [rc, out] = userCmd(c.name, c.pwd, c.inputMode, c.displayMode);
    EXPECT_NE(rc, 0) << c.what;
    char word[16];
    // Eight upper-case digits, the way the reply prints the word.
    std::snprintf(word, sizeof word, "%08X", c.word);
    EXPECT_THAT(out, HasSubstr(word)) << c.what << ": " << out;
  }
  // Not one of the refused commands may leave an account behind, so only the factory account is
  // counted.
  EXPECT_EQ(swUserGetNum(), 1);
}

TEST_F(UserHandlers, DeleteRenameAndShow) {
  const auto [rcLast, outLast] = call("imi_cli_noUserConfig", P().s("name", "admin"));
  EXPECT_NE(rcLast, 0);
  EXPECT_THAT(outLast, HasSubstr("C0900B3B"));  // 59: the last account
  // With a guest added, admin is no longer the last account, yet deleting it is still refused, now
  // with 61 in place of 59.
  ASSERT_EQ(userCmd("guest1", "pw", 0, 0, 0).first, 0);
  EXPECT_THAT(call("imi_cli_noUserConfig", P().s("name", "admin")).second, HasSubstr("C0900B3D"));  // 61
  // A rename to the same name is an error, not a change without effect.
  EXPECT_EQ(call("imi_cli_userSetName", P().s("oldname", "guest1").s("newname", "guest1")).first, -1);
  EXPECT_EQ(call("imi_cli_userSetName", P().s("oldname", "guest1").s("newname", "bguest")).first, 0);
  const std::string table = call("imi_cli_showUsrAccount").second;
  EXPECT_THAT(table, HasSubstr(" 1         admin"));
  EXPECT_THAT(table, HasSubstr(" 2         bguest"));
  EXPECT_THAT(table, HasSubstr("Guest"));
  // Leading spaces in the name are ignored: "  bguest" deletes bguest, as the count of 1 confirms.
  EXPECT_EQ(call("imi_cli_noUserConfig", P().s("name", "  bguest")).first, 0);
  EXPECT_EQ(swUserGetNum(), 1);
}

TEST_F(UserHandlers, WebChangeCodes) {
  const std::string good = md5Hex("newpw");
  struct Case {
    const char* what;
    std::string curName, curPwd, newName, newPwd;
    // Two separate results: code is the errCode in the reply text, rc the return value. A refusal
    // still returns 0, and errCode is 0 in both of the last two rows, so only rc 17893 marks an
    // actual change.
    int code, rc;
  } cases[] = {
      {"current password of 31", "admin", factory.substr(1), "admin", good, 41002, 0},
      {"unknown account", "nobody", factory, "admin", good, 41001, 0},
      {"empty current name", "", factory, "admin", good, 41001, 0},
      {"wrong password", "admin", md5Hex("x"), "admin", good, 41002, 0},
      {"empty new name", "admin", factory, "", good, -1, 0},
      {"new name of 65", "admin", factory, std::string(65, 'n'), good, 41004, 0},
      {"bad new digest", "admin", factory, "admin", "xyz", 0, 0},
      {"password only", "admin", factory, "admin", good, 0, 17893},
  };
  // The order of the rows matters: the one that changes the password comes last, because the
  // others give the factory digest as the current password.
  for (const auto& c : cases) {
    const auto [rc, out] = call("imi_http_changeUserAccount", P().s("curUserName", c.curName)
                                                                  .s("curPassword", c.curPwd)
                                                                  .s("newUserName", c.newName)
                                                                  .s("newPwd", c.newPwd));
    EXPECT_EQ(rc, c.rc) << c.what;
    EXPECT_THAT(out, HasSubstr("\"errCode\":\t" + std::to_string(c.code))) << c.what << out;
    // Neither the current nor the new digest may be echoed in a reply, whatever the outcome.
    EXPECT_THAT(out, Not(HasSubstr(factory))) << c.what;
    EXPECT_THAT(out, Not(HasSubstr(good))) << c.what;
  }
  int32_t level = 0;
  EXPECT_EQ(swUserCheckUserInfo("admin", good.c_str(), &level), 1);
  // Leaving the new name and password out fails the call itself with -1, unlike an empty new name,
  // which returns 0 and puts -1 in errCode.
  EXPECT_EQ(call("imi_http_changeUserAccount", P().s("curUserName", "admin").s("curPassword", good)).first, -1);
  // A rename with the change.
  EXPECT_EQ(call("imi_http_changeUserAccount", P().s("curUserName", "admin")
                                                  .s("curPassword", good)
                                                  .s("newUserName", "boss")
                                                  .s("newPwd", factory))
                .first,
            17893);
  EXPECT_EQ(swUserCheckUserInfo("boss", factory.c_str(), &level), 1);
  const std::string acc = call("imi_http_getUserAccount").second;
  EXPECT_THAT(acc, HasSubstr("\"curUserName\":\t\"boss\""));
  // The web page gets the account name but an empty password field.
  EXPECT_THAT(acc, HasSubstr("\"curPwd\":\t\"\""));
}

TEST_F(UserHandlers, ForcedChangeOnlyOnTheFactoryAccount) {
  const std::string pw = md5Hex("firstpw");
  // Changes the last digit to one that surely differs and is still hex, so the pair can be refused
  // only for not matching.
  std::string other = pw;
  other.back() = other.back() == 'A' ? 'B' : 'A';
  auto force = [](const std::string& name, const std::string& a, const std::string& b) {
    return call("imi_http_forceChpwd", P().s("new_username", name).s("new_password", a).s("confirm_password", b));
  };
  EXPECT_THAT(force("root", pw, other).second, HasSubstr("\"errCode\":\t-1"));
  // Succeeds only because the mismatched pair above left the factory account untouched.
  const auto [rc, out] = force("root", pw, pw);
  EXPECT_EQ(rc, 17893);
  EXPECT_THAT(out, Not(HasSubstr(pw)));
  int32_t level = 0;
  EXPECT_EQ(swUserCheckUserInfo("root", pw.c_str(), &level), 1);
  // The account is no longer the factory one: a second forced change is refused.
  EXPECT_EQ(force("admin", factory, factory).first, 0);
  // The refused call returned 0, which alone proves little; that root still answers to its first
  // password shows nothing was overwritten.
  EXPECT_EQ(swUserCheckUserInfo("root", pw.c_str(), &level), 1);
}

TEST_F(UserHandlers, ControllerRoad) {
  EXPECT_EQ(call("imi_keltocs_LoginCheck", P().s("name", "admin").s("password", factory)).first, 0);
  EXPECT_EQ(call("imi_keltocs_LoginCheck", P().s("name", "admin").s("password", md5Hex("x"))).first, -1);
  // Unlike the web reply, the controller's reply carries the stored digest.
  EXPECT_THAT(call("imi_keltocs_getUserAccount").second, HasSubstr("\"curPassword\":\t\"" + factory + "\""));
  const std::string pw = md5Hex("ctl");
  // Success is 0 on this road, not the 17893 of the web handler.
  EXPECT_EQ(call("imi_keltocs_changeUserAccount",
                 P().s("curUserName", "admin").s("curPassword", factory).s("newUserName", "ctl").s("newPwd", pw))
                .first,
            0);
  EXPECT_EQ(call("imi_keltocs_LoginCheck", P().s("name", "ctl").s("password", pw)).first, 0);
  // A plain account's password is not relayed.
  ASSERT_EQ(userCmd("ctl", "plainpw", 0, 0).first, 0);
  EXPECT_THAT(call("imi_keltocs_getUserAccount").second, HasSubstr("\"curPassword\":\t\"\""));
}

TEST_F(UserHandlers, LoginErrorIsReadOnce) {
  // The error is held until LoginDutInfo reports it, and that read resets it: the first reply
  // carries 3, the second 0.
  ASSERT_EQ(call("imi_http_setLoginError", P().i("error", 3)).first, 0);
  const auto [rc, out] = call("imi_http_LoginDutInfo");
  ASSERT_EQ(rc, 0);
  EXPECT_THAT(out, HasSubstr("\"error\":\t3"));
  EXPECT_THAT(call("imi_http_LoginDutInfo").second, HasSubstr("\"error\":\t0"));
}

}  // namespace

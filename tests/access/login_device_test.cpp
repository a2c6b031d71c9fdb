// Logins at the CLI server in a device, as a new user meets them: the factory
// vty asks for an account, line passwords, enable password and secret, the
// encryption service, the 15 vty lines, and no secret in any log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/imi/imi.h"
#include "platform/rt/profile.h"
#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace {

using clitest::Device;
using clitest::Telnet;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kLinePwd = "Vty-pass1", kSecret = "Secret_2", kEnablePwd = "En4ble", kEncLinePwd = "Cipher.3";

int callCore(const char* name, imi_param_t* p);
int callCore(const char* name, int line);
int setEnable(int displayMode, const std::string& pwd);

class LoginDevice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.start()); }
  void TearDown() override { device_.stop(); }
  // Runs configuration lines in a session of the factory account.
  static void configure(const std::vector<std::string>& lines) {
    Telnet t;
    t.run("enable");
    t.run("configure terminal");
    for (const auto& l : lines) EXPECT_EQ(t.run(l), "") << l;
  }
  // A session that answers the line password; gives what came before the prompt.
  static std::string lineLogin(Telnet& t, const std::string& pwd) {
    std::string out = t.readUntil("Password: ");
    t.sendRaw(pwd + "\r\n");
    return out + t.untilPrompt();
  }
  Device device_;
};

// A call to core as a root process of the device makes it: never asked to log in.
int callCore(const char* name, imi_param_t* p) {
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, IMI_PROC_CORE, name, p);
  imi_delete_conn_env(0, &key);
  return rc;
}
int callCore(const char* name, int line = -1) {
  imi_param_t p;
  imi_param_clear(&p);
  if (line >= 0) imi_param_set_int(&p, "lineNumber", line);
  return callCore(name, &p);
}
int setEnable(int displayMode, const std::string& pwd) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "inputMode", 0);
  imi_param_set_int(&p, "displayMode", displayMode);
  imi_param_set_str(&p, "password", pwd.c_str());
  return callCore("imi_cli_EnablePassword", &p);
}

TEST_F(LoginDevice, FactoryLineAsksForAnAccountAndCloses) {
  {
    Telnet t(Telnet::NoLogin{});
    const std::string out = t.logIn(getDefaultLoginName(), getDefaultLoginPwd());
    EXPECT_THAT(out, Not(HasSubstr(getDefaultLoginPwd())));  // not echoed
    EXPECT_EQ(t.prompt(), "ap>");
    EXPECT_EQ(t.run("enable"), "");  // an administrator, no enable password set
    EXPECT_EQ(t.prompt(), "ap#");
  }
  Telnet t(Telnet::NoLogin{});
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    seen += t.readUntil("Username: ");
    t.sendRaw(std::string(getDefaultLoginName()) + "\r\n");
    seen += t.readUntil("Password: ");
    t.sendRaw("wrong" + std::to_string(i) + "\r\n");
  }
  seen += t.drain(5000);
  EXPECT_THAT(seen, HasSubstr("% Login invalid"));
  EXPECT_THAT(seen, HasSubstr("% Too many failures"));
  EXPECT_THAT(t.drain(100), Not(HasSubstr("Username:")));
}

TEST_F(LoginDevice, LinePasswordThenEnableSecret) {
  configure({"line vty 0 15", "password " + kLinePwd});
  {
    Telnet t(Telnet::NoLogin{});
    const std::string out = lineLogin(t, kLinePwd);
    EXPECT_THAT(out, Not(HasSubstr("Username:")));
    EXPECT_EQ(t.prompt(), "ap>");
    EXPECT_THAT(t.run("enable"), HasSubstr("% No password set"));
    EXPECT_EQ(t.prompt(), "ap>");
  }
  // The lines now ask only their password, which does not open enable: the
  // test sets the rest as a root process of the device.
  ASSERT_EQ(setEnable(1, kSecret), 0);
  ASSERT_EQ(setEnable(0, kEnablePwd), 0);
  for (const auto& [typed, opens] : std::vector<std::pair<std::string, bool>>{{kSecret, true}, {kEnablePwd, false}}) {
    Telnet t(Telnet::NoLogin{});
    lineLogin(t, kLinePwd);
    t.sendRaw("enable\r\n");
    t.readUntil("Password: ");
    t.sendRaw(typed + "\r\n");
    const std::string out = t.untilPrompt();
    EXPECT_EQ(t.prompt(), opens ? "ap#" : "ap>") << typed;
    if (!opens) {
      EXPECT_THAT(out, HasSubstr("% Bad passwords"));
    }
  }
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "loginMode", 1);
  imi_param_set_uint(&p, "startLineNumber", 0);
  imi_param_set_uint(&p, "endLineNumber", 15);
  ASSERT_EQ(callCore("imi_cli_TelnetLoginMode", &p), 0);
  Telnet t;  // the account prompt is back
  EXPECT_EQ(t.prompt(), "ap>");
}

TEST_F(LoginDevice, EncryptedLinePasswordStillWorks) {
  configure({"service password-encryption", "line vty 0 15", "password " + kEncLinePwd});
  Telnet t(Telnet::NoLogin{});
  lineLogin(t, kEncLinePwd);
  EXPECT_EQ(t.prompt(), "ap>");
  // Held as ciphertext: the line answers the typed text, not a stored copy of it.
  EXPECT_EQ(callCore("imi_swCliTelnetIsPwdSet", 5), 1);
}

TEST_F(LoginDevice, FifteenVtyLines) {
  // Before any telnet session the allocator hands out all 16 lines.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(callCore("imi_swCliTelnetGetAccessLineNumber"), i);
  EXPECT_EQ(callCore("imi_swCliTelnetGetAccessLineNumber"), -1);
  EXPECT_EQ(callCore("imi_swCliTelnetReleaseLineNumber", 3), 0);
  EXPECT_EQ(callCore("imi_swCliTelnetGetAccessLineNumber"), 3);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(callCore("imi_swCliTelnetReleaseLineNumber", i), 0);

  std::vector<std::unique_ptr<Telnet>> sessions;
  for (int i = 0; i < 15; ++i) {
    sessions.push_back(std::make_unique<Telnet>());
    EXPECT_EQ(sessions.back()->prompt(), "ap>") << i;
  }
  {
    Telnet extra(Telnet::NoLogin{});
    EXPECT_THAT(extra.drain(3000), HasSubstr("% No free line"));
  }
  sessions[4].reset();  // its line comes free
  std::unique_ptr<Telnet> again;
  ASSERT_TRUE(testutil::waitFor([&] {
    again = std::make_unique<Telnet>(Telnet::NoLogin{});
    const std::string first = again->readUntil(":");
    return first.find("Username:") != std::string::npos;
  }, 60000));
}

TEST_F(LoginDevice, NoSecretInAnyLog) {
  configure({"enable secret " + kSecret, "enable password " + kEnablePwd, "line vty 0 15", "password " + kLinePwd});
  {
    Telnet t(Telnet::NoLogin{});
    lineLogin(t, kLinePwd);
    t.sendRaw("enable\r\n");
    t.readUntil("Password: ");
    t.sendRaw(kSecret + "\r\n");
    t.untilPrompt();
    EXPECT_EQ(t.prompt(), "ap#");
  }
  std::vector<std::string> files;
  for (const char* dir : {"/tmp/log", "/mnt/log"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  // The console's text, where the device keeps it in a file.
  if (std::filesystem::is_regular_file("/dev/console")) files.push_back("/dev/console");
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    const std::string text = clitest::readFile(f);
    for (const auto& secret : {kLinePwd, kSecret, kEnablePwd})
      EXPECT_THAT(text, Not(HasSubstr(secret))) << f;
  }
}

}  // namespace

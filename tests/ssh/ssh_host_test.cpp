// The SSH settings without a device: the test process is core, calls its own
// names and records the calls that would reach the SSH server library.
#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/access/ssh.h"
#include "core/access/ssh_priv.h"
#include "core/access/user.h"
#include "core/access/webserver_ctl.h"
#include "platform/rt/aes_pwd.h"
#include "tests/support/imi_self.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"
#include "tests/support/user_account.h"

namespace {

using P = imiself::Params;
using testutil::writeFile;

// The library as a recorder: each call in order, and the answer of a change.
std::vector<std::string> gLib;
// What the recorder answers to a configuration change; SetUp puts it back to 0, so a refusal does
// not leak into the next test.
int gConfigSetRc = 0;
int recCreate() { return gLib.push_back("create"), 0; }
int recComInit() { return gLib.push_back("ipcom_init"), 0; }
int recConfigure() { return gLib.push_back("configure"), 0; }
// Of the whole record the port alone is noted, which is enough to see that the stored settings
// arrived.
int recUsrconf(const SshServerCfg* c) { return gLib.push_back("usrconf " + std::to_string(c->port)), 0; }
int recStart() { return gLib.push_back("start"), 0; }
void recFinished() { gLib.push_back("finished"); }
int recConfigSet(const SshServerCfg* c) {
  // Noted before the answer is given, so a refused change is in gLib as well. Enabling with the
  // factory port reads "set 1/22".
  gLib.push_back("set " + std::to_string(c->serverEnable) + "/" + std::to_string(c->port));
  return gConfigSetRc;
}
// Static, because its address is handed to core once and used for the rest of the run.
const SshLibCalls kRecorder{recCreate, recComInit, recConfigure, recUsrconf, recStart, recFinished, recConfigSet};

std::string gKeyDir;
// Declared after gKeyDir and so destroyed before it, which keeps the path readable in the
// destructor. The empty check covers a run that ended before the directory was made.
struct RemoveKeyDir {
  ~RemoveKeyDir() {
    if (!gKeyDir.empty()) std::filesystem::remove_all(gKeyDir);
  }
} gRemoveKeyDir;

// GoogleTest takes ownership of the environment. Within the lambda swSshInit comes last: it calls
// the library, so the recorder has to be in place by then, and the key directories already point
// into the temporary directory.
imiself::Env* gEnv = static_cast<imiself::Env*>(::testing::AddGlobalTestEnvironment(new imiself::Env(
    [] {
      swWebServerCtlInit();
      ucUserInit();
      sshSetLibCalls(&kRecorder);
      char tmpl[] = "/tmp/sshcore-XXXXXX";
      gKeyDir = std::string(mkdtemp(tmpl)) + "/";
      sshSetKeyDir(gKeyDir.c_str());
      sshSetHostKeyDir((gKeyDir + "hostkeys").c_str());
      swSshInit();
    },
    "ssh")));

// Field order is server, v1, v2, time-out, clients, port. The factory settings read
// "0/1/1/120/5/22", the text that the tables use for "unchanged".
std::string text(const SshServerCfg& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d/%d/%d/%d", c.serverEnable, c.v1Enable, c.v2Enable, c.idleTimeout,
                c.maxClients, c.port);
  return buf;
}
SshServerCfg stored() {
  SshServerCfg c{};
  EXPECT_EQ(swSshConfigGet(&c), 0u);
  return c;
}
// Goes to the store directly and not through swSshConfigSet, so a test can start from the record
// it needs with no library call noted.
void putStored(const SshServerCfg& c) { sshStorePut(c, nullptr); }

// Removes the '|' marks from the output so that a row can give its message as plain text. Tests
// that care about those marks use imiself::call directly.
std::pair<int, std::string> ask(const char* name, P params = {}) {
  auto r = imiself::call(name, std::move(params));
  std::erase(r.second, '|');
  return r;
}

// Puts back factory settings for SSH and the web server, then clears the recorder last so that
// nothing from the reset is counted. The table tests call SetUp again for each row, because
// GoogleTest runs it once per test.
class Ssh : public ::testing::Test {
 protected:
  void SetUp() override {
    putStored(sshFactory());
    const WebServerCtlCfg web = webServerCtlFactory();
    swWebServerCtlSet(&web);
    gLib.clear();
    gConfigSetRc = 0;
  }
};

TEST_F(Ssh, StartCallsTheLibraryInOrder) {
  // The start ran once in the environment; run it again against the recorder.
  gLib.clear();
  testutil::LogCapture logs;
  EXPECT_EQ(swSshInit(), 0);
  // The order is the contract with the library: the settings go in through usrconf after configure
  // and before start.
  EXPECT_EQ(gLib, (std::vector<std::string>{"create", "ipcom_init", "configure", "usrconf 22", "start", "finished"}));
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{0x6a11000b});
  EXPECT_EQ(text(stored()), "0/1/1/120/5/22");
  EXPECT_EQ(swSshConfigGet(nullptr), 0xa2200001u);
}

// swSshConfigSet over the checks, the web ports and the library's answer.
TEST_F(Ssh, ConfigSetTable) {
  struct Case {
    const char* what;
    SshServerCfg cfg;
    int libRc;
    ConfigResultCode want;
    // A refusal leaves the factory record in place, also when it was the library that refused.
    const char* after;
    std::vector<uint32_t> logs;
    // Separates the two kinds of refusal: range and port checks fail before the library is asked,
    // while "server not running" gets as far as the library and ends with the same result code.
    bool libCalled;
  } cases[] = {
      {"enable", {1, 1, 1, 120, 5, 22}, 0, 0, "1/1/1/120/5/22", {0x6a100001}, true},
      {"both versions off", {0, 0, 0, 120, 5, 22}, 0, 0, "0/0/0/120/5/22", {0x6a100004, 0x6a100006}, true},
      {"port 1025", {0, 1, 1, 120, 5, 1025}, 0, 0, "0/1/1/120/5/1025", {}, true},
      {"port 65535", {0, 1, 1, 120, 5, 65535}, 0, 0, "0/1/1/120/5/65535", {}, true},
      {"port 1024", {0, 1, 1, 120, 5, 1024}, 0, 0xa2200101u, "0/1/1/120/5/22", {0x3a100010}, false},
      {"port 65536", {0, 1, 1, 120, 5, 65536}, 0, 0xa2200101u, "0/1/1/120/5/22", {0x3a100010}, false},
      {"the web's http port", {0, 1, 1, 120, 5, 8080}, 0, 43002, "0/1/1/120/5/22", {0x4a100011}, false},
      {"the web's https port", {0, 1, 1, 120, 5, 8443}, 0, 43003, "0/1/1/120/5/22", {0x4a100012}, false},
      {"time-out 0", {0, 1, 1, 0, 5, 22}, 0, 0xa2200101u, "0/1/1/120/5/22", {}, false},
      {"time-out 121", {0, 1, 1, 121, 5, 22}, 0, 0xa2200101u, "0/1/1/120/5/22", {}, false},
      {"clients 6", {0, 1, 1, 120, 6, 22}, 0, 0xa2200101u, "0/1/1/120/5/22", {}, false},
      {"enable 2", {2, 1, 1, 120, 5, 22}, 0, 0xa2200101u, "0/1/1/120/5/22", {}, false},
      {"server not running", {1, 1, 1, 120, 5, 22}, -1000, 0xa2200101u, "0/1/1/120/5/22", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the web ports are set below, since it puts them back to their factory
    // values.
    SetUp();
    // Web ports off their factory values, so that 8080 and 8443 clash.
    WebServerCtlCfg web = webServerCtlFactory();
    web.httpPort = 8080;
    web.httpsPort = 8443;
    swWebServerCtlSet(&web);
    gConfigSetRc = c.libRc;
    // Created after the preparation, so the ids it holds come from the call under test.
    testutil::LogCapture logs;
    EXPECT_EQ(swSshConfigSet(&c.cfg), c.want);
    EXPECT_EQ(text(stored()), c.after);
    EXPECT_EQ(logs.ids(), c.logs);
    EXPECT_EQ(!gLib.empty(), c.libCalled);
  }
  EXPECT_EQ(swSshConfigSet(nullptr), 0xa2200101u);
}

// The clash in the other direction: a web port equal to the SSH port.
TEST_F(Ssh, WebPortsRefuseTheSshPort) {
  // The stored SSH port is what the web settings are compared with, so it has to be in the store
  // first.
  putStored({1, 1, 1, 120, 5, 2222});
  struct Case {
    uint16_t http, https;
    int want;
  } cases[] = {{2222, 443, WEB_CTL_HTTP_IS_SSH}, {80, 2222, WEB_CTL_HTTPS_IS_SSH}, {8080, 443, 0}};
  for (const Case& c : cases) {
    WebServerCtlCfg web = webServerCtlFactory();
    web.httpPort = c.http;
    web.httpsPort = c.https;
    // The result names the port that clashed: 2222 as the http port and as the https port give
    // different codes. The last row has no clash and gives 0.
    EXPECT_EQ(swWebServerCtlConfig(nullptr, &web, nullptr), c.want) << c.http << "/" << c.https;
  }
}

// The CLI names: messages, results, what reaches the library and the store.
TEST_F(Ssh, CliNamesTable) {
  struct Case {
    const char* name;
    P params;
    int rc;
    const char* printed;
    // What reached the library. Setting the state or port already stored gives an empty list and
    // result 0, while the version command sends the change on even when nothing differs.
    std::vector<std::string> lib;
    // Each row starts from the factory record, so this shows the one field the command changed, or
    // none.
    const char* after;
  };
  const Case cases[] = {
      {"imi_cli_sshEnable", P().u("ssh-enable", 2), 1, " Invalid SSH server state.\r\n", {}, "0/1/1/120/5/22"},
      {"imi_cli_sshEnable", P().u("ssh-enable", 0), 0, "", {}, "0/1/1/120/5/22"},
      {"imi_cli_sshEnable", P().u("ssh-enable", 1), 0, "", {"set 1/22"}, "1/1/1/120/5/22"},
      {"imi_cli_sshVersion", P().u("ssh-version", 2).u("ssh-version-enable", 1), 1, " Invalid SSH version.\r\n", {},
       "0/1/1/120/5/22"},
      {"imi_cli_sshVersion", P().u("ssh-version", 0).u("ssh-version-enable", 2), 1,
       " Invalid SSH version state.\r\n", {}, "0/1/1/120/5/22"},
      // Applied even when unchanged.
      {"imi_cli_sshVersion", P().u("ssh-version", 1).u("ssh-version-enable", 1), 0, "", {"set 0/22"},
       "0/1/1/120/5/22"},
      {"imi_cli_sshVersion", P().u("ssh-version", 0).u("ssh-version-enable", 0), 0, "", {"set 0/22"},
       "0/0/1/120/5/22"},
      {"imi_cli_sshTimeout", P().u("ssh-timeout", 0), 1, " Invalid idle-timeout value. It should be 1-120.\r\n", {},
       "0/1/1/120/5/22"},
      {"imi_cli_sshTimeout", P().u("ssh-timeout", 121), 1, " Invalid idle-timeout value. It should be 1-120.\r\n",
       {}, "0/1/1/120/5/22"},
      {"imi_cli_sshTimeout", P().u("ssh-timeout", 30), 0, "", {"set 0/22"}, "0/1/1/30/5/22"},
      {"imi_cli_sshMaxClient", P().u("ssh-max-client", 6), 1, " Invalid SSH clients number. It should be 1-5.\r\n",
       {}, "0/1/1/120/5/22"},
      {"imi_cli_sshMaxClient", P().u("ssh-max-client", 1), 0, "", {"set 0/22"}, "0/1/1/120/1/22"},
      {"imi_cli_sshPort", P().u("ssh-port", 1024), 1, " Invalid SSH port. It should be 22,1025-65535.\r\n", {},
       "0/1/1/120/5/22"},
      {"imi_cli_sshPort", P().u("ssh-port", 65536), 1, " Invalid SSH port. It should be 22,1025-65535.\r\n", {},
       "0/1/1/120/5/22"},
      // The stored port: nothing called, nothing logged.
      {"imi_cli_sshPort", P().u("ssh-port", 22), 0, "", {}, "0/1/1/120/5/22"},
      {"imi_cli_sshPort", P().u("ssh-port", 80), 1, " Invalid SSH port. It should be 22,1025-65535.\r\n", {},
       "0/1/1/120/5/22"},
      {"imi_cli_sshPort", P().u("ssh-port", 2222), 0, "", {"set 0/2222"}, "0/1/1/120/5/2222"},
      {"imi_cli_ssh_config_get", P(), -1, "", {}, "0/1/1/120/5/22"},
      {"imi_cli_ssh_config_get", P().i("config_type", 2), -1, "", {}, "0/1/1/120/5/22"},
      {"imi_cli_ssh_config_get", P().i("config_type", 1), 0, "", {}, "0/1/1/120/5/22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + c.printed);
    SetUp();
    testutil::LogCapture logs;
    // The result is 1 for a value the command itself refuses, with the reason printed. The
    // settings query gives -1 unless config_type is 1.
    const auto [rc, printed] = ask(c.name, c.params);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(gLib, c.lib);
    EXPECT_EQ(text(stored()), c.after);
    // The CLI checks ranges itself: port 1024 prints a message here and logs nothing, whereas
    // swSshConfigSet logs 0x3a100010 for the same port.
    if (c.lib.empty()) {
      EXPECT_TRUE(logs.ids().empty());
    }
  }
}

TEST_F(Ssh, PortClashAndRefusalAtTheCli) {
  WebServerCtlCfg web = webServerCtlFactory();
  web.httpPort = 8080;
  web.httpsPort = 8443;
  swWebServerCtlSet(&web);
  struct Case {
    uint32_t port;
    int libRc;
    int rc;
    const char* printed;
    std::vector<uint32_t> logs;
  } cases[] = {
      {8080, 0, 43002, "SSH port is conflicted with http port.\r\n", {0x4a100011}},
      {8443, 0, 43003, "SSH port is conflicted with https port.\r\n", {0x4a100012}},
      {2222, -1000, -1, "% Error 0xA2200101\r\n", {}},
      {2222, 0, 0, "", {0x6a11000f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // With -1000 the CLI doesn't know the reason and prints the result code in hexadecimal,
    // whereas the two port clashes have messages of their own.
    gConfigSetRc = c.libRc;
    testutil::LogCapture logs;
    const auto [rc, printed] = ask("imi_cli_sshPort", P().u("ssh-port", c.port));
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(logs.ids(), c.logs);
  }
  EXPECT_EQ(stored().port, 2222);
}

TEST_F(Ssh, RunningConfigLines) {
  // Settings equal to the factory ones give no lines.
  EXPECT_TRUE(sshConfigLines(sshFactory()).empty());
  // Every field differs from the factory record, so each of the six settings has to produce its
  // line. A version that is off appears in its "no" form.
  putStored({1, 0, 0, 7, 2, 2222});
  const auto [rc, printed] = imiself::call("imi_cli_ssh_config_get", P().i("config_type", 1));
  // 1 tells that lines were printed; the same query on factory settings gives 0 in the table
  // above.
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(printed,
            "ip ssh server |no ip ssh version v1|no ip ssh version v2|ip ssh timeout 7|ip ssh max-client 2|"
            "ip ssh port 2222|");
}

TEST_F(Ssh, WebNames) {
  // A port outside the rule: no reply at all.
  EXPECT_EQ(ask("imi_http_sshSet", P().u("ssh-enable", 1).u("ssh-port", 80)), std::make_pair(-1, std::string()));
  // The refused port did not reach the library.
  EXPECT_TRUE(gLib.empty());
  const std::string got = ask("imi_http_sshGet").second;
  // The reply is searched for single members, so their order and any others don't matter. The tab
  // after the colon is part of the text and has to match.
  EXPECT_NE(got.find("\"errCode\":\t0"), std::string::npos) << got;
  EXPECT_NE(got.find("\"success\":\ttrue"), std::string::npos) << got;
  EXPECT_NE(got.find("\"sshServerEnable\":\tfalse"), std::string::npos) << got;
  EXPECT_NE(got.find("\"remoteEnable\":\tfalse"), std::string::npos) << got;
  EXPECT_NE(got.find("\"serverPort\":\t22"), std::string::npos) << got;
  // Refused by the library: still 17893, and the reply says why.
  gConfigSetRc = -1000;
  // 17893 comes back for a failed change as well as for a good one, so the reply has to be read to
  // tell them apart. The code 0xa2200101 appears in it as -1574960895.
  auto [rc, reply] = ask("imi_http_sshSet", P().u("ssh-enable", 1).u("ssh-port", 2222));
  EXPECT_EQ(rc, 17893);
  // The result code as the signed number the reply carries.
  EXPECT_NE(reply.find(std::to_string(static_cast<int32_t>(0xa2200101u))), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"success\":\tfalse"), std::string::npos) << reply;
  // The library refused, so the new port must not be in the store.
  EXPECT_EQ(stored().port, 22);
  gConfigSetRc = 0;
  // The same request as before, now with a library that agrees; the reply carries the new state.
  std::tie(rc, reply) = ask("imi_http_sshSet", P().u("ssh-enable", 1).u("ssh-port", 2222));
  EXPECT_EQ(rc, 17893);
  EXPECT_NE(reply.find("\"sshServerEnable\":\ttrue"), std::string::npos) << reply;
  EXPECT_EQ(text(stored()), "1/1/1/120/5/2222");
}

// ---- logins ----

using useracct::account;
using useracct::Form;
using useracct::md5Hex;

// Covers the three forms in which a password can be stored, and accounts that exist but may not
// use SSH.
TEST_F(Ssh, LoginAndCheckUserTable) {
  ASSERT_EQ(ucUserInit(), 0);
  const UserAccount accounts[] = {
      account("plain", "Plain-1", Form::Plain, USER_LEVEL_ADMIN, USER_ENABLED),
      account("digest", "Digest-1", Form::Digest, USER_LEVEL_ADMIN, USER_ENABLED),
      account("aes", "Aes-pass-1", Form::Aes, USER_LEVEL_ADMIN, USER_ENABLED),
      account("guest", "Guest-1", Form::Plain, USER_LEVEL_GUEST, USER_ENABLED),
      account("off", "Off-1", Form::Plain, USER_LEVEL_ADMIN, USER_DISABLED),
  };
  for (const UserAccount& a : accounts) {
    // Its result is ignored, since the name may not exist; removing it first lets the add below
    // succeed if an account of that name was left over.
    ucUserDel(a.name);
    ASSERT_EQ(ucUserAdd(&a), 0) << a.name;
  }
  struct Case {
    const char* name;
    std::string pwd;
    // A wrong password gives -1130, and so does the right one for a guest or a disabled account.
    // An unknown name gives -1131, and an empty name or password -1060.
    int login;
    // The check takes no password, so its answer depends on the account alone: "plain" passes in
    // the rows where its login fails.
    int check;
  } cases[] = {
      {"plain", "Plain-1", 0, 0},
      {"plain", "plain-1", -1130, 0},
      {"digest", "Digest-1", 0, 0},
      {"digest", md5Hex("Digest-1"), -1130, 0},  // the digest itself is no password
      {"aes", "Aes-pass-1", 0, 0},
      {"aes", "Aes-pass-1 and more", -1130, 0},
      {"guest", "Guest-1", -1130, -1131},
      {"off", "Off-1", -1130, -1131},
      {"nobody", "x", -1131, -1131},
      {"", "x", -1060, -1060},
      {"plain", "", -1060, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.pwd);
    // The row with "Aes-pass-1 and more" shows that the whole text is compared; a right beginning
    // isn't enough.
    EXPECT_EQ(swSshLogin(c.name, c.pwd.c_str()), c.login);
    EXPECT_EQ(swSshCheckUser(c.name), c.check);
  }
  EXPECT_EQ(swSshLogin(nullptr, "x"), -1060);
  EXPECT_EQ(swSshLogin("plain", nullptr), -1060);
  EXPECT_EQ(swSshCheckUser(nullptr), -1060);
  // Sets a known name first, because the table above has left the name of its own last login
  // behind.
  ASSERT_EQ(swSshLogin("digest", "Digest-1"), 0);
  EXPECT_STREQ(swSshGetLoginUser(), "digest");
  EXPECT_EQ(swSshLogin("plain", "wrong"), -1130);
  EXPECT_STREQ(swSshGetLoginUser(), "digest") << "only a login changes it";
}

// ---- key store ----

class SshKeys : public Ssh {
 protected:
  // Removes the key files but not the texts in memory or the flag word. The tests below set these
  // by loading or by assigning the flag.
  void SetUp() override {
    Ssh::SetUp();
    std::filesystem::remove(gKeyDir + "ssh1_key.pub");
    std::filesystem::remove(gKeyDir + "ssh2_key.pk2");
  }
};

TEST_F(SshKeys, LoadTable) {
  const std::string v1 = "1024 35 1234567 me@host\n", v2 = "ssh-rsa AAAA me@host\n";
  struct Case {
    const char* what;
    const char* v1;  // nullptr: no file
    const char* v2;
    int rc;
    // 8 is added when at least one key was loaded, 1 when the SSH-1 key is missing and 2 when the
    // SSH-2 key is. Neither gives 1 + 2 = 3, SSH-2 alone 8 + 1 = 9, SSH-1 alone 8 + 2 = 10, and
    // both 8.
    int32_t flag;
    size_t v2Len;  // what swSshKeyGet gives for type 2 (0: refused)
  };
  // The limit lies at 4095 because the 4096-byte array has to keep one byte for the NUL.
  const std::string k4095(4095, 'k'), k4096(4096, 'k'), k5000(5000, 'k');
  const Case cases[] = {
      {"no files", nullptr, nullptr, 0, 3, 0},
      {"only the SSH-2 file", nullptr, v2.c_str(), 0, 9, v2.size()},
      {"both", v1.c_str(), v2.c_str(), 0, 8, v2.size()},
      {"an SSH-2 file of 4095 bytes", nullptr, k4095.c_str(), 0, 9, 4095},
      {"an SSH-2 file of 4096 bytes counts as none", nullptr, k4096.c_str(), 0, 3, 0},
      {"an SSH-2 file of 5000 bytes counts as none", v1.c_str(), k5000.c_str(), 0, 10, 0},
      // The load stops there; the SSH-1 key it took still sets bit 3.
      {"an empty SSH-2 file after an SSH-1 key", v1.c_str(), "", -1, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deletes the files of the row before, so a null pointer in the table really means no file.
    SetUp();
    if (c.v1) writeFile(gKeyDir + "ssh1_key.pub", c.v1);
    if (c.v2) writeFile(gKeyDir + "ssh2_key.pk2", c.v2);
    gSshKeyFileFlag = 3;  // as when nothing was loaded
    EXPECT_EQ(swSshKeyFilesLoad(), c.rc);
    EXPECT_EQ(gSshKeyFileFlag, c.flag);
    // Holds for the files that are too long as well, so the text can be read as a C string after
    // any of these loads.
    EXPECT_EQ(gSwSshKeyV2[SSH_KEY_TEXT_MAX - 1], '\0');
    const char* t = nullptr;
    // Starts at -1 to show that a refused swSshKeyGet sets the length to 0 and doesn't leave it
    // alone.
    int32_t len = -1;
    const ConfigResultCode rc = swSshKeyGet(&t, &len, 2);
    EXPECT_EQ(rc, c.v2Len ? 0x22200500u : 0xa2200501u);
    EXPECT_EQ(len, static_cast<int32_t>(c.v2Len));
  }
  // An empty file ends the load with the flags as they were.
  SetUp();
  // The SSH-1 file is empty this time, so the load stops before any key has been taken. The 8 set
  // next is a value that a finished load without keys would have replaced by 3.
  writeFile(gKeyDir + "ssh1_key.pub", "");
  gSshKeyFileFlag = 8;
  EXPECT_EQ(swSshKeyFilesLoad(), -1);
  EXPECT_EQ(gSshKeyFileFlag, 8);
}

TEST_F(SshKeys, CheckWriteGetDelete) {
  const std::string key = "ssh-rsa " + std::string(60, 'A') + " me@host\n";
  struct CheckCase {
    const char* text;
    // Lengths from 50 to 4096 pass for types 1 and 2; 49 and 4097 fail. The one-character text is
    // enough because the check goes by pointer, length and type and must not read len bytes.
    int32_t len, type;
    ConfigResultCode want;
  } checks[] = {
      {nullptr, 60, 2, 0xa2200282u}, {"x", 60, 3, 0xa2200201u},  {"x", 49, 2, 0xa2200282u},
      {"x", 4097, 2, 0xa2200282u},   {"x", 50, 1, 0x22200200u}, {"x", 4096, 2, 0x22200200u},
  };
  for (const CheckCase& c : checks) EXPECT_EQ(swSshKeyCheck(c.text, c.len, c.type), c.want) << c.len << "/" << c.type;

  // With the files gone, this brings the flag word to 3 whatever an earlier test left, so the
  // changes below start from a known value.
  swSshKeyFilesLoad();
  ASSERT_EQ(gSshKeyFileFlag, 3);
  // One write has three effects, checked in turn: the flag word drops bit 1 and gains bit 3 (3
  // becomes 9), the file holds the text, and swSshKeyGet returns it from memory.
  EXPECT_EQ(swSshKeyWrite(key.c_str(), static_cast<int32_t>(key.size()), 2), 0x22200300u);
  EXPECT_EQ(gSshKeyFileFlag, 9);
  EXPECT_EQ(testutil::readFile(gKeyDir + "ssh2_key.pk2"), key);
  const char* t = nullptr;
  int32_t len = 0;
  EXPECT_EQ(swSshKeyGet(&t, &len, 2), 0x22200500u);
  EXPECT_EQ(std::string(t, static_cast<size_t>(len)), key);
  // The SSH-1 key is still missing, so writing one type does not make the other available.
  EXPECT_EQ(swSshKeyGet(&t, &len, 1), 0xa2200501u);
  EXPECT_EQ(swSshKeyGet(&t, nullptr, 2), 0xa2200501u);
  EXPECT_EQ(swSshKeyGet(&t, &len, 3), 0xa2200501u);
  struct WriteCase {
    const char* text;
    // 4096 passes swSshKeyCheck but is refused here, where the limit is lower. The key has 77
    // bytes, so the refusal has to come before anything is copied.
    int32_t len, type;
  } refused[] = {{nullptr, 10, 2}, {"x", -1, 2}, {"x", 1, 0}, {key.c_str(), 4096, 2}};
  for (const WriteCase& c : refused) EXPECT_EQ(swSshKeyWrite(c.text, c.len, c.type), 0xa2200301u) << c.len;
  // The refused writes left the earlier key in force.
  EXPECT_EQ(gSshKeyFileFlag, 9);

  EXPECT_EQ(swSshKeyDelete(1), 0x22200400u);  // already missing
  // Deleting the last key takes the flag word from 9 back to 3 and clears the file and the memory
  // text together. Without the latter a deleted key could still be read.
  EXPECT_EQ(swSshKeyDelete(2), 0x22200400u);
  EXPECT_EQ(gSshKeyFileFlag, 3);
  EXPECT_FALSE(std::filesystem::exists(gKeyDir + "ssh2_key.pk2"));
  EXPECT_EQ(gSwSshKeyV2[0], '\0');
  EXPECT_EQ(swSshKeyDelete(7), 0xa2200401u);
}

TEST_F(SshKeys, ShowListsKeysInLinesOf80) {
  // Drops whatever key text an earlier test left in memory, so that the first output shows no key
  // section.
  swSshKeyFilesLoad();
  EXPECT_EQ(ask("imi_cli_showSsh").second, "\r\n SSH Server:         Disabled\r\n Server Port:        22\r\n\r\n");
  const std::string line78(78, 'a'), long100(100, 'b');
  // One line below the width of 80 and one above it, with no line end after the second.
  const std::string key = line78 + "\n" + long100;
  ASSERT_EQ(swSshKeyWrite(key.c_str(), static_cast<int32_t>(key.size()), 2), 0x22200300u);
  const auto [rc, printed] = imiself::call("imi_cli_showSsh");
  EXPECT_EQ(rc, 0);
  // The first line stays whole at 78 characters. The second is cut at 80, and its 100 characters
  // come out as 80 and 20. This test keeps the '|' marks, which make the cut visible.
  EXPECT_EQ(printed, "\r\n| SSH Server:         Disabled\r\n| Server Port:        22\r\n|\r\n|"
                     " Key Type:           SSH-2 RSA/DSA\r\n| Key File:           \r\n|" +
                         line78 + "\r\n|" + std::string(80, 'b') + "|" + std::string(20, 'b') + "|\r\n|");
  // Takes the key out of the file and out of memory, so later tests in this process don't find it.
  swSshKeyDelete(2);
}

}  // namespace

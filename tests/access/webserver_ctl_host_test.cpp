// The web-server settings and the web session without a device: the test
// process is core, calls its own names, and records the calls that would move
// the web server, the log records and the event 38 payloads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/access/access_start.h"
#include "core/access/http_session.h"
#include "core/access/webserver_ctl.h"
#include "core/access/webserver_ctl_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/notify.h"
#include "tests/support/imi_self.h"
#include "tests/support/log_capture.h"

namespace {

// Read by the swSshConfigGet defined further down. A test sets it to a port so that the port check
// meets a clash with SSH, and WebCtl::SetUp puts it back to -1.
int gSshPort = -1;  // -1: no SSH settings


// The calls into the web server, in order: "http 80", "https 443", "ssl 0".
std::vector<std::string> gWebCalls;
// The three recorders return 0, which the settings code takes as a successful move, so a test sees
// the calls and their order without a port being opened.
int recWeb(imi_conn_env*, int port) { return gWebCalls.push_back("http " + std::to_string(port)), 0; }
int recSsl(imi_conn_env*, int port) { return gWebCalls.push_back("https " + std::to_string(port)), 0; }
int recOn(imi_conn_env*, int on) { return gWebCalls.push_back("ssl " + std::to_string(on)), 0; }
const WebPortCalls kRecorder{recWeb, recSsl, recOn};

// Payloads of event 38 in the order they came. They are copied by value, so a test can read them
// after the notifying call has returned.
std::vector<WebServerCtlCfg> gEvents;
// A failed ASSERT returns from this handler at once, so a payload of the wrong size is reported
// and not read as a settings record.
void onEvent(void* payload, int len) {
  ASSERT_EQ(len, static_cast<int>(sizeof(WebServerCtlCfg)));
  gEvents.push_back(*static_cast<WebServerCtlCfg*>(payload));
}

// The session's time in seconds. Tests move it forward and nothing sets it back, so a test must
// rely on differences and not on the value 1000.
uint32_t gClock = 1000;
uint32_t fakeNow() { return gClock; }

// GoogleTest takes ownership of the environment and deletes it, so nothing here may free it. The
// recorder replaces the real web server calls and fakeNow the real clock before the tests depend
// on them.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env(
    [] {
      swHttpSessionInit();
      swWebServerCtlInit();
      notify_reg(NOTIFY_WEB_SERVER_CHANGE, onEvent, 0);
      webServerCtlSetCalls(&kRecorder);
      httpSessionSetClock(fakeNow);
    },
    "webctl"));

using P = imiself::Params;

// Result and prints, the prints joined as the user sees them.
std::pair<int, std::string> ask(const char* name, P params = {}) {
  // The call returns the prints with a '|' after each one. Erasing them gives the running text,
  // but a '|' that belonged to a print would go too.
  auto r = imiself::call(name, std::move(params));
  std::erase(r.second, '|');
  return r;
}

// The settings record as the web sends it.
P cfg(const WebServerCtlCfg& c) { return P().mem("webserverCtl", &c, sizeof c); }

WebServerCtlCfg stored() {
  WebServerCtlCfg c{};
  EXPECT_EQ(swWebServerCtlGet(&c), 0);
  return c;
}
// The order is https on, https port, http port, time-out, so the factory record reads
// "1/443/80/15". The record's fifth field is left out: a record sent with 1 there still compares
// equal to the text of the stored settings.
std::string text(const WebServerCtlCfg& c) {
  return std::to_string(c.httpsEnable) + "/" + std::to_string(c.httpsPort) + "/" + std::to_string(c.httpPort) +
         "/" + std::to_string(c.sessionTimeout);
}

class WebCtl : public ::testing::Test {
 protected:
  // The recorders are emptied after the factory settings are stored, so whatever that store
  // records does not count in the test. ConfigTable also calls this by hand for each of its rows.
  void SetUp() override {
    const WebServerCtlCfg factory = webServerCtlFactory();
    swWebServerCtlSet(&factory);
    gWebCalls.clear();
    gEvents.clear();
    gSshPort = -1;
  }
};

}  // namespace

// Stands outside the unnamed namespace because the settings code must find it by this name when
// the program is linked. Without SSH settings it returns an error code and leaves the output
// alone, and the port checks must then go on without an SSH port.
ConfigResultCode swSshConfigGet(SshServerCfg* out) {
  if (gSshPort < 0 || !out) return 0xa2200001u;
  *out = SshServerCfg{1, 1, 1, 120, 5, gSshPort};
  return 0;
}

TEST_F(WebCtl, FactoryAndChecks) {
  EXPECT_EQ(text(stored()), "1/443/80/15");
  EXPECT_EQ(swWebServerCtlGet(nullptr), -1);
  EXPECT_EQ(swWebServerCtlSet(nullptr), -1);
  struct Case {
    int port, http, https;
  };
  // 0 accepts and -1 refuses. Each protocol may use its own standard port below 1024 but not the
  // other's: 80 passes for http and fails for https, 443 the other way round. Otherwise the range
  // is 1024 to 65535 with both ends allowed, so 1023 and 65536 fail for both.
  for (const Case& c : {Case{80, 0, -1}, Case{443, -1, 0}, Case{1023, -1, -1}, Case{1024, 0, 0}, Case{65535, 0, 0},
                        Case{65536, -1, -1}, Case{0, -1, -1}, Case{22, -1, -1}}) {
    EXPECT_EQ(swWebServerCtlHttpPortCheck(c.port), c.http) << c.port;
    EXPECT_EQ(swWebServerCtlHttpsPortCheck(c.port), c.https) << c.port;
  }
}

// Each change from the factory settings: the result, the calls into the web
// server, the relogin flag, the record stored by the CLI road, the events.
TEST_F(WebCtl, ConfigTable) {
  struct Case {
    const char* what;
    WebServerCtlCfg want;
    int ssh;
    int rc;
    std::vector<std::string> calls;
    int relogin;
    const char* after;  // what the caller then stores
    size_t events;
    std::vector<uint32_t> logs;
  };
  // A bad port refuses the whole change before any call, while a bad time-out does not: "time 61
  // with a port" still moves http to 8080, returns 0, logs the time-out and hands back 15 in the
  // caller's record. Rows that are refused have an empty text, which is not compared.
  const Case cases[] = {
      {"nothing", {1, 443, 80, 15, 0}, -1, 0, {}, 0, "1/443/80/15", 0, {}},
      {"http 8080", {1, 443, 8080, 15, 0}, -1, 0, {"http 8080"}, 1, "1/443/8080/15", 1, {0x50f10003}},
      {"http 443", {1, 443, 443, 15, 0}, -1, -1, {}, 0, "", 0, {0x40f10006}},
      {"both bad", {1, 80, 1000, 15, 0}, -1, -1, {}, 0, "", 0, {0x40f10006, 0x40f10007}},
      {"http is ssh", {1, 443, 8080, 15, 0}, 8080, 40009, {}, 0, "", 0, {}},
      {"https is ssh", {1, 8443, 80, 15, 0}, 8443, 40010, {}, 0, "", 0, {}},
      {"https is http", {1, 8080, 8080, 15, 0}, -1, 40008, {}, 0, "", 0, {}},
      {"https off", {0, 443, 80, 15, 0}, -1, 0, {"ssl 0"}, 0, "0/443/80/15", 1, {0x50f00002}},
      {"https port", {1, 8443, 80, 15, 0}, -1, 0, {"https 8443"}, 1, "1/8443/80/15", 1, {0x50f10004}},
      {"time 30", {1, 443, 80, 30, 0}, -1, 0, {}, 0, "1/443/80/30", 1, {0x50f10005}},
      {"time 0", {1, 443, 80, 0, 0}, -1, 0, {}, 0, "1/443/80/15", 0, {0x40f10008}},
      {"time 61 with a port", {1, 443, 8080, 61, 0}, -1, 0, {"http 8080"}, 1, "1/443/8080/15", 1,
       {0x50f10003, 0x40f10008}},
  };
  for (const Case& c : cases) {
    // The fixture runs SetUp once for the whole test, so each row needs its own or the calls and
    // events of earlier rows would add up. It has to come before gSshPort is set, because it
    // resets that to -1.
    SetUp();
    gSshPort = c.ssh;
    testutil::LogCapture logs;
    // Works on a copy because the call may correct the record: a time-out of 0 comes back as the
    // 15 in force. The row itself stays as written for the messages.
    WebServerCtlCfg cfg = c.want;
    int relogin = 0;
    EXPECT_EQ(swWebServerCtlConfig(nullptr, &cfg, &relogin), c.rc) << c.what;
    EXPECT_EQ(gWebCalls, c.calls) << c.what;
    EXPECT_EQ(relogin, c.relogin) << c.what;
    EXPECT_EQ(gEvents.size(), c.events) << c.what;
    EXPECT_EQ(logs.ids(), c.logs) << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(text(cfg), c.after) << c.what;
      if (!gEvents.empty()) EXPECT_EQ(text(gEvents[0]), c.after) << c.what;
    }
    // Holds for successful rows as well: applying moves the server and raises the event, and
    // saving the corrected record is left to the caller.
    EXPECT_EQ(text(stored()), "1/443/80/15") << c.what << ": the apply stores nothing";
  }
}

TEST_F(WebCtl, SwappedPortsGoThroughTheFactoryPorts) {
  // From https 8443 and http 8080 to the reverse. Moving http straight to 8443 would hit the port
  // https still holds, so both first go to 80 and 443, which frees 8443 and 8080 for the second
  // pair of moves.
  const WebServerCtlCfg from{1, 8443, 8080, 15, 0};
  swWebServerCtlSet(&from);
  const auto [rc, out] = ask("imi_HttpWebServerCtlSet", cfg({1, 8080, 8443, 15, 1}));
  // The set handler returns this same number for accepted and refused changes, so the outcome has
  // to be read from the JSON reply.
  EXPECT_EQ(rc, 17893);
  EXPECT_EQ(gWebCalls, (std::vector<std::string>{"http 80", "https 443", "http 8443", "https 8080"}));
  EXPECT_NE(out.find("\"relogin\":\ttrue"), std::string::npos) << out;
  // The record's fifth field is 1 here, and the reply then names the https port as the one to go
  // to, 8080, and not the http port 8443.
  EXPECT_NE(out.find("\"newport\":\t8080"), std::string::npos) << out;  // https chosen by the page
  EXPECT_EQ(text(stored()), "1/8080/8443/15");
}

TEST_F(WebCtl, HttpsPortWhileOffIsKeptAndHandedWhenOn) {
  const WebServerCtlCfg off{0, 443, 80, 15, 0};
  swWebServerCtlSet(&off);
  // With https off there is no listener to move, so 4443 is stored without a call, a new login or
  // a new port in the reply. Switching https on later must pass the stored port on after "ssl 1",
  // or the server would not learn of 4443.
  auto [rc, out] = ask("imi_HttpWebServerCtlSet", cfg({0, 4443, 80, 15, 0}));
  EXPECT_EQ(rc, 17893);
  EXPECT_TRUE(gWebCalls.empty());
  EXPECT_NE(out.find("\"relogin\":\tfalse"), std::string::npos) << out;
  EXPECT_EQ(out.find("newport"), std::string::npos) << out;
  EXPECT_EQ(text(stored()), "0/4443/80/15");
  ask("imi_CliWebServerCtlHttpsEnable", P().i("httpsEnable", 1));
  EXPECT_EQ(gWebCalls, (std::vector<std::string>{"ssl 1", "https 4443"}));
}

TEST_F(WebCtl, RefusedWebChangeRepliesOnTheStoredSettings) {
  gSshPort = 8080;
  const auto [rc, out] = ask("imi_HttpWebServerCtlSet", cfg({1, 443, 8080, 15, 0}));
  EXPECT_EQ(rc, 17893);
  EXPECT_NE(out.find("\"errCode\":\t40009"), std::string::npos) << out;
  // The reply shows port 80, which is still in force, and not the 8080 that was asked for, so the
  // page falls back to the real state.
  EXPECT_NE(out.find("\"serverPort\":\t80"), std::string::npos) << out;
  EXPECT_TRUE(gWebCalls.empty());
  const auto [rc2, out2] = ask("imi_HttpWebServerCtlSet");  // no record
  EXPECT_EQ(rc2, 17893);
  EXPECT_NE(out2.find("\"errCode\":\t-1"), std::string::npos) << out2;
  const auto [rc3, out3] = ask("imi_HttpWebServerCtlGet");
  EXPECT_EQ(rc3, 0);
  EXPECT_EQ(out3,
            "{\n\t\"success\":\ttrue,\n\t\"errCode\":\t0,\n\t\"data\":\t{\n\t\t\"relogin\":\tfalse,\n\t\t"
            "\"secureConnEnable\":\ttrue,\n\t\t\"secureServerPort\":\t443,\n\t\t\"serverPort\":\t80,\n\t\t"
            "\"sessionTimeout\":\t15\n\t}\n}");
}

TEST_F(WebCtl, CliWordsShowAndProducer) {
  // With the factory settings the producer prints nothing, since it writes a line just for a value
  // that differs from them.
  EXPECT_EQ(ask("imi_CliWebCtlConfig_set", P().i("config_type", 1)), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(ask("imi_CliWebCtlConfig_set", P().i("config_type", 0)).first, -1);
  // The port is cut to 16 bits: 65616 - 65536 = 80. That equals the stored port, so there is
  // nothing to apply and no call is made.
  EXPECT_EQ(ask("imi_CliWebServerCtlHttpPort", P().i("port", 65616)), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(stored().httpPort, 80) << "65616 is cut to 80";
  EXPECT_TRUE(gWebCalls.empty());
  // The command returns 0 although 443 is refused for http; the stored port is what shows the
  // refusal.
  EXPECT_EQ(ask("imi_CliWebServerCtlHttpPort", P().i("port", 443)), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(stored().httpPort, 80);
  ask("imi_CliWebServerCtlHttpsEnable", P().i("httpsEnable", 0));
  EXPECT_EQ(ask("imi_CliWebCtlConfig_set", P().i("config_type", 1)).second, "no web-control https-enable");
  ask("imi_CliWebServerCtlHttpPort", P().i("port", 8080));
  ask("imi_CliWebServerCtlHttpsPort", P().i("httpsPort", 8443));
  ask("imi_CliWebServerCtlTimeout", P().i("timeout", 5));
  // The 0 is out of range and must leave the 5 stored just before, which the lines below confirm.
  ask("imi_CliWebServerCtlTimeout", P().i("timeout", 0));
  EXPECT_EQ(webServerCtlConfigLines(stored()),
            (std::vector<std::string>{"no web-control https-enable", "web-control http-port 8080",
                                      "web-control https-port 8443", "web-control session-time 5"}));
  EXPECT_EQ(ask("imi_CliWebServerCtlShow").second,
            "https status:\n\tdisabled\nhttp port:\n\t8080\nhttps port:\n\t8443\nsession timeout(minute):\n\t5\n");
}

// ---- the session slot ----

class Session : public ::testing::Test {
 protected:
  // The session slot outlives a test, so both cookies the tests log in with are deleted here. The
  // time-out goes back to 15 minutes because the expiry test lowers it to 1.
  void SetUp() override {
    const WebServerCtlCfg factory = webServerCtlFactory();
    swHttpSessionTimeoutSet(const_cast<WebServerCtlCfg*>(&factory), sizeof factory);
    ask("imi_http_SessionDel", P().s("cookie", "a"));
    ask("imi_http_SessionDel", P().s("cookie", "b"));
  }
  // The results seen in these tests are 0 for a cookie without a session, 1 for one added but not
  // logged in, 2 for logged in and 3 for just expired.
  static int state(const std::string& c) { return ask("imi_http_SessionStateGet", P().s("cookie", c)).first; }
  static int add(const std::string& c) { return ask("imi_http_SessionAdd", P().s("cookie", c)).first; }
  static int login(const std::string& c) { return ask("imi_http_SessionStateLogin", P().s("cookie", c)).first; }
};

TEST_F(Session, LoginLogoutAndSecondBrowser) {
  EXPECT_EQ(state("a"), 0);
  EXPECT_EQ(add("a"), 0);
  EXPECT_EQ(state("a"), 1);
  // Adding the cookie that already holds the slot gives 63 and keeps its state, while a different
  // cookie takes the slot over, as "b" does below.
  EXPECT_EQ(add("a"), 63);
  EXPECT_EQ(login("a"), 0);
  EXPECT_EQ(state("a"), 2);
  EXPECT_EQ(add("b"), 0) << "a new login takes the slot";
  EXPECT_EQ(state("a"), 0);
  EXPECT_EQ(login("a"), 0);
  EXPECT_EQ(state("b"), 1) << "the old cookie changes nothing";
  EXPECT_EQ(login("b"), 0);
  EXPECT_EQ(ask("imi_http_SessionStateLogOut", P().s("cookie", "b")).first, 0);
  EXPECT_EQ(state("b"), 0);
  EXPECT_EQ(ask("imi_http_SessionDel", P().s("cookie", "b")).first, 0);
  EXPECT_EQ(add("b"), 0);
}

TEST_F(Session, MissingEmptyAndLongCookies) {
  for (const char* name : {"imi_http_SessionAdd", "imi_http_SessionDel", "imi_http_SessionStateLogin",
                           "imi_http_SessionStateLogOut"})
    EXPECT_EQ(ask(name).first, 1) << name;
  EXPECT_EQ(ask("imi_http_SessionStateGet").first, 0);
  // A cleared slot holds the empty cookie: it must not match.
  EXPECT_EQ(add(""), 1);
  EXPECT_EQ(login(""), 1);
  EXPECT_EQ(state(""), 0);
  // 55 characters are the longest cookie taken. One more is refused and not cut: a cut copy would
  // equal the stored cookie and the 56-character one would pass as logged in.
  const std::string longest(55, 'c');
  EXPECT_EQ(add(longest), 0);
  EXPECT_EQ(login(longest), 0);
  EXPECT_EQ(state(longest), 2);
  EXPECT_EQ(add(longest + "c"), 1);
  EXPECT_EQ(state(longest + "c"), 0);
  EXPECT_EQ(state(longest), 2);
}

TEST_F(Session, IdleExpiryFollowsEvent38) {
  add("a");
  login("a");
  // 15 minutes are 900 seconds, and a session idle for exactly that long is still valid; it takes
  // one more second to expire.
  gClock += 15 * 60;
  EXPECT_EQ(state("a"), 2) << "exactly the idle time is not over it";
  // A port change alone brings the time-out along too.
  WebServerCtlCfg cfg = webServerCtlFactory();
  cfg.sessionTimeout = 1;
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &cfg, sizeof cfg);
  // One minute is the limit now, so 61 seconds are just over it. The first query reports 3 and
  // later ones 0, but the expired cookie still occupies the slot, which is why adding it again
  // gives 63 until it is deleted.
  gClock += 61;
  EXPECT_EQ(state("a"), 3);
  EXPECT_EQ(state("a"), 0);
  EXPECT_EQ(add("a"), 63);
  EXPECT_EQ(state("a"), 0) << "expired until deleted and added again";
  ask("imi_http_SessionDel", P().s("cookie", "a"));
  EXPECT_EQ(add("a"), 0);
  EXPECT_EQ(state("a"), 1);
}

// The portal's web names as the web server calls them: settings and free
// rules with the form's edge cases, the client pages for each case, and the
// client's MAC checked against the host it comes from and kept out of scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/webserver/web_file.h"
#include "tests/portal_names/portal_names_fixture.h"

namespace {

using imiself::call;
using portalnames::plain;
using imiself::Params;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Sends form values and client requests to the web handlers by name and compares the JSON or page
// they print with what the portal stored. Json parses a reply and web() wraps the call, while page
// tests compare the printed text itself, after plain() has removed the separators. Fixture's
// station and ARP tables decide which host owns which MAC, so a client must be entered there
// before it asks for a page. The environment pointer is kept because the page file test needs its
// directory. Rows and steps within a test often rely on what earlier ones stored.
auto* gEnv = new imiself::Env(portalnames::registerAll, "portal-web");
// gtest takes ownership of the environment here, so gEnv must not be deleted. It is defined first
// because variables of one file are initialised in order.
const auto* gAdded = ::testing::AddGlobalTestEnvironment(gEnv);


// The reply as JSON; the handler's result beside it.
struct Json {
  int rc;
  // Null when the reply is not JSON; the cJSON look-ups accept that, so text() then gives
  // "(absent)" and success() false.
  cJSON* j;
  // The separators must go before parsing, as they are not JSON; a '|' inside a value is lost with
  // them. cJSON copies what it keeps, so the temporary string may end with this expression.
  explicit Json(const std::pair<int, std::string>& r) : rc(r.first), j(cJSON_Parse(plain(r.second).c_str())) {}
  // Frees the tree parsed in the constructor. What web() returns is built directly in the caller's
  // variable (C++17), so one destructor runs for one parse.
  ~Json() { cJSON_Delete(j); }
  // Looks up a, or b inside a; a missing a gives null for both.
  const cJSON* at(const char* a, const char* b = nullptr) const {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(j, a);
    return b ? cJSON_GetObjectItemCaseSensitive(v, b) : v;
  }
  // Takes JSON true only; a number 1 or the text "true" does not pass.
  bool success() const { return cJSON_IsTrue(at("success")); }
  // Renders a value so that its type shows: the number 0 becomes "#0" and an empty string stays
  // "", so a handler that changed the type would fail the comparison.
  std::string text(const char* a, const char* b = nullptr) const {
    const cJSON* v = at(a, b);
    if (cJSON_IsString(v)) return v->valuestring;
    if (cJSON_IsNumber(v)) return "#" + std::to_string(v->valueint);
    if (cJSON_IsBool(v)) return cJSON_IsTrue(v) ? "true" : "false";
    return "(absent)";
  }
};

Json web(const char* name, Params p = {}) { return Json(call(name, p)); }

// A complete settings form: local page, 8 hours, no redirect.
Params form() {
  // The tests change a value by setting the same key again on the returned object, so they rely on
  // the later value replacing the earlier one.
  return Params()
      .i("authType", 0)
      .i("authTimeout", 1)
      .i("redir", 0)
      .i("serverType", 0)
      .s("portal_title", "T")
      .s("portal_useTerm", "U")
      .i("portal_accept", 0);
}

class PortalWeb : public portalnames::Fixture {};

TEST_F(PortalWeb, FactorySettings) {
  Json r = web("imi_http_PortalCfgRpmHtmGet");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.text("data", "authType"), "#0");
  // An unset address and port are shown as empty strings, not as 0, which would read "#0".
  EXPECT_EQ(r.text("data", "radiusServerIp"), "");
  EXPECT_EQ(r.text("data", "radiusPort"), "");
  EXPECT_EQ(r.text("data", "authTimeout"), "#1");
  EXPECT_EQ(r.text("data", "serverType"), "#0");
  EXPECT_EQ(r.text("data", "redir"), "false");
  // The day is two-digit text, not a number.
  EXPECT_EQ(r.text("data", "portal_day"), "00");
}

// Each refused value answers "success" false with nothing stored; the
// accepted neighbours are stored (17893) and shown normalised.
TEST_F(PortalWeb, SettingsSetChecksEveryValue) {
  const std::string s31(31, 'x'), s32(32, 'x'), u255(255, 'u'), u256(256, 'u');
  // Most rows change a valid form, so that just the named value can cause the refusal. The two
  // that need a key missing are built from bare Params, because form() already contains it. Limits
  // are tested on both sides where it matters: 31 and 32 characters for the password, 255 and 256
  // for the redirect URL. A custom timeout of 0/0/0 is refused although each part is in range.
  const struct {
    const char* what;
    Params params;
    bool stored;
  } cases[] = {
      {"authType 3", form().i("authType", 3), false},
      {"authType -1", form().i("authType", -1), false},
      {"no authType", Params().i("authTimeout", 1).i("redir", 0).i("serverType", 0), false},
      {"password 32", form().i("authType", 1).s("password", s32), false},
      {"password missing", form().i("authType", 1), false},
      {"password 31", form().i("authType", 1).s("password", s31), true},
      {"radius bad ip", form().i("authType", 2).s("radiusServerIp", "1.2.3").i("radiusPort", 1812).s("radiusPwd", "k"),
       false},
      {"radius port 65536",
       form().i("authType", 2).s("radiusServerIp", "10.0.0.2").i("radiusPort", 65536).s("radiusPwd", "k"), false},
      {"radius secret 32",
       form().i("authType", 2).s("radiusServerIp", "10.0.0.2").i("radiusPort", 1812).s("radiusPwd", s32), false},
      {"authTimeout 5", form().i("authTimeout", 5), false},
      {"custom all 0", form().i("authTimeout", 4).i("portal_day", 0).i("portal_hour", 0).i("portal_min", 0), false},
      {"custom day 30", form().i("authTimeout", 4).i("portal_day", 30).i("portal_hour", 0).i("portal_min", 0), false},
      {"custom hour 24", form().i("authTimeout", 4).i("portal_day", 0).i("portal_hour", 24).i("portal_min", 0), false},
      {"custom min 60", form().i("authTimeout", 4).i("portal_day", 0).i("portal_hour", 0).i("portal_min", 60), false},
      {"custom 29/23/59", form().i("authTimeout", 4).i("portal_day", 29).i("portal_hour", 23).i("portal_min", 59),
       true},
      {"redir 2", form().i("redir", 2), false},
      {"redirUrl 256", form().i("redir", 1).s("redirUrl", u256), false},
      {"redirUrl 255", form().i("redir", 1).s("redirUrl", u255), true},
      {"title 32", form().s("portal_title", s32), false},
      {"term missing",
       Params().i("authType", 0).i("authTimeout", 1).i("redir", 0).i("serverType", 0).s("portal_title", "t").i(
           "portal_accept", 1),
       false},
      {"serverType 2", form().i("serverType", 2), false},
      {"external url 256", form().i("serverType", 1).s("rmtPortalUrl", u256), false},
  };
  // The portal is not restarted between rows: settings stored by one row stay for the next, so the
  // comparison state is read anew each time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PortalCfg before{};
    swPortalGetCfg(&before);
    Json r = web("imi_http_PortalCfgRpmHtmSet", c.params);
    EXPECT_EQ(r.success(), c.stored);
    // A refusal returns 0, not an error code, so a caller has to read "success" to notice it.
    EXPECT_EQ(r.rc, c.stored ? 17893 : 0);
    PortalCfg after{};
    swPortalGetCfg(&after);
    if (!c.stored) {
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
  }
  // An empty local password stores no authentication and still succeeds.
  Json r = web("imi_http_PortalCfgRpmHtmSet", form().i("authType", 1).s("password", ""));
  EXPECT_TRUE(r.success());
  // The reply shows what was stored, not what was sent: the form asked for type 1.
  EXPECT_EQ(r.text("data", "authType"), "#0");
  PortalCfg c{};
  swPortalGetCfg(&c);
  EXPECT_EQ(c.authType, PORTAL_AUTH_NONE);
  // The term of use fills its field (a long text).
  Params p = form();
  // Sets the key that form() already holds; the second call replaces the 1023 characters with
  // 1024, one more than is accepted.
  imi_param_set_jumbo_str(&p.p, "portal_useTerm", std::string(1023, 't').c_str());
  EXPECT_TRUE(web("imi_http_PortalCfgRpmHtmSet", p).success());
  imi_param_set_jumbo_str(&p.p, "portal_useTerm", std::string(1024, 't').c_str());
  EXPECT_FALSE(web("imi_http_PortalCfgRpmHtmSet", p).success());
}

// Gives all eight keys as strings, numbers included, because the handler refuses a number value.
// Nothing is escaped, so arguments must not contain quotes or backslashes.
std::string rule(const char* name, const char* sIp = "", const char* sMask = "", const char* sMac = "",
                 const char* port = "", const char* status = "false") {
  return std::string("{\"portal_policyName\":\"") + name + "\",\"portal_sIp\":\"" + sIp + "\",\"portal_sMask\":\"" +
         sMask + "\",\"portal_dIp\":\"\",\"portal_dMask\":\"\",\"portal_sMac\":\"" + sMac + "\",\"portal_port\":\"" +
         port + "\",\"portal_status\":\"" + status + "\"}";
}

TEST_F(PortalWeb, FreeRuleInsertUpdateRemove) {
  // The rows share one table and their order matters: the last one is a duplicate only because the
  // second stored "b". A mask is checked only together with an address, so 33 fails in the first
  // row and passes in the second.
  const struct {
    const char* what;
    std::string text;
    bool added;
  } inserts[] = {
      {"mask 33 with an address", rule("a", "10.0.0.0", "33"), false},
      {"mask 33 without an address", rule("b", "", "33"), true},
      {"sMac of 18", rule("c", "", "", "aa:bb:cc:dd:ee:ff0"), false},
      {"sMac not hex", rule("c", "", "", "aa:bb:cc:dd:ee:fg"), false},
      {"sMac dashed", rule("c", "", "", "aa-bb-cc-dd-ee-ff", "80", "true"), true},
      {"port 65536", rule("d", "", "", "", "65536"), false},
      {"port not a number", rule("d", "", "", "", "8o"), false},
      {"name 33", rule("nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"), false},
      {"a number value", R"({"portal_policyName":"e","portal_sIp":"","portal_sMask":0,"portal_dIp":"",)"
                         R"("portal_dMask":"","portal_sMac":"","portal_port":"","portal_status":"false"})",
       false},
      {"a key missing", R"({"portal_policyName":"e"})", false},
      {"not JSON", "{\"portal_policyName\":", false},
      {"duplicate name", rule("b"), false},
  };
  for (const auto& c : inserts) {
    SCOPED_TRACE(c.what);
    Json r = web("imi_http_PortalFreeRuleRpmHtmInsert", Params().s("new", c.text));
    EXPECT_EQ(r.success(), c.added);
    EXPECT_EQ(r.rc, c.added ? 17893 : 0);
  }
  Json table = web("imi_http_PortalFreeRuleRpmHtmLoad");
  ASSERT_EQ(cJSON_GetArraySize(table.at("data")), 2);
  // The two accepted rows come back in the order they were inserted.
  const cJSON* b = cJSON_GetArrayItem(table.at("data"), 0);
  const cJSON* c = cJSON_GetArrayItem(table.at("data"), 1);
  // The mask of 33 sent without an address was not kept.
  EXPECT_STREQ(cJSON_GetObjectItem(b, "portal_sMask")->valuestring, "");
  // The page gets dashes while the store, read below, holds colons whichever form was sent.
  EXPECT_STREQ(cJSON_GetObjectItem(c, "portal_sMac")->valuestring, "aa-bb-cc-dd-ee-ff");
  EXPECT_EQ(cJSON_GetObjectItem(c, "portal_port")->valueint, 80);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(c, "portal_status")));
  EXPECT_EQ(table.text("others", "max_rules"), "#16");
  PortalFreeRule stored{};
  ASSERT_EQ(swPortalGetFreeRuleByName(&stored, "c"), 0);
  EXPECT_STREQ(stored.srcMac, "aa:bb:cc:dd:ee:ff");
  // The key is the rule's id, which is why swPortalGetFreeRuleById can take it below.
  const int keyC = cJSON_GetObjectItem(c, "key")->valueint;

  // Update by key (the name may change), not for an unknown key or another rule's name.
  EXPECT_TRUE(web("imi_http_PortalFreeRuleRpmHtmUpdate", Params().i("key", keyC).s("new", rule("c2", "10.1.0.0", "16")))
                  .success());
  EXPECT_FALSE(web("imi_http_PortalFreeRuleRpmHtmUpdate", Params().i("key", 9999).s("new", rule("z"))).success());
  EXPECT_FALSE(web("imi_http_PortalFreeRuleRpmHtmUpdate", Params().i("key", keyC).s("new", rule("b"))).success());
  // The id survives the rename, and the refused update to "b" left "c2" in place.
  ASSERT_EQ(swPortalGetFreeRuleById(&stored, static_cast<uint32_t>(keyC)), 0);
  EXPECT_STREQ(stored.name, "c2");
  EXPECT_EQ(stored.srcPrefix, 16u);

  // Starts the log afresh, so the ids below belong to the two removals: first the refused one,
  // then the one that worked.
  log_.clear();
  EXPECT_FALSE(web("imi_http_PortalFreeRuleRpmHtmRemove", Params().i("key", 9999)).success());
  Json removed = web("imi_http_PortalFreeRuleRpmHtmRemove", Params().i("key", keyC));
  EXPECT_EQ(removed.rc, 17893);
  // The answer carries the table after the removal, where "b" is left.
  EXPECT_EQ(cJSON_GetArraySize(removed.at("data")), 1);
  EXPECT_THAT(log_.ids(), ElementsAre(0x20610020u, 0x60610011u));
  EXPECT_EQ(std::string(log_.entries()[0].message).find("key=9999") != std::string::npos, true);

  // Up to 16; the 17th is refused, logged, and answers 0.
  for (int i = 0; i < 15; ++i)
    ASSERT_TRUE(
        web("imi_http_PortalFreeRuleRpmHtmInsert", Params().s("new", rule(("r" + std::to_string(i)).c_str()))).success());
  // With "b" still stored, the fifteen inserts gave 1 + 15 = 16 rules.
  log_.clear();
  Json full = web("imi_http_PortalFreeRuleRpmHtmInsert", Params().s("new", rule("r17")));
  EXPECT_FALSE(full.success());
  EXPECT_EQ(full.rc, 0);
  // A refused insert still returns the current table, here full.
  EXPECT_EQ(cJSON_GetArraySize(full.at("data")), 16);
  EXPECT_THAT(log_.ids(), ElementsAre(0x2061001fu));
}

// The pages a client gets, by its state and the settings.
TEST_F(PortalWeb, ClientPages) {
  const std::string mac = "02:00:00:00:aa:01";
  portalSsid("Guest Net&Co", "wl0.1");
  station(mac, "Guest Net&Co", "wl0.1", "192.168.0.50");
  // The MAC is asked for in upper case with dashes, while the pages below carry it in lower case
  // with colons. The host address must resolve to this same MAC in the ARP table filled above.
  const Params asked = Params().s("hostip", "192.168.0.50").s("clientMAC", "02-00-00-00-AA-01");
  uint32_t ip = 0xc0a800fe;
  notify_call(NOTIFY_MNG_IP_CHANGE, &ip, sizeof ip);
  const std::string head = "<html>\n<head></head>\n<body><script language=\"javaScript\">";
  const std::string tail = "</script>\n</body></html>\n";

  auto page = call("imi_http_PortalEntryRpmHtm", asked);
  EXPECT_EQ(page.first, 0);
  EXPECT_EQ(plain(page.second), head +
                                    "top.location.href=\"http://192.168.0.254:80/pages/userrpm/portal_login.html?"
                                    "clientMAC=02:00:00:00:aa:01\";" +
                                    tail);

  PortalCfg c{};
  swPortalGetCfg(&c);
  c.authType = PORTAL_AUTH_RADIUS;
  c.radiusServerIp = 0x0a000002;
  c.radiusPort = 1812;
  std::strcpy(c.radiusSecret, "k");
  c.serverType = PORTAL_SERVER_EXTERNAL;
  // An unescaped quote would end the script's string literal and "</script>" the script element,
  // so the page must carry them as \" and \x3c/script\x3e.
  std::strcpy(c.externalUrl, "http://ext/\";alert(1)//</script>");
  ASSERT_EQ(swSetPortalEntry(&c), 0);
  page = call("imi_http_PortalEntryRpmHtm", asked);
  EXPECT_EQ(plain(page.second), head +
                                    "top.location.href=\"http://ext/\\\";alert(1)//\\x3c/script\\x3e?target=192.168.0.254:80"
                                    "&clientMAC=02:00:00:00:aa:01\";" +
                                    tail);

  // The controller's portal: the entry page with the SSID encoded.
  ASSERT_EQ(swPortalSetCtrlIp(static_cast<int32_t>(htonl(0x0a000001))), 0);
  ASSERT_EQ(swPortalSetCtrlPort(8080), 0);
  ASSERT_EQ(swPortalSetManageMode(1), 0);
  page = call("imi_http_PortalEntryRpmHtm", asked);
  EXPECT_EQ(page.first, 0);
  EXPECT_THAT(plain(page.second), StartsWith(head + "window.location.href=\"http://10.0.0.1:8080/portal/entry?"
                                                    "cid=02:00:00:00:aa:01&ap="));
  // Matched in parts because the values after "ap=" and "t=" are not fixed by this test. The space
  // becomes %20 and the ampersand %26, so the SSID cannot split the query.
  EXPECT_THAT(plain(page.second), HasSubstr("&ssid=Guest%20Net%26Co&t="));
  EXPECT_THAT(plain(page.second), HasSubstr("&rid=0\";" + tail));

  // Authenticated: the success page of the controller, or the redirect URL whatever the mode.
  PortalAuthedClient authed{};
  // Enters the client straight into the table of authenticated ones, without a login, under the
  // same interface and SSID as its station.
  str2ether(mac.c_str(), authed.mac);
  std::strcpy(authed.ifName, "wl0.1");
  std::strcpy(authed.ssid, "Guest Net&Co");
  authed.status = PORTAL_CLIENT_AUTHED;
  authed.timeout = 3600;
  ASSERT_EQ(_portal_addAuthedUser(&authed), 0);
  EXPECT_EQ(plain(call("imi_http_PortalEntryRpmHtm", asked).second),
            head + "window.location.href=\"http://10.0.0.1:8080/portal/success\";" + tail);
  // The three last bytes are U+2028 in UTF-8, which older JavaScript treats as a line end inside a
  // string literal, just like a raw newline.
  ASSERT_EQ(call("imi_cli_portalRedirUrl", Params().s("url", "http://after/?a=\"1\"\n\xe2\x80\xa8")).first, 0);
  EXPECT_EQ(plain(call("imi_http_PortalEntryRpmHtm", asked).second),
            head + "window.location.href=\"http://after/?a=\\\"1\\\"\\n\\u2028\";" + tail);
  // With the mode back at 0 the page stays the same, so a set redirect URL also goes before the
  // external server.
  ASSERT_EQ(swPortalSetManageMode(0), 0);
  EXPECT_EQ(plain(call("imi_http_PortalEntryRpmHtm", asked).second),
            head + "window.location.href=\"http://after/?a=\\\"1\\\"\\n\\u2028\";" + tail);
}

// Page files come from the pages folder; the welcome page when no redirect is set.
TEST_F(PortalWeb, WelcomeAndErrorPageFiles) {
  const std::filesystem::path dir = std::filesystem::path(gEnv->dir()) / "pages";
  std::filesystem::create_directories(dir / "userrpm");
  std::ofstream(dir / "userrpm/portal_welcome.html") << "WELCOME";
  std::ofstream(dir / "userrpm/portal_error.html") << "ERROR";
  // Lies in the pages folder but outside userrpm, for the path checks at the end of the test.
  std::ofstream(dir / "secret.html") << "NO";
  // Must be set before the first request that reads a page file.
  setenv("AP_WEB_PAGES_DIR", dir.c_str(), 1);
  portalSsid("g", "wl0.1");
  station("02:00:00:00:aa:02", "g", "wl0.1", "192.168.0.51");
  PortalAuthedClient authed{};
  str2ether("02:00:00:00:aa:02", authed.mac);
  std::strcpy(authed.ifName, "wl0.1");
  authed.status = PORTAL_CLIENT_AUTHED;
  ASSERT_EQ(_portal_addAuthedUser(&authed), 0);
  auto page = call("imi_http_PortalEntryRpmHtm", Params().s("hostip", "192.168.0.51").s("clientMAC", "02:00:00:00:aa:02"));
  EXPECT_EQ(page.first, 0);
  EXPECT_EQ(plain(page.second), "WELCOME");

  // A MAC that is not the caller's own, or that is no MAC, gets the error page and never appears.
  const std::string longMac(300, 'A');
  // In order: a MAC the host does not own, a host without an ARP entry, the host's own MAC with
  // text after it (so matching the beginning is not enough), text that is no MAC, five octets
  // only, and 300 characters.
  const struct {
    const char* host;
    const char* mac;
  } refused[] = {
      {"192.168.0.51", "02:00:00:00:aa:03"},
      {"192.168.0.99", "02:00:00:00:aa:02"},
      {"192.168.0.51", "02:00:00:00:aa:02\";alert(1)//"},
      {"192.168.0.51", "\";alert(1)//:aa:bb:cc"},
      {"192.168.0.51", "02:00:00:00:aa"},
      {"192.168.0.51", longMac.c_str()},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.mac);
    // Both handlers must make the same check. Comparing the whole output with "ERROR" also proves
    // that nothing of the given MAC is printed.
    for (const char* name : {"imi_http_PortalEntryRpmHtm", "imi_http_PortalAuthRpmHtmLogin"}) {
      page = call(name, Params().s("hostip", r.host).s("clientMAC", r.mac));
      EXPECT_EQ(page.first, -1);
      EXPECT_EQ(plain(page.second), "ERROR");
    }
  }
  // The file exists in the folder set above, so -1 comes from the path itself: neither ".." behind
  // the allowed prefix nor a direct name outside userrpm is served.
  EXPECT_EQ(imi_httpRpmFsA(nullptr, "/pages/userrpm/../secret.html"), -1);
  EXPECT_EQ(imi_httpRpmFsA(nullptr, "/pages/secret.html"), -1);
  EXPECT_EQ(imi_httpRpmFsA(nullptr, "/etc/passwd"), -1);
  // The variable belongs to the process and would otherwise remain for later tests.
  unsetenv("AP_WEB_PAGES_DIR");
}

TEST_F(PortalWeb, LocalLoginAndLogout) {
  const char* mac = "02:00:00:00:aa:04";
  portalSsid("g", "wl0.1");
  station(mac, "g", "wl0.1", "192.168.0.52");
  ASSERT_EQ(call("imi_cli_portalAuthTypeLocalAccount", Params().s("password", "Guest-pw")).first, 0);
  ASSERT_EQ(call("imi_cli_portalLocalWebTitle", Params().s("title", "Hello")).first, 0);
  // The username stays empty because the local account set above has just a password.
  const auto login = [&](const char* host, const char* text, const char* pwd) {
    return web("imi_http_PortalEntryRpmHtmLogin",
               Params().s("username", "").s("password", pwd).s("hostip", host).s("clientMAC", text));
  };
  Json wrong = login("192.168.0.52", mac, "nope");
  EXPECT_FALSE(wrong.success());
  EXPECT_EQ(wrong.text("errCode"), "#1");
  // A wrong password still brings the page's settings back, so the login page can be shown again.
  EXPECT_EQ(wrong.text("data", "portal_title"), "Hello");
  // Another host's MAC: as a station not found.
  Json other = login("192.168.0.77", mac, "Guest-pw");
  EXPECT_FALSE(other.success());
  EXPECT_EQ(other.text("errCode"), "#0");
  // A host that does not own the MAC gets no settings at all, unlike the wrong password above.
  EXPECT_EQ(other.text("data", "portal_title"), "");
  uint8_t m[6];
  str2ether(mac, m);
  // Checked before the right login, so it covers both failed attempts.
  EXPECT_EQ(swPortalIsClientAuthed(m, "g", "wl0.1"), 0);
  Json right = login("192.168.0.52", mac, "Guest-pw");
  EXPECT_TRUE(right.success());
  // The code is 0 here as well as for a station not found, so it has a meaning only together with
  // "success".
  EXPECT_EQ(right.text("errCode"), "#0");
  EXPECT_EQ(right.text("data", "portal_authType"), "#1");
  EXPECT_EQ(swPortalIsClientAuthed(m, "g", "wl0.1"), 1);

  // Logging out: only the host itself, only with a MAC text.
  EXPECT_EQ(call("imi_http_portalUserUnauthRpmHtm", Params().s("clientMac", "02:00:00:00:aa").s("hostip", "192.168.0.52"))
                .first,
            -1);
  // The MAC is the logged-in client's, but this host has no ARP entry for it, so the login must
  // remain.
  Json notOwn = web("imi_http_portalUserUnauthRpmHtm", Params().s("clientMac", mac).s("hostip", "192.168.0.77"));
  EXPECT_FALSE(notOwn.success());
  EXPECT_EQ(swPortalIsClientAuthed(m, "g", "wl0.1"), 1);
  Json own = web("imi_http_portalUserUnauthRpmHtm", Params().s("clientMac", mac).s("hostip", "192.168.0.52"));
  EXPECT_TRUE(own.success());
  // "false" shows that the key is there as a boolean; a missing one would read "(absent)".
  EXPECT_EQ(own.text("timeout"), "false");
  EXPECT_EQ(swPortalIsClientAuthed(m, "g", "wl0.1"), 0);
}

// A plain TEST, since both functions turn one string into another and need no portal.
TEST(PortalPageText, SsidEncodingAndScriptEscapes) {
  // A space becomes %20 and a plus %2B, so the two stay distinct; "=" and "<" pass unchanged.
  EXPECT_EQ(portalSsidEncode("a\"\\ +/?%#&=b<"), "a%22%5C%20%2B%2F%3F%25%23%26%3Db<");
  // Carriage return and newline get their short escapes, a tab becomes \x09. The last two bytes
  // are one ordinary UTF-8 letter and pass unchanged, so only the two line separators are
  // replaced, not every multi-byte character.
  EXPECT_EQ(portalJsEscape("<\"'\\\r\n\t>\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9"),
            "\\x3c\\\"\\x27\\\\\\r\\n\\x09\\x3e\\u2028\\u2029\xc3\xa9");
}

}  // namespace

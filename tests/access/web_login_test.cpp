// The web login without I/O: the cookie of a request, the digest a login is
// checked with, the class of each name in the table, and who is served.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/webserver/web_login.h"
#include "platform/webserver/web_names.h"

namespace {

using web::Gate;
using web::WebClass;

// The cookie name must match whole, so "xsid" and "sidx" are passed over. Spaces around name and
// value are dropped, empty parts between semicolons are skipped, and the first of two equal names
// wins. An absent cookie and an empty one both give "".
TEST(WebLogin, CookieOfARequest) {
  struct Case {
    const char* header;
    const char* want;
  } cases[] = {
      {"sid=abc", "abc"},
      {"a=1; sid=abc; b=2", "abc"},
      {"  sid = abc  ", "abc"},
      {"xsid=abc; sidx=def", ""},
      {"sid=", ""},
      {"", ""},
      {"a=1;;sid=z", "z"},
      {"sid=first; sid=second", "first"},
      {"sid", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(web::cookieValue(c.header, web::kSessionCookie), c.want) << c.header;
}

TEST(WebLogin, DigestCookieAndHeader) {
  // Plain MD5 in upper-case hex, with the empty password digested like any other text.
  EXPECT_EQ(web::passwordDigest("admin"), "218F60A4646382DF68F2993D74C3FB8C");
  EXPECT_EQ(web::passwordDigest(""), "D495655882F9D46F63A4F23FEACB0C09");
  std::set<std::string> seen;
  // Each cookie is 32 lower-case hex digits, enough for 16 bytes. The set drops duplicates, so a
  // size of 64 at the end means no value came twice.
  for (int i = 0; i < 64; ++i) {
    const std::string c = web::newSessionCookie();
    ASSERT_EQ(c.size(), 32u);
    EXPECT_EQ(c.find_first_not_of("0123456789abcdef"), std::string::npos) << c;
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(web::sessionCookieHeader("ab", false), "sid=ab; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(web::sessionCookieHeader("ab", true), "sid=ab; Path=/; HttpOnly; SameSite=Strict; Secure");
  // An empty value is the logout form: Max-Age=0 makes the browser discard the cookie at once.
  EXPECT_EQ(web::sessionCookieHeader("", false), "sid=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
}

TEST(WebLogin, WhoIsServed) {
  const web::NameDef open{"imi_http_LoginDutInfo", IMI_PROC_CORE, {}, WebClass::Open};
  const web::NameDef user{"imi_HttpWebServerCtlGet", IMI_PROC_CORE, {}, WebClass::User};
  const web::NameDef admin{"imi_HttpLedGreenSet", IMI_PROC_CORE, {}, WebClass::Admin};
  // Has the same class as the name above it, yet a factory account is served this one and held
  // back from the other. The gate therefore has to know it by name, or the password change it
  // demands could never be made.
  const web::NameDef forced{"imi_http_forceChpwd", IMI_PROC_CORE, {}, WebClass::Admin};
  // The first flag is administrator rights, the second says that the account is still the factory
  // one.
  const web::LoginRights none{}, guest{false, false}, admins{true, false}, factory{true, true};
  struct Case {
    const web::NameDef* def;
    // 2 is a live session and 3 an expired one; 0, 1 and 63 all lead to a new login. An open name
    // is served in any state. For the rest the state is judged before the rights, so a guest with
    // an expired session gets TimedOut on an admin name, not Forbidden.
    int state;
    web::LoginRights rights;
    Gate want;
  } cases[] = {
      {&open, 0, none, Gate::Serve},          {&open, 3, none, Gate::Serve},
      {&user, 0, none, Gate::LoginFirst},     {&user, 1, admins, Gate::LoginFirst},
      {&user, 3, admins, Gate::TimedOut},     {&admin, 3, guest, Gate::TimedOut},
      {&user, 2, guest, Gate::Serve},         {&admin, 2, guest, Gate::Forbidden},
      {&admin, 2, admins, Gate::Serve},       {&admin, 2, factory, Gate::ChangePasswordFirst},
      {&user, 2, factory, Gate::ChangePasswordFirst}, {&forced, 2, factory, Gate::Serve},
      {&open, 2, factory, Gate::Serve},       {&forced, 0, factory, Gate::LoginFirst},
      {&admin, 63, admins, Gate::LoginFirst},
  };
  for (const Case& c : cases)
    EXPECT_EQ(web::gate(*c.def, c.state, c.rights), c.want)
        << c.def->name << " state " << c.state;
}

TEST(WebLogin, ClassesInTheTable) {
  web::NameTable t;
  std::string error;
  ASSERT_TRUE(web::parseNameTable("imi_A core @open a:int\nimi_B core @user\nimi_C core\nimi_D core @admin s:str\n",
                                  t, error))
      << error;
  EXPECT_EQ(t.at("imi_A").cls, WebClass::Open);
  // The class word is not counted as a parameter: only "a:int" is left.
  EXPECT_EQ(t.at("imi_A").params.size(), 1u);
  EXPECT_EQ(t.at("imi_B").cls, WebClass::User);
  // A line without a class falls to Admin, so forgetting the word closes a name to guests rather
  // than opening it.
  EXPECT_EQ(t.at("imi_C").cls, WebClass::Admin);
  EXPECT_EQ(t.at("imi_D").cls, WebClass::Admin);
  // The class is accepted once and only straight after the process, so one placed after a
  // parameter or given twice is an error. The web server's own names are refused with or without a
  // class.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"imi_A core @guest\n", "line 1: unknown class \"@guest\" (@open, @user or @admin)"},
      {"imi_A core a:int @open\n", "line 1: imi_A: the class comes right after the process"},
      {"imi_A core @open @user\n", "line 1: imi_A: the class comes right after the process"},
      {"imi_http_LoginCheck core @open\n", "line 1: imi_http_LoginCheck is the web server's own and never served"},
      {"imi_http_SessionAdd core\n", "line 1: imi_http_SessionAdd is the web server's own and never served"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(web::parseNameTable(b.text, t, error)) << b.text;
    // The full text is compared, line number included, because it has to lead to the faulty line
    // of the table.
    EXPECT_EQ(error, b.error);
  }
}

// The device's own table: the login page's note and the portal's client
// pages (the wireless clients have no login) are the only open names.
TEST(WebLogin, DeviceTableOpensOnlyTheLoginNoteAndThePortalPages) {
  // Works in one direction: an open name outside this set fails, while a name listed here need not
  // be in the table.
  const std::set<std::string> open = {"imi_http_LoginDutInfo",          "imi_http_PortalEntryRpmHtmGet",
                                      "imi_http_PortalEntryRpmHtmLogin", "imi_http_PortalAuthRpmHtmLogin",
                                      "imi_http_PortalEntryRpmHtm",      "imi_http_portalUserUnauthRpmHtm"};
  web::NameTable t;
  std::string error;
  ASSERT_TRUE(web::loadNameTable(WEB_NAMES_FILE, t, error)) << error;
  for (const auto& [name, def] : t) {
    EXPECT_FALSE(web::isPrivateName(name)) << name;
    if (def.cls == WebClass::Open) EXPECT_TRUE(open.count(name)) << name;
  }
  // at() throws for an absent name, so these two lines also require that the names are in the
  // table.
  EXPECT_EQ(t.at("imi_http_PortalCfgRpmHtmGet").cls, WebClass::Admin);
  EXPECT_EQ(t.at("imi_http_forceChpwd").cls, WebClass::Admin);
}

}  // namespace

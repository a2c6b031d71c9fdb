// The portal's controller names as keltocs calls them: the three JSON
// objects (accepted and refused), the clients it reports and removes, and the
// process values that reach the kernel module as messages 10 to 13.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>

#include "core/system/sys_time.h"
#include "tests/portal_names/portal_names_fixture.h"

namespace {

using imiself::call;
using imiself::Params;
using testing::HasSubstr;
using testing::Not;
using V = std::vector<uint16_t>;

// Calls the keltocs handlers by name through imiself::call and checks two results: what they
// return or print, and what the portal then holds, read through the swPortal getters or as frames
// from tap_. The environment is registered during static initialisation, in time for gtest to set
// it up ahead of the first test. Fixture restarts the portal for each test, so no test depends on
// another. Within a test the steps build on each other, and tap_.take() marks where the frames to
// be counted begin.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env(portalnames::registerAll, "portal-ctl"));

class PortalCtl : public portalnames::Fixture {};

// Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value.
PortalCfg stored() {
  PortalCfg c{};
  EXPECT_EQ(swPortalGetCfg(&c), 0);
  return c;
}

TEST_F(PortalCtl, SettingsObjects) {
  // Lengths on either side of two limits: a password of 31 characters is stored and one of 32
  // refused, a redirect URL of 255 is stored and one of 256 refused.
  const std::string p31(31, 'p'), p32(32, 'p'), u255(255, 'u'), u256(256, 'u');
  // The keys shared by many rows, without braces, so that a row can put its own keys in front and
  // close the object itself.
  const std::string local = R"("authTimeout":1,"redirect":false,"authServerType":0,"portalTitle":"T","portalUseTerm":"U","portalAccept":true)";
  // The stored authType is the JSON one plus one, for example 2 becomes 3. JSON types count:
  // "1812" as a string, redirect as the number 1 and authType 0.5 are refused. "10.0.0.2000000"
  // has 14 characters, which would still fit a dotted address, so length alone cannot refuse it.
  // With authTimeout 4 the day, hour and minute are needed: 29/23/59 passes, day 30 or a missing
  // portalHour does not.
  const struct {
    std::string json;
    bool stored;
    uint32_t authType;  // as stored, when stored
  } cases[] = {
      {R"({"authType":1,"password":")" + p31 + R"(",)" + local + "}", true, 2},
      {R"({"authType":1,"password":")" + p32 + R"(",)" + local + "}", false, 0},
      {R"({"authType":1,)" + local + "}", false, 0},
      {R"({"authType":2,"radiusServer":"10.0.0.2","radiusPort":1812,"radiusPassword":"k",)" + local + "}", true, 3},
      {R"({"authType":2,"radiusServer":"10.0.0.2000000","radiusPort":1812,"radiusPassword":"k",)" + local + "}", false,
       0},
      {R"({"authType":2,"radiusServer":"ten","radiusPort":1812,"radiusPassword":"k",)" + local + "}", false, 0},
      {R"({"authType":2,"radiusServer":"10.0.0.2","radiusPort":"1812","radiusPassword":"k",)" + local + "}", false, 0},
      {R"({"authType":2,"radiusServer":"10.0.0.2","radiusPort":70000,"radiusPassword":"k",)" + local + "}", false, 0},
      {R"({"authType":5,)" + local + "}", false, 0},
      {R"({"authType":0.5,)" + local + "}", false, 0},
      {R"({"authType":0,"authTimeout":4,"portalDay":30,"portalHour":0,"portalMin":0,"redirect":false,"authServerType":0,"portalTitle":"T","portalUseTerm":"U","portalAccept":true})",
       false, 0},
      {R"({"authType":0,"authTimeout":4,"portalDay":29,"portalHour":23,"portalMin":59,"redirect":false,"authServerType":0,"portalTitle":"T","portalUseTerm":"U","portalAccept":true})",
       true, 1},
      {R"({"authType":0,"authTimeout":4,"portalDay":1,"portalMin":0,"redirect":false,"authServerType":0,"portalTitle":"T","portalUseTerm":"U","portalAccept":true})",
       false, 0},
      {R"({"authType":0,"authTimeout":1,"redirect":true,"redirectUrl":")" + u256 +
           R"(","authServerType":0,"portalTitle":"T","portalUseTerm":"U","portalAccept":true})",
       false, 0},
      {R"({"authType":0,"authTimeout":1,"redirect":true,"redirectUrl":")" + u255 +
           R"(","authServerType":0,"portalTitle":"T","portalUseTerm":"U","portalAccept":true})",
       true, 1},
      {R"({"authType":0,"authTimeout":1,"redirect":1,"authServerType":0,"portalTitle":"T","portalUseTerm":"U","portalAccept":true})",
       false, 0},
      {R"({"authType":0,"authTimeout":1,"redirect":false,"authServerType":0,"portalTitle":")" + p32 +
           R"(","portalUseTerm":"U","portalAccept":true})",
       false, 0},
      {R"({"authType":0,"authTimeout":1,"redirect":false,"authServerType":0,"portalTitle":"T","portalUseTerm":"U"})",
       false, 0},
      {R"({"authType":2,"radiusServer":"10.0.0.2","radiusPort":1812,"radiusPassword":"k","authTimeout":1,"redirect":false,"authServerType":1,"extAuthServer":")" +
           u256 + R"("})",
       false, 0},
      {R"({"authType":3})", true, 4},
      {R"({"authType":4,"redirect":true,"redirectUrl":"http://c/","portalTitle":")" + p32 + R"("})", true, 5},
      {"[1,2]", false, 0},
      {"{\"authType\":", false, 0},
  };
  // The portal is restarted for each row, so an accepted row leaves nothing behind for the next
  // one's comparison.
  for (const auto& c : cases) {
    // Cuts the label to 120 characters, since some rows carry texts of 255 or 256; substr accepts
    // a count beyond the end of shorter rows.
    SCOPED_TRACE(c.json.substr(0, 120));
    swPortalDeinit();
    ASSERT_EQ(swPortalInit(), 0);
    const PortalCfg before = stored();
    EXPECT_EQ(call("imi_keltocs_PortalSet", Params().s("portalConfig", c.json)).first, c.stored ? 0 : -1);
    const PortalCfg after = stored();
    if (!c.stored) {
      // Comparing the whole struct also catches a refused object that had already written some of
      // its fields.
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
      continue;
    }
    EXPECT_EQ(after.authType, c.authType);
  }
  // The controller's own modes without other keys: 1 hour, no redirect, empty texts.
  ASSERT_EQ(call("imi_keltocs_PortalSet", Params().s("portalConfig", R"({"authType":3})")).first, 0);
  PortalCfg c = stored();
  EXPECT_EQ(c.timeoutType, PORTAL_TIMEOUT_1H);
  EXPECT_EQ(c.redirect, 0u);
  EXPECT_STREQ(c.title, "");
  // A title too long in those modes is left out, the rest taken.
  ASSERT_EQ(call("imi_keltocs_PortalSet", Params().s("portalConfig", R"({"authType":4,"redirect":true,"redirectUrl":"http://c/","portalTitle":")" + p32 + R"("})")).first, 0);
  c = stored();
  EXPECT_STREQ(c.redirectUrl, "http://c/");
  EXPECT_STREQ(c.title, "");
  // With no parameters at all, the setter and both getters return -1.
  EXPECT_EQ(call("imi_keltocs_PortalSet").first, -1);
  EXPECT_EQ(call("imi_keltocs_PortalGet").first, -1);
  EXPECT_EQ(call("imi_keltocs_PortalFreeRulesGet").first, -1);
}

// One handler adds, deletes and modifies: "operation" 1, 2 or 3 in the JSON chooses which.
int rules(const std::string& json) { return call("imi_keltocs_PortalFreeRulesSet", Params().s("portalFreePolicyItem", json)).first; }

TEST_F(PortalCtl, FreeRuleObjects) {
  // Add ignores the id it carries; a dashed MAC becomes the colon form, one of 16 characters is left out.
  ASSERT_EQ(rules(R"({"operation":1,"id":4000,"name":"a","srcIp":"10.0.0.0","srcMask":8,"srcMac":"aa-bb-cc-dd-ee-ff","dstPort":53,"enable":true})"), 0);
  // This rule carries no "enable" key, which leaves its status 0 below.
  ASSERT_EQ(rules(R"({"operation":1,"id":1,"name":"b","srcMac":"aa:bb:cc:dd:ee:f"})"), 0);
  PortalFreeRule a{}, b{};
  ASSERT_EQ(swPortalGetFreeRuleByName(&a, "a"), 0);
  ASSERT_EQ(swPortalGetFreeRuleByName(&b, "b"), 0);
  EXPECT_NE(a.id, 4000u);
  EXPECT_STREQ(a.srcMac, "aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(a.status, 1u);
  EXPECT_EQ(a.srcPrefix, 8u);
  EXPECT_STREQ(b.srcMac, "");
  EXPECT_EQ(b.status, 0u);

  // Apart from an unknown operation, the rows cover a missing id (needed even though add ignores
  // its value), an empty, overlong or taken name, a port and a prefix one past their ranges, and a
  // delete or modify whose target is absent or not named. The prefix of 33 is refused here even
  // without an address, while the web form accepts that.
  const struct {
    const char* json;
    int rc;
  } refused[] = {
      {R"({"operation":4,"id":1,"name":"c"})", -1},
      {R"({"operation":1,"name":"c"})", -1},
      {R"({"operation":1,"id":1,"name":""})", -1},
      {R"({"operation":1,"id":1,"name":"cccccccccccccccccccccccccccccccc"})", -1},
      {R"({"operation":1,"id":1,"name":"c","dstPort":65536})", -1},
      {R"({"operation":1,"id":1,"name":"c","srcMask":33})", -1},
      {R"({"operation":1,"id":1,"name":"a"})", -1},
      {R"({"operation":2,"id":1,"name":"nobody"})", -1},
      {R"({"operation":3,"id":1,"name":"c"})", -1},
      {R"({"operation":3,"id":1,"name":"c","oldName":"nobody"})", -1},
  };
  for (const auto& r : refused) EXPECT_EQ(rules(r.json), r.rc) << r.json;
  EXPECT_EQ(call("imi_keltocs_PortalFreeRulesSet").first, -1);

  // Modify keeps the stored id and may rename; delete by name.
  ASSERT_EQ(rules(R"({"operation":3,"id":77,"name":"a2","oldName":"a","dstIp":"10.9.9.9","dstMask":32})"), 0);
  PortalFreeRule a2{};
  ASSERT_EQ(swPortalGetFreeRuleByName(&a2, "a2"), 0);
  // The copy in a was read before the rename, so it still holds the id first given; the 77 in the
  // request has no effect.
  EXPECT_EQ(a2.id, a.id);
  EXPECT_STREQ(a2.dstIp, "10.9.9.9");
  EXPECT_STREQ(a2.srcIp, "");
  ASSERT_EQ(rules(R"({"operation":2,"id":0,"name":"b"})"), 0);
  PortalFreeRuleTable t{};
  swPortalGetFreeRuleTable(&t);
  // Two rules were added and "b" deleted, which leaves "a2"; the refused rows above added none.
  EXPECT_EQ(t.count, 1u);
}

// Builds the item by plain concatenation without escaping, so mac and ssid must not contain quotes
// or backslashes. A negative start or end leaves its key out, which is how a row without times is
// made.
std::string user(const std::string& mac, const std::string& ssid, int result, long start = -1, long end = -1) {
  std::string j = R"({"clientMac":")" + mac + R"(","authedResult":)" + std::to_string(result) + R"(,"ssid":")" + ssid +
                  R"(","radioId":0)";
  if (start >= 0) j += R"(,"startTime":)" + std::to_string(start);
  if (end >= 0) j += R"(,"endTime":)" + std::to_string(end);
  return j + "}";
}
int setUser(const std::string& json) { return call("imi_keltocs_PortalSetUser", Params().s("keltocsAuthedUser", json)).first; }

TEST_F(PortalCtl, ClientsOfTheController) {
  portalSsid("g", "wl0.1");
  station("02:00:00:00:bb:01", "g", "wl0.1");
  station("02:00:00:00:bb:02", "g", "wl0.1");
  station("02:00:00:00:bb:03", "g", "wl0.1");
  // The time windows in the table below are offsets from this one reading.
  uint32_t now = 0;
  ASSERT_TRUE(configResultIsSuccess(swSysTimeGetUtcSeconds(&now)));

  // A waiting client: state 0 to the kernel module, not reported as a user.
  EXPECT_EQ(call("imi_keltocs_PortalSetWaitAuthClient", Params().s("clientMac", "02:00:00:00:bb:01").s("ifName", "wl0.2")).first, -1);
  EXPECT_EQ(call("imi_keltocs_PortalSetWaitAuthClient", Params().s("clientMac", "02:00:00:00:bb:0").s("ifName", "wl0.1")).first, -1);
  // Drops the frames queued so far, so that the single frame counted below belongs to the next
  // call.
  tap_.take();
  ASSERT_EQ(call("imi_keltocs_PortalSetWaitAuthClient", Params().s("clientMac", "02:00:00:00:bb:01").s("ifName", "wl0.1")).first, 0);
  const auto frames = tap_.take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, 6);
  PortalKernelClient k{};
  // The smaller of the two sizes bounds the copy, so it neither reads past the payload nor writes
  // past k.
  std::memcpy(&k, frames[0].payload.data(), std::min(frames[0].payload.size(), sizeof k));
  EXPECT_EQ(k.state, 0u);

  // A login (result 1) needs the client's own SSID, a known station and a window that has not
  // ended, starts about now and ends after it starts. A start 3 seconds ahead is accepted, one 60
  // seconds ahead is not. Result 0 needs no times, and result 2 is refused.
  const struct {
    std::string json;
    int rc;
  } items[] = {
      {user("02:00:00:00:bb:02", "other", 1, now, now + 600), -1},
      {user("02:00:00:00:bb:02", "g", 1, now - 600, now - 1), -1},
      {user("02:00:00:00:bb:02", "g", 1, now + 60, now + 600), -1},
      {user("02:00:00:00:bb:02", "g", 1, now + 600, now + 60), -1},
      {user("02:00:00:00:bb:02", "g", 1), -1},
      {user("02:00:00:00:bb:09", "g", 1, now, now + 600), -1},
      {user("02:00:00:00:bb:02", "g", 2, now, now + 600), -1},
      {user("02:00:00:00:bb:02", "g", 1, now + 3, now + 600), 0},
      {user("02:00:00:00:bb:03", "g", 0), 0},
  };
  // The refused rows for bb:02 run before its accepted one, so its authenticated state below comes
  // from that last row.
  for (const auto& i : items) EXPECT_EQ(setUser(i.json), i.rc) << i.json;
  uint8_t m2[6], m3[6];
  str2ether("02:00:00:00:bb:02", m2);
  str2ether("02:00:00:00:bb:03", m3);
  EXPECT_EQ(swPortalIsClientAuthed(m2, "g", "wl0.1"), 1);
  EXPECT_EQ(swPortalIsClientAuthed(m3, "g", "wl0.1"), 0);

  // The controller's own clients are not reported back to it; one that logged
  // in at the device is, with its start and end, once; a waiting one never.
  EXPECT_EQ(call("imi_keltocs_PortalGetUsers").second, "[]|");
  station("02:00:00:00:bb:04", "g", "wl0.1");
  int result = -1;
  // The restarted portal asks for no authentication, so empty credentials are enough. The return
  // value tells whether the call worked, result how the login ended.
  ASSERT_EQ(swPortalAuthClient("", "", "02:00:00:00:bb:04", &result), 0);
  ASSERT_EQ(result, 0);
  // Kept in a variable because reading uses the report up: a second call would give the checks
  // below an empty list.
  const auto users = call("imi_keltocs_PortalGetUsers");
  // cJSON's formatted output puts a tab between the colon and the value.
  EXPECT_THAT(users.second, HasSubstr("\"clientMac\":\t\"02:00:00:00:bb:04\""));
  EXPECT_THAT(users.second, Not(HasSubstr("bb:01")));
  EXPECT_THAT(users.second, Not(HasSubstr("bb:02")));
  EXPECT_THAT(users.second, Not(HasSubstr("bb:03")));
  EXPECT_THAT(users.second, HasSubstr("\"startTime\""));
  EXPECT_THAT(users.second, HasSubstr("\"endTime\""));
  EXPECT_EQ(call("imi_keltocs_PortalGetUsers").second, "[]|");
}

TEST_F(PortalCtl, ProcessValuesReachTheKernelModule) {
  ASSERT_EQ(call("imi_keltocs_PortalSetKeltocsPid", Params().i("keltocsPid", 4321)).first, 0);
  // Without its parameter the handler sends 0, seen in the second frame below.
  ASSERT_EQ(call("imi_keltocs_PortalSetKeltocsPid").first, 0);
  ASSERT_EQ(call("imi_keltocs_PortalSetKeltocsManageMode", Params().i("keltocsManageMode", 1)).first, 0);
  // The address travels in network byte order, cast because the parameter is a signed integer.
  // This one call produces two frames, 12 for the address and 13 for the port.
  ASSERT_EQ(call("imi_keltocs_PortalSetKeltocsIpPort",
                 Params().i("keltocsIp", static_cast<int32_t>(htonl(0x0a000001))).i("keltocsHttpPort", 8080))
                .first,
            0);
  const auto frames = tap_.take();
  // Two process ids, one mode, then address and port: 2 + 1 + 2 = 5.
  ASSERT_EQ(frames.size(), 5u);
  const auto u32 = [](const portaltest::Frame& f) {
    uint32_t v = 0;
    std::memcpy(&v, f.payload.data(), std::min<size_t>(4, f.payload.size()));
    return v;
  };
  EXPECT_EQ(frames[0].type, 10);
  EXPECT_EQ(u32(frames[0]), 4321u);
  EXPECT_EQ(frames[1].type, 10);
  EXPECT_EQ(u32(frames[1]), 0u);
  EXPECT_EQ(frames[2].type, 11);
  EXPECT_EQ(u32(frames[2]), 1u);
  EXPECT_EQ(frames[3].type, 12);
  // The address arrives in the byte order it was given in; no step swaps it.
  EXPECT_EQ(u32(frames[3]), htonl(0x0a000001));
  EXPECT_EQ(frames[4].type, 13);
  EXPECT_EQ(u32(frames[4]), 8080u);
  int32_t mode = 0;
  uint32_t ip = 0;
  uint16_t port = 0;
  ASSERT_EQ(swPortalGetCtrlInfo(&mode, &ip, &port), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(port, 8080);
}

TEST_F(PortalCtl, UnauthClientFindsTheSsidByRadioAndName) {
  // Without the SSID module no SSID exists: 0 and nothing changes; malformed parameters -1.
  EXPECT_EQ(call("imi_keltocs_PortalUnauthClient", Params().s("clientMac", "02:00:00:00:bb:01").s("ssid", "g").i("radioId", 0)).first, 0);
  // Radio 9 gets the same 0 as radio 0: a well-formed request that matches no SSID is not an
  // error.
  EXPECT_EQ(call("imi_keltocs_PortalUnauthClient", Params().s("clientMac", "02:00:00:00:bb:01").s("ssid", "g").i("radioId", 9)).first, 0);
  EXPECT_EQ(call("imi_keltocs_PortalUnauthClient", Params().s("clientMac", "02:00:00:00:bb").s("ssid", "g").i("radioId", 0)).first, -1);
  // An SSID has at most 32 bytes, so 33 is malformed; the MAC above has only five octets, and the
  // call below lacks radioId.
  EXPECT_EQ(call("imi_keltocs_PortalUnauthClient", Params().s("clientMac", "02:00:00:00:bb:01").s("ssid", std::string(33, 's')).i("radioId", 0)).first, -1);
  EXPECT_EQ(call("imi_keltocs_PortalUnauthClient", Params().s("clientMac", "02:00:00:00:bb:01").s("ssid", "g")).first, -1);
}

}  // namespace

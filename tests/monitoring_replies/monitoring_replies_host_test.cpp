// The monitor pages' and the controller's monitoring replies on the host,
// called by name through IMI: the apMac checks of both roads, device info
// before and after the CPU sampler, the client-list forms with hostile host
// names, the SSID lists, the failure defaults, the largest client reply, and
// eight parallel callers while SSID and radio events arrive.
#include <atomic>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include "common/notify_events.h"
#include "core/monitoring/monitoring_http.h"
#include "core/system/sys_manage.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "tests/monitoring/monitoring_fixture.h"
#include "tests/support/imi_self.h"

namespace {

using imiself::call;
using imiself::Params;
using montest::ssidRow;
using montest::station;

constexpr const char* kApMac = "00-00-00-00-00-00";  // the device MAC of a host process

// Both sets of names go into the one process, so a test can call the imi_http_ and the
// imi_keltocs_ form of a reply side by side.
void registerNames() {
  monitoringRegisterHttpHandlers();
  monitoringRegisterKeltocsHandlers();
}
// The initializer runs before main, so the environment is known to googletest before the first
// test starts. Googletest owns the object from then on; deleting it here would free it twice.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env(registerNames, "monreplies"));

// The reply text without the print separator.
std::string body(const std::string& printed) {
  // The empty text is tested first because back() on an empty string is undefined. "[]|" becomes
  // "[]", and a text without the bar at its end comes back unchanged.
  return printed.empty() || printed.back() != '|' ? printed : printed.substr(0, printed.size() - 1);
}
// cJSON_Delete frees the whole tree, so the pointers that data() and cJSON_GetArrayItem() hand out
// are borrowed and end with the Json they came from.
struct JsonDel {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDel>;
// Malformed text gives a null Json, which is why tests assert the result before they look inside.
// cJSON copies the strings it keeps, so the temporary from body() may go away at once.
Json parse(const std::string& printed) { return Json(cJSON_Parse(body(printed).c_str())); }
// The member names of an object in order, joined by ",".
std::string keys(const cJSON* o) {
  // A null object gives "". Pass objects here, not arrays: array elements have a null name, which
  // std::string cannot be built from. Since the order is kept, a comparison with the result fails
  // on a moved member as well as on a missing one.
  std::string k;
  for (const cJSON* c = o != nullptr ? o->child : nullptr; c != nullptr; c = c->next) k += (k.empty() ? "" : ",") + std::string(c->string);
  return k;
}
std::string text(const cJSON* o, const char* name) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, name);
  return cJSON_IsString(v) ? v->valuestring : "<none>";
}
double number(const cJSON* o, const char* name) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, name);
  // A marker for a missing or non-numeric member; zero would not do, since several tests expect a
  // real 0.
  return cJSON_IsNumber(v) ? v->valuedouble : -12345;
}
// A missing member or a null reply also counts as false, so a test that expects failure checks the
// reply's data as well.
bool success(const cJSON* reply) { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(reply, "success")); }
const cJSON* data(const cJSON* reply) { return cJSON_GetObjectItemCaseSensitive(reply, "data"); }

// The record is read, changed and written back so that its other fields survive. The ASSERT macros
// need a void function and leave this helper alone on failure, not the test that called it.
void setSystemName(const std::string& name) {
  SysDescri d{};
  ASSERT_TRUE(configResultIsSuccess(swSysGetSystemDescri(&d)));
  snprintf(d.name, sizeof d.name, "%s", name.c_str());
  ASSERT_TRUE(configResultIsSuccess(swSysSetSystemDescri(&d)));
}

// One above the largest byte value, so it cannot be taken for a real last MAC byte.
constexpr int kEveryStation = 256;
std::atomic<int> gPortalLast{-1};  // last MAC byte of the one portal user, or kEveryStation
// The byte is compared as an int from 0 to 255, so -1 matches no station. With 2 stored, a MAC
// ending in 02 is a portal user and one ending in 01 is an ordinary client.
int fakeAuthed(const uint8_t* mac, const char*, const char*) {
  return gPortalLast.load() == kEveryStation || mac[5] == gPortalLast.load() ? 1 : 0;
}
// The fixed 300 s differ from the connection times the tests give their stations, so a reply shows
// which of the two clocks it used.
int fakeAuthTime(const uint8_t*, const char*, const char*, uint32_t* s) {
  *s = 300;  // authenticated five minutes ago
  return 0;
}

// The common ground of the reply tests: a named access point, a fake portal steered by
// gPortalLast, and helpers that swap the station and SSID tables or feed the CPU sampler.
class RepliesTest : public montest::MonitoringTest {
 protected:
  // The base set-up comes first and the portal fakes go in after it. gPortalLast is a global that
  // outlives a test, so each test starts again with no portal user.
  void SetUp() override {
    MonitoringTest::SetUp();
    ASSERT_EQ(ucSystemDescriInit(), 0);
    setSystemName("office-ap");
    monitoringSetPortalForTest(fakeAuthed, fakeAuthTime);
    gPortalLast = -1;
  }
  // The fakes are taken out before the base class tears down, the reverse of the order in SetUp.
  void TearDown() override {
    monitoringSetPortalForTest(nullptr, nullptr);
    MonitoringTest::TearDown();
  }
  // The whole vector is replaced under the lock, so a reader that holds the same mutex sees the
  // old set or the new one, not a mixture. Client replies follow the change after
  // swMonitoringClientRefresh(), which the caller has to run.
  static void setStations(std::vector<MssidStaRecord> rows) {
    std::lock_guard lock(montest::tablesMutex());
    montest::stations() = std::move(rows);
  }
  // The same exchange for the SSID table. The SSID tests call the replies straight after it,
  // without a refresh step.
  static void setSsids(std::vector<MssidStatusRecord> rows) {
    std::lock_guard lock(montest::tablesMutex());
    montest::ssids() = std::move(rows);
  }
  // /proc/stat with the aggregate line and `cpus` CPU lines, the sampler started on it.
  void startSampler(int cpus) {
    // The file has to exist before the sampler's init call, which takes its starting point from
    // it. The later text doubles each non-zero counter, so the second reading finds the counters
    // moved forward on all lines.
    std::string stat = "cpu  100 0 100 800 0 0 0 0 0\n";
    for (int i = 0; i < cpus; ++i) stat += "cpu" + std::to_string(i) + " 50 0 50 400 0 0 0 0 0\n";
    writeProc("stat", stat);
    ASSERT_EQ(swMonitoringApDevinfoReadStatisInit(), 0);
    // A second later every line has moved on: 25 % busy.
    stat = "cpu  200 0 200 1600 0 0 0 0 0\n";
    for (int i = 0; i < cpus; ++i) stat += "cpu" + std::to_string(i) + " 100 0 100 800 0 0 0 0 0\n";
    writeProc("stat", stat);
    // Init alone holds one reading; this call adds the second, and the device info tests need both
    // before they ask for a reply.
    swMonitoringApDevinfoReadStatis();
  }
};

TEST_F(RepliesTest, ApMacChecksOfBothRoads) {
  struct Case {
    const char* what;
    std::optional<std::string> apMac;
    bool web, controller;
  };
  // The web road compares the first 17 characters and ignores what follows, while the controller
  // wants the exact text. Rows two and three are the ones that tell the roads apart.
  const Case cases[] = {
      {"the device MAC", std::string(kApMac), true, true},
      {"18 characters, first 17 match", std::string(kApMac) + "0", true, false},
      {"a long text whose first 17 match", std::string(kApMac) + "-trailing", true, false},
      {"16 characters", std::string(kApMac).substr(0, 16), false, false},
      {"':' separators", std::string("00:00:00:00:00:00"), false, false},
      {"another MAC", std::string("00-00-00-00-00-01"), false, false},
      {"empty", std::string(), false, false},
      {"missing", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params p;
    // In the "missing" row the parameter is not set at all, which is a different input from the
    // empty text of the row before it.
    if (c.apMac) p.s("apMac", *c.apMac);
    const auto [webRc, webText] = call("imi_http_monitorApLaninfoRpmHtmRead", p);
    EXPECT_EQ(webRc, c.web ? 0 : -1);
    // A refused request prints nothing, so the printed text has to agree with the return code.
    EXPECT_EQ(webText.empty(), !c.web);
    const auto [zorRc, zorText] = call("imi_keltocs_monitorApLaninfoRpmHtmRead", p);
    EXPECT_EQ(zorRc, c.controller ? 0 : -1);
    EXPECT_EQ(zorText.empty(), !c.controller);
    // A copy, so that radioId is added for the signal replies without changing the parameters used
    // above.
    Params q = p;
    imi_param_set_str(&q.p, "radioId", "0");
    // For an accepted MAC the web form returns 0 and still prints nothing. The controller's form
    // is held to its return code alone.
    EXPECT_EQ(call("imi_http_monitorApWsignalRpmHtmRead", q), std::make_pair(c.web ? 0 : -1, std::string()));
    EXPECT_EQ(call("imi_keltocs_monitorApWsignalRpmHtmRead", q).first, c.controller ? 0 : -1);
  }
}

TEST_F(RepliesTest, DeviceInfoFollowsTheSampler) {
  const Params mac = Params().s("apMac", kApMac);
  // Before the sampler's first samples: no reply on either road.
  EXPECT_EQ(call("imi_http_monitorApDevinfoRpmHtmRead", mac), std::make_pair(-1, std::string()));
  EXPECT_EQ(call("imi_keltocs_monitorApDevinfoRpmHtmRead", mac), std::make_pair(-1, std::string()));

  struct Case {
    int cpus;
    const char *web, *controller;
  };
  // With one CPU the web still lists sys_cpu0 beside the total, while the controller gives just
  // cpuUti. With two CPUs both roads list a figure for each one.
  const Case cases[] = {
      {1, "dev_name,dev_model,firm_ver,sys_time,sys_uptime,sys_cpu,sys_cpu0,sys_mem",
       "name,model,firmwareVersion,sys_time,upTime,cpuUti,memUti"},
      {2, "dev_name,dev_model,firm_ver,sys_time,sys_uptime,sys_cpu,sys_cpu0,sys_cpu1,sys_mem",
       "name,model,firmwareVersion,sys_time,upTime,cpuUti,cpuUti0,cpuUti1,memUti"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpus);
    // Each row starts from the reset state and its own /proc/stat, so the two-CPU row does not
    // build on the one-CPU row before it.
    monitoringResetForTest();
    startSampler(c.cpus);
    // The same 42 has to come out as "sys_mem" on the web and as "memUti" at the controller.
    montest::memPercent() = 42;
    const auto [webRc, webText] = call("imi_http_monitorApDevinfoRpmHtmRead", mac);
    ASSERT_EQ(webRc, 0);
    Json web = parse(webText);
    ASSERT_TRUE(web);
    EXPECT_EQ(keys(web.get()), "success,timeout,data");
    EXPECT_EQ(keys(data(web.get())), c.web);
    // The reported name is the system name, a "-" and the device MAC: "office-ap" followed by
    // "-00-00-00-00-00-00".
    EXPECT_EQ(text(data(web.get()), "dev_name"), "office-ap-00-00-00-00-00-00");
    EXPECT_EQ(number(data(web.get()), "sys_mem"), 42);
    const auto [zorRc, zorText] = call("imi_keltocs_monitorApDevinfoRpmHtmRead", mac);
    ASSERT_EQ(zorRc, 0);
    Json zor = parse(zorText);
    ASSERT_TRUE(zor);
    // The controller's reply is the bare object, without the success, timeout and data members
    // that wrap the web's.
    EXPECT_EQ(keys(zor.get()), c.controller);
    EXPECT_EQ(text(zor.get(), "name"), "office-ap-00-00-00-00-00-00");
    // 90061 = 86400 + 3600 + 60 + 1, so each part of the text gets its own 1 and a swapped unit
    // would show.
    EXPECT_EQ(text(zor.get(), "upTime"), "1 days 01:01:01");  // the fixture's 90061 s
    EXPECT_EQ(number(zor.get(), "memUti"), 42);
  }
}

TEST_F(RepliesTest, ClientListForms) {
  // Station 2 becomes the one portal user. That splits the two stations: station 1 belongs to the
  // client forms and station 2 to the portal user forms.
  gPortalLast = 2;
  MssidStaRecord five = station(2, "guest", "wl1.1", 600, 0x50);
  setStations({station(1, "office", "wl0.1", 3725), five});
  // A host name with quotes, a backslash and control characters.
  swMonitoringClientDhcpAdd("02-11-22-33-44-01", 0xC0A80007, "a\"b\\c\x01\x1f\t");
  swMonitoringClientRefresh();

  struct Case {
    const char* name;
    bool enveloped;
    size_t count;
    const char* members;
  };
  // The table fixes the place of the list, its length and the order of its members. The web's
  // access point form lists both stations, the controller's lists one, and that controller form is
  // wrapped in "data" although its two neighbours are bare arrays.
  const Case cases[] = {
      {"imi_http_monitorClientClientRpmHtmLoad", true, 1,
       "MAC,IP,DeviceName,AccessPoint,SSID,SNR,Rate,Down,Up,ActiveTime,Radio"},
      {"imi_http_monitorClientPortaluserRpmHtmLoad", true, 1,
       "MAC,IP,DeviceName,AccessPoint,SSID,SNR,Rate,Down,Up,ActiveTime,Radio"},
      {"imi_http_monitorApClientRpmHtmRead", true, 2, "key,Radio,MAC,IP,DeviceName,SSID,SNR,Rate,Down,Up,ActiveTime"},
      {"imi_keltocs_monitorClientClientRpmHtmLoad", false, 1,
       "mac,ip,deviceName,accessPoint,ssid,radioId,snr,ccq,rate,down,up,activeTime"},
      {"imi_keltocs_monitorClientPortaluserRpmHtmLoad", false, 1,
       "mac,ip,deviceName,radioId,accessPoint,ssid,snr,ccq,rate,down,up,activeTime,duration"},
      {"imi_keltocs_monitorApClientRpmHtmRead", true, 1,
       "key,Radio,MAC,IP,DeviceName,SSID,SNR,CCQ,Rate,Down,Up,ActiveTime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All six names get apMac to keep the loop simple; the client and portal user forms also
    // answer without it, as the calls after the loop show.
    const auto [rc, printed] = call(c.name, Params().s("apMac", kApMac));
    ASSERT_EQ(rc, 0);
    Json reply = parse(printed);
    ASSERT_TRUE(reply) << printed;
    const cJSON* list = c.enveloped ? data(reply.get()) : reply.get();
    if (c.enveloped) {
      EXPECT_TRUE(success(reply.get()));
    }
    ASSERT_TRUE(cJSON_IsArray(list));
    // The length is asserted before element 0 is read, so an empty list stops the test here.
    ASSERT_EQ(static_cast<size_t>(cJSON_GetArraySize(list)), c.count);
    EXPECT_EQ(keys(cJSON_GetArrayItem(list, 0)), c.members);
  }

  // The values of each form, from the controller's and the web's first client.
  Json zor = parse(call("imi_keltocs_monitorClientClientRpmHtmLoad").second);
  const cJSON* a = cJSON_GetArrayItem(zor.get(), 0);
  EXPECT_EQ(text(a, "mac"), "02-11-22-33-44-01");
  EXPECT_EQ(text(a, "ip"), "192.168.0.7");
  EXPECT_EQ(text(a, "deviceName"), "a\"b\\c\x01\x1f\t");
  EXPECT_EQ(text(a, "accessPoint"), "office-ap-00-00-00-00-00-00");
  // The station's radio 0x20 is reported as index 0 in this form, and 0x50 as index 1 for the
  // portal user below.
  EXPECT_EQ(number(a, "radioId"), 0);
  EXPECT_EQ(number(a, "snr"), -5);
  EXPECT_EQ(number(a, "ccq"), 100);
  EXPECT_EQ(text(a, "rate"), "144");
  EXPECT_EQ(number(a, "down"), 1000);
  EXPECT_EQ(number(a, "up"), 2000);
  // 3725 s = 3600 + 2 x 60 + 5, hence 01:02:05.
  EXPECT_EQ(text(a, "activeTime"), "0 days 01:02:05");
  Json users = parse(call("imi_keltocs_monitorClientPortaluserRpmHtmLoad").second);
  const cJSON* u = cJSON_GetArrayItem(users.get(), 0);
  EXPECT_EQ(number(u, "radioId"), 1);
  EXPECT_EQ(text(u, "activeTime"), "0 days 00:05:00");  // the portal's time
  EXPECT_EQ(text(u, "duration"), "0 days 00:10:00");    // connected
  Json webUsers = parse(call("imi_http_monitorClientPortaluserRpmHtmLoad").second);
  const cJSON* w = cJSON_GetArrayItem(data(webUsers.get()), 0);
  // The web's portal form shows the portal's 300 s too, but has no second member for the 600 s
  // since the station connected.
  EXPECT_EQ(text(w, "ActiveTime"), "0 days 00:05:00");
  EXPECT_EQ(text(w, "Radio"), "5GHz");
  Json all = parse(call("imi_http_monitorApClientRpmHtmRead", Params().s("apMac", kApMac)).second);
  // "key" is the row's position counted from 0, so the second client has 1.
  EXPECT_EQ(number(cJSON_GetArrayItem(data(all.get()), 1), "key"), 1);
  EXPECT_EQ(text(cJSON_GetArrayItem(data(all.get()), 0), "Radio"), "2.4GHz");
  Json uncalled = parse(call("imi_keltocs_monitorApClientRpmHtmRead", Params().s("apMac", kApMac)).second);
  // This controller form passes on the radio number itself, 0x20 = 32, where the other forms give
  // an index or a band text.
  EXPECT_EQ(number(cJSON_GetArrayItem(data(uncalled.get()), 0), "Radio"), 0x20);
}

TEST_F(RepliesTest, SsidLists) {
  // 0x2001 puts the SSID on radio index 0 and 0x5001 on index 1. Isolation is set on "office" so
  // that one boolean of the web reply is true for a known cause.
  MssidStatusRecord office = ssidRow("office", 0x2001, "wl0.1", 11, 2);
  office.cfg.isolation = 1;
  setSsids({office, ssidRow("guest", 0x5001, "wl1.1", 12, 1)});
  struct Case {
    std::optional<int> radioId;
    int rc;
    const char* names;  // "" for an empty array; null for no reply
  };
  // A radio without SSIDs is still a good request and gives an empty array with code 0. Leaving
  // radioId out is an error and prints nothing.
  const Case cases[] = {{0, 0, "office"}, {1, 0, "guest"}, {2, 0, ""}, {std::nullopt, -1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radioId.value_or(-1));
    Params p;
    if (c.radioId) p.i("radioId", *c.radioId);
    const auto [rc, printed] = call("imi_keltocs_monitorSsidRpmHtmLoad", p);
    EXPECT_EQ(rc, c.rc);
    if (c.names == nullptr) {
      EXPECT_EQ(printed, "");
      continue;
    }
    Json arr = parse(printed);
    ASSERT_TRUE(cJSON_IsArray(arr.get()));
    // The names are joined without a separator. Each row expects one name at most, so an SSID of
    // the wrong radio would show up as "officeguest".
    std::string names;
    for (const cJSON* o = arr->child; o != nullptr; o = o->next) names += text(o, "ssidName");
    EXPECT_EQ(names, c.names);
    // The empty array of radio 2 has no object whose members could be checked.
    if (arr->child != nullptr) {
      EXPECT_EQ(keys(arr->child), "id,ssidName,clientNum,downBytes,upBytes");
    }
  }
  Json web = parse(call("imi_http_monitorSsidRpmHtmLoad").second);
  ASSERT_TRUE(success(web.get()));
  ASSERT_EQ(cJSON_GetArraySize(data(web.get())), 2);
  const cJSON* first = cJSON_GetArrayItem(data(web.get()), 0);
  // "ssiBand" and "securiy" are spelled as the reply spells them; the spelling is part of its
  // form, and changing it on one side fails the test.
  EXPECT_EQ(keys(first),
            "ssidKey,ssidName,ssidVlan,clientNum,brdCaseEn,ssiBand,securiy,portalEn,macFilterEn,isolation,downTh,upTh");
  EXPECT_EQ(number(first, "ssidKey"), 11);
  EXPECT_EQ(number(first, "ssidVlan"), 7);
  EXPECT_EQ(number(first, "securiy"), 3);
  // These members are JSON booleans, not the numbers 0 and 1, so number() would not find them.
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(first, "brdCaseEn")));
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(first, "isolation")));
  EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(first, "portalEn")));
  EXPECT_EQ(number(cJSON_GetArrayItem(data(web.get()), 1), "ssiBand"), 1);

  // 5 GHz SSIDs leave the lists while the band is unsupported.
  uint32_t unsupported = BAND_UNSUPPORTED;
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &unsupported, sizeof unsupported);
  // The list is already empty in the next call, so the event has taken effect by the time
  // notify_call returns. The text is compared as printed, with its closing bar.
  EXPECT_EQ(call("imi_keltocs_monitorSsidRpmHtmLoad", Params().i("radioId", 1)).second, "[]|");
  uint32_t supported = BAND_SUPPORTED;
  // The band is switched back on so that the flag is not left behind at the end of the test.
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &supported, sizeof supported);
}

TEST_F(RepliesTest, FailingSourcesKeepTheirDefaults) {
  const Params mac = Params().s("apMac", kApMac);
  // A radio index that names no radio: region 0 and empty texts on both roads.
  Json web = parse(call("imi_http_monitorApWsettingRpmHtmRead", Params(mac).s("radioId", "7")).second);
  ASSERT_TRUE(web);
  EXPECT_FALSE(success(web.get()));
  const char* const radioMembers = "region,channel,bandWidth,rdMode,txRate,txPower";
  EXPECT_EQ(keys(data(web.get())), radioMembers);
  // cJSON allocates this text and cJSON_free has to release it. The check in between is an EXPECT,
  // which does not return early and so cannot skip the release.
  char* printed = cJSON_PrintUnformatted(data(web.get()));
  EXPECT_STREQ(printed, R"({"region":0,"channel":"","bandWidth":"","rdMode":"","txRate":"","txPower":""})");
  cJSON_free(printed);
  const auto [zorRc, zorText] = call("imi_keltocs_monitorApWsettingRpmHtmRead", Params(mac).s("radioId", "7"));
  // The controller's reply has no success member: it returns 0 with the default values, and those
  // values are the one sign of the failure.
  EXPECT_EQ(zorRc, 0);
  EXPECT_EQ(keys(parse(zorText).get()), radioMembers);
  // A parameter that is missing is refused outright, unlike one that is present with a useless
  // value.
  EXPECT_EQ(call("imi_http_monitorApWsettingRpmHtmRead", mac).first, -1);  // no radioId

  // An unknown group: eight zeros, "success" false on the web.
  web = parse(call("imi_http_monitorApInterfaceRpmHtmRead", Params(mac).s("interface", "WIFI9")).second);
  EXPECT_FALSE(success(web.get()));
  printed = cJSON_PrintUnformatted(data(web.get()));
  EXPECT_STREQ(printed,
               R"({"rx_packets":0,"tx_packets":0,"rx_bytes":0,"tx_bytes":0,"rx_droped_packets":0,)"
               R"("tx_droped_packets":0,"rx_errors":0,"tx_errors":0})");
  cJSON_free(printed);
  Json zor = parse(call("imi_keltocs_monitorApInterfaceRpmHtmRead", Params(mac).s("interface", "WIFI9")).second);
  // The controller writes "Dropped" where the web writes "droped"; the two roads have separate
  // member names and both are fixed here.
  EXPECT_EQ(keys(zor.get()), "rxPackets,txPackets,rxBytes,txBytes,rxDroppedPackets,txDroppedPackets,rxErrors,txErrors");
  EXPECT_EQ(call("imi_keltocs_monitorApInterfaceRpmHtmRead", mac).first, -1);  // no interface

  // The system name is cut to the 19 characters of "dutMode".
  setSystemName("a-very-long-system-name-of-the-office");
  Json sysmod = parse(call("imi_keltocs_monitorSysmodRpmHtmLoad").second);
  EXPECT_EQ(keys(sysmod.get()), "workmode,newMode,multiRadio,dutMode");
  EXPECT_EQ(text(sysmod.get(), "dutMode"), "a-very-long-system-");
  web = parse(call("imi_http_monitorSysmodRpmHtmLoad").second);
  EXPECT_TRUE(success(web.get()));
  EXPECT_EQ(text(data(web.get()), "workmode"), "standalone");

  // The names without data of their own.
  EXPECT_EQ(keys(parse(call("imi_http_monitorSpecialCountry").second).get()), "success,timeout,special_country");
  // An empty channelWidth is accepted as long as the parameter is there; the last check of the
  // test leaves it out and gets -1.
  Json channel = parse(call("imi_keltocs_monitorChannelRpmHtmRead", Params().s("channelWidth", "").s("radioId", "0")).second);
  printed = cJSON_PrintUnformatted(channel.get());
  EXPECT_STREQ(printed, R"({"success":true,"timeout":false,"data":[{"name":"Auto","value":0,"txPower":30},)"
                        R"({"name":"Auto","value":0,"txPower":30}]})");
  cJSON_free(printed);
  EXPECT_EQ(call("imi_keltocs_monitorChannelRpmHtmRead", Params().s("radioId", "0")).first, -1);
}

// 256 clients with host names of 32 control characters under the longest AP
// name: the largest client reply, next to the M x 512 bytes keltocs reserves.
TEST_F(RepliesTest, LargestClientReply) {
  // The capacity is asked for instead of written down, so the test still fills the table if the
  // limit changes.
  const uint32_t m = monitoringClientCapacity();
  setSystemName(std::string(46, 'n'));
  gPortalLast = -1;
  std::vector<MssidStaRecord> rows;
  for (uint32_t i = 0; i < m; ++i) {
    // 86400 x 999 - 1 seconds is 998 days 23:59:59, chosen to make the time text wide.
    MssidStaRecord r = station(static_cast<uint8_t>(i), std::string(32, 's').c_str(), "wl0.1", 86400 * 999 - 1);
    // The last MAC byte repeats after 256 stations, so the upper bits of i go into the byte before
    // it. For i = 300 the two bytes are 1 and 44, which keeps the addresses distinct.
    r.mac[4] = static_cast<uint8_t>(i >> 8);
    // 2^52 has 16 digits and is still exact in the double that cJSON uses for numbers.
    r.txBytes = r.rxBytes = 1ull << 52;
    r.snr = -100;
    rows.push_back(r);
    char mac[18];
    ether2str(r.mac, mac, 1);
    swMonitoringClientDhcpAdd(mac, 0xFFFFFFFE, std::string(32, '\x01').c_str());
  }
  setStations(rows);
  swMonitoringClientRefresh();
  // The portal forms add "duration": every station a portal user for them.
  for (const char* name : {"imi_keltocs_monitorClientClientRpmHtmLoad", "imi_http_monitorClientClientRpmHtmLoad",
                           "imi_keltocs_monitorClientPortaluserRpmHtmLoad"}) {
    // The value changes after the refresh and still decides who is listed, so the portal is asked
    // while the reply is built and not when the client list is refreshed.
    gPortalLast = strstr(name, "Portaluser") != nullptr ? kEveryStation : -1;
    const std::string printed = body(call(name).second);
    Json reply = parse(printed);
    ASSERT_TRUE(reply) << name;
    const cJSON* list = cJSON_IsArray(reply.get()) ? reply.get() : data(reply.get());
    EXPECT_EQ(static_cast<uint32_t>(cJSON_GetArraySize(list)), m) << name;
    // The roads spell the member differently, so the first client shows which spelling this reply
    // has.
    const char* nameKey = cJSON_GetObjectItemCaseSensitive(list->child, "deviceName") != nullptr ? "deviceName" : "DeviceName";
    EXPECT_EQ(text(list->child, nameKey), std::string(32, '\x01'));
    // The size is printed and recorded for comparison and has no check of its own. For 256 clients
    // M x 512 is 131072 bytes.
    std::cout << name << ": " << m << " clients, " << printed.size() << " bytes; M x 512 = " << m * 512 << "\n";
    RecordProperty(name, static_cast<int>(printed.size()));
  }
}

// Eight callers of the SSID and client lists while SSIDs change (event 41),
// the band flag flips (event 40) and the stations move between two sets.
TEST_F(RepliesTest, ParallelCallersGetWholeReplies) {
  setSsids({ssidRow("office", 0x2001, "wl0.1", 11, 2), ssidRow("guest", 0x5001, "wl1.1", 12, 1)});
  std::vector<MssidStaRecord> setA, setB;
  // The sets differ in length, SSID and radio, so a reply mixed from both cannot pass for either
  // of them.
  for (uint8_t i = 0; i < 40; ++i) setA.push_back(station(i, "office", "wl0.1"));
  for (uint8_t i = 0; i < 90; ++i) setB.push_back(station(i, "guest", "wl1.1", 20, 0x50));
  setStations(setA);
  // The first set is in place before a thread starts, so the earliest callers already find 40
  // clients.
  swMonitoringClientRefresh();
  std::atomic<bool> stop{false};
  std::thread events([&] {
    for (int k = 0; !stop.load(); ++k) {
      WlanSsidEvent ev{};
      ev.type = NOTIFY_WLAN_SSID_CHANGE;
      ev.radioID = 0x20;
      snprintf(ev.essid, sizeof ev.essid, "office");
      notify_call(NOTIFY_WLAN_SSID, &ev, sizeof ev);
      uint32_t band = k % 2 == 0 ? BAND_UNSUPPORTED : BAND_SUPPORTED;
      notify_call(NOTIFY_WLAN_RADIO_CHANGE, &band, sizeof band);
      // The set is passed as a copy and setA and setB stay whole for the next round. Until the
      // refresh that follows, callers go on getting the list made before.
      setStations(k % 2 == 0 ? setB : setA);
      swMonitoringClientRefresh();
    }
  });
  // A client list is one of the two sets, whole: its size and every SSID agree.
  auto consistent = [](const cJSON* list, const char* ssidKey) {
    const int n = cJSON_GetArraySize(list);
    if (n != 40 && n != 90) return false;
    const std::string want = n == 40 ? "office" : "guest";
    for (const cJSON* o = list->child; o != nullptr; o = o->next)
      if (text(o, ssidKey) != want) return false;
    return true;
  };
  {
    // The total at the end has to be exact, so the collected prints start empty. The lock has a
    // block of its own and is released before the callers start.
    std::lock_guard lock(imiself::gPrintedMu);
    imiself::gPrinted.clear();
  }
  constexpr int kCalls = 20;
  const char* const names[] = {"imi_keltocs_monitorClientClientRpmHtmLoad", "imi_http_monitorClientClientRpmHtmLoad",
                               "imi_keltocs_monitorSsidRpmHtmLoad", "imi_http_monitorSsidRpmHtmLoad"};
  std::vector<std::thread> callers;
  std::atomic<int> results{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives them.
    callers.emplace_back([&, t] {
      const int key = t;  // a connection of its own
      for (int k = 0; k < kCalls; ++k) {
        // All four names get radioId 0. The controller's SSID list filters by it, while the web's
        // does not, which is why that one may hold two rows below.
        Params p = Params().i("radioId", 0);
        // The connection is added before the call that prints on it and removed after it, so each
        // round sets up its own.
        imi_add_conn_env(0, &key);
        if (imi_execute(&key, 0, IMI_PROC_CORE, names[t % 4], &p.p) == 0) ++results;
        imi_delete_conn_env(0, &key);
      }
    });
  }
  // The callers are joined before stop is set, so the events keep arriving as long as a call is
  // running. The event thread is joined next because it uses locals of this test.
  for (auto& c : callers) c.join();
  stop = true;
  events.join();
  EXPECT_EQ(results.load(), 8 * kCalls);

  // Each print is one whole reply; none of them holds a "|".
  std::string all;
  {
    // The text is copied under the lock and parsed outside it.
    std::lock_guard lock(imiself::gPrintedMu);
    all = imiself::gPrinted;
  }
  int seen = 0;
  // Each step takes the text up to the next bar and goes on behind it: "A|B|" gives "A" and "B"
  // and then finds no further bar.
  for (size_t at = 0, bar; (bar = all.find('|', at)) != std::string::npos; at = bar + 1, ++seen) {
    Json reply(cJSON_Parse(all.substr(at, bar - at).c_str()));
    ASSERT_TRUE(reply) << all.substr(at, 200);
    const cJSON* list = cJSON_IsArray(reply.get()) ? reply.get() : data(reply.get());
    ASSERT_TRUE(cJSON_IsArray(list));
    const cJSON* first = list->child;
    // An empty list is an error here: the client sets are never empty, and "office" is on 2.4 GHz,
    // which the band events do not touch.
    ASSERT_NE(first, nullptr);
    // The replies arrive in no fixed order, so the first row's members tell the form: "mac" for
    // the controller's clients, "MAC" for the web's, "id" for the controller's SSIDs, and
    // otherwise the web's SSIDs.
    if (cJSON_GetObjectItemCaseSensitive(first, "mac") != nullptr) {
      EXPECT_TRUE(consistent(list, "ssid")) << cJSON_GetArraySize(list) << " " << text(first, "ssid");
    } else if (cJSON_GetObjectItemCaseSensitive(first, "MAC") != nullptr) {
      EXPECT_TRUE(success(reply.get()));
      EXPECT_TRUE(consistent(list, "SSID"));
    } else if (cJSON_GetObjectItemCaseSensitive(first, "id") != nullptr) {
      EXPECT_EQ(cJSON_GetArraySize(list), 1);  // radioId 0: the 2.4 GHz SSID alone
      EXPECT_EQ(text(first, "ssidName"), "office");
    } else {
      const int n = cJSON_GetArraySize(list);  // the 5 GHz SSID comes and goes with event 40
      EXPECT_TRUE(n == 1 || (n == 2 && text(cJSON_GetArrayItem(list, 1), "ssidName") == "guest"));
      EXPECT_EQ(text(first, "ssidName"), "office");
    }
  }
  // 8 x 20 = 160 replies; a lost, split or merged print would change the count or fail to parse.
  EXPECT_EQ(seen, 8 * kCalls);
}

}  // namespace

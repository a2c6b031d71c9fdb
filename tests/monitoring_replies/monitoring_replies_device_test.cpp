// Inside a fresh device, in-process as core runs it: the port texts of the LAN
// info on both roads from the simulated switch chip's seeded ports (one port,
// and the two-port profile, whose numbering runs backwards over the switch
// ports), and the controller's device limits from the firmware's region files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "core/adapters/flash/productinfo.h"
#include "core/monitoring/monitoring_http.h"
#include "core/network/switch.h"
#include "core/wireless/region.h"
#include "platform/switchsim/regstore.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

struct JsonDel {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDel>;

// The LAN info object of a road, unformatted, without the MAC and address members.
std::string ports(const char* name, const char* object) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "apMac", "00-00-00-00-00-00");
  int rc = -1;
  std::string text = wltest::callCaptured(name, &p, &rc);
  if (rc != 0 || text.empty()) return "rc " + std::to_string(rc);
  text.pop_back();  // the print separator
  Json reply(cJSON_Parse(text.c_str()));
  cJSON* o = cJSON_GetObjectItemCaseSensitive(reply.get(), object);
  for (const char* k : {"mac_addr", "ip_addr", "subnet_mask", "mac", "ip", "mask"}) cJSON_DeleteItemFromObject(o, k);
  char* flat = cJSON_PrintUnformatted(o);
  std::string out = flat != nullptr ? flat : "no object";
  cJSON_free(flat);
  return out;
}

struct Seed {
  bool link;
  int speed;
  bool full;
};
void seed(int port, const Seed& s) {
  ASSERT_EQ(switchsim::seedLink(port, s.link), 0);
  ASSERT_EQ(switchsim::seedSpeed(port, s.speed), 0);
  ASSERT_EQ(switchsim::seedDuplex(port, s.full), 0);
}

class RepliesDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(wltest::startImi([] {
                swSwitchInit();
                monitoringRegisterHttpHandlers();
                monitoringRegisterKeltocsHandlers();
              }),
              0);
  }
};

TEST_F(RepliesDevice, PortTexts) {
  struct Case {
    const char* what;
    const char* profile;
    Seed port0;
    std::optional<Seed> port1;
    const char *web, *controller;
  };
  const Case cases[] = {
      {"link down", "port_number=1\n", {false, 2, true}, std::nullopt, R"({"lan_port":"Down"})", R"({"mode":"Down"})"},
      {"1000 full", "port_number=1\n", {true, 2, true}, std::nullopt, R"({"lan_port":"1000Mbps-FULL"})",
       R"({"mode":"1000Mbps-FULL"})"},
      {"10 half", "port_number=1\n", {true, 0, false}, std::nullopt, R"({"lan_port":"10Mbps-HALF"})",
       R"({"mode":"10Mbps-HALF"})"},
      // The chip's adapter refuses the invalid speed code: the port is left out.
      {"an invalid speed code", "port_number=1\n", {true, 3, true}, std::nullopt, "{}", "{}"},
      {"two ports: switch port 1 first", "port_number=2\n", {true, 2, true}, Seed{true, 1, false},
       R"({"lan_port1":"100Mbps-HALF","lan_port2":"1000Mbps-FULL"})",
       R"({"mode1":"100Mbps-HALF","mode2":"1000Mbps-FULL"})"},
      {"two ports, one down", "port_number=2\n", {true, 2, true}, Seed{false, 1, false},
       R"({"lan_port1":"Down","lan_port2":"1000Mbps-FULL"})", R"({"mode1":"Down","mode2":"1000Mbps-FULL"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::ScopedProfile profile(c.profile);
    seed(0, c.port0);
    if (c.port1) seed(1, *c.port1);
    EXPECT_EQ(ports("imi_http_monitorApLaninfoRpmHtmRead", "data"), c.web);
    EXPECT_EQ(ports("imi_keltocs_monitorApLaninfoRpmHtmRead", "lanInfo"), c.controller);
  }
  // A port the chip cannot be asked about is left out.
  char text[32];
  EXPECT_EQ(monitoringGetPortText(text, -9), -1);
}

// The largest power and offsets of region 276's channel lines in a band's file.
struct Limits {
  int power = 0, a = 0, b = 0;
};
Limits limitsOf276(const std::string& path) {
  Limits l;
  bool in = false;
  std::istringstream lines(testutil::readFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(':') != std::string::npos) {
      in = line.size() > 4 && line.compare(line.size() - 4, 4, ":276") == 0;
      continue;
    }
    int mhz = 0, power = 0, a = 0, b = 0;
    unsigned f1 = 0, f2 = 0;
    if (in && sscanf(line.c_str(), "%d,%x,%x,%d,%d,%d", &mhz, &f1, &f2, &power, &a, &b) == 6)
      l.power = std::max(l.power, power), l.a = std::max(l.a, a), l.b = std::max(l.b, b);
  }
  return l;
}

// A device whose flash and product name no region: no "customizeRegion", and
// the limits of region 276 with the second offset added to the minimum.
TEST_F(RepliesDevice, DevmiscWithoutRegionCodes) {
  ASSERT_EQ(nm_getFlashRegionCode(), 0) << "this device's flash names a region";
  ASSERT_EQ(nm_getProductRegionCode(), 0);
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "apMac", "00-00-00-00-00-00");
  int rc = -1;
  std::string text = wltest::callCaptured("imi_keltocs_monitorApDevmiscRpmHtmRead", &p, &rc);
  ASSERT_EQ(rc, 0);
  text.pop_back();
  Json reply(cJSON_Parse(text.c_str()));
  char* flat = cJSON_PrintUnformatted(reply.get());
  const Limits two = limitsOf276(REGION_FILE_2G), five = limitsOf276(REGION_FILE_5G);
  const std::string want = R"({"support_5g":true,"support_11ac":true,"support_lag":false,"minPower2G":)" +
                           std::to_string(two.a + 1 + two.b) + R"(,"maxPower2G":)" + std::to_string(two.power) +
                           R"(,"minPower5G":)" + std::to_string(five.a + 1 + five.b) + R"(,"maxPower5G":)" +
                           std::to_string(five.power) + "}";
  EXPECT_EQ(flat != nullptr ? flat : "", want);
  EXPECT_GT(two.power, 0);
  cJSON_free(flat);
}

}  // namespace

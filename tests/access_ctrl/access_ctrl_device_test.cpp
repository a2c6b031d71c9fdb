// Access control in a device, on the CLI road: the edge cases of the entry
// commands, an SSID bound at the SSID's own command and renamed with its
// entry, the controller's jumbo entry, and the round trip at the limits (16
// entries of 16 + 16 subnets, a quoted name) through a save and a real reboot,
// with the kernel module's stand-in holding the same entries afterwards.
#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace {

using clitest::Device;
using clitest::Telnet;
using testing::HasSubstr;
using testing::Not;

// The stand-in's entries and bindings as JSON text (the rest of its state moves with each boot).
std::string kmodAcl() {
  const std::string out = testutil::runCommand(std::string(PORTALKMOD_BIN) + " show");
  const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(out.c_str()), cJSON_Delete);
  if (!root) return "unreadable: " + out;
  std::string text;
  for (const char* key : {"aclEntries", "bindings"}) {
    char* part = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(root.get(), key));
    text += std::string(key) + "=" + (part ? part : "null") + "\n";
    cJSON_free(part);
  }
  return text;
}

std::string subnetLine(const std::string& name, const char* kind, int i) {
  return "access-ctrl " + name + " " + kind + " 10." + std::to_string(i) + "." + std::to_string(i) + ".9 " +
         std::to_string(16 + i);
}

std::string imicall(const std::string& args) {
  return testutil::runCommand(std::string(IMICALL_BIN) + " " + args + " 2>&1");
}

TEST(AccessCtrlDevice, CliSsidControllerAndTheRoundTripAtTheLimits) {
  unlink("/mnt/rwfs/data/conf/config.mz");
  ASSERT_TRUE(clitest::rebootDevice());
  Device device;
  ASSERT_TRUE(device.start());
  std::string kmodBefore;
  const clitest::RoundTrip r = clitest::roundTrip(device, [&](Telnet& t) {
    // Edge cases of the entry commands.
    EXPECT_EQ(t.run("access-ctrl lab"), "");
    EXPECT_THAT(t.run("access-ctrl lab"), HasSubstr("lab has been already created"));
    EXPECT_THAT(t.run("access-ctrl nope mode allow"), HasSubstr("Could not found nope"));
    t.run("access-ctrl lab subnet 10.1.2.3 8");
    EXPECT_THAT(t.run("show access-ctrl"), HasSubstr("type:\tBlock\tname:\tlab\n\tSubnet:\t 10.  0.  0.  0/ 8"));
    EXPECT_THAT(t.run("no access-ctrl lab subnet 172.16.9.9 12"),
                HasSubstr("item not found 172.16.0.0 12\nThe items are:\n\t 10.  0.  0.  0/ 8"));
    t.run("no access-ctrl lab subnet 10.9.9.9 8");
    EXPECT_THAT(t.run("show access-ctrl"), Not(HasSubstr("10.  0.  0.  0/ 8")));
    EXPECT_THAT(t.run("access-ctrl lab subnet 10.0.0.256 8"), HasSubstr("% Invalid input"));

    // An SSID bound at its own command; renaming the entry renames the binding.
    t.run("ssid office dot11radio 1/0/1");
    t.run("access-ctrl lab");
    t.run("exit");
    EXPECT_THAT(kmodAcl(), HasSubstr(R"("ssid":"office","ifName":"wl0.1","entry":"lab")"));
    t.run("access-ctrl lab rename lab2");
    EXPECT_THAT(kmodAcl(), HasSubstr(R"("ssid":"office","ifName":"wl0.1","entry":"lab2")"));
    EXPECT_THAT(t.run("show access-ctrl ssid"), HasSubstr("SSID:\toffice\tAccess Ctrl:\tlab2"));
    EXPECT_THAT(clitest::showRunningConfig(), HasSubstr("dot11radio 1/0/1\r\naccess-ctrl lab2\r\n"));

    // The controller's road with an entry that needs a jumbo text.
    std::string subnets;
    for (int i = 0; i < 16; ++i)
      subnets += (i ? "," : "") + std::string(R"({"ipAddr":"172.)") + std::to_string(16 + i) + R"(.0.0","ipMask":16})";
    const std::string add = R"({"operation":1,"ruleName":"cs","mode":"allow","subnets":[)" + subnets +
                            R"(],"exceptSubnets":[)" + subnets + "]}";
    EXPECT_THAT(imicall("-c 3 imi_keltocs_accessCtrl_entry 'jumbo:accessCtrl_entry=" + add + "'"), HasSubstr("result: 0"));
    EXPECT_THAT(kmodAcl(), HasSubstr(R"("name":"cs","mode":1)"));
    EXPECT_THAT(imicall(R"(-c 3 imi_keltocs_accessCtrl_entry 'jumbo:accessCtrl_entry={"operation":1,"ruleName":"x","mode":"Allow"}')"),
                HasSubstr("result: -1"));
    EXPECT_THAT(imicall(R"(-c 3 imi_keltocs_accessCtrl_entry 'jumbo:accessCtrl_entry={"operation":2,"oldRuleName":"cs"}')"),
                HasSubstr("result: 0"));

    // The limits: 16 entries of 16 subnets and 16 exceptions, one with a quoted name.
    t.run("no access-ctrl lab2");
    for (int e = 0; e < 16; ++e) {
      const std::string name = e == 15 ? "\"two words\"" : "e" + std::to_string(e);
      t.run("access-ctrl " + name);
      t.run("access-ctrl " + name + " mode allow");
      for (int i = 0; i < 16; ++i) {
        t.run(subnetLine(name, "subnet", i));
        t.run(subnetLine(name, "except-subnet", i));
      }
    }
    t.run("access-ctrl e16");
    t.run(subnetLine("e0", "subnet", 17));
    t.run("ssid office dot11radio 1/0/1");
    t.run("access-ctrl two words");
    t.run("exit");
    kmodBefore = kmodAcl();
  });
  EXPECT_TRUE(r.saved);
  ASSERT_TRUE(r.restarted);
  EXPECT_EQ(r.after, r.before);
  size_t lines = 0;
  for (size_t at = r.before.find("\r\naccess-ctrl "); at != std::string::npos; at = r.before.find("\r\naccess-ctrl ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 16u * 34u + 1) << "the entries' lines and the SSID's binding";
  EXPECT_THAT(r.before, HasSubstr("\r\naccess-ctrl \"two words\" except-subnet 10.15.15.8 31\r\n"));
  EXPECT_THAT(r.before, Not(HasSubstr("e16")));
  EXPECT_THAT(r.before, HasSubstr("dot11radio 1/0/1\r\naccess-ctrl two words\r\n"));
  EXPECT_THAT(kmodBefore, HasSubstr(R"("entry":"two words")"));
  EXPECT_EQ(kmodAcl(), kmodBefore);
}

}  // namespace

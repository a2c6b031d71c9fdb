// System management in a fresh device, whose flash flash-boot made with
// mkflash: the start reads the factory MAC and logs, a failed store or flash
// read is logged and the start goes on, and core answers the description as
// its 198-byte memory item to the client tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/adapters/flash/partition.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "platform/rt/nvram.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"

namespace {

using testutil::LogCapture;
using testutil::readFile;
using testutil::runCommand;

constexpr uint32_t kInitOk = 0x70700001;
constexpr uint32_t kInitFailed = 0x20701002;

void expectFactoryDescription(const SysDescri& d) {
  EXPECT_STREQ(d.name, getDevModleName());
  EXPECT_STREQ(d.location, getDevModleLocation());
  EXPECT_STREQ(d.contact, getSysContact());
}

// One process, the starts in order: a store that could not be made, a flash
// that cannot be read, then a good start.
TEST(SysManageDevice, StartReadsTheFactoryMacAndLogsEveryOutcome) {
  ASSERT_EQ(nm_init(), 0);
  unsigned char flashMac[6] = {};
  ASSERT_EQ(nm_api_readPtnFromNvram("default-mac", flashMac, 6), 6);
  // What flash-boot manufactures: a locally administered unicast MAC.
  EXPECT_EQ(flashMac[0] & 3, 2);

  LogCapture logs;
  {
    SCOPED_TRACE("no mutex for the store");
    pal_test_fail_next_mutexes(1);
    EXPECT_EQ(swSysManageInit(), 0x21301000u);
    EXPECT_EQ(logs.ids(), (std::vector<uint32_t>{kInitFailed, kInitOk}));
    SysDescri d{};
    EXPECT_EQ(swSysGetSystemDescri(&d), 0xa1301a01u);
    EXPECT_EQ(swSysSetSystemDescri(&d), 0xa1301b01u);
    EXPECT_EQ(swSysResetSystemName(), 0xa1301d01u);
    EXPECT_EQ(swSysResetSystemLocation(), 0xa1301e01u);
    EXPECT_EQ(swSysResetSystemContact(), 0xa1301f01u);
    SystemInfo info;
    EXPECT_EQ(swSysGetSystemInfo(&info), 0xa1301c01u);
    // The MAC step ran all the same.
    unsigned char mac[6] = {};
    EXPECT_EQ(swSysGetDefaultMac(mac), 0x21301900u);
    EXPECT_EQ(std::memcmp(mac, flashMac, 6), 0);
  }
  {
    SCOPED_TRACE("flash that cannot be read");
    logs.clear();
    const std::string empty = "/tmp/empty-flash.img";
    testutil::writeFile(empty, "");
    setenv("AP_FLASH_IMAGE", empty.c_str(), 1);
    nm_test_reset();
    nm_init();
    EXPECT_EQ(swSysManageInit(), 0x21301000u);
    // The partition manager's own record first: no "default-mac" in no table.
    EXPECT_EQ(logs.ids(), (std::vector<uint32_t>{0x20300003, kInitFailed, kInitOk}));
    EXPECT_THAT(readFile("/dev/console"), testing::HasSubstr("get nvram mac error\r\n"));
    unsetenv("AP_FLASH_IMAGE");
    nm_test_reset();
    ASSERT_EQ(nm_init(), 0);
  }
  {
    SCOPED_TRACE("good start");
    logs.clear();
    EXPECT_EQ(swSysManageInit(), 0x21301000u);
    EXPECT_EQ(logs.ids(), std::vector<uint32_t>{kInitOk});
    SysDescri d{};
    EXPECT_EQ(swSysGetSystemDescri(&d), 0x21301a00u);
    expectFactoryDescription(d);
    unsigned char mac[6] = {};
    EXPECT_EQ(swSysGetDefaultMac(mac), 0x21301900u);
    EXPECT_EQ(std::memcmp(mac, flashMac, 6), 0);
    EXPECT_EQ(swSysMacIsValid(mac), 1);
  }
}

TEST(SysManageDevice, SoftVersionOfTheFactoryFlashAndOfANewOne) {
  ASSERT_EQ(nm_init(), 0);
  char text[SYS_SOFT_VERSION_LEN] = "";
  EXPECT_EQ(configResultError(swSysGetSoftVersion(text)), 0u);
  EXPECT_STREQ(text, "1.0.0 Build 00000001 Rel. 1");  // mkflash's defaults

  // As an upgrade writes it: the blob header, then three big-endian words.
  const unsigned char blob[] = {12, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03,
                                0,  0, 0, 0x2a, 0, 0, 0, 7};
  ASSERT_EQ(nm_api_writePtnToNvram("soft-version", blob, sizeof blob), 0);
  EXPECT_EQ(configResultError(swSysGetSoftVersion(text)), 0u);
  EXPECT_STREQ(text, "1.2.3 Build 0000002a Rel. 7");
}

// "mem:systemDesRCC=HEX" of the client tool's output, as bytes.
std::string memItem(const std::string& out, const std::string& name) {
  const std::string tag = "mem:" + name + "=";
  const size_t at = out.find(tag);
  if (at == out.npos) return "";
  const size_t end = out.find('\n', at);
  const std::string hex = out.substr(at + tag.size(), end - at - tag.size());
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(SysManageDevice, CoreAnswersTheDescriptionToTheClientTool) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);  // normal mode: the module starts
  const pid_t core = testutil::spawnProgram(CORE_BIN, {"core"}, "/tmp/log/core-sysmanage.log");
  ASSERT_GT(core, 0);
  imi_client_init(nullptr);
  // A hang guard only: a loaded machine may take long to start core.
  EXPECT_TRUE(testutil::waitFor([] { return imi_function_served(IMI_PROC_CORE, "imi_swSysGetSystemDescri") == 1; },
                                120000));
  const std::string out = runCommand("imicall imi_swSysGetSystemDescri 2>&1");
  kill(core, SIGKILL);
  waitpid(core, nullptr, 0);

  EXPECT_THAT(out, testing::EndsWith("result: 0\n"));
  const std::string item = memItem(out, "systemDesRCC");
  ASSERT_EQ(item.size(), 198u) << out;
  SysDescri d;
  std::memcpy(&d, item.data(), sizeof d);
  expectFactoryDescription(d);
}

}  // namespace

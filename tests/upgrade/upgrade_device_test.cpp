// The firmware upgrade and the configuration files inside a device: files
// posted by curl from the LAN side, the check and writer behind the web names,
// the CLI's TFTP fetch from tftpd-hpa on the LAN side, and the controller's
// name. This process stands for core; the system service records the reboots.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/adapters/flash/productinfo.h"
#include "core/framework/config_file.h"
#include "core/framework/core_start.h"
#include "core/system/sys_config_file.h"
#include "core/system/upgrade.h"
#include "platform/flash/flash_dev.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"
#include "platform/rt/rsa_blob.h"
#include "platform/sysservice/mzmsg.h"
#include "tests/support/test_util.h"
#include "tests/support/web_session.h"
#include "tests/upgrade/image_util.h"
#include "tools/mkfirmware/mkfirmware.h"
#include "tools/mkflash/mkflash.h"

namespace {

using testutil::pattern;
using testutil::readFile;
using testutil::sameAt;
using testutil::runCommand;
using testutil::spawnProgram;
using testutil::writeFile;
bool waitFor(const std::function<bool()>& cond) { return testutil::waitFor(cond, 120000); }

const std::string kDevice = "http://192.168.0.254";
const char* const kSysLog = "/tmp/log/sysmsg.log";
const char* const kTftpDir = "/tmp/tftproot";

// Status stays 0 when curl got no answer, which lets a polling loop treat a server that is not up
// yet as simply not 200.
struct HttpReply {
  int status = 0;
  std::string body;
};

// The test's web login (curl arguments with its cookie).
std::string gSession;

// curl from the LAN side; the last word of `args` is the URL.
HttpReply http(const std::string& args) {
  // nsenter puts curl in the LAN side's network namespace, so the request reaches the web server
  // over the network and not through this process's own loopback. The session text is empty until
  // login, so earlier requests go out without a cookie.
  const std::string raw =
      runCommand("nsenter --net=/tmp/.apdev/lan.netns curl -s -i --max-time 120 " + gSession + args + " 2>/dev/null");
  HttpReply r;
  const size_t split = raw.find("\r\n\r\n");
  r.body = split == std::string::npos ? "" : raw.substr(split + 4);
  std::sscanf(raw.c_str(), "HTTP/1.1 %d", &r.status);
  return r;
}

std::string gPrinted;
void printInto(const void*, const char* text) { gPrinted += text; }
// Runs a named call as a client would and returns its code, or -1 if nothing replaced it. The
// address of the static key identifies the connection. The join is what makes capturing locals by
// reference valid.
int call(const char* name, const std::vector<std::pair<const char*, std::string>>& texts = {}) {
  imi_param_t p;
  imi_param_clear(&p);
  for (const auto& [n, v] : texts) imi_param_set_str(&p, n, v.c_str());
  static const int key = 0;
  gPrinted.clear();
  // From a thread of its own: its connection, and the thread serving it, end
  // with it, so that none is left to race the process's exit.
  int rc = -1;
  std::thread([&] {
    imi_add_conn_env(0, &key);
    rc = imi_execute(&key, 0, IMI_PROC_CORE, name, &p);
    imi_delete_conn_env(0, &key);
  }).join();
  return rc;
}

// One key serves the whole suite: its public half is written into the flash image and its private
// half signs the test images. A new key per test would no longer match the flash.
EVP_PKEY* gKey = nullptr;

void coreRegister() {
  swUpgradeInit(swUpgradeImiRegister);
  swSysConfigFileImiRegister();
  testutil::webLoginRegister();
}


// Reads the whole image file anew on each call, so a copy taken before an upgrade can be compared
// with one taken after it.
std::vector<uint8_t> flash() {
  const std::string s = readFile(kFlashImagePath);
  return {s.begin(), s.end()};
}


class DeviceUpgrade : public ::testing::Test {
 protected:
  // The steps depend on each other. The flash image must exist before core's registration runs
  // swUpgradeInit, and the web server's readiness is polled before the login, whose cookie the
  // later requests need.
  static void SetUpTestSuite() {
    gKey = mkfirmware_newKey();
    ASSERT_NE(gKey, nullptr);
    MkflashOptions opt;
    opt.mac = {0x00, 0x1d, 0x0f, 0xaa, 0xbb, 0xcc};
    opt.publicKey = rsaPublicKeyBlobText(gKey);
    std::vector<uint8_t> img;
    ASSERT_EQ(mkflash_build(opt, img), "");
    mkdir("/mnt/flash", 0700);
    ASSERT_EQ(mkflash_writeFile(kFlashImagePath, img, true), "");
    ucCfgMutexInit();
    ASSERT_EQ(imi_process_init(coreRegister, printInto, IMI_PROC_CORE), 0);
    // Taken after core is initialised but before any other process connects, so it is the level
    // the thread count must fall back to in the teardown.
    baseThreads_ = threadCount();
    // A ready file from an earlier run would satisfy the wait below before the new service is
    // listening.
    unlink(SYSMSG_READY_FILE);
    sysPid_ = spawnProgram(SYSSERVICE_BIN, {"sysservice", "--no-reboot"}, "/tmp/log/sysservice-test.log",
                           {{}, false, false});
    ASSERT_TRUE(waitFor([] { return access(SYSMSG_READY_FILE, F_OK) == 0; }));
    ASSERT_EQ(system("ip addr add 192.168.0.254/24 dev eth0"), 0);
    webPid_ = spawnProgram(WEBSERVER_BIN, {"webserver"}, "/tmp/log/webserver-test.log", {{}, false, false});
    ASSERT_TRUE(waitFor([] { return http(kDevice + "/imi/imi_http_LoginDutInfo").status == 200; }))
        << readFile("/tmp/log/webserver-test.log");
    gSession = testutil::webLogin(kDevice);
    ASSERT_NE(gSession, "") << readFile("/tmp/log/webserver-test.log");
    mkdir(kTftpDir, 0755);
    tftpPid_ = spawnProgram("/usr/bin/nsenter",
                            {"nsenter", "--net=/tmp/.apdev/lan.netns", "/usr/sbin/in.tftpd", "-L", "-s", kTftpDir,
                             "-a", "192.168.0.100:69"},
                            "/tmp/log/tftpd-test.log", {{}, false, false});
  }
  static void TearDownTestSuite() {
    for (pid_t p : {tftpPid_, webPid_, sysPid_}) {
      // The pids start at -1, and kill(-1) would signal every process it may reach, so a server
      // that was never started has to be skipped.
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
    // The threads that served calls end before the process does: one still
    // ending at exit would leave its OpenSSL state behind unfreed.
    EXPECT_TRUE(waitFor([] { return threadCount() <= baseThreads_; })) << threadCount() << " threads left";
    EVP_PKEY_free(gKey);
  }
  // The log grows across the whole suite. Remembering its length here lets reboots() count just
  // what the current test caused.
  void SetUp() override { mark_ = readFile(kSysLog).size(); }
  // Counts occurrences of the word, not lines. It relies on the log never shrinking during a test:
  // substr throws if the mark lies past the end.
  int reboots() const {
    const std::string log = readFile(kSysLog).substr(mark_);
    int n = 0;
    for (size_t at = log.find("reboot"); at != std::string::npos; at = log.find("reboot", at + 1)) ++n;
    return n;
  }
  // Builds and signs an image. The version and a support list naming this device's own model are
  // added to the given parts, so callers list just the partitions they care about. A build error
  // is recorded as a failure but does not stop the test.
  static std::vector<uint8_t> image(uint32_t version, const std::vector<FwPart>& parts) {
    FwImageSpec s;
    s.tableText = tableMovingProductInfo();
    s.parts = parts;
    s.parts.push_back({"soft-version", mkfirmware_versionBlob(version, 3, 1)});
    s.parts.push_back({"support-list", mkfirmware_supportBlob({std::string(getDevModleName()) + " 1.0"})});
    std::vector<uint8_t> img;
    EXPECT_EQ(mkfirmware_build(s, gKey, img), "");
    return img;
  }
  // This model refuses an image that keeps "product-info" in place: each
  // image moves it to the other of two places.
  static std::string tableMovingProductInfo() {
    // An earlier test may have rewritten the partition table, so it is loaded again before looking
    // where product-info stands now.
    nm_test_reset();
    nm_init();
    const PtnEntry* info = nm_lib_ptnNameToEntry(g_ptnTable, "product-info");
    std::string table = mkfirmware_defaultTable();
    if (info && info->base == 0x153000) {
      const size_t at = table.find("product-info base 0x153000");
      // 26 is the length of "product-info base 0x153000". If the default table stopped containing
      // that text, find would return npos and replace would throw.
      table.replace(at, 26, "product-info base 0x151000");
    }
    return table;
  }
  static void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
  }

  static size_t threadCount() {
    // Linux lists one directory entry per thread here, so counting entries counts the threads
    // alive in this process.
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  }

  static pid_t sysPid_, webPid_, tftpPid_;
  static size_t baseThreads_;
  size_t mark_ = 0;
};
pid_t DeviceUpgrade::sysPid_ = -1;
pid_t DeviceUpgrade::webPid_ = -1;
pid_t DeviceUpgrade::tftpPid_ = -1;
size_t DeviceUpgrade::baseThreads_ = 0;

// Runs first (alphabetical order is not relied on: each test makes its own version).
TEST_F(DeviceUpgrade, ImageUploadedByCurlIsCheckedWrittenAndTheDeviceReboots) {
  const std::vector<uint8_t> os = pattern(300000, 1), root = pattern(140000, 2), app = pattern(70000, 3);
  put("/tmp/fw.bin", image(0x020000, {{"os-image", os}, {"rootfs", root}, {"app", app}}));
  const std::vector<uint8_t> before = flash();

  HttpReply up = http("-F file=@/tmp/fw.bin " + kDevice + "/upload/imi_HttpFirmwareUpload");
  ASSERT_EQ(up.status, 200) << up.body;
  // The upload merely stores the file. Checking and writing begin with the separate check request
  // below, after which progress is polled until state 6.
  EXPECT_EQ(readFile(UPGRADE_FILE), readFile("/tmp/fw.bin"));
  const HttpReply chk = http(kDevice + "/imi/imi_HttpFirmwareCheck");
  EXPECT_NE(chk.body.find("\"errCode\":\t0"), std::string::npos) << chk.body;
  std::string progress;
  ASSERT_TRUE(waitFor([&] {
    progress = http(kDevice + "/imi/imi_HttpProgressGet").body;
    return progress.find("\"cur_state\":\t6") != std::string::npos;
  })) << progress;
  EXPECT_NE(progress.find("\"percent\":\t100"), std::string::npos) << progress;
  // Waited for, not read once, because the system service writes its log from another process.
  ASSERT_TRUE(waitFor([&] { return reboots() == 1; }));

  const std::vector<uint8_t> now = flash();
  EXPECT_TRUE(sameAt(now, 0x020000, os));
  EXPECT_TRUE(sameAt(now, 0x160000, root));
  EXPECT_TRUE(sameAt(now, 0x560000, app));
  const PtnEntry* info = nm_lib_ptnNameToEntry(g_ptnTable, "product-info");
  ASSERT_NE(info, nullptr);
  // The 4096 bytes that stood at 0x151000 must be found where the table places product-info, while
  // the block before them stays put. Losing them would lose the device's identity.
  EXPECT_TRUE(std::equal(before.begin() + 0x151000, before.begin() + 0x152000, now.begin() + info->base));
  EXPECT_TRUE(std::equal(before.begin() + 0x150000, before.begin() + 0x151000, now.begin() + 0x150000));
  EXPECT_NE(access(UPGRADE_FILE, F_OK), 0);

  // What the next start reads: the new table, the image's version, the device's MAC and region.
  nm_test_reset();
  // The cached table, region and product information are dropped before nm_init, otherwise the
  // checks below could pass on values kept in memory and not on what was written to flash.
  nm_test_resetRegionCaches();
  upgradeTestResetProductInfo();
  ASSERT_EQ(nm_init(), 0);
  uint8_t words[12];
  ASSERT_EQ(nm_api_readPtnFromNvram("soft-version", words, 12), 12);
  // Version 0x020000 is stored highest byte first as 00 02 00 00, so its 02 stands at index 1.
  EXPECT_EQ(words[1], 0x02);
  uint8_t mac[6];
  ASSERT_EQ(nm_api_readPtnFromNvram("default-mac", mac, 6), 6);
  EXPECT_EQ(mac[3], 0xaa);
  EXPECT_EQ(nm_getProductRegionCode(), 276);
}

TEST_F(DeviceUpgrade, TftpAppUpgradeWritesOnlyTheApplication) {
  const std::vector<uint8_t> app = pattern(90000, 7);
  // The image also carries an os-image, so the test can show that an application upgrade leaves
  // that part unwritten.
  put(std::string(kTftpDir) + "/app.bin", image(0x030000, {{"os-image", pattern(5000, 8)}, {"app", app}}));
  const std::vector<uint8_t> before = flash();
  EXPECT_EQ(call("imi_CliAppUpgrade", {{"ip", "192.168.0.100"}, {"filename", "app.bin"}}), 0)
      << readFile("/tmp/log/tftpd-test.log");
  const std::vector<uint8_t> now = flash();
  // The data is accepted either at the start of the partition or 8 bytes into it.
  EXPECT_TRUE(sameAt(now, 0x560000 + 8, app) || sameAt(now, 0x560000, app));
  std::vector<uint8_t> outside = now;
  // Puts the old application range back into a copy of the new flash. If the copy then equals the
  // old flash, no byte outside 0x560000 to 0x7f0000 changed, the partition table included.
  std::copy(before.begin() + 0x560000, before.begin() + 0x7f0000, outside.begin() + 0x560000);
  EXPECT_TRUE(outside == before) << "nothing but app changed";
  EXPECT_EQ(reboots(), 1);
  EXPECT_NE(access(UPGRADE_FILE, F_OK), 0);
}

TEST_F(DeviceUpgrade, RefusedImagesGiveTheirCodeToEveryCaller) {
  // No server at that address: nothing fetched, the check finds no file.
  EXPECT_EQ(call("imi_CliFirmwareUpgrade", {{"ip", "192.168.0.99"}, {"filename", "none.bin"}}), UPGRADE_ERR_FILE);
  std::vector<uint8_t> bad = image(0x040000, {{"app", pattern(100, 9)}});
  // Flipping one bit after signing breaks the signature while the image keeps its size and layout.
  bad[100] ^= 1;  // inside the signed part
  put(UPGRADE_FILE, bad);
  EXPECT_EQ(call("imi_keltocs_UpgradeFirmware"), UPGRADE_ERR_IMAGE);
  // A refused file is removed too, so a later check cannot pick it up again, and no reboot may
  // follow.
  EXPECT_NE(access(UPGRADE_FILE, F_OK), 0);
  EXPECT_EQ(reboots(), 0);
}

TEST_F(DeviceUpgrade, ConfigurationDownloadUploadAndCheck) {
  const std::string config = ucConfigPath(UC_CONFIG_FILE);
  unlink(config.c_str());
  // With no saved configuration the download still gives the header line alone, "!" and the model
  // name. The check compares this header to tell whose configuration a file is.
  EXPECT_EQ(http(kDevice + "/imi/imi_http_ConfigRpmBin").body, std::string("!") + getDevModleName());
  system("mkdir -p /mnt/rwfs/data/conf");
  const std::string saved = std::string("!") + getDevModleName() + "\r\nhostname \"from-another\"\r\n";
  writeFile("/tmp/other-config.mz", saved);
  HttpReply up = http("-F file=@/tmp/other-config.mz " + kDevice + "/upload/imi_http_ConfRestore");
  EXPECT_NE(up.body.find("\"success\":\ttrue"), std::string::npos) << up.body;
  HttpReply chk = http(kDevice + "/imi/imi_http_ConfCheck");
  EXPECT_NE(chk.body.find("\"errCode\":\t0"), std::string::npos) << chk.body;
  EXPECT_EQ(readFile(config), saved);
  EXPECT_EQ(http(kDevice + "/imi/imi_http_ConfigRpmBin").body, saved);
  // Only a restore that passed the check reboots the device, and the file is in place by then.
  EXPECT_EQ(reboots(), 1);

  // The header names another model. The check must answer 5001, keep the configuration restored
  // before, and leave the reboot count at the 1 from the first restore.
  writeFile("/tmp/other-config.mz", "!OTHER-9\r\nhostname \"x\"\r\n");
  http("-F file=@/tmp/other-config.mz " + kDevice + "/upload/imi_http_ConfRestore");
  chk = http(kDevice + "/imi/imi_http_ConfCheck");
  EXPECT_NE(chk.body.find("\"errCode\":\t5001"), std::string::npos) << chk.body;
  EXPECT_EQ(readFile(config), saved);
  EXPECT_EQ(reboots(), 1);
}

}  // namespace

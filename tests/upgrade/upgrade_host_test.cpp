// The firmware check and writer on a manufactured flash image in a file: a
// good image end to end, the table of refusals, the writer's pieces, the
// support list and the product information.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/adapters/flash/configflash.h"
#include "core/adapters/flash/partition.h"
#include "core/adapters/flash/productinfo.h"
#include "core/system/upgrade.h"
#include "platform/flash/flash_dev.h"
#include "platform/rt/profile.h"
#include "platform/rt/rsa_blob.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"
#include "tests/upgrade/image_util.h"
#include "tests/upgrade/fake_sysservice.h"
#include "tools/mkfirmware/mkfirmware.h"
#include "tools/mkflash/mkflash.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

using testutil::pattern;
using testutil::sameAt;

// The good-image test expects the two check ids and the written id. A refused image must log the
// failed id and nothing else.
constexpr uint32_t LOG_CHECK_OK = 0x60300001;
constexpr uint32_t LOG_CHECK_FAILED = 0x20300002;
constexpr uint32_t LOG_VERSION = 0x60300004;
constexpr uint32_t LOG_WRITTEN = 0x70300005;

// Lets unique_ptr release an OpenSSL key through EVP_PKEY_free, since OpenSSL objects can't be
// given to delete.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// One key pair for the whole run: RSA generation is the slow part.
EVP_PKEY* deviceKey() {
  // The function-local static owns the key until the process exits, so callers get a borrowed
  // pointer and must not free it. Images and the public key stored in flash both come from this
  // pair, which is why a normally built image verifies.
  static Key k(mkfirmware_newKey());
  return k.get();
}


// Installed through upgradeTestSetPause in place of the pause, so a test of the writer spends no
// time waiting.
void noPause(unsigned) {}

// Each test gets its own temporary directory holding a flash image, the uploaded file and the
// socket of the fake system service. The code under test finds them through environment variables
// and test setters, which are process-wide, so TearDown has to undo what SetUp and the test
// changed. The usual order in a test is upload(), check(), then write(), because the writer works
// on the outcome the check left behind.
class Upgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/upgradetest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    flashPath_ = dir_ + "/flash.img";
    imagePath_ = dir_ + "/httpUploadFile.bin";
    // Both variables and the flash file must be in place before swUpgradeInit runs below, because
    // the start already works on the flash.
    setenv("AP_FLASH_IMAGE", flashPath_.c_str(), 1);
    setenv("AP_IMI_DIR", (dir_ + "/imi").c_str(), 1);  // no log daemon: its write-back fails at once
    sysservice_ = std::make_unique<testutil::FakeSysService>(dir_ + "/sysmsg.sock");

    MkflashOptions opt;
    opt.mac = {0x00, 0x1d, 0x0f, 0x12, 0x34, 0x56};
    // The flash carries the public half of deviceKey(), so an image signed with a different key is
    // refused.
    opt.publicKey = rsaPublicKeyBlobText(deviceKey());
    ASSERT_EQ(mkflash_build(opt, factory_), "");
    ASSERT_EQ(mkflash_writeFile(flashPath_, factory_, true), "");
    // The flash and upgrade code keep state in globals that outlive a fixture. Without these
    // resets a test could see the partition table, product information or progress of the test
    // before it.
    nm_test_reset();
    nm_test_resetRegionCaches();
    upgradeTestResetProductInfo();
    upgradeTestResetProgress();
    upgradeTestSetImagePath(imagePath_);
    upgradeTestSetPause(noPause);
    // The start prints to stdout. The capture keeps that out of the test log, and the text is
    // dropped by not using the result.
    CaptureStdout();
    swUpgradeInit();
    GetCapturedStdout();
    factory_ = flash();  // with the region restored by the start
    // The device key is the model name, a space and the hardware version, the form that support
    // lists hold and that nm_getSysProductInfo reports.
    deviceKeyText_ = std::string(getDevModleName()) + " 1.0";
  }
  void TearDown() override {
    swUpgradeCleanup();
    upgradeTestSetPause(nullptr);
    upgradeTestSetImagePath("");
    // The IndexWithoutNul case switches authentication off while it makes its file. If it were not
    // switched on again here, later tests in the same process would accept images with a bad
    // signature.
    upgradeTestSkipAuthentication(false);
    sysservice_.reset();
    std::system(("rm -rf " + dir_).c_str());
    unsetenv("AP_FLASH_IMAGE");
    unsetenv("AP_IMI_DIR");
  }

  // A good image: new OS, root file system and application, a new version,
  // a support list naming this device.
  FwImageSpec goodSpec() const {
    // The refusal table changes parts by position: parts[3] must stay soft-version and parts[4]
    // support-list. Inserting a part before them would make those cases damage the wrong data; new
    // parts go at the end, as the cases that push_back do.
    FwImageSpec s;
    // The new table differs from the one in flash: product-info is at 0x153000 here and at
    // 0x151000 there, so a good upgrade has to move it.
    s.tableText = mkfirmware_defaultTable();
    s.parts = {{"os-image", pattern(200000, 1)},
               {"rootfs", pattern(70000, 2)},
               {"app", pattern(1000, 3)},
               {"soft-version", mkfirmware_versionBlob(0x010100, 7, 2)},
               {"support-list", mkfirmware_supportBlob({deviceKeyText_})}};
    return s;
  }
  // Signs with deviceKey() unless another key is given. A build error is reported as a non-fatal
  // failure, so the caller then goes on with whatever img holds.
  std::vector<uint8_t> build(const FwImageSpec& s, EVP_PKEY* key = nullptr) const {
    std::vector<uint8_t> img;
    EXPECT_EQ(mkfirmware_build(s, key ? key : deviceKey(), img), "");
    return img;
  }
  void upload(const std::vector<uint8_t>& bytes) const {
    // The string is built from iterators, so zero bytes inside the image are kept and don't end it
    // early.
    testutil::writeFile(imagePath_, std::string(bytes.begin(), bytes.end()));
  }
  // Reads the whole flash file afresh on each call, so a comparison sees what is stored and not
  // what some cache holds.
  std::vector<uint8_t> flash() const {
    const std::string s = testutil::readFile(flashPath_);
    return {s.begin(), s.end()};
  }
  bool uploadExists() const { return access(imagePath_.c_str(), F_OK) == 0; }
  int check(UpgradeCheckResult* res = nullptr) {
    // gtest allows one stdout capture at a time, so check() and write() must not be called while a
    // test has its own capture open.
    CaptureStdout();
    const int rc = swCheckFirm(res);
    stdout_ = GetCapturedStdout();
    return rc;
  }
  // Runs the writer's thread function directly in the test's thread, so its return code and its
  // effects are there when the call returns.
  int write() {
    CaptureStdout();
    const int rc = swUpgradeThread();
    stdout_ = GetCapturedStdout();
    return rc;
  }

  // stdout_ holds the output of the latest check() or write(), for use in failure messages.
  std::string dir_, flashPath_, imagePath_, deviceKeyText_, stdout_;
  // The flash as it stands after the start, not as mkflash built it: SetUp reads it again because
  // swUpgradeInit changes it. Tests for an untouched flash compare against this copy.
  std::vector<uint8_t> factory_;
  std::unique_ptr<testutil::FakeSysService> sysservice_;
  testutil::LogCapture logs_;
};

TEST_F(Upgrade, GoodImageIsWrittenPartitionByPartitionAndTheDeviceKeepsItsIdentity) {
  const FwImageSpec spec = goodSpec();
  upload(build(spec));
  // State 5 with 0 percent is the resting value before a check. A finished write ends at 6 with
  // 100 percent, and a failed write goes back to 5.
  const UpgradeProgress before = swUpgradeProgress();
  EXPECT_EQ(before.cur_state, 5);
  EXPECT_EQ(before.percent, 0);

  UpgradeCheckResult res{};
  ASSERT_EQ(check(&res), UPGRADE_OK) << stdout_;
  EXPECT_EQ(res.errCode, 0);
  // The text comes from the version blob of goodSpec(): 0x010100 gives 1.1.0, the 7 is padded to
  // eight digits and the 2 is the release.
  EXPECT_STREQ(res.softVer, "1.1.0 Build 00000007 Rel. 2");
  EXPECT_THAT(logs_.ids(), Contains(LOG_CHECK_OK));
  EXPECT_THAT(logs_.ids(), Contains(LOG_VERSION));
  EXPECT_EQ(flash(), factory_) << "the check writes nothing";

  ASSERT_EQ(write(), 0) << stdout_;
  EXPECT_THAT(logs_.ids(), Contains(LOG_WRITTEN));
  // The upload goes away once it is written, so the same file can't be picked up by a later check.
  EXPECT_FALSE(uploadExists());
  EXPECT_EQ(sysservice_->reboots(), 1);
  const UpgradeProgress after = swUpgradeProgress();
  EXPECT_EQ(after.percent, 100);
  EXPECT_EQ(after.cur_state, 6);

  const std::vector<uint8_t> now = flash();
  for (const FwPart& p : spec.parts) {
    // Start addresses in the new table, not in the table the device started with. The last value,
    // 0x152000, belongs to support-list, the one part not named in the chain.
    const uint32_t base = p.name == "os-image" ? 0x20000 : p.name == "rootfs" ? 0x160000 : p.name == "app" ? 0x560000
                          : p.name == "soft-version" ? 0x146000 : 0x152000;
    EXPECT_TRUE(sameAt(now, base, p.data)) << p.name;
  }
  // Moved: product-info from 0x151000 to 0x153000, whole; kept: the MAC area and the boot loader.
  EXPECT_TRUE(std::equal(factory_.begin() + 0x151000, factory_.begin() + 0x152000, now.begin() + 0x153000));
  // default-mac and the boot loader, which fills the first 0x20000 bytes, are not in the image.
  // They must stay byte for byte the same or the device would lose its address or not start.
  EXPECT_TRUE(std::equal(factory_.begin() + 0x150000, factory_.begin() + 0x151000, now.begin() + 0x150000));
  EXPECT_TRUE(std::equal(factory_.begin(), factory_.begin() + 0x20000, now.begin()));

  // The next start loads the new table and finds the device where it was.
  nm_test_reset();
  // The in-memory table and product information are dropped first, so that the lookups below can
  // be answered only from what the writer left in flash.
  upgradeTestResetProductInfo();
  ASSERT_EQ(nm_init(), 0);
  EXPECT_EQ(nm_loadPtnTable(), 0) << "the text ends where it was written";
  // Asserted and not just expected, since a missing entry means the table did not load and the
  // dereference on the following line would make no sense.
  ASSERT_NE(nm_lib_ptnNameToEntry(g_ptnTable, "config-mz"), nullptr);
  EXPECT_EQ(nm_lib_ptnNameToEntry(g_ptnTable, "product-info")->base, 0x153000u);
  ProductInfo info{};
  EXPECT_EQ(nm_getSysProductInfo(&info), 0);
  EXPECT_EQ(info.deviceKey, deviceKeyText_);
  uint8_t mac[6];
  ASSERT_EQ(nm_api_readPtnFromNvram("default-mac", mac, 6), 6);
  // 0x56 is the last byte of the MAC address that SetUp gave to mkflash.
  EXPECT_EQ(mac[5], 0x56);
  uint8_t words[12];
  ASSERT_EQ(nm_api_readPtnFromNvram("soft-version", words, 12), 12);
  // Version 0x010100 stored with the high byte first is 00 01 01 00, so bytes 1 and 2 are both 1.
  // The factory version 0x010000 would have 0 in byte 2, so that byte tells the new version from
  // the old.
  EXPECT_EQ(words[1], 0x01);
  EXPECT_EQ(words[2], 0x01);
}

// One row of the table: how to spoil a good image and the code that must come back. The row runs
// inside the fixture, so make may also change test settings, as long as TearDown restores them.
struct Refusal {
  // Also becomes the test's name suffix. gtest accepts letters, digits and underscores there, and
  // the names must be unique.
  const char* what;
  int code;
  // Makes the uploaded file from a good spec.
  std::function<std::vector<uint8_t>(Upgrade&, FwImageSpec&)> make;
};

// Makes a file whose size agrees with its length field, so a size mismatch is not what gets it
// refused. The length goes in the first four bytes, high byte first, and counts everything before
// the signature: 6163 is 0x1813, written as 00 00 18 13, and the file has 6163 + RSA_SIGNATURE_LEN
// bytes.
std::vector<uint8_t> withLength(uint32_t L) {
  std::vector<uint8_t> f(static_cast<size_t>(L) + RSA_SIGNATURE_LEN, 0);
  for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(L >> (24 - 8 * i));
  return f;
}

// build() is protected in the base fixture, and the lambdas in the table are not members.
// buildPublic gives them a way in.
class UpgradeRefusal : public Upgrade, public ::testing::WithParamInterface<Refusal> {
 public:
  std::vector<uint8_t> buildPublic(const FwImageSpec& s, EVP_PKEY* key = nullptr) { return build(s, key); }
};

// Runs for each row. The code must be the same in three places: the return value, the result
// structure and the later write() call.
TEST_P(UpgradeRefusal, IsLoggedTheFileRemovedAndTheFlashUnchanged) {
  FwImageSpec spec = goodSpec();
  upload(GetParam().make(*this, spec));
  UpgradeCheckResult res{};
  EXPECT_EQ(check(&res), GetParam().code) << stdout_;
  EXPECT_EQ(res.errCode, GetParam().code);
  // Compares the whole list, so a second entry, such as the version logged for a good image, would
  // also fail the test.
  EXPECT_EQ(logs_.ids(), std::vector<uint32_t>{LOG_CHECK_FAILED});
  EXPECT_FALSE(uploadExists());
  // The check's outcome is kept for the writer. Calling the writer after a refusal must hand back
  // that code without touching the flash or rebooting.
  EXPECT_EQ(write(), GetParam().code) << "the writer only reports the refusal";
  EXPECT_EQ(flash(), factory_);
  EXPECT_EQ(sysservice_->reboots(), 0);
}

// The cast holds because the rows are run by the UpgradeRefusal test, which passes itself. Calling
// this with a plain Upgrade fixture would be undefined behaviour.
std::vector<uint8_t> goodImage(Upgrade& t, FwImageSpec& s) { return static_cast<UpgradeRefusal&>(t).buildPublic(s); }

INSTANTIATE_TEST_SUITE_P(
    Table, UpgradeRefusal,
    ::testing::Values(
        Refusal{"LengthBelowRange", UPGRADE_ERR_IMAGE, [](Upgrade&, FwImageSpec&) { return withLength(6163); }},
        Refusal{"LengthAboveRange", UPGRADE_ERR_IMAGE, [](Upgrade&, FwImageSpec&) { return withLength(16783381); }},
        Refusal{"OneByteLonger", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  auto f = goodImage(t, s);
                  // The length field still gives the old size, so the file no longer matches its
                  // own header. The next two cases break the same rule from the other side.
                  f.push_back(0);
                  return f;
                }},
        Refusal{"OneByteShorter", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  auto f = goodImage(t, s);
                  f.pop_back();
                  return f;
                }},
        Refusal{"Truncated", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  auto f = goodImage(t, s);
                  f.resize(f.size() / 2);
                  return f;
                }},
        Refusal{"AnotherKey", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  // Static so that the key outlives the call and is generated once. The image
                  // itself is well formed; its signature just doesn't belong to the public key in
                  // flash.
                  static Key other(mkfirmware_newKey());
                  return static_cast<UpgradeRefusal&>(t).buildPublic(s, other.get());
                }},
        Refusal{"BadChecksum", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  s.corruptChecksum = true;
                  return goodImage(t, s);
                }},
        Refusal{"IndexNamesPartitionTheTableLacks", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  // The table text is left as it was, so the index has an entry for which no
                  // partition line exists.
                  s.parts.push_back({"bogus", pattern(16, 4)});
                  return goodImage(t, s);
                }},
        Refusal{"IndexDataPastThePayload", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  // indexText replaces the index that would be made from the parts. The size is
                  // 4096 short of 2^32: with base 4000 the end is 4294967200, and 96 more would
                  // wrap a 32-bit sum to 0. The bound must therefore hold without relying on a sum
                  // that can wrap.
                  s.indexText = "fwup-ptn app base 4000 size 0xfffff000\r\n";
                  return goodImage(t, s);
                }},
        Refusal{"IndexWithoutNul", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  // Unsigned after the change: only the bound can refuse it.
                  upgradeTestSkipAuthentication(true);
                  auto f = goodImage(t, s);
                  // Spaces over the full index length also overwrite its terminator, so a parser
                  // looking for the end of the text would run on into the payload.
                  memset(&f[FWUP_PAYLOAD_AT], ' ', FWUP_INDEX_LEN);
                  return f;
                }},
        Refusal{"NoConfigPartition", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  const std::string line = "partition config-mz base 0x154000 size 0x00c000\r\n";
                  // If the default table's text changes and the line isn't found, erase throws
                  // std::out_of_range. The case then fails loudly and doesn't build an unchanged
                  // image.
                  s.tableText.erase(s.tableText.find(line), line.size());
                  return goodImage(t, s);
                }},
        Refusal{"ProductInfoKeptInPlace", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  const size_t at = s.tableText.find("product-info base 0x153000");
                  // 26 is the length of the searched text. The new address is the one product-info
                  // has in the factory table, so the old and the new place would be the same.
                  s.tableText.replace(at, 26, "product-info base 0x151000");
                  return goodImage(t, s);
                }},
        Refusal{"DataLongerThanItsPartition", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  // One byte more than the 0xc000 that the table gives config-mz, the smallest
                  // excess there is.
                  s.parts.push_back({"config-mz", pattern(0xc001, 5)});
                  return goodImage(t, s);
                }},
        Refusal{"ShortSoftVersion", UPGRADE_ERR_IMAGE,
                [](Upgrade& t, FwImageSpec& s) {
                  s.parts[3].data.resize(19);
                  return goodImage(t, s);
                }},
        Refusal{"SupportListWithoutTheDevice", UPGRADE_ERR_NOT_SUPPORTED,
                [](Upgrade& t, FwImageSpec& s) {
                  // The image is valid in all other respects, and it gets a code of its own so
                  // that the caller can tell a wrong model from a damaged file.
                  s.parts[4].data = mkfirmware_supportBlob({"OTHER-9 1.0"});
                  return goodImage(t, s);
                }},
        Refusal{"RunningVersion", UPGRADE_ERR_SAME_VERSION,
                [](Upgrade& t, FwImageSpec& s) {
                  s.parts[3].data = mkfirmware_versionBlob(0x010000, 1, 1);  // what mkflash stores
                  return goodImage(t, s);
                }},
        Refusal{"EmptyFile", UPGRADE_ERR_FILE, [](Upgrade&, FwImageSpec&) { return std::vector<uint8_t>{}; }}),
    [](const auto& info) { return std::string(info.param.what); });

// The list holds a special entry and not this device's key, so acceptance can't come from the
// ordinary match.
TEST_F(Upgrade, SpecialSupportListAcceptsEveryDevice) {
  FwImageSpec spec = goodSpec();
  spec.parts[4].data = mkfirmware_supportBlob({"MZ_Vindra_Special_Ver"});
  upload(build(spec));
  EXPECT_EQ(check(), UPGRADE_OK) << stdout_;
}

// The upload path is shared, so a second check could replace or remove the image the first one
// accepted. It must be turned away until the writer has finished, and the write() afterwards shows
// that the held image was not harmed.
TEST_F(Upgrade, SecondCheckWhileAnImageIsHeldIsRefusedAndTouchesNothing) {
  upload(build(goodSpec()));
  ASSERT_EQ(check(), UPGRADE_OK) << stdout_;
  UpgradeCheckResult second{};
  EXPECT_EQ(check(&second), UPGRADE_ERR_FILE);
  EXPECT_EQ(second.errCode, UPGRADE_ERR_FILE);
  EXPECT_EQ(write(), 0) << "the first image is still whole for its writer";
  EXPECT_EQ(sysservice_->reboots(), 1);
}

TEST_F(Upgrade, FailedWriteKeepsTheOldTableAndDoesNotReboot) {
  upload(build(goodSpec()));
  ASSERT_EQ(check(), UPGRADE_OK) << stdout_;
  // The failure is injected after the check has passed, so it strikes the writer and not the
  // reading of the image.
  flash_test_fail(FlashFailOn::Write, 2);
  EXPECT_EQ(write(), -1);
  // The injected failure is global to the flash layer and has to be cleared before other flash
  // work.
  flash_test_clear_failures();
  EXPECT_EQ(sysservice_->reboots(), 0);
  EXPECT_FALSE(uploadExists());
  // The table in memory must still describe the old layout, with product-info at 0x151000, because
  // the new one was not put in force.
  EXPECT_EQ(nm_lib_ptnNameToEntry(g_ptnTable, "product-info")->base, 0x151000u);
  EXPECT_EQ(swUpgradeProgress().cur_state, 5);
}

// The Part's pieces: 200,000 bytes at a 64 KiB boundary and 32 KiB past one.
TEST(UpgradeWriter, PiecesEndOn64KiBBoundariesOfTheFlashOffset) {
  char tmpl[] = "/tmp/upgradewriter.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/flash.img";
  // 0x80000 bytes of 0xff hold both cases: the higher partition ends at 0x18000 + 0x40000 =
  // 0x58000.
  testutil::writeFile(path, std::string(0x80000, '\xff'));
  setenv("AP_FLASH_IMAGE", path.c_str(), 1);
  upgradeTestSetPause(noPause);
  struct Case {
    uint32_t base;
    std::vector<uint32_t> pieces;
  };
  // From 0x10000 three full pieces make 196608 bytes and leave 3392. From 0x18000 the first piece
  // stops at 0x20000 after 32768 bytes, two full ones follow, and 36160 remain.
  const Case cases[] = {{0x10000, {65536, 65536, 65536, 3392}}, {0x18000, {32768, 65536, 65536, 36160}}};
  std::vector<uint8_t> data = pattern(200000, 9);
  for (const Case& c : cases) {
    // Zeroed, so the entries after the first have used set to 0 and carry no data.
    UpgradePtnEntry table[NM_PTN_NUM_MAX] = {};
    snprintf(table[0].ptn.name, sizeof table[0].ptn.name, "rootfs");
    table[0].ptn.base = c.base;
    table[0].ptn.size = 0x40000;
    table[0].ptn.used = 1;
    // The entry borrows the buffer, so data has to live until the writer returns.
    table[0].data = data.data();
    table[0].dataLen = static_cast<uint32_t>(data.size());
    table[0].dataType = UPGRADE_DATA_IMAGE;
    flash_test_record(true);
    CaptureStdout();
    ASSERT_EQ(nm_updateDataToNvram(table), 0);
    const std::string out = GetCapturedStdout();
    const std::vector<FlashOp> ops = flash_test_ops();
    flash_test_record(false);
    std::vector<uint32_t> lengths, offsets;
    for (const FlashOp& op : ops) {
      if (op.request != FLASH_IOC_WRITE) continue;
      lengths.push_back(op.length);
      // The recorded writes must not ask for an erase along with the data.
      EXPECT_EQ(op.erase, 0u);
      offsets.push_back(op.offset);
    }
    EXPECT_THAT(lengths, ElementsAreArray(c.pieces)) << std::hex << c.base;
    // Starts at 1 because the first piece begins wherever the partition does, which is off a
    // boundary in the second case.
    for (size_t i = 1; i < offsets.size(); ++i) EXPECT_EQ(offsets[i] % 0x10000, 0u);
    // One mark per piece, and both cases have four.
    EXPECT_EQ(std::count(out.begin(), out.end(), '#'), 4);
    const UpgradeProgress p = swUpgradeProgress();
    // Would be 400000 after the second case if the counters were not started afresh for each call.
    EXPECT_EQ(p.succ_num, 200000);
    EXPECT_EQ(p.total_num, 200000);
    EXPECT_EQ(p.percent, 100);
  }
  upgradeTestSetPause(nullptr);
  unsetenv("AP_FLASH_IMAGE");
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST(UpgradeProductInfo, ReaderTakesTwoWordsAndTheKeyText) {
  // 200 characters is the full length of the key text. The cases with substr(1) have 199, and the
  // one that adds a zero byte has the right length again but a character that is not valid.
  const std::string key(200, 'K');
  struct Case {
    std::string text;
    bool ok;
    const char* deviceKey;
  };
  // The accepted cases show that an extra line between the two words and a missing final line end
  // are both allowed. The length cases lie one past the limit: 32 characters for the model and 16
  // for the version.
  const Case cases[] = {
      {"name=AP-2200 1.0\r\nregion=DE276\r\nkey=" + key + "\r\n", true, "AP-2200 1.0"},
      {"name=AP-2200 1.0\r\nkey=" + key, true, "AP-2200 1.0"},
      {"name=AP-2200 1.0\r\nkey=" + key.substr(1), false, ""},  // key text cut short
      {"name=AP-2200 1.0\r\nkey=" + key.substr(1) + '\0', false, ""},  // not a base64 text
      {"name=AP-2200\r\nkey=" + key, false, ""},                // no hardware version
      {"nom=AP-2200 1.0\r\nkey=" + key, false, ""},
      {"name=" + std::string(32, 'M') + " 1.0\r\nkey=" + key, false, ""},  // model over 31
      {"name=M " + std::string(16, 'h') + "\r\nkey=" + key, false, ""},    // version over 15
      {"name=AP-2200 1.0\r\n", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Zeroed for each case, so the empty device key expected after a refusal also shows that
    // nothing was left half filled in.
    ProductInfo info{};
    CaptureStdout();
    // The text is passed with its size, so the case with an embedded zero byte reaches the parser
    // in full.
    const int rc = nm_parseProductInfo(c.text.data(), c.text.size(), &info);
    GetCapturedStdout();
    EXPECT_EQ(rc == 0, c.ok) << c.text;
    EXPECT_STREQ(info.deviceKey, c.deviceKey) << c.text;
    if (c.ok) EXPECT_EQ(std::string(info.publicKey), key);
  }
}

// Fills in the details behind the support-list refusal by calling the matcher directly, without
// building an image.
TEST_F(Upgrade, SupportListMatchesLineStartsOnly) {
  const auto blob = [](const std::string& text) { return mkfirmware_blob(text); };
  struct Case {
    std::vector<uint8_t> content;
    int supported;
  };
  const std::string key = deviceKeyText_;
  // The key must start a line but may be followed by more text, so "(EU)" is accepted and a
  // leading "X " is not. The heading is matched with its exact case. The last rows end inside the
  // heading, right after it, or hold no bytes, and all count as not supported.
  const Case cases[] = {
      {blob("SupportList:\r\n" + key + "\r\n"), 1},
      {blob("SupportList:\r\nOTHER 2.0\r\n" + key + " (EU)\r\n"), 1},
      {blob("SupportList:\n\n\rMZ_Vindra_Special_Ver\r\n"), 1},
      {blob("SupportList:\r\nOTHER 2.0\r\n"), 0},
      {blob("SupportList:\r\nX " + key + "\r\n"), 0},
      {blob("Supportlist:\r\n" + key + "\r\n"), 0},
      {blob("SupportList:"), 0},
      {blob("SupportLis"), 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    CaptureStdout();
    // For the empty row data() may be null, so the length of 0 has to settle the answer before the
    // content is read.
    EXPECT_EQ(nm_checkSupportList(c.content.data(), static_cast<uint32_t>(c.content.size())), c.supported)
        << std::string(c.content.begin(), c.content.end());
    GetCapturedStdout();
  }
}

TEST(UpgradeKeyBlob, VerifiesOnlyTheSignatureOfItsOwnKey) {
  Key other(mkfirmware_newKey());
  const std::string text = rsaPublicKeyBlobText(deviceKey());
  ASSERT_EQ(text.size(), RSA_BLOB_TEXT_LEN);
  FwImageSpec s;
  s.tableText = mkfirmware_defaultTable();
  std::vector<uint8_t> a, b;
  ASSERT_EQ(mkfirmware_build(s, deviceKey(), a), "");
  ASSERT_EQ(mkfirmware_build(s, other.get(), b), "");
  // Both images come from one spec, so the length worked out from the first also finds the
  // signature in the second.
  const uint32_t L = static_cast<uint32_t>(a.size() - RSA_SIGNATURE_LEN);
  uint8_t digest[16];
  // The signature covers the MD5 digest of everything after the four length bytes and before the
  // signature, hence the start at 4 and the size L - 4.
  EVP_Digest(a.data() + 4, L - 4, digest, nullptr, EVP_md5(), nullptr);
  EXPECT_EQ(rsaVerifySignByBase64EncodePublicKeyBlob(text.c_str(), text.size(), digest, 16, a.data() + L, 128), 0);
  EXPECT_EQ(rsaVerifySignByBase64EncodePublicKeyBlob(text.c_str(), text.size(), digest, 16, b.data() + L, 128), -1);
  // One changed bit in the digest stands for changed content: the signature that verified above
  // must now fail.
  digest[0] ^= 1;
  EXPECT_EQ(rsaVerifySignByBase64EncodePublicKeyBlob(text.c_str(), text.size(), digest, 16, a.data() + L, 128), -1);
  std::string bad = text;
  bad[5] = bad[5] == 'A' ? 'B' : 'A';  // the blob header
  EXPECT_EQ(rsaVerifySignByBase64EncodePublicKeyBlob(bad.c_str(), bad.size(), digest, 16, a.data() + L, 128), -1);
  EXPECT_EQ(rsaVerifySignByBase64EncodePublicKeyBlob(text.c_str(), 199, digest, 16, a.data() + L, 128), -1);
}

TEST(UpgradeCommandRunner, RunsAShellWithAnEmptyEnvironment) {
  EXPECT_EQ(mzSystemEx(nullptr, 0, 1), -1);
  // The result is a wait status and not the exit code, so it has to be taken apart with the
  // WIFEXITED and WEXITSTATUS macros.
  const int status = mzSystemEx("exit 3", 0, 1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // Set in this process, where a child would normally inherit it. The shell's test succeeds,
  // giving status 0, only if the variable is empty or absent there.
  setenv("UPGRADE_TEST_MARK", "x", 1);
  EXPECT_EQ(mzSystemEx("test -z \"$UPGRADE_TEST_MARK\"", 0, 1), 0);
  unsetenv("UPGRADE_TEST_MARK");
}

}  // namespace

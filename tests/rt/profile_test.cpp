/*
 * Checks the product profile by pointing AP_PROFILE at a file, calling profileReload() and reading
 * the values back through the getters. The loaded profile is shared by the whole process, so the
 * fixture drops the variable and its temporary file after each case and reloads, and no case
 * inherits another's values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {
// Points the profile at a file of the test's own (or at none).
class Profile : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("AP_PROFILE");
    // The variable is already unset here, so the reload below cannot look for the file just
    // removed.
    if (!path_.empty()) remove(path_.c_str());
    profileReload();
  }
  void use(const std::string& text) {
    char tmpl[] = "/tmp/profile_testXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path_ = tmpl;
    FILE* f = fdopen(fd, "w");
    fputs(text.c_str(), f);
    // fdopen() took over fd, so this closes both. It also flushes the text, which must be on disk
    // before the reload reads it.
    fclose(f);
    setenv("AP_PROFILE", path_.c_str(), 1);
    profileReload();
  }
  std::string path_;
};
}  // namespace

TEST_F(Profile, ShippedFileGivesTheProduct) {
  setenv("AP_PROFILE", AP_PROFILE_DEFAULT, 1);
  profileReload();
  EXPECT_EQ(getRadioNum(), 2);
  EXPECT_EQ(getRadioNum2g(), 1);
  EXPECT_EQ(getRadioNum5g(), 1);
  EXPECT_EQ(getMssidNumPerRadio(), 8);
  EXPECT_EQ(getPortNumber(), 1);
  EXPECT_STREQ(getDevModleName(), "AP-2200");
  EXPECT_STREQ(getSysDefaultIp(), "192.168.0.254");
  EXPECT_STREQ(getDefaultLoginName(), "admin");
  EXPECT_STREQ(getDefaultLoginPwd(), "admin");
  // Starts at a value the getter would not give, so the 1 below must have been written by it.
  uint32_t v = 7;
  EXPECT_EQ(getIncludeSsh(&v), 1);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(getIncludeLog(nullptr), -1);
  EXPECT_EQ(getRadioRtsThr(), 2347);
  EXPECT_EQ(getRadioFragThr(), 2346);
  EXPECT_EQ(getCpuCount(), 2);
}

TEST_F(Profile, NoFileGivesBuiltInValuesButNoPassword) {
  setenv("AP_PROFILE", "/nonexistent/profile", 1);
  profileReload();
  EXPECT_EQ(getRadioNum(), 2);
  EXPECT_EQ(getMssidNumPerRadio(), 8);
  EXPECT_STREQ(getDefaultLoginName(), "admin");
  EXPECT_STREQ(getDefaultLoginPwd(), "");
  EXPECT_EQ(chkLegalIpAddr(getSysDefaultIp()), 0);
  EXPECT_GE(getCpuCount(), 1);
}

TEST_F(Profile, BadValuesKeepDefaultsAndGoodOnesApply) {
  // Kept for its address: the check further down compares pointers, not texts.
  const char* before = getDevModleName();
  use("# test product\n"
      "radio_num_2g = 2\r\n"
      "radio_num_5g=abc\n"
      "mssid_num_per_radio=6\n"  // not a power of two
      "port_number=2\n"
      "sys_default_ip=300.1.1.1\n"
      "model_name=" + std::string(100, 'M') + "\n"
      "radio_max_sta=-1\n"
      "no equals sign\n"
      "unknown_key=1\n"
      "include_ssh=0");  // no final newline
  EXPECT_EQ(getRadioNum2g(), 2);
  EXPECT_EQ(getRadioNum5g(), 1);
  // The total follows the two band counts: 2 from the file plus the default 1 that replaced "abc".
  EXPECT_EQ(getRadioNum(), 3);
  EXPECT_EQ(getMssidNumPerRadio(), 8);
  EXPECT_EQ(getPortNumber(), 2);
  EXPECT_STREQ(getSysDefaultIp(), "192.168.0.254");
  EXPECT_STREQ(getDevModleName(), "AP-2200");
  EXPECT_EQ(getDevModleName(), before) << "handed-out texts stay valid across a reload";
  EXPECT_EQ(getRadioMaxSta(), 128);
  uint32_t v = 1;
  EXPECT_EQ(getIncludeSsh(&v), 1);
  EXPECT_EQ(v, 0u);
}

TEST_F(Profile, NoRadioAtAllIsRefused) {
  // Zero is a number for either band, but a sum of zero is refused, and the total stays at the
  // default 1 + 1 = 2.
  use("radio_num_2g=0\nradio_num_5g=0\n");
  EXPECT_EQ(getRadioNum(), 2);
}

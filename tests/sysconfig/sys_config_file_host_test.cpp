// Configuration files below a test root: the first-line check, the upload's
// two steps, the saved-model question and the CLI reset's removals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/framework/config_file.h"
#include "core/framework/core_start.h"
#include "core/system/sys_config_file.h"
#include "platform/rt/profile.h"
#include "platform/webserver/web_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"
#include "tests/upgrade/fake_sysservice.h"

using ::testing::Contains;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// Checks how a configuration file is accepted, saved and removed, with the code's paths moved
// below a temporary root. A saved file must open with a line that names this device's model. An
// upload takes two steps: imi_httpPostDataSaveToFile moves a staged file to the upload path, then
// imi_http_ConfCheck checks it, puts it in place of the saved file and asks for a reboot. The
// handler returns 0 whether it accepts or refuses, so the tests judge it by the file's contents,
// the reboots counted by a fake system service and the captured log ids.
constexpr uint32_t LOG_RESTORE_OK = 0x60701003;
constexpr uint32_t LOG_RESTORE_FAILED = 0x20701006;

TEST(SysConfigFirstLine, IsBangAndAPrefixOfTheModel) {
  struct Case {
    const char* line;
    int ok;
  };
  // After the bang, the line may stop anywhere within the model name, so \"!\" and \"!AP-\" pass.
  // Text beyond the name, as in \"!AP-2200X\", fails. Trailing blanks and line ends do not count,
  // but a leading space does.
  const Case cases[] = {
      {"!AP-2200", 1}, {"!AP-2200 \t\r\n", 1}, {"!", 1},         {"!AP-", 1},    {"!\r\n", 1},
      {"!AP-2200X", 0}, {"AP-2200", 0},       {"!OTHER-1", 0}, {" !AP-2200", 0}, {"", 0},
  };
  for (const Case& c : cases) {
    // The check trims the line in place, so it needs a writable copy and not the literal.
    char line[256];
    snprintf(line, sizeof line, "%s", c.line);
    EXPECT_EQ(l_sysConfigFirstLineCheck(line, "AP-2200"), c.ok) << c.line;
  }
  // The trimming is visible to the caller: the blanks and the line end are gone from the buffer
  // afterwards.
  char cut[] = "!AP-2200  \r\n";
  l_sysConfigFirstLineCheck(cut, "AP-2200");
  EXPECT_STREQ(cut, "!AP-2200");
  EXPECT_EQ(l_sysConfigFirstLineCheck(nullptr, "AP-2200"), 0);
  EXPECT_EQ(l_sysConfigFirstLineCheck(cut, nullptr), 0);
}

class SysConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sysconfigtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ucConfigSetRootForTest(root_.c_str());
    setenv("AP_IMI_DIR", (root_ + "/imi").c_str(), 1);
    // The staging folder is a fixed path outside the root, so removing the root does not remove
    // it. The destructor takes care of it.
    ASSERT_EQ(std::system(("mkdir -p " + root_ + "/mnt/rwfs/data/conf " + root_ + "/tmp/conf " + root_ +
                           "/morvane/usrapp/data " + root_ + "/morvane/usrapp/log " + WEB_STAGING_DIR)
                              .c_str()),
              0);
    sysservice_ = std::make_unique<testutil::FakeSysService>(root_ + "/sysmsg.sock");
    model_ = getDevModleName();
    ucCfgMutexInit();  // the save lock, as core's start makes it
  }
  void TearDown() override {
    // The fake goes first, while the folder that holds its socket still exists.
    sysservice_.reset();
    coreStartResetForTest();
    ucConfigSetRootForTest("");
    unsetenv("AP_IMI_DIR");
    std::system(("rm -rf " + root_).c_str());
  }
  std::string at(const char* path) const { return root_ + path; }
  std::string config() const { return at(UC_CONFIG_FILE); }
  // Runs the second upload step without a connection or parameters. Whatever the handler prints to
  // stdout is captured and thrown away, to keep it out of the test output.
  int confCheck() {
    CaptureStdout();
    const int rc = imi_http_ConfCheck(nullptr, nullptr);
    GetCapturedStdout();
    return rc;
  }
  // What the web server hands a handler: a file in its staging folder.
  std::string stage(const std::string& bytes) {
    std::string path = std::string(WEB_STAGING_DIR) + "/test.XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    close(fd);
    testutil::writeFile(path, bytes);
    staged_.push_back(path);
    return path;
  }
  ~SysConfigFiles() override {
    for (const auto& p : staged_) unlink(p.c_str());
    rmdir(WEB_STAGING_DIR);  // only when nothing else is in it
  }

  std::string root_, model_;
  std::vector<std::string> staged_;
  std::unique_ptr<testutil::FakeSysService> sysservice_;
  testutil::LogCapture logs_;
};

TEST_F(SysConfigFiles, UploadCheckReplacesTheSavedFileOnlyForThisModel) {
  const std::string old = "!" + model_ + "\r\nhostname \"old\"\r\n";
  struct Case {
    const char* what;
    std::string upload;  // "" : no uploaded file
    bool ok;
    bool logged;
  };
  // The blanks after the model pass the check, and the saved file must still equal the upload byte
  // for byte. Trimming for the check must not reach the stored text.
  const std::string good = "!" + model_ + "  \r\nhostname \"other-device\"\r\nlocation \"lab\"\r\n";
  std::string huge = "!" + model_ + "\r\n";
  // One byte over the limit, behind a valid first line, so size is the one reason left to refuse
  // it.
  huge.resize(SYS_CFG_TEXT_MAX + 1, 'x');
  const Case cases[] = {
      {"another device's file", good, true, false},
      {"only the first line", "!" + model_ + "\r\n", true, false},
      {"another model", "!OTHER-9\r\nhostname \"x\"\r\n", false, true},
      {"no bang", model_ + "\r\n", false, true},
      {"over the limit", huge, false, true},
      {"nothing uploaded", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same saved file, no earlier upload and an empty log. The fake
    // keeps counting across cases, so the reboot check compares with the count taken just before
    // the call.
    testutil::writeFile(config(), old);
    unlink(at(SYS_CFG_UPLOAD_FILE).c_str());
    if (!c.upload.empty()) testutil::writeFile(at(SYS_CFG_UPLOAD_FILE), c.upload);
    logs_.clear();
    const int reboots = sysservice_->reboots();
    EXPECT_EQ(confCheck(), 0);
    EXPECT_EQ(testutil::readFile(config()), c.ok ? c.upload : old);
    EXPECT_EQ(sysservice_->reboots(), reboots + (c.ok ? 1 : 0));
    if (c.ok) EXPECT_THAT(logs_.ids(), Contains(LOG_RESTORE_OK));
    // A refused upload ends the log with the failure id. With nothing uploaded there is no failure
    // entry, and the saved file and the reboot count stay as they were.
    EXPECT_EQ(!logs_.ids().empty() && logs_.ids().back() == LOG_RESTORE_FAILED, c.logged);
  }
}

TEST_F(SysConfigFiles, EqualUploadLeavesTheFileAloneAndStillReboots) {
  const std::string text = "!" + model_ + "\r\nhostname \"same\"\r\n";
  testutil::writeFile(config(), text);
  struct stat before{}, after{};
  ASSERT_EQ(stat(config().c_str(), &before), 0);
  testutil::writeFile(at(SYS_CFG_UPLOAD_FILE), text);
  EXPECT_EQ(confCheck(), 0);
  ASSERT_EQ(stat(config().c_str(), &after), 0);
  // Two ways of rewriting are ruled out here: a new file renamed into place would change the
  // inode, and writing into the old one would change its modification time.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(sysservice_->reboots(), 1);
}

TEST_F(SysConfigFiles, PostedFileIsStoredPrivateWithinItsLimitOnly) {
  const std::string dest = at(SYS_CFG_UPLOAD_FILE);
  imi_param_t p{};
  // The parameter block is reused, so it is cleared before the next path is set. This step looks
  // at where the file lies and how long it is, not at its first line: \"new\" is stored further
  // down without a bang.
  const auto post = [&](const std::string& staged, size_t limit) {
    imi_param_clear(&p);
    imi_param_set_str(&p, WEB_FILE_PARAM, staged.c_str());
    return imi_httpPostDataSaveToFile(&p, dest.c_str(), limit);
  };
  EXPECT_EQ(post(stage("!AP\r\nline\r\n"), 100), 0);
  EXPECT_EQ(testutil::readFile(dest), "!AP\r\nline\r\n");
  struct stat st{};
  ASSERT_EQ(stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 101 bytes against a limit of 100. The file stored before must survive the refusal.
  EXPECT_EQ(post(stage(std::string(101, 'x')), 100), -1) << "over the limit";
  EXPECT_EQ(testutil::readFile(dest), "!AP\r\nline\r\n");
  EXPECT_EQ(post("/etc/hostname", 100), -1) << "only the staging folder";
  // This path begins with the staging folder but leads out of it, so comparing the prefix alone
  // would not be enough.
  EXPECT_EQ(post(std::string(WEB_STAGING_DIR) + "/../hostname", 100), -1);
  EXPECT_EQ(imi_httpPostDataSaveToFile(nullptr, dest.c_str(), 100), -1);

  // A link in the destination's place is replaced, its target left alone.
  const std::string target = root_ + "/target";
  testutil::writeFile(target, "keep");
  // symlink fails when the name exists, so the file from the earlier post has to go first.
  unlink(dest.c_str());
  ASSERT_EQ(symlink(target.c_str(), dest.c_str()), 0);
  EXPECT_EQ(post(stage("new"), 100), 0);
  EXPECT_EQ(testutil::readFile(target), "keep");
  EXPECT_EQ(testutil::readFile(dest), "new");
}

TEST_F(SysConfigFiles, SavedModelIsThisModelsFirstLine) {
  // No file has been saved yet, and that counts as no match, not as an error.
  EXPECT_EQ(swSysCheckConfigModel(), 0);
  testutil::writeFile(config(), "!" + model_ + "\r\nhostname \"x\"\r\n");
  EXPECT_EQ(swSysCheckConfigModel(), 1);
  testutil::writeFile(config(), "!OTHER-9\r\n");
  EXPECT_EQ(swSysCheckConfigModel(), 0);
}

TEST_F(SysConfigFiles, ResetRemovesTheFourPathsAndNothingElse) {
  const std::string data = root_ + "/morvane/usrapp/data/", log = root_ + "/morvane/usrapp/log/";
  // The list mixes names that must go with near misses. In the log folder a name with a dot goes
  // and \"nodot\" stays; in the data folder \"keep.txt\" stays although it has a dot.
  for (const std::string& f : {config(), data + "ca.crt", data + "ca.key", data + "ssh_host_rsa_key", log + "a.log",
                               log + "b.txt", data + "keep.txt", log + "nodot", root_ + "/outside"})
    testutil::writeFile(f, "x");
  // A folder whose name starts with ssh goes too, along with the file inside it.
  ASSERT_EQ(mkdir((data + "sshkeys").c_str(), 0700), 0);
  testutil::writeFile(data + "sshkeys/k", "x");
  // For a link, the link itself is removed and the file it points to stays.
  ASSERT_EQ(symlink((root_ + "/outside").c_str(), (data + "ssh_link").c_str()), 0);

  EXPECT_EQ(swSysResetConfigFiles(), 0x21301100u);
  for (const std::string& gone : {config(), data + "ca.crt", data + "ca.key", data + "ssh_host_rsa_key", log + "a.log",
                                  log + "b.txt", data + "sshkeys", data + "ssh_link"})
    EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;
  for (const std::string& kept : {data + "keep.txt", log + "nodot", root_ + "/outside"})
    EXPECT_EQ(access(kept.c_str(), F_OK), 0) << kept;
  EXPECT_EQ(swSysResetConfigFiles(), 0x21301100u) << "nothing left to remove is no failure";
}

}  // namespace

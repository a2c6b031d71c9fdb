// The error log: the line's form, the size rule, the path limit and the
// failures that only reach the console.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "keltocs/zor_log.h"
#include "tests/support/test_util.h"

namespace {

// Gives each test a new folder with the log inside. TearDown points the log back to /tmp/zor.log,
// so that later lines are not aimed at the deleted folder.
class ZorLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zorlog.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/zor.log";
    ASSERT_EQ(zor_log_init(path_.c_str()), 0);
  }
  void TearDown() override {
    testutil::runCommand("rm -rf '" + dir_ + "'");
    zor_log_init("/tmp/zor.log");
  }
  std::string dir_, path_;
};

// Eight hexadecimal digits for the thread, the tags, the local form of date and time, the
// function, then the line number after optional padding.
const std::regex kLine(R"(^[0-9a-f]{8} \[ZOR\]\[ERROR\]<\d{4}-\d\d-\d\d \d\d:\d\d:\d\d>\w+\(\): *\d+ @ )");

// Logs from a function with a known name, which the test can then look for in the line.
void reportSomething(const char* who) { ZOR_ERR("mac check failed, mac = %s\n\n\r", who); }

TEST_F(ZorLog, LineCarriesThreadTimeFunctionAndLine) {
  // Outside text with format directives stays text.
  reportSomething("%s%n%x");
  const std::string text = testutil::readFile(path_);
  EXPECT_TRUE(std::regex_search(text, kLine)) << text;
  EXPECT_NE(text.find("reportSomething():"), std::string::npos) << text;
  // The line breaks in the message are kept, and the log adds one newline of its own after them.
  EXPECT_NE(text.find("@ mac check failed, mac = %s%n%x\n\n\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  struct stat sb{};
  ASSERT_EQ(stat(path_.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(ZorLog, FullFileIsEmptiedBeforeTheNextLine) {
  // The limit itself already counts as full: one byte less and the new line is appended.
  struct Case {
    size_t size;
    bool emptied;
  } cases[] = {{kZorLogSizeLimit - 1, false}, {kZorLogSizeLimit, true}, {kZorLogSizeLimit + 500, true}};
  for (const Case& c : cases) {
    testutil::writeFile(path_, std::string(c.size, 'o'));
    ZOR_ERR("after %zu\n", c.size);
    const std::string text = testutil::readFile(path_);
    // The old content is all 'o', while a log line starts with a hexadecimal digit, so the first
    // character tells whether the file was emptied.
    EXPECT_EQ(text.front() != 'o', c.emptied) << c.size;
    if (c.emptied) {
      EXPECT_TRUE(std::regex_search(text, kLine)) << c.size;
      // One newline comes from the message and one from the log.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "only the new line";
    }
  }
}

TEST_F(ZorLog, LongLineIsCutBelowTheLimit) {
  ZOR_ERR("%s", std::string(300000, 'x').c_str());
  const std::string text = testutil::readFile(path_);
  // The prefix and the closing newline count too, so a single line cannot by itself fill the file
  // to the limit.
  EXPECT_EQ(text.size(), kZorLogSizeLimit - 1);
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(ZorLog, PathIsCutTo63Characters) {
  // Pads to 70 characters in all: the folder name has 18, the slash one, which leaves 51 letters.
  const std::string longPath = dir_ + "/" + std::string(70 - dir_.size() - 1, 'p');
  ASSERT_EQ(longPath.size(), 70u);
  ASSERT_EQ(zor_log_init(longPath.c_str()), 0);
  // A path that is too long is not refused: init returns 0 and the log goes to the shortened name.
  EXPECT_EQ(std::string(zor_log_path()), longPath.substr(0, 63));
  ZOR_ERR("cut\n");
  EXPECT_EQ(access(longPath.substr(0, 63).c_str(), F_OK), 0);
}

TEST_F(ZorLog, FailuresReachOnlyTheConsole) {
  // Each action runs with the console captured, and its text is searched for, not compared whole.
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string console;
  } cases[] = {
      {"null path", [] { EXPECT_EQ(zor_log_init(nullptr), -1); }, "]: invalid parameters, fileName = "},
      {"unwritable folder",
       [this] {
         zor_log_init((dir_ + "/missing/zor.log").c_str());
         ZOR_ERR("lost\n");
       },
       "]: open fileName = " + dir_ + "/missing/zor.log failed, errno = 2\r\n"},
      {"link at the path",
       [this] {
         // The target does not exist, so an open that followed the link would create it. The check
         // after the loop relies on this.
         ASSERT_EQ(symlink((dir_ + "/target").c_str(), (dir_ + "/link").c_str()), 0);
         zor_log_init((dir_ + "/link").c_str());
         ZOR_ERR("lost\n");
       },
       "]: open fileName = " + dir_ + "/link failed, errno = "},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    c.act();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.console), std::string::npos) << c.what << ": " << out;
  }
  EXPECT_NE(access((dir_ + "/target").c_str(), F_OK), 0) << "a link is never followed";
}

}  // namespace

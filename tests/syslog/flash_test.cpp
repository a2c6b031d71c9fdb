// The flash log: header figures, read-out order, periodic write-back, damaged
// files, the show texts, and a write-back killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rt/pal.h"
#include "tests/support/test_util.h"
#include "tests/syslog/host_env.h"

namespace {

std::string path() { return syslogtest::scratchDir() + "/conf/syslog.cfg"; }

// Line k as the receiver would write it: a log line in a 256-byte slot.
std::vector<char> line(int k, const char* module = "Mssid", int severity = 6) {
  std::vector<char> slot(SYSLOG_FLASH_SLOT, '\0');
  snprintf(slot.data(), slot.size(), "#2026-01-02 03:04:05,[%s]/%d/line %d\r\n", module, severity, k);
  return slot;
}

// Adds the lines numbered `from` up to but not including `to`, one call per line. This fills the
// cache, so a test that looks at the file asks for a write-back first.
void append(int from, int to) {
  for (int k = from; k < to; ++k) syslogFlashAdd(line(k).data(), 1);
}

std::string fileBytes() { return testutil::readFile(path()); }

FlashLogHeader fileHeader() {
  const std::string f = fileBytes();
  FlashLogHeader h{};
  if (f.size() >= sizeof h) memcpy(&h, f.data(), sizeof h);
  return h;
}

std::string slotText(const std::string& file, int k) {
  return std::string(file.c_str() + SYSLOG_FLASH_SLOT * (k + 1));
}

// Turns the buffer of flashLogFileGet into strings, oldest line first. The buffer has no header
// slot, so line i starts at SYSLOG_FLASH_SLOT * i. It belongs to the caller, hence the pal_free. A
// null buffer becomes an empty list, which is how an empty log looks to the tests.
std::vector<std::string> readOut() {
  int size = -1, count = -1;
  char* p = flashLogFileGet(&size, &count);
  std::vector<std::string> lines;
  if (p == nullptr) return lines;
  EXPECT_EQ(size, count * static_cast<int>(SYSLOG_FLASH_SLOT));
  for (int i = 0; i < count; ++i) lines.emplace_back(p + SYSLOG_FLASH_SLOT * i);
  pal_free(p, "syslog");
  return lines;
}

// Starts every test from a missing file, which the load replaces by a new log.
class Flash : public ::testing::Test {
 protected:
  void SetUp() override {
    syslogtest::resetDaemonState();
    testutil::runCommand("rm -rf '" + syslogtest::scratchDir() + "/conf'");
    syslogFlashLoad();
  }
};

TEST_F(Flash, MissingFileIsCreatedWithAHeader) {
  const std::string f = fileBytes();
  ASSERT_EQ(f.size(), SYSLOG_FLASH_SIZE);
  const FlashLogHeader h = fileHeader();
  EXPECT_EQ(h.magic, SYSLOG_FLASH_MAGIC);
  EXPECT_EQ(h.wrapped, 0u);
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.next, 0);
  EXPECT_EQ(f.find_first_not_of('\0', sizeof h), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(syslogtest::showFlash(LOG_MODULE_ALL, 7), "There is no log in flash.\r\n");
}

struct AppendCase {
  int appends;
  uint32_t wrapped;
  uint16_t count;
  uint16_t next;
  int lines;
  int oldest;  // number of the first line read out
};

TEST_F(Flash, HeaderFiguresAndReadOutOrder) {
  const AppendCase cases[] = {
      {1, 0, 1, 0, 1, 0},
      {510, 0, 510, 0, 510, 0},
      {511, 1, 511, 0, 511, 0},
      {512, 1, 512, 1, 511, 1},
      {70000, 1, 4464, 504, 511, 70000 - 511},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.appends);
    ASSERT_EQ(syslogFlashClear(), 0);
    append(0, c.appends);
    ASSERT_EQ(syslogFlashWriteBack(), 0);
    const FlashLogHeader h = fileHeader();
    EXPECT_EQ(h.wrapped, c.wrapped);
    EXPECT_EQ(h.count, c.count);
    EXPECT_EQ(h.next, c.next);
    const std::vector<std::string> lines = readOut();
    ASSERT_EQ(static_cast<int>(lines.size()), c.lines);
    EXPECT_EQ(lines.front(), line(c.oldest).data());
    EXPECT_EQ(lines.back(), line(c.appends - 1).data());
  }
}

TEST_F(Flash, SeveralLinesAcrossTheEnd) {
  append(0, 510);
  std::vector<char> three;
  for (int k = 510; k < 513; ++k) {
    const std::vector<char> l = line(k);
    three.insert(three.end(), l.begin(), l.end());
  }
  syslogFlashAdd(three.data(), 3);
  ASSERT_EQ(syslogFlashWriteBack(), 0);
  const std::string f = fileBytes();
  const FlashLogHeader h = fileHeader();
  EXPECT_EQ(h.wrapped, 1u);
  EXPECT_EQ(h.count, 513);
  EXPECT_EQ(h.next, 2);
  EXPECT_EQ(slotText(f, 510), line(510).data());
  EXPECT_EQ(slotText(f, 0), line(511).data());
  EXPECT_EQ(slotText(f, 1), line(512).data());
  syslogFlashAdd(nullptr, 1);
  syslogFlashAdd(three.data(), 0);
  syslogFlashAdd(three.data(), -3);
  EXPECT_EQ(readOut().size(), 511u);
}

TEST_F(Flash, ShowFiltersByModuleAndSeverity) {
  syslogFlashAdd(line(0, "Mssid", 6).data(), 1);
  syslogFlashAdd(line(1, "Radio", 3).data(), 1);
  syslogFlashAdd(line(2, "NoSuchModule", 2).data(), 1);
  std::vector<char> noHash(SYSLOG_FLASH_SLOT, 'x');  // no '#', no NUL: skipped
  syslogFlashAdd(noHash.data(), 1);
  const std::string all = std::string(line(0, "Mssid", 6).data()) + line(1, "Radio", 3).data() +
                          line(2, "NoSuchModule", 2).data();
  EXPECT_EQ(syslogtest::showFlash(LOG_MODULE_ALL, 7), all + "Total read-out entry number is 3.\r\n");
  EXPECT_EQ(syslogtest::showFlash(0x0c, 7),
            std::string(line(1, "Radio", 3).data()) + "Total read-out entry number is 1.\r\n");
  EXPECT_EQ(syslogtest::showFlash(LOG_MODULE_ALL, 3),
            std::string(line(1, "Radio", 3).data()) + line(2, "NoSuchModule", 2).data() +
                "Total read-out entry number is 2.\r\n");
  // The one line of module 0x0d has severity 6, above level 5. The log itself is not empty, so the
  // text is a total of 0 and not the message for an empty log.
  EXPECT_EQ(syslogtest::showFlash(0x0d, 5), "Total read-out entry number is 0.\r\n");
}

TEST_F(Flash, ClearedLogShowsNothingThoughTheOldBytesStay) {
  append(0, 5);
  ASSERT_EQ(syslogFlashClear(), 0);
  EXPECT_EQ(slotText(fileBytes(), 4), line(4).data());
  EXPECT_EQ(syslogtest::showFlash(LOG_MODULE_ALL, 7), "There is no log in flash.\r\n");
  EXPECT_TRUE(readOut().empty());
  append(10, 11);
  EXPECT_EQ(readOut(), std::vector<std::string>{line(10).data()});
}

TEST_F(Flash, PeriodicWriteBackCountsHours) {
  const SyslogFlashCfg every2{1, LOG_MODULE_ALL, 3, 2};
  ASSERT_TRUE(configResultIsSuccess(syslogFlashCfgSet(&every2)));
  // The hour counter runs from the daemon's start: align it to a write-back first.
  append(0, 1);
  for (int i = 0; i < 2 && fileHeader().count != 1; ++i) syslogFlashPeriodicCheck(nullptr);
  ASSERT_EQ(fileHeader().count, 1);
  append(1, 2);
  syslogFlashPeriodicCheck(nullptr);
  EXPECT_EQ(fileHeader().count, 1) << "the first hour only counts";
  syslogFlashPeriodicCheck(nullptr);
  EXPECT_EQ(fileHeader().count, 2) << "the second writes back";

  // Off, or immediate: the hourly check writes nothing.
  for (const SyslogFlashCfg cfg : {SyslogFlashCfg{0, LOG_MODULE_ALL, 3, 2}, SyslogFlashCfg{1, LOG_MODULE_ALL, 3, 0}}) {
    ASSERT_TRUE(configResultIsSuccess(syslogFlashCfgSet(&cfg)));
    // Read after the setter, so that the comparison covers the hourly checks alone. Three checks
    // would reach a two-hour write-back from either state of the counter, so an unchanged count
    // shows that the settings prevented it.
    const uint16_t before = fileHeader().count;
    append(2, 3);
    for (int i = 0; i < 3; ++i) syslogFlashPeriodicCheck(nullptr);
    EXPECT_EQ(fileHeader().count, before);
  }
}

struct DamagedFile {
  const char* what;
  std::string bytes;
  FlashLogHeader after;  // of one append; count 1: a new log was started
};
std::string image(FlashLogHeader h, int lines, size_t size = SYSLOG_FLASH_SIZE) {
  std::string f(size, '\0');
  memcpy(f.data(), &h, std::min(sizeof h, size));
  for (int k = 0; k < lines && SYSLOG_FLASH_SLOT * (k + 2) <= size; ++k)
    memcpy(f.data() + SYSLOG_FLASH_SLOT * (k + 1), line(100 + k).data(), SYSLOG_FLASH_SLOT);
  return f;
}

TEST_F(Flash, DamagedFilesNeverCrashAndTheNextAppendStartsANewLog) {
  constexpr uint32_t M = SYSLOG_FLASH_MAGIC;
  // Before the wrap the place of the next line comes from count, and next is ignored: with count
  // 510 and next 0x55aa the line goes to slot 510, fills the log and leaves wrapped 1 and next 0.
  // With count 511 no slot is left, so the line goes to slot 0 and next becomes 1. A header with a
  // figure out of range is dropped together with its lines.
  const DamagedFile cases[] = {
      {"wrong magic", image({0x12345678, 0, 3, 0}, 3), {M, 0, 1, 0}},
      {"next beyond the slots", image({M, 1, 600, 600}, 511), {M, 0, 1, 0}},
      {"wrapped neither 0 nor 1", image({M, 7, 3, 0}, 3), {M, 0, 1, 0}},
      {"count beyond the slots", image({M, 0, 512, 0}, 511), {M, 0, 1, 0}},
      {"short file", image({M, 0, 3, 0}, 0, 7), {M, 0, 1, 0}},
      {"long file", image({M, 0, 2, 0}, 2, SYSLOG_FLASH_SIZE + 4096), {M, 0, 3, 0}},
      // Every slot used but not marked wrapped: the line wraps to slot 0.
      {"full, not wrapped", image({M, 0, 511, 0x55aa}, 511), {M, 1, 512, 1}},
      {"a stray next before the wrap", image({M, 0, 510, 0x55aa}, 510), {M, 1, 511, 0}},
  };
  for (const DamagedFile& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::writeFile(path(), c.bytes);
    syslogFlashLoad();
    if (c.after.count == 1) {
      EXPECT_EQ(syslogtest::showFlash(LOG_MODULE_ALL, 7), "There is no log in flash.\r\n");
      EXPECT_TRUE(readOut().empty());
    }
    append(0, 1);
    ASSERT_EQ(syslogFlashWriteBack(), 0);
    EXPECT_EQ(fileBytes().size(), SYSLOG_FLASH_SIZE);
    const FlashLogHeader h = fileHeader();
    EXPECT_EQ(h.magic, SYSLOG_FLASH_MAGIC);
    EXPECT_EQ(h.wrapped, c.after.wrapped);
    EXPECT_EQ(h.count, c.after.count);
    EXPECT_EQ(h.next, c.after.next);
    const std::vector<std::string> lines = readOut();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), line(0).data());
  }
}

// Opening a folder for writing fails even for root, whom file modes would not stop. After the
// failure the file must be byte for byte the old one, and the retry must reach count 2 without a
// new append.
TEST_F(Flash, FailedWriteBackKeepsTheOldFile) {
  append(0, 1);
  ASSERT_EQ(syslogFlashWriteBack(), 0);
  const std::string before = fileBytes();
  // A folder in the way of the temporary file: the write fails, the log stays.
  ASSERT_EQ(mkdir((path() + ".tmp").c_str(), 0700), 0);
  append(1, 2);
  EXPECT_EQ(syslogFlashWriteBack(), -1);
  EXPECT_EQ(fileBytes(), before);
  rmdir((path() + ".tmp").c_str());
  EXPECT_EQ(syslogFlashWriteBack(), 0) << "the cache kept the line for the next try";
  EXPECT_EQ(fileHeader().count, 2);
}

TEST_F(Flash, WriteBackKilledAtAnyMomentLeavesAWholeFile) {
  append(0, 1);
  ASSERT_EQ(syslogFlashWriteBack(), 0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no exit on purpose: a child that returned from here would go on running the
      // remaining tests as a second gtest process.
      for (int k = 0;; ++k) {
        syslogFlashAdd(line(k).data(), 1);
        syslogFlashWriteBack();
      }
    }
    // Different moments of the loop; the checks below do not depend on them.
    usleep(static_cast<useconds_t>(round * 250));
    kill(child, SIGKILL);
    int status = 0;
    // Once waitpid has returned, the child is gone and the file cannot change during the checks.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string f = fileBytes();
    ASSERT_EQ(f.size(), SYSLOG_FLASH_SIZE);
    FlashLogHeader h;
    memcpy(&h, f.data(), sizeof h);
    EXPECT_EQ(h.magic, SYSLOG_FLASH_MAGIC);
    EXPECT_LE(h.wrapped, 1u);
    // Every line the header counts is a whole line.
    const int lines = h.wrapped ? SYSLOG_FLASH_LINES : h.count;
    // After the wrap count can exceed the slots or have passed its 16-bit limit, so the 511 slots
    // are checked instead. Before the wrap count is the number of filled slots, starting at slot
    // 0.
    for (int k = 0; k < lines; ++k) ASSERT_EQ(slotText(f, k).rfind("#2026-01-02", 0), 0u) << k;
  }
}

}  // namespace

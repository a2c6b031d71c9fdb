// Core's side of the saved configuration on the host: the compare-and-write,
// save and show through IMI, the line cursor and the boot replay against a
// recording CLI server (this program run again as process 3).
#include "core/framework/config_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/rt/pal.h"
#include "tests/core/runcfg_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"

namespace {

using testutil::readFile;
using testutil::writeFile;

using testing::HasSubstr;

// lstat looks at a link itself, not at its target, and a missing file gives 0. The tests compare
// inode numbers to tell a file left alone from one replaced by a new file, which equal contents
// could not show.
ino_t inodeOf(const std::string& path) {
  struct stat sb{};
  return lstat(path.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

// ls -A also lists names that start with a dot, so a leftover temporary file would show up. Each
// name ends with a newline, and a folder that cannot be listed gives an empty string.
std::string listDir(const std::string& dir) {
  std::string names;
  FILE* f = popen(("ls -A " + dir).c_str(), "r");
  char line[256];
  while (f && std::fgets(line, sizeof line, f)) names += line;
  if (f) pclose(f);
  return names;
}

// ---- the recording CLI server ----

std::string gRecordPath;

// The file is opened for appending and closed again within the statement, so the line is in the
// file before the call is answered. A test may also delete the record between two cases; the next
// call creates it anew.
void record(const std::string& what) {
  std::ofstream(gRecordPath, std::ios::app) << what << "\n";
}

// Records each call of the CLI server's names, one line each.
template <const char* Name, int Result>
int recordCall(imi_conn_env* env, imi_param_t* p) {
  std::string line = Name;
  const char* cmd = nullptr;
  if (imi_param_get_ptr(p, "cmd", &cmd) == 0) {
    // A carriage return is written as the two characters \r, so the record shows whether it
    // travelled with the command.
    for (char ch : std::string(cmd)) line += ch == '\r' ? std::string("\\r") : std::string(1, ch);
    // The command was appended straight after the name, so the blank goes in at the name's length:
    // "execled-on" becomes "exec led-on". Calls without a cmd parameter stay a bare name.
    line.insert(std::strlen(Name), " ");
  }
  uint32_t seq = 0;
  char file[256];
  if (imi_param_get_uint(p, "sequence", &seq) == 0 && imi_param_get_str(p, "cfg_file", file, sizeof file) == 0) {
    // Writes the sequence number twice, first as the parameter gives it and then as the connection
    // carries it, so a test can see that both agree, as in "show 77 77 " and the path.
    line += " " + std::to_string(seq) + " " + std::to_string(imi_env_sequence(env)) + " " + file;
  }
  record(line);
  return Result;
}
constexpr char kReady[] = "ready", kCreate[] = "create", kConfig[] = "config", kExec[] = "exec", kEnd[] = "end",
               kClose[] = "close", kShow[] = "show";

// Returns -1 when the arguments do not ask for the recording server, which tells main to go on,
// and 0 once the server has finished.
int recordingMain(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--fake-cli") != 0) return -1;
  gRecordPath = argv[2];
  imi_process_init(
      [] {
        // The results are fixed: ready answers 1, show answers 5, a value easy to recognise when
        // it comes back through core, and the others answer 0.
        imi_function_register(1, "imi_cli_is_cliserver_ready", recordCall<kReady, 1>);
        imi_function_register(1, "imi_cli_create", recordCall<kCreate, 0>);
        imi_function_register(1, "imi_cli_config", recordCall<kConfig, 0>);
        imi_function_register(1, "imi_cli_exec", recordCall<kExec, 0>);
        imi_function_register(1, "imi_cli_end", recordCall<kEnd, 0>);
        imi_function_register(1, "imi_cli_close", recordCall<kClose, 0>);
        imi_function_register(1, "imi_cli_show_cfg_file", recordCall<kShow, 5>);
      },
      nullptr, IMI_PROC_CLI);
  // These three bytes tell the parent that the names are registered, so they must come after
  // imi_process_init. The flush is needed because output to a pipe is held in a buffer.
  std::printf("up\n");
  std::fflush(stdout);
  char c;
  // Blocks on standard input to keep the process alive; what is read is ignored. FakeCli ends the
  // process with a signal.
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}

// Runs the recording server as a child for as long as the object lives. The constructor waits for
// the child's start message, so a test can call core right after creating it.
class FakeCli {
 public:
  explicit FakeCli(const std::string& recordPath) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      // Starts this same program afresh instead of carrying on in the forked copy, which would
      // hold the IMI state of a process already started as core. The first argument leads main
      // into recordingMain.
      execl("/proc/self/exe", "fakecli", "--fake-cli", recordPath.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without flushing the output buffers copied from
      // the parent or running its exit handlers.
      _exit(127);
    }
    close(toChild[0]);
    // The parent must give up its copy of the write end: otherwise a child that dies early would
    // leave the read below waiting for ever instead of returning 0.
    close(fromChild[1]);
    in_ = toChild[1];
    char line[8] = {};
    if (read(fromChild[0], line, 3) != 3) ADD_FAILURE() << "recording CLI server did not start";
    close(fromChild[0]);
  }
  ~FakeCli() {
    // pid_ is -1 if a pipe or the fork failed, and kill with -1 would signal every process this
    // one may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Waiting removes the dead child from the process table and makes sure it is gone before the
      // next test starts a server.
      waitpid(pid_, nullptr, 0);
    }
    close(in_);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

// ---- fixture: this process is core, with its files below a folder of its own ----

class ConfigFile : public ::testing::Test {
 protected:
  // Runs once for all tests: this process becomes core a single time, and the tests share one
  // folder. mkdtemp fills in the X characters of dir, which is why dir is a writable array.
  static void SetUpTestSuite() {
    imiDir_ = runcfg::startCore();
    ASSERT_FALSE(imiDir_.empty());
    char dir[] = "/tmp/cli_cfgfile_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    ucConfigSetRootForTest(dir);
    // Makes the folders that are expected to exist already. tmp/conf is not among them, because
    // the show test checks how that one is created.
    ASSERT_EQ(std::system(("mkdir -p " + root_ + "/mnt/rwfs/data/conf " + root_ + "/tmp").c_str()), 0);
  }
  static void TearDownTestSuite() {
    ucConfigSetRootForTest("");
    std::system(("rm -rf " + root_ + " " + imiDir_).c_str());
  }
  // Forgets the registered producers and removes the saved file, the marker and the record. The
  // shown copy and other files a test makes stay until the suite ends. unlink does not remove
  // folders, so a test that turns the marker into a folder has to see it gone.
  void SetUp() override {
    cliRunCfgResetForTest();
    runcfg::producers = {};
    unlink(config().c_str());
    unlink(marker().c_str());
    unlink(recordPath().c_str());
  }
  static std::string config() { return root_ + UC_CONFIG_FILE; }
  static std::string marker() { return root_ + UC_CS_CFG_VERSION; }
  static std::string shown() { return root_ + UC_SHOWN_FILE; }
  static std::string recordPath() { return root_ + "/record"; }
  // A core producer that prints `line` in phase 1.
  static void produce(const std::string& line) {
    // The registration below names slot 0, not its text. A test can therefore change
    // runcfg::producers[0] later and the next build prints the new lines without registering
    // again.
    runcfg::producers[0].lines1 = {line};
    runcfg::producers[0].r1 = 1;
    cli_running_config_register(IMI_PROC_CORE, 0, runcfg::producerName(0).c_str(), 50);
  }
  // Calls core by name as a session would and returns the result with the text sent to that
  // session. Clearing first keeps text from an earlier call out.
  static std::pair<int, std::string> callWithText(const char* name) {
    runcfg::captured.clear();
    const int rc = runcfg::callCore(&runcfg::captureKey, name, nullptr);
    return {rc, runcfg::captured};
  }
  static std::string root_, imiDir_;
};
// Static members need a definition outside the class; they are static because the suite setup runs
// without a fixture object.
std::string ConfigFile::root_, ConfigFile::imiDir_;

TEST_F(ConfigFile, CompareAndWriteOutcomes) {
  const std::string p = root_ + "/f.mz";
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), "abc", 3), ucWriteOutcome::Created);
  struct stat sb{};
  ASSERT_EQ(stat(p.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  const ino_t first = inodeOf(p);
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), "abc", 3), ucWriteOutcome::Unchanged);
  // The same inode shows that equal contents caused no new file, not merely that the contents
  // still match.
  EXPECT_EQ(inodeOf(p), first);
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), "abd", 3), ucWriteOutcome::Rewritten);  // same length
  EXPECT_EQ(readFile(p), "abd");
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), "ab", 2), ucWriteOutcome::Rewritten);
  // Nothing of the longer old text may remain after the shorter one.
  EXPECT_EQ(readFile(p), "ab");
  // This wrapper reduces the outcome to a number: 0 here for an unchanged file, -1 below for a
  // failure.
  EXPECT_EQ(ucSaveFileIfChanged(p.c_str(), "ab", 2), 0);

  // A link in the file's place is replaced, never followed.
  const std::string victim = root_ + "/victim";
  writeFile(victim, "keep");
  unlink(p.c_str());
  ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0);
  // The text equals what the link points at, so a compare that followed the link would say
  // Unchanged. Rewritten shows that the link itself was judged.
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), "keep", 4), ucWriteOutcome::Rewritten);
  EXPECT_EQ(readFile(victim), "keep");
  ASSERT_EQ(lstat(p.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));

  // Null data, a length of zero and a missing folder each fail.
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), nullptr, 3), ucWriteOutcome::Failed);
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), "x", 0), ucWriteOutcome::Failed);
  EXPECT_EQ(ucWriteFileIfChanged((root_ + "/no/such/f").c_str(), "x", 1), ucWriteOutcome::Failed);
  EXPECT_EQ(ucSaveFileIfChanged((root_ + "/no/such/f").c_str(), "x", 1), -1);
}

TEST_F(ConfigFile, FailedWriteLeavesTheOldFileWhole) {
  // A folder of its own lets the listing below show any temporary file left behind.
  const std::string dir = root_ + "/full";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string p = dir + "/config.mz";
  writeFile(p, "old text");
  // A file-size limit makes every write past 16 bytes fail, as a full disk would.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered and the hard limit is copied, since an unprivileged process
  // could not raise a hard limit again. With SIGXFSZ ignored, a write past the limit returns an
  // error instead of ending the program.
  rlimit tiny = old;
  tiny.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const std::string big(100, 'n');
  const ucWriteOutcome r = ucWriteFileIfChanged(p.c_str(), big.data(), big.size());
  // The limit covers the whole process, so it is lifted before the checks, which may themselves
  // write output to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(r, ucWriteOutcome::Failed);
  EXPECT_EQ(readFile(p), "old text");
  EXPECT_EQ(listDir(dir), "config.mz\n");

  // No memory for the compare: nothing is touched.
  pal_test_fail_next_allocs(1);
  // The text is the same as the file's, so with memory the outcome would be Unchanged; Failed
  // comes from the refused allocation alone.
  EXPECT_EQ(ucWriteFileIfChanged(p.c_str(), "old text", 8), ucWriteOutcome::Failed);
  EXPECT_EQ(readFile(p), "old text");
}

TEST_F(ConfigFile, LineCursorKeepsCarriageReturnsAndDropsAnUnendedLine) {
  // A line counts once its newline is there. In the third case the explicit length 6 keeps the
  // zero byte after "end\r\n" in the string; that byte is an unended line and is dropped. Two bare
  // newlines give two empty lines.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a\r", "b\r"}},
      {"a\nlast", {"a"}},
      {std::string("end\r\n\0", 6), {"end\r"}},
      {"\n\n", {"", ""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cursor takes pointers to writable text, so it gets a copy and the table stays as it is.
    std::string text = c.text;
    ucConfigCursor cur{text.data(), text.data() + text.size()};
    std::vector<std::string> got;
    while (char* l = ucConfigGetNextLine(&cur)) got.emplace_back(l);
    EXPECT_EQ(got, c.lines);
  }
  EXPECT_EQ(ucConfigGetNextLine(nullptr), nullptr);
}

TEST_F(ConfigFile, GetConfigGivesTheFileExactly) {
  // Starts at -1 so that the 0 below proves the call sets the size even when there is no file.
  int size = -1;
  EXPECT_EQ(ucGetConfig(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ucGetConfig(nullptr), nullptr);
  // The zero byte is added as a character because one inside a plain literal would end the string
  // there. It counts in the size like any other byte.
  const std::string bytes = std::string("!AP\r\nend\r\n") + '\0';
  writeFile(config(), bytes);
  char* data = ucGetConfig(&size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, static_cast<size_t>(size)), bytes);
  // The buffer belongs to the caller and goes back through pal_free.
  pal_free(data, "test");
}

TEST_F(ConfigFile, SaveWritesOnceAndDropsTheMarkerOnlyOnARewrite) {
  testutil::LogCapture logs;
  produce("led-on");
  // The marker's contents play no part in the checks; what matters is whether it still exists
  // after each save.
  writeFile(marker(), "3\n");
  testing::internal::CaptureStdout();
  auto [rc, text] = callWithText("cli_save_running_config");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a new file is no rewrite";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(text, " Start to save user config......\r\n Saving user config OK!\r\n");
  const auto built = runcfg::build();
  // The saved file is the built text followed by one zero byte.
  EXPECT_EQ(readFile(config()), built.text + std::string(1, '\0'));
  EXPECT_EQ(access(marker().c_str(), F_OK), 0);  // a new file leaves the marker
  const ino_t first = inodeOf(config());

  testing::internal::CaptureStdout();
  EXPECT_EQ(callWithText("cli_save_running_config"),
            std::make_pair(0, std::string(" Start to save user config......\r\n Saving user config OK!\r\n")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The second save finds the same text: the session gets the same success message, but file and
  // marker are left alone.
  EXPECT_EQ(inodeOf(config()), first);
  EXPECT_EQ(access(marker().c_str(), F_OK), 0);
  EXPECT_EQ(logs.ids(), (std::vector<uint32_t>{0x60701004, 0x60701004}));

  // The marker goes as a whole, whatever it is.
  unlink(marker().c_str());
  // A folder with a file in it stands where the marker was, so a plain unlink would not be enough
  // to remove it.
  ASSERT_EQ(mkdir(marker().c_str(), 0700), 0);
  writeFile(marker() + "/v", "3\n");
  runcfg::producers[0].lines1 = {"no led-on"};
  testing::internal::CaptureStdout();
  // The text has changed, so this save is a rewrite: it prints the success line, replaces the file
  // and drops the marker.
  EXPECT_EQ(ucSaveRunningConfig(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save config success\n");
  EXPECT_NE(inodeOf(config()), first);
  EXPECT_NE(access(marker().c_str(), F_OK), 0);
  EXPECT_THAT(readFile(config()), HasSubstr("#\r\nno led-on\r\n#\r\n"));
  EXPECT_EQ(logs.ids().size(), 2u) << "the save without a session logs nothing";
}

TEST_F(ConfigFile, OverflowAndNoMemoryFailTheSave) {
  produce("x");
  // A good save comes first, so there is an older file that the failed one must leave unchanged.
  ASSERT_EQ(ucSaveRunningConfig(), 0);
  const std::string saved = readFile(config());
  runcfg::producers[0].bigLines = 1600;  // 1.6 MB of text
  testutil::LogCapture logs;
  auto [rc, text] = callWithText("cli_save_running_config");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(text, " Start to save user config......\r\n Failed to save user config!\r\n");
  EXPECT_EQ(readFile(config()), saved);
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{0x20701007});
  testing::internal::CaptureStdout();
  EXPECT_EQ(ucSaveRunningConfig(), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::EndsWith("Failed to save user config\n"));

  // Back to a small text, so the next failure can only come from the refused allocation. It has
  // its own message to the session, unlike the overflow.
  runcfg::producers[0].bigLines = 0;
  pal_test_fail_next_allocs(1);
  auto [rc2, text2] = callWithText("cli_save_running_config");
  EXPECT_EQ(rc2, -1);
  EXPECT_EQ(text2, " Start to save user config......\r\n% Not enough memory to build the configuration\r\n");
  EXPECT_EQ(logs.ids().size(), 1u) << "no memory: no log record";
  ucConfigEnv* none = nullptr;
  EXPECT_EQ(ucSave(none), -1);
}

TEST_F(ConfigFile, ShowWritesAPrivateCopyAndNamesTheSession) {
  FakeCli cli(recordPath());
  produce("led-on");
  writeFile(marker(), "3\n");
  // The address of key identifies the connection; its value is not used. Being static keeps the
  // address valid throughout.
  static const char key = 0;
  imi_add_conn_env(0, &key);
  imi_conn_env_set_sequence(&key, 77);
  // 5 is what the recording server returns for show, so core hands the server's result back to the
  // session.
  EXPECT_EQ(imi_execute(&key, 0, IMI_PROC_CORE, "cli_show_running_config", nullptr), 5);
  // Another text: the shown copy is rewritten, the marker stays.
  runcfg::producers[0].lines1 = {"no led-on"};
  EXPECT_EQ(imi_execute(&key, 0, IMI_PROC_CORE, "cli_show_running_config", nullptr), 5);
  imi_delete_conn_env(0, &key);
  // Both calls name the same file and carry 77 in the parameter as well as in the connection.
  EXPECT_EQ(readFile(recordPath()), "show 77 77 " + shown() + "\nshow 77 77 " + shown() + "\n");
  EXPECT_EQ(readFile(shown()), runcfg::build().text + std::string(1, '\0'));
  EXPECT_EQ(access(marker().c_str(), F_OK), 0);
  struct stat d{}, f{};
  ASSERT_EQ(stat((root_ + "/tmp/conf").c_str(), &d), 0);
  ASSERT_EQ(stat(shown().c_str(), &f), 0);
  // The folder and the copy are open to their owner alone.
  EXPECT_EQ(d.st_mode & 07777, 0700u);
  EXPECT_EQ(f.st_mode & 07777, 0600u);
  EXPECT_EQ(cli_show_running_config(nullptr, nullptr), -1);
}

TEST_F(ConfigFile, ReplaySendsCommandsAndModeChangesAsTheFileSays) {
  FakeCli cli(recordPath());
  // In the first case the header line sends nothing, each # line sends end and then config,
  // leading blanks are cut from "  power 10", and the file's own "end" travels as a command. The
  // final zero byte has no newline and is dropped, then close follows. The second case shows that
  // blank lines and an unended last line send nothing.
  const struct {
    std::string file;
    std::string calls;
  } cases[] = {
      {std::string("!AP-2200\r\n#\r\nled-on\r\n  power 10\r\n#\r\nend\r\n") + '\0',
       "ready\ncreate\nconfig\nend\nconfig\nexec led-on\\r\nexec power 10\\r\nend\nconfig\nexec end\\r\nclose\n"},
      {"!AP\r\n \t \r\n\r\nled-on\r\nlast line", "ready\ncreate\nconfig\nexec led-on\\r\nclose\n"},
      // Lines as long as a producer may print travel whole.
      {"x\n" + std::string(5000, 'y') + "\nz\n",
       "ready\ncreate\nconfig\nexec x\nexec " + std::string(5000, 'y') + "\nexec z\nclose\n"},
      {std::string(IMI_JUMBO_STR_MAX, 'y') + "\n", "ready\ncreate\nconfig\nexec " + std::string(IMI_JUMBO_STR_MAX, 'y') + "\nclose\n"},
      // Longer than any command may be: said and skipped, the rest still sent.
      {std::string(IMI_JUMBO_STR_MAX + 1, 'y') + "\nz\n", "ready\ncreate\nconfig\nexec z\nclose\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    // Removed for each case, since the server appends and would otherwise add to the calls of the
    // case before. The server itself keeps running through all of them.
    unlink(recordPath().c_str());
    writeFile(config(), c.file);
    usrParseConfig();
    EXPECT_EQ(readFile(recordPath()), c.calls);
  }
  // No saved file: the CLI server is not even asked.
  unlink(config().c_str());
  unlink(recordPath().c_str());
  usrParseConfig();
  EXPECT_EQ(readFile(recordPath()), "");
}

// Clear hooks as the modules register them at their start: called in the
// fixed order, each once, the results ORed; a hook not registered counts as 0.
std::string gCleared;
template <int I, int Result>
int clearHook() {
  // Each pair of template values makes a separate plain function, so one string of digits shows
  // which hooks ran and in what order.
  gCleared += std::to_string(I);
  return Result;
}

TEST_F(ConfigFile, ClearRunsTheRegisteredHooksInOrder) {
  using H = ucClearHook;
  // In the failing case -1 | 0 gives -1, while "56" shows that the hook after the failure still
  // ran. In the last case the second hook takes the place of the first, so neither its digit 1 nor
  // its -1 appears.
  const struct {
    const char* what;
    std::vector<std::pair<H, int (*)()>> hooks;  // registered in this order
    int rc;
    const char* calls;
  } cases[] = {
      {"none registered", {}, 0, ""},
      {"all, registered out of order, all succeed",
       {{H::AccessCtrl, clearHook<8, 0>}, {H::Mssid, clearHook<1, 0>}, {H::RogueAp, clearHook<2, 0>},
        {H::Schedule, clearHook<3, 0>}, {H::MacFilter, clearHook<4, 0>}, {H::MacBlock, clearHook<5, 0>},
        {H::User, clearHook<6, 0>}, {H::PortalFreeRules, clearHook<7, 0>}},
       0, "12345678"},
      {"one fails: the others still run", {{H::MacBlock, clearHook<5, -1>}, {H::User, clearHook<6, 0>}}, -1, "56"},
      {"registered again: the newer hook", {{H::Mssid, clearHook<1, -1>}, {H::Mssid, clearHook<9, 0>}}, 0, "9"},
  };
  for (const auto& c : cases) {
    // Registered hooks outlast a case, so without this the eight of the second case would also run
    // in the third.
    ucClearHooksResetForTest();
    for (const auto& [which, fn] : c.hooks) ucClearHookRegister(which, fn);
    gCleared.clear();
    auto [rc, text] = callWithText("imi_clear_running_config");
    EXPECT_EQ(rc, c.rc) << c.what;
    EXPECT_EQ(gCleared, c.calls) << c.what;
    EXPECT_EQ(text, "") << c.what;
  }
  // Leaves no hook of this test registered for the tests that follow.
  ucClearHooksResetForTest();
}

// Show and save with a producer whose daemon went away: the session reads why.
TEST_F(ConfigFile, ShowAndSaveFailuresReachTheSession) {
  FakeCli cli(recordPath());
  {
    // The inner block ends the peer before core is called, while its registration with core
    // remains.
    runcfg::Peer peer;
    ASSERT_EQ(peer.registered(), 0);
  }
  // Captured to keep console output out of the test log; the text is fetched below only to end the
  // capture.
  testing::internal::CaptureStdout();
  EXPECT_EQ(callWithText("cli_show_running_config"),
            std::make_pair(-1, std::string("% A module did not answer: the configuration is incomplete\r\n")));
  EXPECT_EQ(callWithText("cli_save_running_config"),
            std::make_pair(-1, std::string(" Start to save user config......\r\n Failed to save user config!\r\n")));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(access(config().c_str(), F_OK), -1) << "nothing saved";
  EXPECT_EQ(readFile(recordPath()), "") << "nothing shown";
}

// A save killed half-way leaves ".config.mz.XXXXXX" beside config.mz: the
// start and the factory reset remove such files, and nothing else.
TEST_F(ConfigFile, StaleTemporaryFilesGoAtStartAndAtReset) {
  const std::string dir = root_ + "/mnt/rwfs/data/conf/";
  // The names to remove have a leading dot, a known file name, another dot and six characters.
  const std::vector<std::string> stale = {".config.mz.a1B2c3", ".spain_2_0_config.backup.Zz9yY8"};
  // Each name misses the pattern in one way: eight characters at the end, no ending at all, no
  // leading dot, and a file name that is not one of the known ones.
  const std::vector<std::string> kept = {".config.mz.toolong1", ".config.mz", "config.mz.a1B2c3", ".other.a1B2c3"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "start" : "factory reset");
    writeFile(config(), "!AP\r\nend\r\n");
    for (const auto& f : stale) writeFile(dir + f, "old text\n");
    for (const auto& f : kept) writeFile(dir + f, "x");
    testing::internal::CaptureStdout();
    if (round == 0) {
      // The return value is the number of files removed, here the two stale ones.
      EXPECT_EQ(ucRemoveStaleTempFiles(), 2);
    } else {
      ucFactoryResetConfig();
    }
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("left by an unfinished save"));
    for (const auto& f : stale) EXPECT_NE(access((dir + f).c_str(), F_OK), 0) << f;
    for (const auto& f : kept) EXPECT_EQ(access((dir + f).c_str(), F_OK), 0) << f;
    // The start keeps the saved configuration; the factory reset removes it as well.
    EXPECT_EQ(access(config().c_str(), F_OK), round == 0 ? 0 : -1);
    // Cleared so that the second round starts from the same folder as the first.
    for (const auto& f : kept) unlink((dir + f).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The helper processes are this program too, so their arguments are checked before GoogleTest
  // sees them; a helper that fell through would run the whole suite again. A negative result from
  // both means an ordinary test run.
  if (recordingMain(argc, argv) >= 0 || runcfg::peerMain(argc, argv) >= 0) return 0;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

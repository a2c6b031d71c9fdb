// The nvram store on the host, in a folder of the test's own (AP_NVRAM_DIR).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rt/nvram.h"

namespace fs = std::filesystem;

namespace {
// Gives each test a store of its own. The folder is set in the environment and any earlier
// attachment dropped before the test's first nvram call, because that call attaches to the store
// found there. The live store is nvram.shm and the committed one nvram.dat, both in this folder.
class Nvram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be an array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/nvram_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("AP_NVRAM_DIR", dir_.c_str(), 1);
    nvram_detach();
  }
  void TearDown() override {
    nvram_detach();
    unsetenv("AP_NVRAM_DIR");
    fs::remove_all(dir_);
  }
  // A restart of the device: its /tmp (the live store) is gone, the committed file stays.
  void reboot() {
    // Detach comes first: a process that stays attached could go on using the old live store after
    // its file is gone.
    nvram_detach();
    fs::remove(dir_ + "/nvram.shm");
  }
  std::string get(const char* key) {
    // Keeps a missing key apart from an empty value, which both occur in the tests, and avoids
    // building a string from a null pointer.
    const char* v = nvram_get(key);
    return v ? v : "<none>";
  }
  std::string dir_;
};

// Runs `fn` in a child process that attaches to the store by itself.
template <typename Fn>
int inChild(Fn fn) {
  // The child inherits the parent's attachment, so it detaches first to find the store by itself
  // as a separate program would. It leaves through _exit, which skips the exit handlers and the
  // buffered output copied from the parent. The result of fn travels as the exit code, so it must
  // stay within 0 to 255; 100 stands for a child that did not exit normally.
  pid_t pid = fork();
  if (pid == 0) {
    nvram_detach();
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}
}  // namespace

TEST_F(Nvram, NewDeviceIsInNormalMode) {
  EXPECT_EQ(get("rftestflag"), "1");
  EXPECT_EQ(get("never_set"), "<none>");
}

TEST_F(Nvram, SetGetUnset) {
  EXPECT_EQ(nvram_set("wl0_ssid", "office"), 0);
  EXPECT_EQ(get("wl0_ssid"), "office");
  EXPECT_EQ(nvram_set("wl0_ssid", ""), 0);  // empty is a value, not absence
  EXPECT_EQ(get("wl0_ssid"), "");
  // The limit is inclusive: this length is stored, and one character more is refused in the next
  // test.
  std::string big(NVRAM_MAX_VALUE, 'v');
  EXPECT_EQ(nvram_set("wl0_ssid", big.c_str()), 0);  // grows in place of the old value
  EXPECT_EQ(get("wl0_ssid"), big);
  EXPECT_EQ(nvram_unset("wl0_ssid"), 0);
  EXPECT_EQ(get("wl0_ssid"), "<none>");
  // Removing a key that is not there counts as success.
  EXPECT_EQ(nvram_unset("wl0_ssid"), 0);
  // An equals sign is legal in a value but not in a key, since a committed record is split into
  // key and value there.
  std::string hard = "a \"b\" \\c\r\n\x01\xff=x";
  EXPECT_EQ(nvram_set("wl0_wpa_psk", hard.c_str()), 0);
  EXPECT_EQ(get("wl0_wpa_psk"), hard);
}

TEST_F(Nvram, RefusedRequestsKeepTheStoredValue) {
  ASSERT_EQ(nvram_set("k", "kept"), 0);
  std::string tooLong(NVRAM_MAX_VALUE + 1, 'x');
  std::string longKey(NVRAM_MAX_KEY + 1, 'k');
  EXPECT_EQ(nvram_set("k", tooLong.c_str()), -1);
  EXPECT_EQ(nvram_set(longKey.c_str(), "v"), -1);
  EXPECT_EQ(nvram_set("", "v"), -1);
  EXPECT_EQ(nvram_set("a=b", "v"), -1);
  EXPECT_EQ(nvram_set(nullptr, "v"), -1);
  EXPECT_EQ(nvram_set("k", nullptr), -1);
  EXPECT_EQ(nvram_get(nullptr), nullptr);
  EXPECT_EQ(nvram_get(longKey.c_str()), nullptr);
  EXPECT_EQ(nvram_unset(nullptr), 0);
  EXPECT_EQ(get("k"), "kept");
}

TEST_F(Nvram, GetCopyStaysPutWhileTheValueIsUnchanged) {
  ASSERT_EQ(nvram_set("lan_ifnames", "eth0 eth1"), 0);
  char* a = nvram_get("lan_ifnames");
  char* b = nvram_get("lan_ifnames");
  EXPECT_EQ(a, b);
  ASSERT_EQ(nvram_set("lan_ifnames", "eth0 eth1 eth2"), 0);
  // The old pointer goes on showing the old text, so a reader who wants the new value has to call
  // nvram_get again.
  EXPECT_STREQ(a, "eth0 eth1") << "a copy: the store changing does not change it under the reader";
  EXPECT_STREQ(nvram_get("lan_ifnames"), "eth0 eth1 eth2");
}

TEST_F(Nvram, CommittedValuesSurviveARestartUncommittedDoNot) {
  ASSERT_EQ(nvram_set("boardflags", "0x110"), 0);
  // Differs from the value a new device starts with, so the check after the restart shows that the
  // default is not laid over a committed value.
  ASSERT_EQ(nvram_set("rftestflag", "0"), 0);
  ASSERT_EQ(nvram_commit(), 0);
  ASSERT_EQ(nvram_set("scratch", "lost"), 0);
  ASSERT_EQ(nvram_unset("boardflags"), 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/nvram.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  reboot();
  EXPECT_EQ(get("boardflags"), "0x110");
  EXPECT_EQ(get("rftestflag"), "0");
  EXPECT_EQ(get("scratch"), "<none>");
  EXPECT_FALSE(fs::exists(dir_ + "/nvram.dat.tmp"));
}

TEST_F(Nvram, DamagedCommittedFileIsKeptAsideNotLost) {
  {
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the get below, the first nvram call of this test, attaches and reads them.
    std::ofstream(dir_ + "/nvram.dat") << "garbage that is no nvram file";
  }
  // With no usable file the store starts as on a new device, and the damaged file lives on under
  // another name.
  EXPECT_EQ(get("rftestflag"), "1");
  EXPECT_TRUE(fs::exists(dir_ + "/nvram.dat.bad"));
}

TEST_F(Nvram, BrokenRecordsOfACommittedFileAreSkipped) {
  {
    // A committed file is a header line followed by key=value records, each ended by a NUL. The
    // NULs are added as single characters because a string literal would be cut at the first one.
    // A bad record costs only itself: reading goes on after its NUL.
    std::string data = "APNVRAM1\n";
    data += std::string("good=1") + '\0' + "no_equals" + '\0' + "=empty_key" + '\0' +
            std::string(NVRAM_MAX_KEY + 1, 'k') + "=v" + '\0' + "last=ok";  // last one lacks its NUL
    std::ofstream(dir_ + "/nvram.dat", std::ios::binary) << data;
  }
  EXPECT_EQ(get("good"), "1");
  EXPECT_EQ(get("last"), "ok");
  EXPECT_EQ(get("no_equals"), "<none>");
  EXPECT_EQ(get("rftestflag"), "<none>") << "an existing file is the device's own state";
}

TEST_F(Nvram, OneStoreForEveryProcess) {
  ASSERT_EQ(nvram_set("from_parent", "p"), 0);
  // Checks made in the child would not reach the parent's test result, so it reports by exit code:
  // 1 when the parent's value is not seen, 2 when its own set fails.
  EXPECT_EQ(inChild([] {
              const char* v = nvram_get("from_parent");
              if (v == nullptr || strcmp(v, "p") != 0) return 1;
              return nvram_set("from_child", "c") == 0 ? 0 : 2;
            }),
            0);
  EXPECT_EQ(get("from_child"), "c");
}

TEST_F(Nvram, ParallelWritersLoseNothing) {
  constexpr int kProcs = 4, kKeys = 500;
  std::vector<pid_t> pids;
  // The parent has made no nvram call yet, so the children compete in setting up the store as well
  // as in writing to it. Each writes keys under its own number, so no value is overwritten by a
  // rival and whatever is missing at the end was lost by the store.
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      nvram_detach();
      char key[32], val[32];
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kKeys; ++i) {
          snprintf(key, sizeof key, "p%d_k%d", p, i);
          snprintf(val, sizeof val, "%d-%d", round, i);
          if (nvram_set(key, val) != 0) _exit(1);
          // Round 1 removes each key again, so round 2 has to create it afresh while other
          // processes add and remove theirs. The parent then expects the 2-i values of the last
          // round for all 4 * 500 = 2000 keys.
          if (round == 1 && nvram_unset(key) != 0) _exit(2);
        }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcs; ++p)
    for (int i = 0; i < kKeys; ++i) {
      char key[32], val[32];
      snprintf(key, sizeof key, "p%d_k%d", p, i);
      snprintf(val, sizeof val, "2-%d", i);
      ASSERT_EQ(get(key), val) << key;
    }
}

TEST_F(Nvram, ChurnBeyondTheHeapIsReclaimed) {
  // Far more bytes pass through than the heap holds: dead values must be compacted away.
  std::string v(4000, 'x');
  // At least 12000 * 4000 = 48 million bytes are written, yet at most 50 keys of up to 8000 bytes,
  // 400000 in all, are live at a time.
  for (int i = 0; i < 12000; ++i) {
    std::string key = "churn" + std::to_string(i % 50);
    // A key comes round again after 50 steps, which moves the letter by 24 places, so each set
    // brings a value different from the key's last one and cannot be skipped as unchanged.
    v[0] = static_cast<char>('a' + i % 26);
    v.append(i % 3 == 0 ? 8 : 0, 'y');
    if (v.size() > 8000) v.resize(4000);
    ASSERT_EQ(nvram_set(key.c_str(), v.c_str()), 0) << i;
    // 7 and 50 share no factor, so over the run the removals reach all 50 keys.
    if (i % 7 == 0) {
      ASSERT_EQ(nvram_unset(key.c_str()), 0);
    }
  }
  ASSERT_EQ(nvram_set("after", "churn"), 0);
  EXPECT_EQ(get("after"), "churn");
  EXPECT_EQ(get("rftestflag"), "1");
}

TEST_F(Nvram, ManyKeysAndTheLimit) {
  char key[32];
  for (int i = 0; i < NVRAM_MAX_KEYS - 1; ++i) {  // rftestflag is one already
    snprintf(key, sizeof key, "key%d", i);
    ASSERT_EQ(nvram_set(key, "v"), 0) << i;
  }
  // A full table refuses only new keys: an existing one can still change its value, and each
  // removal makes room for one more.
  EXPECT_EQ(nvram_set("one_too_many", "v"), -1);
  EXPECT_EQ(nvram_set("key5", "still settable"), 0);
  ASSERT_EQ(nvram_unset("key7"), 0);
  EXPECT_EQ(nvram_set("one_too_many", "v"), 0);
  EXPECT_EQ(get("key5"), "still settable");
  ASSERT_EQ(nvram_commit(), 0);
  reboot();
  EXPECT_EQ(get("one_too_many"), "v");
  // Needs NVRAM_MAX_KEYS to be at least 16002, because the loop above ends with key number
  // NVRAM_MAX_KEYS - 2.
  EXPECT_EQ(get("key16000"), "v");
}

TEST_F(Nvram, GetAllListsSortedPairs) {
  ASSERT_EQ(nvram_set("b", "2"), 0);
  ASSERT_EQ(nvram_set("a", "1"), 0);
  char buf[64];
  ASSERT_EQ(nvram_getall(buf, sizeof buf), 0);
  std::vector<std::string> pairs;
  // Each pair ends with a NUL and an empty string closes the list: 4 + 4 + 13 + 1 = 22 bytes here.
  for (const char* p = buf; *p; p += strlen(p) + 1) pairs.emplace_back(p);
  EXPECT_EQ(pairs, (std::vector<std::string>{"a=1", "b=2", "rftestflag=1"}));
  char tiny[8];
  // The first two pairs fill the 8 bytes, and the call fails instead of handing back a shortened
  // list.
  EXPECT_EQ(nvram_getall(tiny, sizeof tiny), -1);
}

// Does not use the fixture, whose SetUp would name a store folder. The detach matters as well,
// since an attachment from an earlier test could still answer.
TEST(NvramHost, RefusedOutsideTheDeviceWithoutATestStore) {
  unsetenv("AP_NVRAM_DIR");
  unsetenv("AP_DEVICE");
  nvram_detach();
  EXPECT_EQ(nvram_get("rftestflag"), nullptr);
  EXPECT_EQ(nvram_set("x", "y"), -1);
  EXPECT_EQ(nvram_commit(), -1);
}

TEST_F(Nvram, CommitOfNamedKeysLeavesTheRestOfFlashAsItWas) {
  ASSERT_EQ(nvram_set("boardflags", "0x110"), 0);
  ASSERT_EQ(nvram_set("old_mac", "00:11:22:33:44:55"), 0);
  ASSERT_EQ(nvram_commit(), 0);
  // After the full commit: one key changed, one gone, a secret and a new key only in RAM.
  ASSERT_EQ(nvram_set("boardflags", "0x10"), 0);
  ASSERT_EQ(nvram_unset("old_mac"), 0);
  ASSERT_EQ(nvram_set("wl0_wpa_psk", "secret passphrase"), 0);
  ASSERT_EQ(nvram_set("et0macaddr", "00:11:22:33:44:66"), 0);
  // One key is new in the store, one has been removed since the full commit and one never existed;
  // the last must not make the commit fail.
  const std::string named[] = {"et0macaddr", "old_mac", "never_set"};
  ASSERT_EQ(nvram_commit_keys(named), 0);
  reboot();
  EXPECT_EQ(get("et0macaddr"), "00:11:22:33:44:66");
  EXPECT_EQ(get("old_mac"), "<none>") << "a named key the store no longer has leaves flash";
  EXPECT_EQ(get("boardflags"), "0x110") << "not named: as committed before";
  EXPECT_EQ(get("wl0_wpa_psk"), "<none>");
  EXPECT_EQ(get("never_set"), "<none>");
  EXPECT_EQ(get("rftestflag"), "1");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/nvram.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Nvram, CommitOfNamedKeysOnANewDeviceKeepsItANewDevice) {
  ASSERT_EQ(nvram_set("et0macaddr", "00:11:22:33:44:66"), 0);
  ASSERT_EQ(nvram_set("scratch", "lost"), 0);
  const std::string named[] = {"et0macaddr"};
  // An existing file gets no default rftestflag, as the test with broken records shows, so a first
  // commit of named keys has to make sure itself that the flag reads 1 after the restart.
  ASSERT_EQ(nvram_commit_keys(named), 0);
  reboot();
  EXPECT_EQ(get("et0macaddr"), "00:11:22:33:44:66");
  EXPECT_EQ(get("rftestflag"), "1") << "a file of the MAC alone must not put the device in calibration mode";
  EXPECT_EQ(get("scratch"), "<none>");
}

TEST_F(Nvram, CommitOfNamedKeysNeverOverwritesAnUnreadableFile) {
  ASSERT_EQ(nvram_set("et0macaddr", "00:11:22:33:44:66"), 0);  // attached: the file is read already
  const std::string garbage = "garbage that is no nvram file";
  { std::ofstream(dir_ + "/nvram.dat") << garbage; }
  const std::string named[] = {"et0macaddr"};
  // The records that are not named must be taken over from the old file. As they cannot be read,
  // the commit gives up and leaves the file byte for byte as it was.
  EXPECT_EQ(nvram_commit_keys(named), -1);
  std::ifstream in(dir_ + "/nvram.dat");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// IMI between real processes: this test process is process 20, imi_peer
// processes serve 21 and up, all in a private socket folder.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "platform/imi/imi.h"
#include "platform/imi/imi_jumbo.h"
#include "platform/imi/imi_wire.h"
#include "tests/imi/imi_test_support.h"

namespace {

// "v12": appended, not inserted (GCC 12 warns falsely on "v" + std::to_string).
std::string numbered(const char* prefix, int n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

constexpr int kSelf = 20;
constexpr int kPeer = 21;
std::string g_dir;

// Keys of this process: a tag (0) and the id under which prints are kept.
struct TestKey {
  uint32_t tag = 0;
  int id;
};

std::mutex g_mu;
std::map<int, std::vector<std::string>> g_prints;

// The relay is asked first, and the key is cast to a TestKey only when it declines. A key handed
// to this process for its own calls must therefore be a TestKey, since the cast checks nothing.
void self_print(const void* key, const char* text) {
  if (imi_test_relay(key, text)) return;
  std::lock_guard lk(g_mu);
  g_prints[static_cast<const TestKey*>(key)->id].push_back(text);
}

// Moves the list out and leaves an empty one, so a later use of the same id starts clean. An id
// that never printed gives an empty list, as the map makes the entry on first use.
std::vector<std::string> take_prints(int id) {
  std::lock_guard lk(g_mu);
  return std::exchange(g_prints[id], {});
}

class ImiEnv : public ::testing::Environment {
 public:
  // The order matters: the private folder is made first, then named in AP_IMI_DIR, and only then
  // does the process register. The sockets so land where sock_path looks for them, away from the
  // folder of a running device.
  void SetUp() override {
    char tmpl[] = "/tmp/imi-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    setenv("AP_IMI_DIR", (g_dir + "/imi").c_str(), 1);
    ASSERT_EQ(imi_process_init([] { imi_function_register(1, kPing, imi_test_ping); }, self_print, kSelf), 0);
  }
  void TearDown() override { std::filesystem::remove_all(g_dir); }
};
// Registered while the statics are set up, so SetUp runs before the first test. g_dir stands above
// it in the file and is constructed by then. GoogleTest owns the object and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new ImiEnv);

std::string sock_path(int proc) { return g_dir + "/imi/" + std::to_string(proc) + ".sock"; }

// Makes one bracketed call and keeps its prints under id. The key lives on this stack frame, so
// the connection has to be deleted, with the same class and key, before the function returns.
int call(int id, int proc, const char* name, imi_param_t* p = nullptr, int connClass = 0) {
  TestKey key{0, id};
  imi_add_conn_env(connClass, &key);
  int r = imi_execute(&key, connClass, proc, name, p);
  imi_delete_conn_env(connClass, &key);
  return r;
}

// The echo handler answers with twice n, so tests expect 2 for n=1 and 6 for n=3. A null s leaves
// the text out of the block, which differs from sending an empty one.
imi_param_t echo_params(int n, const char* s) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "n", n);
  if (s) imi_param_set_str(&p, "s", s);
  return p;
}

TEST(ImiIpc, NestedCallsBackIntoTheWaitingProcess) {
  Peer peer(kPeer);
  // 20 -> 21 -> 20 -> 21 -> 20: each handler waits in a call back into the
  // process whose thread is waiting for it; every print reaches this caller.
  imi_param_t p = ping_params(4, kSelf, kPeer);
  EXPECT_EQ(call(1, kPeer, kPing, &p), 4);
  EXPECT_EQ(take_prints(1), (std::vector<std::string>{"ping21:4\n", "ping20:3\n", "ping21:2\n", "ping20:1\n", "ping21:0\n"}));
}

TEST(ImiIpc, ManyPrintsArriveInOrderBeforeTheResult) {
  Peer peer(kPeer);
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "count", 1000);
  // The handler returns its count. The prints are taken straight after the call, with no wait, so
  // a line that came in behind the result would be missing from the 1000.
  ASSERT_EQ(call(2, kPeer, kPeerPrints, &p), 1000);
  auto got = take_prints(2);
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], "line " + std::to_string(i) + "\n");
}

TEST(ImiIpc, ParametersReachTheHandler) {
  Peer peer(kPeer);
  struct Case {
    bool withN;
    const char* s;
    int want;
    const char* printed;
  } cases[] = {
      {true, "hello", 42, "n=21 s=hello\n"},
      // A missing value: the getter gives -1 and the handler's preset stays.
      {false, nullptr, -1, "n=-7 s=none\n"},
  };
  // With n=21 the answer is 42. Without n the handler prints its preset -7, yet returns -1 rather
  // than -14.
  for (const auto& c : cases) {
    imi_param_t p;
    imi_param_clear(&p);
    if (c.withN) imi_param_set_int(&p, "n", 21);
    if (c.s) imi_param_set_str(&p, "s", c.s);
    EXPECT_EQ(call(3, kPeer, kPeerEcho, &p), c.want);
    EXPECT_EQ(take_prints(3), std::vector<std::string>{c.printed});
  }
  EXPECT_EQ(call(3, kPeer, kPeerEcho, nullptr), -1) << "a null block is an empty one";
  // The call with the null block printed too; this empties id 3 so that nothing is left over for a
  // later use of it.
  take_prints(3);
}

TEST(ImiIpc, CallsThatReachNoHandler) {
  Peer peer(kPeer);
  // A socket file that nobody listens on: a process that ended uncleanly.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", sock_path(31).c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // Closing does not remove the file that bind made, so 31 has a path where a connect is refused,
  // while 39 has no path. Both must give the same error.
  close(s);
  struct Case {
    int proc;
    std::string name;
    int want;
  } cases[] = {
      {kPeer, "no_such_name", IMI_ERR_NO_NAME},
      {kPeer, std::string(200, 'n'), IMI_ERR_NO_NAME},
      {kPeer, "", IMI_ERR_NO_NAME},
      {39, kPeerEcho, IMI_ERR_UNREACHABLE},
      {31, kPeerEcho, IMI_ERR_UNREACHABLE},
      {-5, kPeerEcho, IMI_ERR_UNREACHABLE},
  };
  for (const auto& c : cases) EXPECT_EQ(call(4, c.proc, c.name.c_str()), c.want) << c.proc << " " << c.name;
  // A null name is refused like an empty one, here even with a null key and a null block.
  EXPECT_EQ(imi_execute(nullptr, 0, kPeer, nullptr, nullptr), IMI_ERR_NO_NAME);
  EXPECT_TRUE(take_prints(4).empty());
}

TEST(ImiIpc, StoppedProcessFailsAndARestartedOneServesAgain) {
  // Both orders: the stop seen by a call, and a restart behind a connection
  // this thread still holds from before.
  for (bool callWhileStopped : {true, false}) {
    Peer peer(22);
    imi_param_t p = echo_params(1, "a");
    ASSERT_EQ(call(5, 22, kPeerEcho, &p), 2);
    // In the second round nothing is called between the kill and the restart. The call after start
    // is then the first to meet the dead connection, and it must replace it and still return 2,
    // not report the process as unreachable.
    peer.kill_now();
    if (callWhileStopped) {
      EXPECT_EQ(call(5, 22, kPeerEcho, &p), IMI_ERR_UNREACHABLE);
    }
    peer.start();
    EXPECT_EQ(call(5, 22, kPeerEcho, &p), 2) << callWhileStopped;
    take_prints(5);
  }
}

TEST(ImiIpc, HandlerThatKillsItsProcessGivesUnreachable) {
  Peer peer(23);
  EXPECT_EQ(call(6, 23, kPeerCrash), IMI_ERR_UNREACHABLE);
  // Collects the end of the process, so that the status can tell a death by signal from an
  // ordinary exit.
  int status = peer.wait_end();
  EXPECT_TRUE(WIFSIGNALED(status));
  // What it printed before dying still reached the caller.
  EXPECT_EQ(take_prints(6), std::vector<std::string>{"about to fail\n"});
}

TEST(ImiIpc, ThreadsCallInParallelEachWithItsOwnKey) {
  Peer peer(kPeer);
  constexpr int kThreads = 8, kCalls = 200;
  std::atomic<int> bad{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t, &bad] {
      for (int i = 0; i < kCalls; ++i) {
        // Each n is unique over the threads, as i stays below 1000: thread 3 in round 7 sends 3007
        // and expects 6014. An answer handed to the wrong thread therefore counts as bad.
        imi_param_t p = echo_params(t * 1000 + i, numbered("t", t).c_str());
        if (call(100 + t, kPeer, kPeerEcho, &p) != 2 * (t * 1000 + i)) ++bad;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    // The id is the thread's own, so this list shows both that no print went to another thread's
    // key and that the 200 lines kept their order.
    auto got = take_prints(100 + t);
    ASSERT_EQ(got.size(), size_t(kCalls));
    for (int i = 0; i < kCalls; ++i)
      ASSERT_EQ(got[i], "n=" + std::to_string(t * 1000 + i) + " s=t" + std::to_string(t) + "\n");
  }
}

TEST(ImiIpc, HandlerSeesTheCallersConnection) {
  Peer peer(kPeer);
  TestKey key{0, 7};
  ASSERT_EQ(imi_add_conn_env(3, &key), 0);
  // The sequence can be set only while the connection is added, so this stands between the add and
  // the delete; the same call after the delete gives -1.
  ASSERT_EQ(imi_conn_env_set_sequence(&key, 77), 0);
  ASSERT_EQ(imi_execute(&key, 3, kPeer, kPeerEnv, nullptr), 0);
  ASSERT_EQ(imi_delete_conn_env(3, &key), 0);
  auto got = take_prints(7);
  ASSERT_EQ(got.size(), 1u);
  cJSON* o = cJSON_Parse(got[0].c_str());
  ASSERT_NE(o, nullptr) << got[0];
  char want[32];
  // The handler reports the key as text, so the expected value is this key's address in %p form.
  // It shows that the pointer crossed to the other process and came back unchanged.
  std::snprintf(want, sizeof want, "%p", static_cast<const void*>(&key));
  EXPECT_EQ(cJSON_GetObjectItem(o, "caller")->valueint, kSelf);
  EXPECT_EQ(cJSON_GetObjectItem(o, "class")->valueint, 3);
  EXPECT_EQ(cJSON_GetObjectItem(o, "sequence")->valueint, 77);
  EXPECT_STREQ(cJSON_GetObjectItem(o, "key")->valuestring, want);
  cJSON_Delete(o);
  // The sequence belongs to a bracketed connection only.
  EXPECT_EQ(imi_conn_env_set_sequence(&key, 1), -1);
  EXPECT_EQ(imi_delete_conn_env(3, &key), -1);
}

TEST(ImiIpc, CliErrorAndHelpText) {
  Peer peer(kPeer);
  EXPECT_EQ(call(8, kPeer, kPeerCli), -1);
  EXPECT_EQ(take_prints(8), (std::vector<std::string>{"  logging                Logging settings\r\n",
                                                      "% Invalid value 5\r\n", "% Error 0xC1300034\r\n"}));
  // Replies to nobody: every reply helper is a no-op on a missing environment.
  imi_print(nullptr, "x");
  imi_printf(nullptr, "%d", 1);
  imi_printJson(nullptr, nullptr);
  imi_HELP_PrintHelpHandler(nullptr, "a", "b");
  EXPECT_EQ(imi_cli_error(nullptr, 1u, -1), -1);
}

TEST(ImiIpc, RegistrationKeepsGroupAndRefusesDuplicates) {
  EXPECT_EQ(imi_function_group(kPing), 1);
  EXPECT_EQ(imi_function_group("never_registered"), -1);
  // The refused attempt names group 5. The lookup after it must still give 1, which shows that a
  // duplicate does not overwrite the first entry.
  EXPECT_EQ(imi_function_register(5, kPing, imi_test_ping), -1);
  EXPECT_EQ(imi_function_group(kPing), 1);
  EXPECT_EQ(imi_function_register(1, nullptr, imi_test_ping), -1);
  EXPECT_EQ(imi_function_register(1, "x", nullptr), -1);
  EXPECT_EQ(imi_process_init(nullptr, nullptr, 25), -1) << "a process registers once";
}

TEST(ImiIpc, ProcessNumberServedTwiceIsRefused) {
  Peer peer(kPeer);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so it neither goes on into the remaining tests nor runs the
  // exit handlers it inherited. Its status carries the answer: 0 when the registration was
  // refused, 1 when it was accepted.
  if (pid == 0) _exit(imi_process_init(nullptr, nullptr, kPeer) == -1 ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  imi_param_t p = echo_params(2, "still");
  EXPECT_EQ(call(9, kPeer, kPeerEcho, &p), 4) << "the first keeps serving";
  take_prints(9);
}

// ---- messages that do not parse ----

std::vector<unsigned char> head(uint32_t magic, uint16_t type, uint32_t len) {
  // len is what the head claims, not what follows: no body is added here. Cases append their own
  // bytes, or none, and can so make the claim and the content disagree. The struct is copied as it
  // lies in memory, in the host's byte order.
  imi_wire::MsgHead h{magic, type, 0, len};
  std::vector<unsigned char> v(sizeof h);
  std::memcpy(v.data(), &h, sizeof h);
  return v;
}

std::vector<unsigned char> good_call(const imi_param_t* p = nullptr) {
  std::vector<unsigned char> v;
  imi_wire::CallHead ch{kSelf, 0, 0, 0, 0};
  const char* why = "";
  // If encoding fails the test is marked as failed with the reason, but the vector is still
  // returned, so the cases built from it run on.
  EXPECT_TRUE(imi_wire::encode_call(v, ch, kPeerEcho, p, &why)) << why;
  return v;
}

// A call whose block carries the jumbo text "abcdef", with its texts section
// changed by `edit`; the head's length follows the body.
std::vector<unsigned char> jumbo_call(void (*edit)(std::vector<unsigned char>&)) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_jumbo_str(&p, "cmd", "abcdef");
  // The message has to be encoded before the block is cleared, because the block only refers to
  // the text and clearing lets go of it.
  std::vector<unsigned char> v = good_call(&p);
  imi_param_clear(&p);
  // The text lies at the very end of the message. Cutting 6 bytes removes "abcdef" whole, pop_back
  // leaves "abcde", and the byte at size - 3 is the 'd'.
  edit(v);
  // Without the new length the message would already fail as cut or overlong, and the check of the
  // texts section would not be reached.
  const uint32_t len = static_cast<uint32_t>(v.size() - sizeof(imi_wire::MsgHead));
  std::memcpy(v.data() + offsetof(imi_wire::MsgHead, len), &len, sizeof len);
  return v;
}

int connect_raw(int proc) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", sock_path(proc).c_str());
  // Callers learn the reason from errno, as OtherUsersAreRefused does when it compares it with
  // EACCES, so nothing that could change it belongs between here and the return.
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(s);
    return -1;
  }
  return s;
}

TEST(ImiIpc, BrokenCallsAreDroppedAndTheProcessGoesOn) {
  Peer peer(kPeer);
  using imi_wire::kMagic;
  constexpr uint16_t kCall = 1, kResult = 3;
  std::vector<unsigned char> nulName = good_call();
  // The name follows the two heads, so offset 2 is its third character. Its stated length stays
  // right, and the NUL alone makes the call invalid.
  nulName[sizeof(imi_wire::MsgHead) + sizeof(imi_wire::CallHead) + 2] = 0;
  std::vector<unsigned char> longName = good_call();
  // The name's bytes stay as they were, so the stated 3 no longer agrees with the length of the
  // whole message.
  longName[sizeof(imi_wire::MsgHead) + offsetof(imi_wire::CallHead, nameLen)] = 3;
  std::vector<unsigned char> truncated = good_call();
  // The head keeps the full length, so the receiver is left waiting for bytes that never come
  // until the sender's side is shut down.
  truncated.resize(100);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"bad magic", head(0xdeadbeef, kCall, 0)},
      {"unknown type", head(kMagic, 9, 0)},
      {"huge length", head(kMagic, kCall, 1u << 30)},
      {"short call", [] {
         auto v = head(kMagic, kCall, 8);
         v.resize(v.size() + 8);
         return v;
       }()},
      {"NUL in the name", nulName},
      {"name length not matching", longName},
      {"a result sent to a server", [] {
         auto v = head(kMagic, kResult, 4);
         v.resize(v.size() + 4);
         return v;
       }()},
      {"cut in the middle", truncated},
      {"jumbo text missing", jumbo_call([](std::vector<unsigned char>& v) { v.resize(v.size() - 6); })},
      {"jumbo text short", jumbo_call([](std::vector<unsigned char>& v) { v.pop_back(); })},
      {"bytes beyond the jumbo texts", jumbo_call([](std::vector<unsigned char>& v) { v.push_back('x'); })},
      {"NUL inside a jumbo text", jumbo_call([](std::vector<unsigned char>& v) { v[v.size() - 3] = 0; })},
      {"texts sent with a block that has none", [] {
         auto v = good_call();
         v.insert(v.end(), {'x', 'y'});
         // The length is raised by the two added bytes, so the message is complete in itself and
         // what is wrong is just that the block announces no text for them.
         const uint32_t len = static_cast<uint32_t>(v.size() - sizeof(imi_wire::MsgHead));
         std::memcpy(v.data() + offsetof(imi_wire::MsgHead, len), &len, sizeof len);
         return v;
       }()},
      {"empty probe", head(kMagic, 4, 0)},
      {"probe with a NUL", [] {
         auto v = head(kMagic, 4, 3);
         v.insert(v.end(), {'a', 0, 'b'});
         return v;
       }()},
      {"probe over the name limit", head(kMagic, 4, imi_wire::kNameMax + 1)},
  };
  for (const auto& c : cases) {
    int s = connect_raw(kPeer);
    ASSERT_GE(s, 0);
    ASSERT_EQ(write(s, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    // Ends the sending side, so the receiver sees the end of a cut message instead of waiting for
    // the rest. The reading side stays open for the check that follows.
    shutdown(s, SHUT_WR);
    char buf[64];
    // A read of 0 is an orderly close; a reply would give a positive count and a broken connection
    // -1.
    EXPECT_EQ(read(s, buf, sizeof buf), 0) << c.what << ": the connection is dropped without a reply";
    close(s);
    // Each broken message is followed by a proper call, so a case that harms the process shows
    // under its own name and not in a later one.
    imi_param_t p = echo_params(3, "after");
    EXPECT_EQ(call(10, kPeer, kPeerEcho, &p), 6) << c.what;
    take_prints(10);
  }
}

// A stand-in process that answers every call with one broken reply.
TEST(ImiIpc, BrokenRepliesGiveUnreachable) {
  using imi_wire::kMagic;
  constexpr uint16_t kPrint = 2, kResult = 3;
  struct Case {
    const char* what;
    std::vector<unsigned char> reply;
  } cases[] = {
      {"bad magic", head(0x1234, kResult, 4)},
      {"unknown type", head(kMagic, 7, 0)},
      {"result of 2 bytes", head(kMagic, kResult, 2)},
      {"print over the limit", head(kMagic, kPrint, imi_wire::kPrintMaxLen + 1)},
      {"cut inside a print", [] {
         // The head claims 50 bytes and 10 follow. The part that came must not be handed on as a
         // print, which the final check of the list confirms.
         auto v = head(kMagic, kPrint, 50);
         v.resize(v.size() + 10, 'x');
         return v;
       }()},
      {"closed without a result", [] {
         auto v = head(kMagic, kPrint, 3);
         v.insert(v.end(), {'a', 'b', '\n'});
         return v;
       }()},
      {"a call instead of a reply", good_call()},
  };
  int ls = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", sock_path(30).c_str());
  // bind fails when the path already exists, so a file left there has to go first.
  unlink(sa.sun_path);
  ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(ls, 4), 0);
  std::thread server([&] {
    for (const auto& c : cases) {
      int s = accept(ls, nullptr, nullptr);
      if (s < 0) return;
      std::vector<unsigned char> in(4096);
      // Waits for the call before answering, so the reply is sent to a caller that has already
      // asked. The content does not matter, as each case answers in the same way whatever came.
      if (read(s, in.data(), in.size()) <= 0) {
        close(s);
        return;
      }
      (void)!write(s, c.reply.data(), c.reply.size());
      close(s);
    }
  });
  // This loop and the server walk the same cases in step, one accept for each call. A call that
  // connected twice would use up the next case's reply.
  for (const auto& c : cases) EXPECT_EQ(call(11, 30, kPeerEcho), IMI_ERR_UNREACHABLE) << c.what;
  server.join();
  close(ls);
  auto got = take_prints(11);
  EXPECT_EQ(got, std::vector<std::string>{"ab\n"}) << "whole prints before the break still arrive";
}

// ---- jumbo texts and probes ----

// The handler reads the text by pointer and into a buffer, prints it back and
// gives its length: what arrived is compared with what was sent.
TEST(ImiIpc, JumboTextsArriveWholeUpToTheLimit) {
  Peer peer(kPeer);
  struct Case {
    const char* what;
    size_t len;
  } cases[] = {{"one character", 1}, {"over what a block holds", 1021}, {"60 KiB", 60 * 1024},
               {"exactly the limit", IMI_JUMBO_STR_MAX}};
  for (const auto& c : cases) {
    std::string text(c.len, 'j');
    // Marks each 97th character with a letter that depends on its position: 'a' at 0, 't' at 97
    // (97 % 26 = 19), 'm' at 194. Pieces that are lost or swapped on the way then show up, which a
    // run of equal letters would hide.
    for (size_t i = 0; i < c.len; i += 97) text[i] = static_cast<char>('a' + i % 26);
    imi_param_t p;
    imi_param_clear(&p);
    ASSERT_EQ(imi_param_set_int(&p, "n", 3), 0);
    ASSERT_EQ(imi_param_set_jumbo_str(&p, "cmd", text.c_str()), 0) << c.what;
    ASSERT_EQ(imi_param_set_jumbo_str(&p, "other", "second"), 0);
    EXPECT_EQ(call(12, kPeer, kPeerJumbo, &p), int(c.len)) << c.what;
    EXPECT_EQ(take_prints(12), (std::vector<std::string>{text, "other=second n=3\n"})) << c.what;
    // p is a new block in each round, so its two texts must be released here; clearing the next
    // block would not reach them, and the count after the loop would not be 0.
    imi_param_clear(&p);
  }
  EXPECT_EQ(imi_jumbo::held_count(), 0u) << "cleared blocks hold nothing";
}

TEST(ImiIpc, TextOverTheLimitIsRefusedWithAReason) {
  imi_param_t p;
  imi_param_clear(&p);
  testing::internal::CaptureStderr();
  // 65 * 1024 is 66560, well over the limit of 65536; the next line tries the limit plus one, the
  // smallest length that must be refused.
  EXPECT_EQ(imi_param_set_jumbo_str(&p, "cmd", std::string(65 * 1024, 'j').c_str()), -1);
  EXPECT_EQ(imi_param_set_jumbo_str(&p, "cmd", std::string(IMI_JUMBO_STR_MAX + 1, 'j').c_str()), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"cmd\" refused: longer than a jumbo text holds (65536 characters)"), std::string::npos)
      << err;
  char out[8];
  EXPECT_EQ(imi_param_get_str(&p, "cmd", out, sizeof out), -1) << "nothing was stored";
}

// A copy of a block that was since cleared refers to a text no longer held:
// the call is not sent rather than sent without it.
TEST(ImiIpc, CallWithATextNoLongerHeldIsNotSent) {
  Peer peer(kPeer);
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_jumbo_str(&p, "cmd", std::string(2000, 'x').c_str());
  // The plain copy takes over the reference, not the 2000 characters, so clearing p leaves the
  // copy pointing at a text that is gone.
  imi_param_t copy = p;
  imi_param_clear(&p);
  EXPECT_EQ(call(13, kPeer, kPeerJumbo, &copy), IMI_ERR_BAD_PARAMS);
  // The peer was started for this test and its echo handler has not been called, so its count is
  // still 0.
  EXPECT_EQ(call(13, kPeer, kPeerEchoCalls), 0) << "the peer is still served";
  take_prints(13);
}

TEST(ImiIpc, ProbeTellsServedNamesWithoutRunningThem) {
  Peer peer(kPeer);
  // The count is taken before and after the probes. A probe that ran the echo handler would raise
  // it, even if its answer were right.
  const int before = call(14, kPeer, kPeerEchoCalls);
  EXPECT_EQ(imi_function_served(kPeer, kPeerEcho), 1);
  EXPECT_EQ(imi_function_served(kPeer, "peer_no_such_name"), 0);
  EXPECT_EQ(imi_function_served(kSelf, kPing), 1) << "a process may ask itself";
  EXPECT_EQ(imi_function_served(kPeer + 40, kPeerEcho), IMI_ERR_UNREACHABLE);
  // The empty name is answered with 0, not with an error, although an empty probe put on the wire
  // by hand gets its connection dropped.
  EXPECT_EQ(imi_function_served(kPeer, ""), 0);
  EXPECT_EQ(call(14, kPeer, kPeerEchoCalls), before) << "no handler ran";
}

// ---- who may connect ----

TEST(ImiIpc, OtherUsersAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  Peer peer(kPeer);
  const uid_t nobody = 65534;
  // Runs body in a child under the other user and returns its exit status: 0 or 1 from body, 3
  // when the change of user failed, 4 when the child did not exit normally. A failed setup so
  // cannot pass for a refusal.
  auto as_nobody = [&](auto&& body) {
    pid_t pid = fork();
    if (pid == 0) {
      // The group goes first, since after setuid the process no longer has the right to change it.
      if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
  };
  // The folder keeps other users out.
  EXPECT_EQ(as_nobody([] { return connect_raw(kPeer) < 0 && errno == EACCES ? 0 : 1; }), 0);
  // Behind an opened folder and socket, the process itself still refuses them.
  std::string dir = g_dir + "/imi";
  // Each step of the path has to be opened: both folders need search permission, and connecting
  // needs write permission on the socket. Otherwise the call would fail at the file system again
  // and say nothing about the process's own check.
  ASSERT_EQ(chmod(g_dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(sock_path(kPeer).c_str(), 0666), 0);
  int before = call(12, kPeer, kPeerEchoCalls);
  EXPECT_EQ(as_nobody([] {
              imi_param_t p = echo_params(1, "intruder");
              return call(12, kPeer, kPeerEcho, &p) == IMI_ERR_UNREACHABLE ? 0 : 1;
            }),
            0);
  EXPECT_EQ(call(12, kPeer, kPeerEchoCalls), before) << "no handler ran for the refused peer";
  // The modes are put back because FolderAndSocketAreClosedToOthers expects to find the folder at
  // 0700.
  chmod(dir.c_str(), 0700);
  chmod(g_dir.c_str(), 0700);
}

TEST(ImiIpc, FolderAndSocketAreClosedToOthers) {
  struct stat sb{};
  ASSERT_EQ(stat((g_dir + "/imi").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(sock_path(kSelf).c_str(), &sb), 0);
  EXPECT_TRUE(S_ISSOCK(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

// ---- memory items ----

struct ReplyItem {
  std::string name;
  std::string bytes;
};
// Gathers the items of this process's last call, by index until the library reports no more. The
// bytes are copied into strings, so a list taken earlier stays usable after the next call has
// dropped its items.
std::vector<ReplyItem> reply_items() {
  std::vector<ReplyItem> out;
  const char* name;
  const void* data;
  size_t len;
  for (size_t i = 0; imi_reply_mem_item(i, &name, &data, &len) == 0; ++i)
    out.push_back({name, std::string(static_cast<const char*>(data), len)});
  return out;
}

// The handler puts count items named m0, m1 and so on, each size bytes long and filled with its
// own number. A nonzero again makes it put m0 once more.
imi_param_t mem_params(int count, int size, int again = 0) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "count", count);
  imi_param_set_int(&p, "size", size);
  imi_param_set_int(&p, "again", again);
  return p;
}

TEST(ImiIpc, MemoryItemsReachTheCallerBesideTheText) {
  Peer peer(kPeer);
  imi_param_t p = mem_params(2, 3);
  ASSERT_EQ(call(40, kPeer, kPeerMem, &p), 2);
  EXPECT_EQ(take_prints(40), std::vector<std::string>{"put 2\n"});
  auto items = reply_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "m0");
  EXPECT_EQ(items[0].bytes, std::string(3, '\0'));
  EXPECT_EQ(items[1].name, "m1");
  EXPECT_EQ(items[1].bytes, std::string(3, '\1'));

  // By name, with the room checked as the parameter getters do.
  unsigned char buf[4] = {9, 9, 9, 9};
  // len goes in as the room in the buffer and comes out as the item's size, 3 here. When the room
  // is too small it keeps its value, as the try with 2 shows.
  size_t len = sizeof buf;
  EXPECT_EQ(imi_reply_get_mem("m1", buf, &len), 0);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(buf[2], 1);
  len = 2;
  EXPECT_EQ(imi_reply_get_mem("m1", buf, &len), -1);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(imi_reply_get_mem("m2", buf, &len), -1);

  // A name put again keeps its place and takes the new bytes.
  p = mem_params(2, 1, 1);
  ASSERT_EQ(call(40, kPeer, kPeerMem, &p), 3);
  items = reply_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "m0");
  EXPECT_EQ(items[0].bytes, "\xaa\xaa\xaa");

  // Each call starts afresh: a call without items, or one that reaches no
  // handler, leaves none of the last call's.
  imi_param_t e = echo_params(1, "x");
  ASSERT_EQ(call(40, kPeer, kPeerEcho, &e), 2);
  EXPECT_TRUE(reply_items().empty());
  ASSERT_EQ(call(40, kPeer, kPeerMem, &p), 3);
  EXPECT_EQ(call(40, 38, kPeerMem, &p), IMI_ERR_UNREACHABLE);
  EXPECT_TRUE(reply_items().empty());
  take_prints(40);
}

TEST(ImiIpc, MemoryItemsWithinTheirLimits) {
  Peer peer(kPeer);
  const int maxItems = static_cast<int>(IMI_MEM_ITEMS_MAX), maxSize = static_cast<int>(IMI_MEM_ITEM_MAX);
  struct Case {
    int count, size;
    int puts;  // accepted by the handler's side, all of them reach the caller
  } cases[] = {
      {1, 0, 1},                      // an empty item is an item
      {1, maxSize, 1},                // the largest item
      {1, maxSize + 1, 0},            // refused whole
      {maxItems, 1, maxItems},        // the most items
      {maxItems + 1, 1, maxItems},    // the one too many is refused
  };
  for (const Case& c : cases) {
    imi_param_t p = mem_params(c.count, c.size);
    // The result counts the puts that the handler's side accepted, and the list shows what
    // arrived. Comparing both with the same number catches an item that is accepted and then lost.
    EXPECT_EQ(call(41, kPeer, kPeerMem, &p), c.puts) << c.count << " x " << c.size;
    const auto items = reply_items();
    ASSERT_EQ(items.size(), static_cast<size_t>(c.puts)) << c.count << " x " << c.size;
    for (const auto& it : items) EXPECT_EQ(it.bytes.size(), static_cast<size_t>(c.size));
  }
  // A handler without a caller, or with bad arguments, puts nothing.
  EXPECT_EQ(imi_obuff_put_mem(nullptr, "m", "x", 1), -1);
  take_prints(41);
}

// ---- the client tool ----

TEST(ImiIpc, ClientToolCallsAndShowsTheAnswer) {
  Peer peer(kPeer);
  // The status tells how far the tool got: 0 when a handler answered, even with -1; 1 when the
  // call found no name or no process; 2 when the arguments were refused, in which case nothing
  // goes to standard output. 4294967296 is one more than 32 bits hold.
  struct Case {
    std::string args;
    std::string out;
    int status;
  } cases[] = {
      {"-p 21 peer_echo int:n=5 str:s=hi", "n=5 s=hi\nresult: 10\n", 0},
      {"-p 21 peer_echo uint:n=0x10 jumbo:s=big", "n=16 s=big\nresult: 32\n", 0},
      {"-p 021 peer_echo int:n=010 str:s=hi", "n=10 s=hi\nresult: 20\n", 0},  // a leading 0 is no octal
      {"-p 21 peer_echo", "n=-7 s=none\nresult: -1\n", 0},
      {"-p 21 peer_env -c 3", "", 2},  // options come before the name
      {"-p 21 -c 3 -s 9 peer_cli", "  logging                Logging settings\r\n% Invalid value 5\r\n% Error 0xC1300034\r\nresult: -1\n", 0},
      {"-p 21 peer_mem int:count=2 int:size=2", "put 2\nmem:m0=0000\nmem:m1=0101\nresult: 2\n", 0},
      {"-p 21 peer_mem int:count=1 int:size=0", "put 1\nmem:m0=\nresult: 1\n", 0},
      {"-p 21 no_such_name", "result: -1001\n", 1},
      {"-p 38 peer_echo", "result: -1000\n", 1},
      {"-p 21 peer_echo int:n=x", "", 2},
      {"-p 21 peer_echo int:n=4294967296", "", 2},
      {"-p 21 peer_echo mem:m=abc", "", 2},
      {"-p 21 peer_echo bool:n=1", "", 2},
      {"-p 21 peer_echo str:s=" + std::string(IMI_STR_MAX + 1, 'x'), "", 2},
      {"", "", 2},
  };
  for (const auto& c : cases) {
    // The error stream is dropped, so the comparison covers standard output alone. The shell
    // splits the arguments at spaces.
    std::string cmd = std::string(IMICALL_BIN) + " " + c.args + " 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // Called after the output was read to its end, so the tool is not cut off while it still
    // writes. It also yields the status for the second check.
    int status = pclose(f);
    EXPECT_EQ(out, c.out) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
  }
}

}  // namespace

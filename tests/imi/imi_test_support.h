// What the IMI tests' processes share: names, the "ping" handler, print
// relays, and the second process (imi_peer) started from a test.
#pragma once

#include <cstdint>

#include "platform/imi/imi.h"

inline constexpr char kPeerEcho[] = "peer_echo";
inline constexpr char kPeerEchoCalls[] = "peer_echo_calls";
inline constexpr char kPeerPrints[] = "peer_prints";
inline constexpr char kPeerCrash[] = "peer_crash";
inline constexpr char kPeerEnv[] = "peer_env";
inline constexpr char kPeerCli[] = "peer_cli";
inline constexpr char kPeerJumbo[] = "peer_jumbo";
inline constexpr char kPeerMem[] = "peer_mem";
inline constexpr char kPing[] = "ping";

// Every connection key of the test processes starts with a tag; a relay key
// sends the prints of a call on to the caller of the handler that made it.
struct KeyTag {
  uint32_t tag;
};
constexpr uint32_t kRelayTag = 0x59414c52;
struct RelayKey {
  uint32_t tag = kRelayTag;
  imi_conn_env* env;
};

inline bool imi_test_relay(const void* key, const char* text) {
  auto* k = static_cast<const KeyTag*>(key);
  if (!k || k->tag != kRelayTag) return false;
  imi_print(static_cast<const RelayKey*>(key)->env, text);
  return true;
}

// ping: prints "ping<self>:<depth>", then while depth > 0 calls "ping" in
// process "other" with depth - 1 (and itself as "other"), relaying that call's
// prints; gives the inner result plus one.
inline int imi_test_ping(imi_conn_env* env, imi_param_t* p) {
  int32_t depth = 0, other = -1, self = -1;
  if (imi_param_get_int(p, "depth", &depth) || imi_param_get_int(p, "other", &other) ||
      imi_param_get_int(p, "self", &self))
    return -1;
  imi_printf(env, "ping%d:%d\n", self, depth);
  if (depth == 0) return 0;
  imi_param_t q;
  imi_param_clear(&q);
  imi_param_set_int(&q, "depth", depth - 1);
  imi_param_set_int(&q, "other", self);
  imi_param_set_int(&q, "self", other);
  RelayKey key{kRelayTag, env};
  imi_add_conn_env(0, &key);
  int r = imi_execute(&key, 0, other, kPing, &q);
  imi_delete_conn_env(0, &key);
  return r < 0 ? r : r + 1;
}

#ifdef IMI_PEER_BIN
#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// An imi_peer process serving `proc`, ended with the test.
class Peer {
 public:
  explicit Peer(int proc) : proc_(proc) { start(); }
  ~Peer() { kill_now(); }
  void start() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::string n = std::to_string(proc_);
      execl(IMI_PEER_BIN, "imi_peer", n.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    ASSERT_EQ(line, "ready") << "peer " << proc_ << " did not start";
  }
  // Ends the peer; gives its wait status.
  int kill_now(int sig = SIGKILL) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    return wait_end();
  }
  int wait_end() {
    if (pid_ > 0) waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  int proc_;
  pid_t pid_ = -1;
  int status_ = 0;
};

// The ping chain 20 -> 21 -> 20 ... of `depth` calls, started from `self`.
inline imi_param_t ping_params(int depth, int self, int other) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "depth", depth);
  imi_param_set_int(&p, "other", self);
  imi_param_set_int(&p, "self", other);
  return p;
}
#endif

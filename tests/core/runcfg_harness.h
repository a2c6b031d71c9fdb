// A process that stands for core in running-configuration tests and
// benchmarks: numbered producers with scripted output, a build into a fresh
// buffer, and a second process that stands for the log daemon.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/framework/running_config.h"

namespace runcfg {

// What one producer prints and answers, per phase.
struct Behaviour {
  int r0 = -1, r1 = 0;
  std::vector<std::string> lines0, lines1, lines6, lines7;
  int bigLines = 0;  // phase 1: this many 1000-character lines
  int calls = 0;
};

constexpr int kProducers = 70;
extern std::array<Behaviour, kProducers> producers;
std::string producerName(int i);

// Prints of calls made with this key are collected here instead of a build.
extern std::string captured;
extern const char captureKey;

// Registers core's process-level names, the debug names and every producer.
void registerAll();
// Becomes IMI process 2 in a fresh folder (sets AP_IMI_DIR and AP_NVRAM_DIR);
// the folder, or "" on failure.
std::string startCore();

struct BuildResult {
  int rc;
  std::string text;
  ucConfigEnv env;
};
BuildResult build();

int callCore(const void* key, const char* name, imi_param_t* params);

// The log daemon's stand-in: registers "imi_cli_syslog_config_get" with core
// through IMI and serves it until stopped. Runs this program again with
// "--peer"; such a program's main calls peerMain() first.
class Peer {
 public:
  // `withProducer` false: the process answers but neither serves nor
  // registers the producer (a daemon that gave it up).
  explicit Peer(bool withProducer = true);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  void stop();
  // The registration's IMI result.
  int registered() const { return registered_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
  int registered_ = -99;
};
constexpr const char* kPeerLine = "logging host 10.0.0.1";
// The peer's own main, for argv[1] == "--peer"; -1 for any other program run.
int peerMain(int argc, char** argv);

}  // namespace runcfg

// Small helpers the device tests share: files, commands, waiting, and
// starting the device's programs with their output in a log.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/rt/profile.h"

extern char** environ;

namespace testutil {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a shell command prints on stdout.
inline std::string runCommand(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Polls `cond` every 10 ms for up to `ms` milliseconds; one last look at the end.
inline bool waitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

struct SpawnOptions {
  std::vector<std::string> extraEnv;  // NAME=VALUE added to this process's environment
  bool truncateLog = false;           // else append
  bool stdoutToLog = true;            // else only stderr goes to the log
  std::vector<std::string> dropEnv;   // NAMEs taken out of this process's environment
};

// Starts the program at `path` with `args` (args[0] is its name); its output
// goes to `log`. -1 on failure.
inline pid_t spawnProgram(const std::string& path, std::vector<std::string> args, const std::string& log,
                          const SpawnOptions& opt = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    const auto named = [&](const std::string& n) {
      return v.size() > n.size() && v.substr(0, n.size()) == n && v[n.size()] == '=';
    };
    if (std::none_of(opt.dropEnv.begin(), opt.dropEnv.end(), named)) env.emplace_back(v);
  }
  env.insert(env.end(), opt.extraEnv.begin(), opt.extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const int flags = O_WRONLY | O_CREAT | (opt.truncateLog ? O_TRUNC : O_APPEND);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), flags, 0644);
  if (opt.stdoutToLog) posix_spawn_file_actions_adddup2(&fa, 2, 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Product profile lines in place of the built-in values while it lives.
class ScopedProfile {
 public:
  explicit ScopedProfile(const std::string& lines) {
    char tmpl[] = "/tmp/test_profile.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    writeFile(path_, lines);
    setenv("AP_PROFILE", path_.c_str(), 1);
    profileReload();
  }
  ~ScopedProfile() {
    unsetenv("AP_PROFILE");
    profileReload();
    unlink(path_.c_str());
  }
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;

 private:
  std::string path_;
};

}  // namespace testutil

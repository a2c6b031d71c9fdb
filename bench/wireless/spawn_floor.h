// What the wireless benchmarks compare with, inside a device: the device's
// command log, the floor of posix_spawn and wait of /bin/true, and the logged
// command lines run again by themselves (what the simulated chipset's programs cost).
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace benchwl {

inline std::vector<std::string> commandLog() {
  std::ifstream in("/tmp/log/commands.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

inline double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void spawnWait(const char* path, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, path, nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

// The lines as the adapter runs them: through a shell where they redirect, else directly.
inline double replay(const std::vector<std::string>& lines) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& line : lines) {
    if (line.find('>') != std::string::npos) {
      spawnWait("/bin/sh", {"sh", "-c", line});
      continue;
    }
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    if (!words.empty()) spawnWait(words[0].c_str(), words);
  }
  return millisSince(start);
}

inline double spawnTrue(size_t count) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count; ++i) spawnWait("/bin/true", {"true"});
  return millisSince(start);
}

}  // namespace benchwl

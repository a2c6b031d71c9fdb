// The process that drives a session over IMI, watched so that its session
// ends with it: a boot replay whose core died must not keep a session for ever.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

namespace cli {

// The process that serves IMI number `proc` (the peer of its socket), or -1.
pid_t imiProcessPid(int proc);

// Calls `ended` once, on a thread of its own, when process `pid` ends;
// destroying the watch first cancels it.
class ProcessWatch {
 public:
  // null when the process cannot be watched (gone already, or no pidfd).
  static std::unique_ptr<ProcessWatch> start(pid_t pid, std::function<void()> ended);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

 private:
  struct State;
  explicit ProcessWatch(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace cli

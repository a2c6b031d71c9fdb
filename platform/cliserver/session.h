// One CLI session: its mode stack with the context parameters each sub-mode
// carries, and the run of one line (match, parameters, IMI call, mode change).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cliserver/cmddef.h"
#include "platform/cliserver/matcher.h"
#include "platform/imi/imi.h"

namespace cli {

enum class SessionKind { Console, Telnet, Replay };

// A named value that a sub-mode hands to every command run in it.
struct ContextParam {
  std::string name;
  enum { Int, Uint, Str, Mem } kind = Int;  // Mem: the bytes in `str`
  int64_t num = 0;
  std::string str;
};

class Session {
 public:
  using Output = std::function<void(std::string_view)>;
  // Makes the IMI call of a command; gives the result of imi_execute.
  using Caller = std::function<int(Session&, int proc, const std::string& name, imi_param_t& params)>;

  // Asked before `enable` enters the privileged mode; false keeps the session where it is.
  using EnableGate = std::function<bool(Session&)>;

  enum class LineResult { Done, Empty, NotParsed, Failed, Closed };

  Session(const CommandSet& set, SessionKind kind, uint32_t sequence, Output out, Caller call);

  // Runs one line as typed (a final '?' asks for help, except in a replay).
  LineResult runLine(std::string_view line);
  // Lists what may follow `text`, calling dynamic-help handlers.
  void help(std::string_view text);
  // Global configuration mode, from any mode.
  void toConfig();
  // Back to the privileged top level.
  void toTop();

  std::string prompt() const;
  std::string_view mode() const { return stack_.back().mode; }
  // Levels of the mode stack, the exec level included.
  size_t depth() const { return stack_.size(); }
  uint32_t sequence() const { return sequence_; }
  SessionKind kind() const { return kind_; }
  bool closed() const { return closed_; }
  // Thread-safe: handlers' prints arrive on other threads than the session's.
  void print(std::string_view text);
  void setEnableGate(EnableGate gate) { enableGate_ = std::move(gate); }

 private:
  struct Level {
    std::string mode;
    std::vector<ContextParam> context;
  };
  // Context of every level, then the arguments and constants. false when a value does not fit.
  bool buildParams(const Match& m, imi_param_t& params) const;
  bool setContext(imi_param_t& params, size_t levels) const;
  // The levels from just below the current one down to global configuration, innermost first.
  std::vector<size_t> enclosingConfigLevels() const;
  void enter(const Command& cmd, const std::vector<ArgValue>& args);
  // The innermost context parameter of that name, or nullptr.
  const ContextParam* findContext(std::string_view name) const;
  // The command's "<=" updates of the mode's context, after its call succeeded.
  void updateContext(const Command& cmd, const std::vector<ArgValue>& args);

  const CommandSet& set_;
  SessionKind kind_;
  uint32_t sequence_;
  Output out_;
  Caller call_;
  EnableGate enableGate_;
  std::mutex outMu_;
  std::vector<Level> stack_;
  bool closed_ = false;
};

}  // namespace cli

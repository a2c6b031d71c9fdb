/*
 * Runs the lines of one session against a stack of modes, where each level keeps the parameters of
 * the command that entered it. runLine matches a line in the current mode, then in the enclosing
 * configuration modes, and calls the command's process with the stacked context, the arguments and
 * the command's constants. Context updates and mode entry follow only if that call has not failed.
 * help searches the same levels. The stack has no lock, so callers must run one line at a time;
 * print has its own.
 */
#include "platform/cliserver/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/rt/helpers.h"

namespace cli {

namespace {

bool setValue(imi_param_t& p, const ContextParam& v) {
  switch (v.kind) {
    case ContextParam::Int:
      return imi_param_set_int(&p, v.name.c_str(), static_cast<int32_t>(v.num)) == 0;
    case ContextParam::Uint:
      return imi_param_set_uint(&p, v.name.c_str(), static_cast<uint32_t>(v.num)) == 0;
    case ContextParam::Str:
      // Long texts (a rest-of-line argument) go as jumbo strings; the getters read both.
      return (v.str.size() <= IMI_STR_MAX ? imi_param_set_str(&p, v.name.c_str(), v.str.c_str())
                                          : imi_param_set_jumbo_str(&p, v.name.c_str(), v.str.c_str())) == 0;
    case ContextParam::Mem:
      return imi_param_set_mem(&p, v.name.c_str(), v.str.data(), v.str.size()) == 0;
  }
  return false;
}

ContextParam toParam(const ArgValue& a) {
  ContextParam v{a.elem->text};
  switch (a.elem->type) {
    case ElemType::Int:
    case ElemType::Port:
    case ElemType::Zone:
    case ElemType::Ipv4:
      v.kind = ContextParam::Int;
      v.num = a.num;
      break;
    case ElemType::Uint:
    case ElemType::Bit:
      v.kind = ContextParam::Uint;
      v.num = a.num;
      break;
    case ElemType::Keyword:
      // The first choice decides for the whole keyword: with a code the number is sent, without
      // one the word.
      if (!a.elem->choices.empty() && a.elem->choices.front().hasCode) {
        v.kind = ContextParam::Int;
        v.num = a.num;
      } else {
        v.kind = ContextParam::Str;
        v.str = a.text;
      }
      break;
    case ElemType::Mac:
      v.kind = ContextParam::Str;
      v.str = a.text;
      if (a.elem->lo == 1) {  // raw: the 6 bytes (the matcher has checked the text)
        unsigned char mac[6] = {};
        str2ether(a.text.c_str(), mac);
        v.kind = ContextParam::Mem;
        // The length is given because the address may contain zero bytes.
        v.str.assign(reinterpret_cast<const char*>(mac), sizeof mac);
      }
      break;
    default:
      v.kind = ContextParam::Str;
      v.str = a.text;
  }
  return v;
}

// The parameters of a command's arguments: Bit arguments of one name combine into
// one mask, Clock arguments of one name join into "A-B".
std::vector<ContextParam> paramsOf(const std::vector<ArgValue>& args) {
  std::vector<ContextParam> out;
  for (const auto& a : args) {
    const ElemType t = a.elem->type;
    if (t == ElemType::Bit || t == ElemType::Clock) {
      // A later argument is merged into the first of its name: bits 1 and 4 become 5, and 08:00
      // and 17:30 become "08:00-17:30".
      auto same = std::find_if(out.begin(), out.end(), [&](const ContextParam& p) { return p.name == a.elem->text; });
      if (same != out.end()) {
        if (t == ElemType::Bit)
          same->num |= a.num;
        else
          same->str += "-" + a.text;
        continue;
      }
    }
    out.push_back(toParam(a));
  }
  return out;
}

std::string hostName() {
  char host[64] = "ap";
  gethostname(host, sizeof host - 1);
  // gethostname need not end a name it had to cut, so the last byte is set here.
  host[sizeof host - 1] = '\0';
  return host;
}

}  // namespace

Session::Session(const CommandSet& set, SessionKind kind, uint32_t sequence, Output out, Caller call)
    : set_(set), kind_(kind), sequence_(sequence), out_(std::move(out)), call_(std::move(call)) {
  stack_.push_back({std::string(kModeExec), {}});
}

void Session::print(std::string_view text) {
  // Handlers' text may arrive on another thread than the session's; the lock keeps each text
  // whole.
  std::lock_guard lk(outMu_);
  if (out_) out_(text);
}

std::string Session::prompt() const {
  // Read once per process, so a changed host name does not show in the prompt until a restart.
  static const std::string host = hostName();
  const std::string_view m = mode();
  if (m == kModeExec) return host + ">";
  if (m == kModeEnable) return host + "#";
  const ModeDef* d = set_.mode(m);
  return host + "(" + (d ? d->prompt : std::string(m)) + ")#";
}

// Rebuilds the stack from its base, whatever mode the session was in, so the context of earlier
// sub-modes is gone.
void Session::toConfig() {
  stack_.resize(1);
  stack_.push_back({std::string(kModeEnable), {}});
  stack_.push_back({std::string(kModeConfig), {}});
}

void Session::toTop() {
  stack_.resize(1);
  stack_.push_back({std::string(kModeEnable), {}});
}

bool Session::setContext(imi_param_t& params, size_t levels) const {
  for (size_t i = 0; i < levels && i < stack_.size(); ++i)
    for (const auto& v : stack_[i].context)
      if (!setValue(params, v)) return false;
  return true;
}

// Gives the levels from just below the top down to the configuration mode, innermost first. With
// exec, enable, config, A, B at 0 to 4 the result is 3, 2. It is empty when the session is in the
// configuration mode itself or outside it.
std::vector<size_t> Session::enclosingConfigLevels() const {
  size_t cfgAt = stack_.size();
  for (size_t i = 0; i < stack_.size(); ++i)
    if (stack_[i].mode == kModeConfig) cfgAt = i;
  std::vector<size_t> out;
  for (size_t i = stack_.size() - 1; cfgAt < stack_.size() && i-- > cfgAt;) out.push_back(i);
  return out;
}

const ContextParam* Session::findContext(std::string_view name) const {
  // Searched from the top, so the innermost value of a name wins.
  for (size_t i = stack_.size(); i-- > 0;)
    for (const auto& v : stack_[i].context)
      if (v.name == name) return &v;
  return nullptr;
}

void Session::updateContext(const Command& cmd, const std::vector<ArgValue>& args) {
  for (const auto& u : cmd.updates)
    for (const auto& a : args) {
      if (a.elem->text != u.argument) continue;
      // Only the innermost level that has the name is changed; if none has it, nothing is added.
      for (size_t i = stack_.size(); i-- > 0;) {
        auto& ctx = stack_[i].context;
        auto it = std::find_if(ctx.begin(), ctx.end(), [&](const ContextParam& v) { return v.name == u.context; });
        if (it == ctx.end()) continue;
        *it = toParam(a);
        // toParam names the value after the argument, so the context's own name is put back.
        it->name = u.context;
        break;
      }
    }
}

bool Session::buildParams(const Match& m, imi_param_t& params) const {
  imi_param_clear(&params);
  if (!setContext(params, stack_.size())) return false;
  for (const auto& v : paramsOf(m.args))
    if (!setValue(params, v)) return false;
  for (const auto& c : m.cmd->constants) {
    if (!c.fromContext.empty()) {
      // A context value that is not on the stack is left out, and the command is still called.
      if (const ContextParam* v = findContext(c.fromContext)) {
        ContextParam renamed = *v;
        renamed.name = c.name;
        if (!setValue(params, renamed)) return false;
      }
      continue;
    }
    const int rc = c.isInt ? imi_param_set_int(&params, c.name.c_str(), c.num)
                           : imi_param_set_str(&params, c.name.c_str(), c.str.c_str());
    if (rc != 0) return false;
  }
  return true;
}

void Session::enter(const Command& cmd, const std::vector<ArgValue>& args) {
  if (cmd.enter == "close") {
    closed_ = true;
    return;
  }
  if (cmd.enter == "..") {
    // The lowest level stays, so the stack is never emptied.
    if (stack_.size() > 1) stack_.pop_back();
    return;
  }
  // A mode already on the stack is returned to (disable, enable, disable ...
  // must not grow it); a new one sits on its parent, above which all is left.
  const ModeDef* d = set_.mode(cmd.enter);
  const std::string parent = d ? d->parent : std::string();
  // From exec, enable, config, A, entering B with parent config cuts the stack to three levels and
  // adds B. Entering enable cuts it to exec and adds enable afresh.
  for (size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i].mode == cmd.enter) {
      stack_.resize(i);
      break;
    }
    if (stack_[i].mode == parent) {
      stack_.resize(i + 1);
      break;
    }
  }
  Level level{cmd.enter, {}};
  level.context = paramsOf(args);
  stack_.push_back(std::move(level));
}

Session::LineResult Session::runLine(std::string_view line) {
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  if (line.empty()) return LineResult::Empty;
  // In a replayed text a final `?` is part of the command, not a request for help.
  if (kind_ != SessionKind::Replay && line.back() == '?') {
    help(line.substr(0, line.size() - 1));
    return LineResult::Done;
  }
  Match m = matchLine(set_, mode(), line);
  MatchStatus shown = m.status;
  if (m.status != MatchStatus::Ok && m.status != MatchStatus::Empty) {
    // A command of an enclosing configuration mode leaves the sub-modes.
    for (size_t i : enclosingConfigLevels()) {
      Match outer = matchLine(set_, stack_[i].mode, line);
      if (outer.status == MatchStatus::Ok) {
        // Cut before the call, so the parameters carry no context of the modes being left. The
        // session stays at this level even if the command then fails.
        stack_.resize(i + 1);
        m = std::move(outer);
        break;
      }
      // "Incomplete" of an enclosing command says more than "Invalid" here.
      if (shown == MatchStatus::Invalid) shown = outer.status;
    }
  }
  if (m.status == MatchStatus::Empty) return LineResult::Empty;
  if (m.status != MatchStatus::Ok) {
    print(std::string(matchMessage(shown)) + "\r\n");
    return LineResult::NotParsed;
  }
  if (m.cmd->enter == kModeEnable && mode() == kModeExec && enableGate_ && !enableGate_(*this))
    return LineResult::Failed;
  int rc = 0;
  if (m.cmd->proc != 0) {
    imi_param_t params;
    if (!buildParams(m, params)) {
      print("% Argument too long\r\n");
      return LineResult::NotParsed;
    }
    // A session without a caller function reports the process as unreachable.
    rc = call_ ? call_(*this, m.cmd->proc, m.cmd->imiName, params) : IMI_ERR_UNREACHABLE;
    if (rc == IMI_ERR_UNREACHABLE) {
      print("% Command failed: process " + std::to_string(m.cmd->proc) + " does not answer\r\n");
    } else if (rc == IMI_ERR_NO_NAME) {
      print("% Command not available\r\n");
    }
  }
  if (rc < 0) return LineResult::Failed;
  // Done before enter, which may drop the very levels whose context is to be changed.
  updateContext(*m.cmd, m.args);
  if (!m.cmd->enter.empty()) enter(*m.cmd, m.args);
  return closed_ ? LineResult::Closed : LineResult::Done;
}

void Session::help(std::string_view text) {
  std::vector<HelpItem> items;
  MatchStatus s = helpFor(set_, mode(), text, items);
  size_t levels = stack_.size();
  // Commands of the enclosing configuration modes run here too: so does their help.
  if (s != MatchStatus::Ok) {
    for (size_t i : enclosingConfigLevels()) {
      const MatchStatus outer = helpFor(set_, stack_[i].mode, text, items);
      if (outer == MatchStatus::Ok) {
        s = outer;
        // Only the context up to the mode that owns the command is sent, as it would be if the
        // command ran.
        levels = i + 1;
        break;
      }
      if (s == MatchStatus::Invalid) s = outer;
    }
  }
  if (s != MatchStatus::Ok) {
    print(std::string(matchMessage(s)) + "\r\n");
    return;
  }
  for (const auto& item : items) {
    if (item.elem && item.cmd->proc != 0 && call_) {
      imi_param_t params;
      imi_param_clear(&params);
      // A dynamic handler that succeeds replaces the fixed help line; if it fails, the fixed line
      // is printed.
      if (setContext(params, levels) && call_(*this, item.cmd->proc, item.elem->dynHelp, params) >= 0) continue;
    }
    char line[512];
    std::snprintf(line, sizeof line, "  %-22s %s\r\n", item.word.c_str(), item.help.c_str());
    print(line);
  }
}

}  // namespace cli

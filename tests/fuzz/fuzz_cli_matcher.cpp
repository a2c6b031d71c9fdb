// The CLI server's matcher and a session's run of a line: any typed bytes in
// any mode give a match or one of the errors, never a crash, and help never
// fails where the line before it matched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cliserver/matcher.h"
#include "platform/cliserver/session.h"

namespace {

const cli::CommandSet& commands() {
  static const cli::CommandSet set = [] {
    cli::CommandSet s = cli::emptyCommandSet();
    std::vector<std::string> errors;
    cli::loadDefinitionDir(CLI_CORE_CMD_DIR, s, errors);
    cli::loadDefinitionDir(CLI_TEST_CMD_DIR, s, errors);
    s.finish(errors);
    if (!errors.empty()) __builtin_trap();
    return s;
  }();
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const cli::CommandSet& set = commands();
  const cli::ModeDef& mode = set.modes[data[0] % set.modes.size()];
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);

  const cli::Match m = cli::matchLine(set, mode.name, line);
  if (m.status == cli::MatchStatus::Ok) {
    if (!m.cmd || m.args.size() > m.cmd->elements.size()) __builtin_trap();
  } else if (m.cmd || m.errorAt > line.size()) {
    __builtin_trap();
  }
  std::vector<cli::HelpItem> items;
  cli::helpFor(set, mode.name, line, items);

  // The same line typed into a session in that mode; calls answer "no process".
  size_t printed = 0;
  cli::Session s(set, data[0] & 0x80 ? cli::SessionKind::Replay : cli::SessionKind::Telnet, 1,
                 [&](std::string_view t) { printed += t.size(); }, nullptr);
  if (mode.name != "exec") s.toTop();
  if (mode.name != "exec" && mode.name != "enable") s.toConfig();
  s.runLine(line);
  if (s.depth() == 0 || s.depth() > set.modes.size() + 1) __builtin_trap();
  return 0;
}

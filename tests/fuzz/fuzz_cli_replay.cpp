// Arbitrary saved files and command lines: the line cursor of the boot replay,
// the tokenizer and the matcher of the CLI server. No crash, no hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/framework/config_file.h"
#include "platform/cliserver/matcher.h"
#include "platform/cliserver/session.h"
#include "platform/rt/helpers.h"

namespace {

cli::CommandSet loadSet() {
  cli::CommandSet set = cli::emptyCommandSet();
  for (const char* path : {CLI_CORE_CMD, CLI_TEST_CMD}) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    cli::parseDefinitions(text.str(), path, set, error);
  }
  std::vector<std::string> errors;
  set.finish(errors);
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cli::CommandSet set = loadSet();
  std::string file(reinterpret_cast<const char*>(data), size);
  // The definition parser takes the same bytes as a definition file.
  {
    cli::CommandSet scratch = cli::emptyCommandSet();
    std::string error;
    cli::parseDefinitions(file, "fuzz.cmd", scratch, error);
  }
  cli::Session session(set, cli::SessionKind::Replay, 1, nullptr,
                       [](cli::Session&, int, const std::string&, imi_param_t&) { return 0; });
  session.toConfig();
  std::vector<std::string> words;
  ucConfigCursor cursor{file.data(), file.data() + file.size()};
  while (char* line = ucConfigGetNextLine(&cursor)) {
    line += std::strspn(line, " \t\r\n\v\f");
    if (*line == '#') {
      session.toTop();
      session.toConfig();
      continue;
    }
    cliTokenize(line, words);
    session.runLine(line);
    std::vector<cli::HelpItem> items;
    cli::helpFor(set, session.mode(), line, items);
  }
  return 0;
}

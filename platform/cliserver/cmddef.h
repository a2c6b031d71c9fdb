// Command definitions of the CLI server: the words of each command, its typed
// arguments, and the IMI call a matching line turns into. Definitions are
// data (*.cmd files, one per module); the format is described in README.md
// beside this file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class ElemType {
  Literal,  // a fixed word; unique abbreviations match
  Int,      // signed decimal in [lo, hi], sent with imi_param_set_int
  Uint,     // unsigned decimal in [lo, hi], sent with imi_param_set_uint
  Keyword,  // one word of a list: its code (int) or, without codes, the word (str)
  Mac,      // "aa:bb:cc:dd:ee:ff" or "aa-bb-..."; sent as text
  Ip,       // dotted quad; sent as text
  Ipv4,     // dotted quad; sent as the address in network order (int)
  Port,     // radio port "1/b/i"; sent as the radioID (int)
  Str,      // one word, or a quoted text (unquoted); sent as text
  Line,     // the rest of the line as typed, trailing blanks cut; sent as text
  Zone,     // "UTC", "UTC+HH:MM" or "UTC-HH:MM"; sent as the zone code (int)
  Bit,      // "0" or "1": bit `lo` of one uint parameter that every Bit of that name fills
  Clock,    // "H:M" digits; the Clock arguments of one name are joined by '-', sent as text
};

struct KeywordChoice {
  std::string word;
  bool hasCode = false;
  int32_t code = 0;
};

struct Element {
  ElemType type = ElemType::Literal;
  std::string text;  // the literal word, or the argument's parameter name
  int64_t lo = 0, hi = 0;
  std::vector<KeywordChoice> choices;
  std::string dynHelp;  // IMI name of a help handler in the command's process
  std::string help;
};

// A fixed parameter of a command, or (`fromContext` set) the mode's context
// parameter of that name passed under `name`.
struct Constant {
  std::string name;
  bool isInt = true;
  int32_t num = 0;
  std::string str;
  std::string fromContext;
};

// After a successful call, the mode's context parameter `context` takes the
// value of the command's argument `argument` (a rename: the mode follows it).
struct ContextUpdate {
  std::string context;
  std::string argument;
};

struct Command {
  std::vector<std::string> modes;
  std::vector<Element> elements;
  int proc = 0;  // 0: no IMI call
  std::string imiName;
  std::vector<Constant> constants;
  std::vector<ContextUpdate> updates;
  // "" stays, ".." leaves to the parent mode, "close" ends the session,
  // any other text enters that mode with the command's arguments as context.
  std::string enter;
  std::string where;  // "file:line"

  // The negating form: its first word is "no".
  bool negates() const { return !elements.empty() && elements[0].type == ElemType::Literal && elements[0].text == "no"; }
};

struct ModeDef {
  std::string name;
  std::string parent;  // "" for the first mode
  std::string prompt;  // shown as host + "(" prompt + ")#"; "" for the built-in ones
};

// Built-in modes: "exec" (after login), "enable" (privileged), "config".
inline constexpr std::string_view kModeExec = "exec";
inline constexpr std::string_view kModeEnable = "enable";
inline constexpr std::string_view kModeConfig = "config";

struct CommandSet {
  std::vector<ModeDef> modes;
  std::vector<Command> commands;
  // Help of words and arguments that a file names without a help line of its own.
  std::map<std::string, std::string, std::less<>> help;
  // Help of words in a command's "no" form (after a leading "no"), before `help`.
  std::map<std::string, std::string, std::less<>> noHelp;
  // Commands of each mode, as indexes into `commands`, filled by finish().
  std::map<std::string, std::vector<size_t>, std::less<>> byMode;

  const ModeDef* mode(std::string_view name) const;
  // Drops commands of unknown modes (named in `errors`), adds exit and end to
  // every configuration mode, fills in help and indexes the commands by mode.
  void finish(std::vector<std::string>& errors);
};

// A set with the three built-in modes and nothing else.
CommandSet emptyCommandSet();
// Parses one file's text into `set`. false with `error` ("file:line: why");
// `set` then keeps what the earlier files gave.
bool parseDefinitions(std::string_view text, const std::string& fileName, CommandSet& set, std::string& error);
// Every "*.cmd" file of `dir`, in name order. Files that do not parse are
// skipped and named in `errors` (one line each); false when `dir` cannot be read.
bool loadDefinitionDir(const std::string& dir, CommandSet& set, std::vector<std::string>& errors);

}  // namespace cli

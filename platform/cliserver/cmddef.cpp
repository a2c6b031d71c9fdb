#include "platform/cliserver/cmddef.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "platform/rt/helpers.h"

namespace cli {

namespace {

// Commands every session has, whatever modules are installed.
constexpr std::string_view kBuiltins = R"(help enable      Turn on privileged commands
help disable     Turn off privileged commands
help configure   Enter configuration mode
help terminal    Configure from the terminal
help exit        Exit from the current mode
help end         End the current mode and return to the privileged mode
help quit        Exit from the CLI
cmd exec enable => enable
cmd exec,enable exit => close
cmd exec,enable quit => close
cmd enable disable => exec
cmd enable configure terminal => config
)";

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> splitBlanks(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !isBlank(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

template <typename T>
bool parseNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  int base = 10;
  bool neg = false;
  if (s.front() == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size() || v > (uint64_t{1} << 32)) return false;
  const int64_t signedV = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (signedV < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      signedV > static_cast<int64_t>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(signedV);
  return true;
}

bool validName(std::string_view s) {
  if (s.empty() || s.size() > 63) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

bool parseRange(std::string_view spec, int64_t lo, int64_t hi, Element& e) {
  const size_t dots = spec.find("..");
  if (dots == std::string_view::npos) return false;
  int64_t a = 0, b = 0;
  if (!parseNumber(spec.substr(0, dots), a) || !parseNumber(spec.substr(dots + 2), b)) return false;
  if (a > b || a < lo || b > hi) return false;
  e.lo = a;
  e.hi = b;
  return true;
}

// "<name:type[:spec][?helpHandler]>"
bool parseArgument(std::string_view tok, Element& e, std::string& why) {
  tok = tok.substr(1, tok.size() - 2);
  if (const size_t q = tok.find('?'); q != std::string_view::npos) {
    e.dynHelp = std::string(tok.substr(q + 1));
    if (!validName(e.dynHelp)) return why = "bad help handler name", false;
    tok = tok.substr(0, q);
  }
  const size_t c1 = tok.find(':');
  if (c1 == std::string_view::npos) return why = "argument without a type", false;
  e.text = std::string(tok.substr(0, c1));
  if (!validName(e.text)) return why = "bad argument name", false;
  std::string_view type = tok.substr(c1 + 1), spec;
  if (const size_t c2 = type.find(':'); c2 != std::string_view::npos) {
    spec = type.substr(c2 + 1);
    type = type.substr(0, c2);
  }
  static const std::map<std::string_view, ElemType> kTypes = {
      {"int", ElemType::Int}, {"uint", ElemType::Uint}, {"kw", ElemType::Keyword}, {"mac", ElemType::Mac},
      {"ip", ElemType::Ip},   {"port", ElemType::Port}, {"str", ElemType::Str},    {"line", ElemType::Line},
      {"zone", ElemType::Zone}, {"bit", ElemType::Bit},     {"clock", ElemType::Clock},
      {"ipv4", ElemType::Ipv4}};
  auto t = kTypes.find(type);
  if (t == kTypes.end()) return why = "unknown argument type", false;
  e.type = t->second;
  switch (e.type) {
    case ElemType::Int:
      if (!parseRange(spec, INT32_MIN, INT32_MAX, e)) return why = "int needs a range lo..hi", false;
      break;
    case ElemType::Uint:
      if (!parseRange(spec, 0, UINT32_MAX, e)) return why = "uint needs a range lo..hi", false;
      break;
    case ElemType::Keyword: {
      if (spec.empty()) return why = "kw needs its words", false;
      for (std::string_view item : splitOn(spec, ',')) {
        KeywordChoice k;
        const size_t eq = item.find('=');
        k.word = std::string(item.substr(0, eq));
        if (eq != std::string_view::npos) {
          k.hasCode = true;
          if (!parseNumber(item.substr(eq + 1), k.code)) return why = "bad keyword code", false;
        }
        if (k.word.empty() || k.word.find_first_of("\"<>") != std::string::npos)
          return why = "bad keyword", false;
        if (!e.choices.empty() && e.choices.front().hasCode != k.hasCode)
          return why = "either every keyword has a code or none has", false;
        e.choices.push_back(std::move(k));
      }
      break;
    }
    case ElemType::Bit:
      if (!parseNumber(spec, e.lo) || e.lo < 0 || e.lo > 31) return why = "bit needs its number 0..31", false;
      break;
    case ElemType::Mac:
      // "raw": sent as the 6 bytes instead of the text.
      if (!spec.empty() && spec != "raw") return why = "mac takes no spec but raw", false;
      e.lo = spec == "raw" ? 1 : 0;
      break;
    default:
      if (!spec.empty()) return why = "this type takes no spec", false;
  }
  return true;
}

bool parseConstant(std::string_view tok, Constant& c, std::string& why) {
  const size_t eq = tok.find('=');
  if (eq == std::string_view::npos) return why = "expected name=value", false;
  c.name = std::string(tok.substr(0, eq));
  if (!validName(c.name)) return why = "bad parameter name", false;
  std::string_view v = tok.substr(eq + 1);
  if (!v.empty() && v.front() == '@') {
    c.fromContext = std::string(v.substr(1));
    if (!validName(c.fromContext)) return why = "bad context name after @", false;
    return true;
  }
  if (!v.empty() && v.front() == '"') {
    std::string out(v.size() + 1, '\0');
    const int n = cliStrUnquote(v.data(), static_cast<int>(v.size()), out.data(), static_cast<int>(out.size()));
    if (n < 0) return why = "bad quoted value", false;
    out.resize(static_cast<size_t>(n));
    c.isInt = false;
    c.str = std::move(out);
    return true;
  }
  if (!parseNumber(v, c.num)) return why = "value is neither a number nor a quoted text", false;
  return true;
}

bool parseCommand(std::string_view rest, Command& cmd, std::string& why) {
  std::vector<std::string_view> toks = splitBlanks(rest);
  if (toks.empty()) return why = "cmd without modes", false;
  for (std::string_view m : splitOn(toks[0], ',')) {
    if (!validName(m)) return why = "bad mode name", false;
    cmd.modes.emplace_back(m);
  }
  size_t i = 1;
  for (; i < toks.size() && toks[i] != "->" && toks[i] != "=>"; ++i) {
    std::string_view t = toks[i];
    Element e;
    if (t.size() >= 2 && t.front() == '<' && t.back() == '>') {
      if (!parseArgument(t, e, why)) return false;
    } else if (t.find_first_of("<>\"?") != std::string_view::npos) {
      return why = "a word may not hold < > \" or ?", false;
    } else {
      e.text = std::string(t);
    }
    if (!cmd.elements.empty() && cmd.elements.back().type == ElemType::Line)
      return why = "a line argument must come last", false;
    cmd.elements.push_back(std::move(e));
  }
  if (cmd.elements.empty()) return why = "cmd without words", false;
  if (i < toks.size() && toks[i] == "->") {
    if (i + 2 >= toks.size()) return why = "-> needs a process and a name", false;
    if (!parseNumber(toks[i + 1], cmd.proc) || cmd.proc <= 0 || cmd.proc > 255) return why = "bad process", false;
    cmd.imiName = std::string(toks[i + 2]);
    if (!validName(cmd.imiName)) return why = "bad IMI name", false;
    for (i += 3; i < toks.size() && toks[i] != "=>" && toks[i] != "<="; ++i) {
      Constant c;
      if (!parseConstant(toks[i], c, why)) return false;
      cmd.constants.push_back(std::move(c));
    }
  }
  if (i < toks.size() && toks[i] == "<=") {
    for (++i; i < toks.size() && toks[i] != "=>"; ++i) {
      const size_t eq = toks[i].find('=');
      ContextUpdate u{std::string(toks[i].substr(0, eq)), eq == std::string_view::npos ? "" : std::string(toks[i].substr(eq + 1))};
      if (!validName(u.context) || !validName(u.argument)) return why = "expected context=argument after <=", false;
      const bool known = std::any_of(cmd.elements.begin(), cmd.elements.end(), [&](const Element& e) {
        return e.type != ElemType::Literal && e.text == u.argument;
      });
      if (!known) return why = "<= names no argument of the command", false;
      cmd.updates.push_back(std::move(u));
    }
  }
  if (i < toks.size() && toks[i] == "=>") {
    if (i + 2 != toks.size()) return why = "=> takes one mode", false;
    cmd.enter = std::string(toks[i + 1]);
    if (cmd.enter != ".." && !validName(cmd.enter)) return why = "bad mode name after =>", false;
    i = toks.size();
  }
  if (i != toks.size()) return why = "unexpected text after the command", false;
  if (cmd.proc == 0 && cmd.enter.empty()) return why = "a command needs -> or =>", false;
  return true;
}

// "[ WORDS ]" groups of a cmd line: one command for each choice of groups
// present, the words kept in their order.
bool expandOptional(std::string_view rest, std::vector<std::string>& forms, std::string& why) {
  constexpr size_t kMaxGroups = 8;
  std::vector<std::string_view> toks = splitBlanks(rest);
  std::vector<std::pair<size_t, size_t>> groups;  // [open, close] token indexes
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i] == "]") return why = "] without [", false;
    if (toks[i] != "[") continue;
    size_t j = i + 1;
    while (j < toks.size() && toks[j] != "]" && toks[j] != "[") ++j;
    if (j == toks.size() || toks[j] != "]" || j == i + 1) return why = "[ needs words and its ]", false;
    groups.emplace_back(i, j);
    i = j;
  }
  if (groups.size() > kMaxGroups) return why = "at most 8 [ ] groups", false;
  for (uint32_t mask = 0; mask < (1u << groups.size()); ++mask) {
    std::string form;
    size_t g = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
      if (g < groups.size() && i == groups[g].first) {
        if (!(mask & (1u << g))) i = groups[g++].second;  // left out: past its "]"
        continue;
      }
      if (g < groups.size() && i == groups[g].second) {
        ++g;
        continue;
      }
      form += (form.empty() ? "" : " ") + std::string(toks[i]);
    }
    forms.push_back(std::move(form));
  }
  return true;
}

using HelpMap = std::map<std::string, std::string, std::less<>>;

// Fills the help that the command's words lack; a "no" form's words look in
// `noHelp` first ("no led-on" turns the LED off, "led-on" turns it on).
void applyHelp(Command& cmd, const HelpMap& help, const HelpMap& noHelp) {
  const bool negates = cmd.negates();
  for (size_t i = 0; i < cmd.elements.size(); ++i) {
    Element& e = cmd.elements[i];
    if (!e.help.empty()) continue;
    if (negates && i > 0) {
      if (auto h = noHelp.find(e.text); h != noHelp.end()) {
        e.help = h->second;
        continue;
      }
    }
    if (auto h = help.find(e.text); h != help.end()) e.help = h->second;
  }
}

}  // namespace

const ModeDef* CommandSet::mode(std::string_view name) const {
  for (const auto& m : modes)
    if (m.name == name) return &m;
  return nullptr;
}

CommandSet emptyCommandSet() {
  CommandSet set;
  set.modes = {{std::string(kModeExec), "", ""},
               {std::string(kModeEnable), std::string(kModeExec), ""},
               {std::string(kModeConfig), std::string(kModeEnable), "config"}};
  std::string error;
  parseDefinitions(kBuiltins, "builtin", set, error);
  return set;
}

bool parseDefinitions(std::string_view text, const std::string& fileName, CommandSet& set, std::string& error) {
  CommandSet work = set;
  std::map<std::string, std::string, std::less<>> fileHelp, fileNoHelp;
  const size_t firstNew = work.commands.size();
  int lineNo = 0;
  std::istringstream in{std::string(text)};
  std::string raw;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    std::string why;
    const size_t sp = line.find_first_of(" \t");
    const std::string_view head = line.substr(0, sp);
    const std::string_view rest = sp == std::string_view::npos ? std::string_view{} : trim(line.substr(sp));
    if (head == "mode") {
      auto t = splitBlanks(rest);
      if (t.size() != 3 || !validName(t[0]) || !validName(t[1]) || !validName(t[2])) {
        why = "mode NAME PARENT PROMPT";
      } else if (work.mode(t[0])) {
        why = "mode " + std::string(t[0]) + " is already defined";
      } else {
        work.modes.push_back({std::string(t[0]), std::string(t[1]), std::string(t[2])});
      }
    } else if (head == "help" || head == "nohelp") {
      const size_t sp2 = rest.find_first_of(" \t");
      if (sp2 == std::string_view::npos) {
        why = std::string(head) + " WORD TEXT";
      } else {
        (head == "help" ? fileHelp : fileNoHelp)
            .emplace(std::string(rest.substr(0, sp2)), std::string(trim(rest.substr(sp2))));
      }
    } else if (head == "cmd") {
      std::vector<std::string> forms;
      if (expandOptional(rest, forms, why)) {
        for (const std::string& form : forms) {
          Command cmd;
          cmd.where = fileName + ":" + std::to_string(lineNo);
          if (!parseCommand(form, cmd, why)) break;
          work.commands.push_back(std::move(cmd));
        }
      }
    } else {
      why = "a line starts with mode, help, nohelp, cmd or #";
    }
    if (!why.empty()) {
      error = fileName + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  for (size_t i = firstNew; i < work.commands.size(); ++i) applyHelp(work.commands[i], fileHelp, fileNoHelp);
  for (auto& [word, text] : fileHelp) work.help.emplace(word, text);
  for (auto& [word, text] : fileNoHelp) work.noHelp.emplace(word, text);
  set = std::move(work);
  return true;
}

void CommandSet::finish(std::vector<std::string>& errors) {
  // exit and end in every configuration mode.
  std::vector<std::string> cfgModes;
  for (const auto& m : modes) {
    const ModeDef* p = &m;
    for (int depth = 0; p && depth < 16; ++depth, p = mode(p->parent)) {
      if (p->name == kModeConfig) {
        cfgModes.push_back(m.name);
        break;
      }
    }
  }
  for (const auto& m : cfgModes) {
    for (const char* word : {"exit", "end"}) {
      Command c;
      c.modes = {m};
      c.elements.push_back(Element{ElemType::Literal, word});
      c.enter = std::string_view(word) == "exit" ? ".." : std::string(kModeEnable);
      c.where = "builtin";
      commands.push_back(std::move(c));
    }
  }
  byMode.clear();
  std::vector<Command> kept;
  for (auto& c : commands) {
    bool ok = c.enter.empty() || c.enter == ".." || c.enter == "close" || mode(c.enter);
    for (const auto& m : c.modes) ok = ok && mode(m);
    if (!ok) {
      errors.push_back(c.where + ": unknown mode");
      continue;
    }
    applyHelp(c, help, noHelp);
    kept.push_back(std::move(c));
  }
  commands = std::move(kept);
  for (size_t i = 0; i < commands.size(); ++i)
    for (const auto& m : commands[i].modes) byMode[m].push_back(i);
}

bool loadDefinitionDir(const std::string& dir, CommandSet& set, std::vector<std::string>& errors) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    errors.push_back(dir + ": " + std::strerror(errno));
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".cmd") == 0) names.push_back(std::move(n));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    std::ifstream f(dir + "/" + n);
    std::stringstream text;
    text << f.rdbuf();
    std::string error;
    if (!f || !parseDefinitions(text.str(), n, set, error)) errors.push_back(error.empty() ? n + ": unreadable" : error);
  }
  return true;
}

}  // namespace cli

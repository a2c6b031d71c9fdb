// Any settings into the agent's file and the running configuration: the
// file holds only its own directives, one a line, with every value a single
// token, and each producer line reads back as the stored text; settings out
// of their form are refused, never written.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/snmp.h"
#include "platform/rt/helpers.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// One line of the agent's file: a keyword with tab-separated tokens (none
// empty, no blank) or a system text; `texts` counts the latter.
void checkLine(std::string_view line, int& texts) {
  for (std::string_view key : {"sysContact ", "sysName ", "syslocation "}) {
    if (startsWith(line, key)) {
      ++texts;
      return;
    }
  }
  static constexpr std::pair<std::string_view, size_t> kTokens[] = {
      {"com2sec", 4}, {"group", 4}, {"view", 4}, {"access", 9}};
  size_t tokens = 1;
  for (char c : line) {
    check(c == '\t' || (c > ' ' && c != 0x7f));
    if (c == '\t') ++tokens;
  }
  check(line.find("\t\t") == line.npos && line.back() != '\t');
  for (const auto& [key, n] : kTokens)
    if (startsWith(line, std::string(key) + '\t')) return check(tokens == n);
  check(false);
}

void checkProducer(const SnmpCfg& cfg) {
  for (const std::string& line : snmpConfigLines(cfg)) {
    check(line.find_first_of("\r\n") == line.npos);
    std::vector<std::string> words;
    check(cliTokenize(line, words) >= 2 && words[0] == "snmp");
    if (words[1] == "enable") continue;
    check(words.size() == 3);
    const std::pair<const char*, const char*> fields[] = {
        {"sys-contact", cfg.sysContact},     {"sys-name", cfg.sysName},
        {"sys-location", cfg.sysLocation},   {"get-community", cfg.getCommunity},
        {"get-source", cfg.getSource},       {"set-community", cfg.setCommunity},
        {"set-source", cfg.setSource}};
    bool known = false;
    for (const auto& [word, text] : fields)
      if (words[1] == word) known = true, check(words[2] == text);
    check(known);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SnmpCfg cfg{};
  if (size >= sizeof cfg && data[0] == 0xff) {
    std::memcpy(&cfg, data, sizeof cfg);  // raw record: texts may lack their terminator
  } else {
    cfg.snmpEnable = size ? data[0] & 1 : 0;
    // The rest: seven texts separated by NUL bytes, each cut to the field.
    char* fields[] = {cfg.sysContact, cfg.sysName, cfg.sysLocation, cfg.getCommunity,
                      cfg.getSource,  cfg.setCommunity, cfg.setSource};
    size_t at = size ? 1 : 0;
    for (char* f : fields) {
      size_t n = 0;
      while (at < size && data[at] != 0) {
        if (n < SNMP_TEXT_MAX) f[n++] = static_cast<char>(data[at]);
        ++at;
      }
      ++at;
    }
  }

  for (const char* source : {cfg.getSource, cfg.setSource}) {
    if (!std::memchr(source, '\0', SNMP_TEXT_MAX + 1) || !snmpWordOk(source)) continue;
    const std::string n = snmpNormaliseSource(source);
    check(snmpWordOk(n.c_str()));
  }

  std::string text;
  const bool ok = snmpConfText(cfg, text);
  check(ok == snmpCfgOk(cfg));
  if (!ok) {
    check(text.empty());
    return 0;
  }
  check(!text.empty() && text.back() == '\n');
  int texts = 0, blanks = 0, lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, end - start);
    ++lines;
    if (line.empty())
      ++blanks;
    else
      checkLine(line, texts);
    start = end + 1;
  }
  const int wantTexts = !!cfg.sysContact[0] + !!cfg.sysName[0] + !!cfg.sysLocation[0];
  check(blanks == 4 && texts == wantTexts && lines == 4 + 3 + 9 + 1 + 3 + wantTexts);
  checkProducer(cfg);
  return 0;
}

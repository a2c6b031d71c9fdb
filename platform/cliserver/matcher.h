// Matching a typed line against the commands of one mode, and the help that
// `?` lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cliserver/cmddef.h"

namespace cli {

enum class MatchStatus { Ok, Empty, Invalid, Incomplete, Ambiguous };

// The one-line message a session prints for a failed match ("" for Ok and Empty).
const char* matchMessage(MatchStatus s);

struct ArgValue {
  const Element* elem;
  std::string text;  // the word (unquoted), the keyword in full, or the rest of the line
  int64_t num = 0;   // Int, Uint, Port and coded keywords
};

struct Match {
  MatchStatus status = MatchStatus::Empty;
  const Command* cmd = nullptr;
  std::vector<ArgValue> args;
  size_t errorAt = 0;  // offset of the word where matching failed
};

// A zone text "UTC", "UTC+HH:MM" or "UTC-HH:MM" (UTC-12:00 to UTC+14:00, two
// digits each) as the code core takes: 1300 +/- (100 * HH + ceil(5 * MM / 3)),
// which core's (3 * code - 3900) / 5 turns back into exactly HH * 60 + MM minutes.
bool zoneCodeFromText(std::string_view text, int32_t& code);

Match matchLine(const CommandSet& set, std::string_view mode, std::string_view line);

struct HelpItem {
  std::string word;  // a word, an argument's form ("<1-100>", "A.B.C.D", ...) or "<cr>"
  std::string help;
  const Command* cmd = nullptr;  // with an element that has a dynamic-help handler
  const Element* elem = nullptr;
};

// What may follow `text` (the line before '?'): next words after a blank,
// completions of a word that is being typed. Ok, or why nothing fits.
MatchStatus helpFor(const CommandSet& set, std::string_view mode, std::string_view text, std::vector<HelpItem>& out);

}  // namespace cli

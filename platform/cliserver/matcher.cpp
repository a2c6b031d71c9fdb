/*
 * Resolves a typed line to one command of a mode, and lists what may be typed next. Matching and
 * help share one walk: it starts with the mode's commands as candidates, cuts the line into words,
 * grades each word against every candidate's next element, and keeps the candidates with the best
 * grade. A dropped candidate never comes back, so an early word can rule out a command that later
 * words would have fitted. Results point into the command set, which must outlive them and stay
 * unmoved.
 */
#include "platform/cliserver/matcher.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "common/radio_id.h"
#include "platform/rt/helpers.h"

namespace cli {

namespace {

// A better (lower) rank wins among the commands that a word fits.
enum Rank { EXACT = 0, PREFIX = 1, TYPED = 2, FREE = 3, REST = 4, NONE = 99 };

// `begin` and `end` are offsets into the line, with `end` past a closing quote, while `value` has
// the quotes removed. Only a line argument accepts a bad word.
struct Tok {
  size_t begin = 0, end = 0;
  std::string value;
  bool quoted = false;
  bool bad = false;  // unbalanced or glued quote, bad escape
};

// The word at `pos` (blanks already skipped); quoted texts are unquoted with
// the inverse of conv2CliStr.
Tok nextTok(std::string_view line, size_t pos) {
  // `pos` must be below line.size(), since the first character is read unchecked.
  Tok t;
  t.begin = pos;
  size_t i = pos;
  if (line[i] == '"') {
    t.quoted = true;
    // A backslash skips the character after it, so \" does not close the text. A backslash at the
    // very end moves `i` past the size, which the >= test below catches.
    for (++i; i < line.size() && line[i] != '"'; ++i)
      if (line[i] == '\\') ++i;
    if (i >= line.size()) {
      t.bad = true;
      t.end = line.size();
      return t;
    }
    t.end = i + 1;
    if (t.end < line.size() && !isBlank(line[t.end])) t.bad = true;
    std::string out(t.end - t.begin + 1, '\0');
    const int n = cliStrUnquote(line.data() + t.begin, static_cast<int>(t.end - t.begin), out.data(),
                                static_cast<int>(out.size()));
    if (n < 0) {
      t.bad = true;
    } else {
      out.resize(static_cast<size_t>(n));
      t.value = std::move(out);
    }
    return t;
  }
  while (i < line.size() && !isBlank(line[i])) {
    // A NUL is refused because later checks read the value through c_str() and would see only the
    // part before it.
    if (line[i] == '"' || line[i] == '\0') t.bad = true;
    ++i;
  }
  t.end = i;
  t.value = std::string(line.substr(pos, i - pos));
  return t;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool parseDecimal(const std::string& s, int64_t& out) {
  // The 12 characters include a sign. `out` may already be overwritten when false is returned, as
  // with "12a".
  if (s.empty() || s.size() > 12) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars accepts a minus but no plus.
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e;
}

// The word a literal or keyword element read: two commands go on together
// only when they read the same word the same way.
struct WordChoice {
  std::string keyword;  // the keyword argument's name; "" for a literal
  std::string word;
  // The ordering lets walk() collect choices in a std::set and count the different ones.
  auto operator<=>(const WordChoice&) const = default;
};

// How well a word fits an element.
struct Fit {
  Rank rank = NONE;
  WordChoice choice;       // literals and keywords
  bool ambiguous = false;  // a keyword abbreviation that starts two of its words
};

// How well word `t` fits element `e`; fills `v`.
Fit fitOf(const Element& e, const Tok& t, ArgValue& v) {
  // `v` is filled before the word is known to fit, so it means something only when the returned
  // rank is not NONE.
  v.elem = &e;
  v.text = t.value;
  switch (e.type) {
    case ElemType::Literal:
      if (t.quoted || t.value.empty()) return {};
      if (t.value == e.text) return {EXACT, {"", e.text}};
      return e.text.compare(0, t.value.size(), t.value) == 0 ? Fit{PREFIX, {"", e.text}} : Fit{};
    case ElemType::Keyword: {
      if (t.quoted || t.value.empty()) return {};
      const KeywordChoice* hit = nullptr;
      int prefixes = 0;
      for (const auto& c : e.choices) {
        if (c.word == t.value) {
          hit = &c;
          // Zero marks an exact hit, whatever came before: with the words "inside" and "in",
          // typing "in" first counts one prefix, then matches exactly and is not ambiguous.
          prefixes = 0;
          break;
        }
        if (c.word.compare(0, t.value.size(), t.value) == 0) {
          hit = &c;
          ++prefixes;
        }
      }
      if (!hit) return {};
      // The full word replaces the abbreviation, so the command receives the defined spelling.
      v.text = hit->word;
      v.num = hit->code;
      return {prefixes ? PREFIX : EXACT, {e.text, hit->word}, prefixes > 1};
    }
    case ElemType::Int:
    case ElemType::Uint:
      // A number out of range is no fit rather than an error of its own, so a free text element of
      // another command can still take it.
      if (t.quoted || !parseDecimal(t.value, v.num) || v.num < e.lo || v.num > e.hi) return {};
      return {TYPED};
    case ElemType::Mac: {
      unsigned char mac[6];
      return !t.quoted && str2ether(t.value.c_str(), mac) == 0 ? Fit{TYPED} : Fit{};
    }
    case ElemType::Ip:
      return !t.quoted && chkLegalIpAddr(t.value.c_str()) == 0 ? Fit{TYPED} : Fit{};
    case ElemType::Ipv4:
      if (t.quoted || chkLegalIpAddr(t.value.c_str()) != 0) return {};
      // The 32-bit result is sign-extended into `num`, so an address can appear there as a
      // negative number.
      v.num = static_cast<int32_t>(htonl(IpStr2Int(t.value.c_str())));
      return {TYPED};
    case ElemType::Port: {
      uint8_t id = 0;
      if (t.quoted || radioIdFromPortText(t.value.c_str(), &id) != 0) return {};
      v.num = id;
      return {TYPED};
    }
    case ElemType::Zone: {
      int32_t code = 0;
      if (t.quoted || !zoneCodeFromText(t.value, code)) return {};
      v.num = code;
      return {TYPED};
    }
    case ElemType::Bit:
      if (t.quoted || (t.value != "0" && t.value != "1")) return {};
      // Here `lo` is a bit position, not a lower bound: with lo = 3, "1" gives 8 and "0" gives 0.
      v.num = t.value == "1" ? int64_t{1} << e.lo : 0;
      return {TYPED};
    case ElemType::Clock: {
      // The shape only; the module checks the values.
      const size_t colon = t.value.find(':');
      const bool digits = !t.value.empty() && t.value.find_first_not_of("0123456789:") == std::string::npos;
      // Exactly one colon with digits on both sides: "7:5" fits, while "12:", ":30" and "1:2:3" do
      // not.
      if (t.quoted || !digits || colon == 0 || colon == std::string::npos || colon + 1 == t.value.size() ||
          t.value.find(':', colon + 1) != std::string::npos)
        return {};
      return {TYPED};
    }
    case ElemType::Str:
      return {FREE};
    case ElemType::Line:
      return {REST};
  }
  return {};
}

// `args` skips literals, so it can be shorter than `next`.
struct Cand {
  const Command* cmd;
  std::vector<ArgValue> args;
  size_t next = 0;  // elements consumed
};

struct Walk {
  std::vector<Cand> cands;
  MatchStatus fail = MatchStatus::Ok;
  size_t errorAt = 0;
  bool anyWord = false;
  bool restTaken = false;  // a line argument took the rest
};

// Matches the words of `line` one after the other, keeping the commands that
// every word so far fits best.
Walk walk(const CommandSet& set, std::string_view mode, std::string_view line) {
  Walk w;
  // An unknown mode fails even for a blank line.
  auto it = set.byMode.find(mode);
  if (it == set.byMode.end()) {
    w.fail = MatchStatus::Invalid;
    return w;
  }
  for (size_t idx : it->second) w.cands.push_back({&set.commands[idx], {}, 0});
  size_t pos = 0;
  for (;;) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    if (pos >= line.size()) break;
    w.anyWord = true;
    const Tok t = nextTok(line, pos);
    struct Hit {
      size_t cand;
      Fit fit;
      ArgValue v;
    };
    std::vector<Hit> hits;
    Rank best = NONE;
    for (size_t i = 0; i < w.cands.size(); ++i) {
      const Cand& c = w.cands[i];
      // A command with all its elements read drops out as soon as another word follows.
      if (c.next >= c.cmd->elements.size()) continue;
      const Element& e = c.cmd->elements[c.next];
      Hit h{i, {}, {}};
      // Tested before `t.bad`, because a line argument takes the raw text, quotes included, and
      // must accept unbalanced ones.
      if (e.type == ElemType::Line) {
        h.fit.rank = REST;
        h.v = {&e, std::string(trimRight(line.substr(pos))), 0};
      } else if (!t.bad) {
        h.fit = fitOf(e, t, h.v);
      }
      if (h.fit.rank == NONE) continue;
      best = std::min(best, h.fit.rank);
      hits.push_back(std::move(h));
    }
    // A word that equals a literal (0) beats a free text argument (3), so the command with the
    // free text is dropped here.
    std::erase_if(hits, [&](const Hit& h) { return h.fit.rank != best; });
    if (hits.empty()) {
      w.cands.clear();
      w.fail = MatchStatus::Invalid;
      w.errorAt = pos;
      return w;
    }
    if (best == PREFIX || best == EXACT) {
      std::set<WordChoice> words;
      bool ambiguous = false;
      for (const auto& h : hits) {
        words.insert(h.fit.choice);
        ambiguous = ambiguous || h.fit.ambiguous;
      }
      // Commands sharing a word go on together: "sh" fits "show ip" and "show version" with one
      // choice, "show". If "shutdown" exists too, there are two choices and the word is ambiguous.
      // Typed and free arguments skip this test, so several such commands may remain.
      if (ambiguous || words.size() > 1) {
        w.cands.clear();
        w.fail = MatchStatus::Ambiguous;
        w.errorAt = pos;
        return w;
      }
    }
    std::vector<Cand> kept;
    for (auto& h : hits) {
      // Each candidate has at most one hit, so moving it out is sound. Hits keep the candidates'
      // order, which decides between equal commands in matchLine().
      Cand c = std::move(w.cands[h.cand]);
      if (h.v.elem->type != ElemType::Literal) c.args.push_back(std::move(h.v));
      ++c.next;
      kept.push_back(std::move(c));
    }
    w.cands = std::move(kept);
    if (best == REST) {
      w.restTaken = true;
      break;
    }
    pos = t.end;
  }
  return w;
}

// The shape of an argument as help shows it; literals and keywords fall to the default and show
// their own text.
std::string argForm(const Element& e) {
  switch (e.type) {
    case ElemType::Int:
    case ElemType::Uint:
      return "<" + std::to_string(e.lo) + "-" + std::to_string(e.hi) + ">";
    case ElemType::Mac:
      return "H:H:H:H:H:H";
    case ElemType::Ip:
    case ElemType::Ipv4:
      return "A.B.C.D";
    case ElemType::Port:
      return "1/B/I";
    case ElemType::Str:
      return "WORD";
    case ElemType::Line:
      return "LINE";
    case ElemType::Zone:
      return "UTC[+|-HH:MM]";
    case ElemType::Bit:
      return "<0-1>";
    case ElemType::Clock:
      return "HH:MM";
    default:
      return e.text;
  }
}

}  // namespace

// `code` is written only on success.
bool zoneCodeFromText(std::string_view text, int32_t& code) {
  if (text == "UTC") {
    code = 1300;
    return true;
  }
  const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1; };
  // The length is tested first because the later indexing relies on nine characters.
  if (text.size() != 9 || text.substr(0, 3) != "UTC" || (text[3] != '+' && text[3] != '-') || text[6] != ':')
    return false;
  for (size_t i : {4, 5, 7, 8})
    if (digit(i) < 0) return false;
  const int hours = digit(4) * 10 + digit(5), minutes = digit(7) * 10 + digit(8);
  const int total = hours * 60 + minutes;
  const bool east = text[3] == '+';
  // The limits differ by side, UTC-12:00 to UTC+14:00, which keeps the code within 100 to 2700.
  if (minutes > 59 || total > (east ? 14 * 60 : 12 * 60)) return false;
  // Minutes become hundredths of an hour, rounded to nearest: 45 gives (225 + 2) / 3 = 75, so
  // UTC+05:45 is 1300 + 575 = 1875 and UTC-03:30 is 1300 - 350 = 950.
  const int hundredths = 100 * hours + (5 * minutes + 2) / 3;
  code = east ? 1300 + hundredths : 1300 - hundredths;
  return true;
}

const char* matchMessage(MatchStatus s) {
  switch (s) {
    case MatchStatus::Invalid:
      return "% Invalid input";
    case MatchStatus::Incomplete:
      return "% Incomplete command";
    case MatchStatus::Ambiguous:
      return "% Ambiguous command";
    default:
      return "";
  }
}

Match matchLine(const CommandSet& set, std::string_view mode, std::string_view line) {
  Match m;
  Walk w = walk(set, mode, line);
  if (w.fail != MatchStatus::Ok) {
    m.status = w.fail;
    m.errorAt = w.errorAt;
    return m;
  }
  // A blank line succeeds in the walk without choosing anything, so it must return before the
  // first candidate is looked at.
  if (!w.anyWord) return m;
  for (auto& c : w.cands) {
    // The first complete command wins, even if longer ones also remain: "show" runs a command
    // "show" beside "show ip". With none complete, the error position is the end of the line.
    if (c.next == c.cmd->elements.size()) {
      m.status = MatchStatus::Ok;
      m.cmd = c.cmd;
      m.args = std::move(c.args);
      return m;
    }
  }
  m.status = w.cands.empty() ? MatchStatus::Invalid : MatchStatus::Incomplete;
  m.errorAt = line.size();
  return m;
}

MatchStatus helpFor(const CommandSet& set, std::string_view mode, std::string_view text, std::vector<HelpItem>& out) {
  out.clear();
  size_t partialAt = text.size();
  while (partialAt > 0 && !isBlank(text[partialAt - 1])) --partialAt;
  // Only the words before the last blank are matched. "show in" walks "show " and filters by "in";
  // "show " leaves an empty partial, which fits every next word.
  const std::string partial(text.substr(partialAt));
  Walk w = walk(set, mode, text.substr(0, partialAt));
  if (w.fail != MatchStatus::Ok) return w.fail;
  if (w.restTaken) return MatchStatus::Ok;  // free text goes on to the end of the line
  std::set<std::string> seen;
  auto add = [&](HelpItem item) {
    // Several commands can offer the same word; the first one's help text is kept.
    if (seen.insert(item.word).second) out.push_back(std::move(item));
  };
  bool cr = false;
  for (const auto& c : w.cands) {
    if (c.next >= c.cmd->elements.size()) {
      cr = true;
      continue;
    }
    const Element& e = c.cmd->elements[c.next];
    auto fits = [&](const std::string& word) { return word.compare(0, partial.size(), partial) == 0; };
    if (e.type == ElemType::Literal) {
      if (fits(e.text)) add({e.text, e.help});
    } else if (e.type == ElemType::Keyword && e.dynHelp.empty()) {
      for (const auto& k : e.choices)
        if (fits(k.word)) add({k.word, e.help});
    } else {
      // Argument forms are listed without checking the partial word against them. With dynamic
      // help the item also carries its command and element, so the caller can tell what it belongs
      // to.
      HelpItem item{argForm(e), e.help};
      if (!e.dynHelp.empty()) {
        item.cmd = c.cmd;
        item.elem = &e;
      }
      add(std::move(item));
    }
  }
  std::sort(out.begin(), out.end(), [](const HelpItem& a, const HelpItem& b) {
    const bool argA = !a.word.empty() && (a.word[0] == '<' || isupper(static_cast<unsigned char>(a.word[0])));
    const bool argB = !b.word.empty() && (b.word[0] == '<' || isupper(static_cast<unsigned char>(b.word[0])));
    // Plain words come before argument forms, recognised by '<' or a capital: "show", then
    // "<0-1>", then "WORD".
    return argA != argB ? argB : a.word < b.word;
  });
  // Added after the sort so that it stays last, and only once a blank has ended the previous word.
  if (cr && partial.empty()) out.push_back({"<cr>", ""});
  if (out.empty()) return partial.empty() ? MatchStatus::Incomplete : MatchStatus::Invalid;
  return MatchStatus::Ok;
}

}  // namespace cli

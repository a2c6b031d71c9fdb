// Small helpers shared by the chipset's programs.
#pragma once

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wlsim/wlsim_cmds.h"

namespace wlsim {

// Decimal, or hexadecimal with "0x"; the whole text must be the number.
inline std::optional<long> parseNum(std::string_view t) {
  int base = 10;
  bool neg = !t.empty() && t[0] == '-';
  if (neg) t.remove_prefix(1);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  long v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (t.empty() || ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
  return neg ? -v : v;
}

inline std::string joinArgs(const Args& a) {
  std::string s;
  for (const std::string& w : a) {
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s;
}

// Error text to stderr (or to the caller's stream in tests); exit status 1.
inline int fail(FILE* out, const std::string& msg) {
  fprintf(out == stdout ? stderr : out, "%s\n", msg.c_str());
  return 1;
}

}  // namespace wlsim

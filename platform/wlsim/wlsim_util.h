// Small helpers shared by the chipset's programs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/wldrv/wlsim_state.h"  // parseNum
#include "platform/wlsim/wlsim_cmds.h"

namespace wlsim {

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

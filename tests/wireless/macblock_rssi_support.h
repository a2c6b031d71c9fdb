// What the MAC block and RSSI filter device tests read of the device: the
// command log, and the lines of it since a mark that hold given words.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace blocktest {

using Strings = std::vector<std::string>;

inline Strings commandLog() {
  Strings lines;
  std::istringstream in(testutil::readFile("/tmp/log/commands.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The commands after the first `mark` that hold any of `words`.
inline Strings commandsSince(size_t mark, std::initializer_list<const char*> words) {
  const Strings all = commandLog();
  Strings out;
  for (size_t i = mark; i < all.size(); ++i)
    for (const char* w : words)
      if (all[i].find(w) != std::string::npos) {
        out.push_back(all[i]);
        break;
      }
  return out;
}

}  // namespace blocktest

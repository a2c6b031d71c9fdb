// Shared by the radio, scan and MAC tests of the adapter.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/system/sys_debug.h"
#include "platform/imi/imi.h"
#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "tests/support/test_util.h"
#include "tests/wlan/wlan_fixture.h"

namespace wlantest {

// The whole store as text: a refused call must leave it as it was.
inline std::string nvSnapshot() {
  std::vector<char> buf(4 << 20);
  if (nvram_getall(buf.data(), static_cast<int>(buf.size())) != 0) return "<too big>";
  std::string text;
  for (const char* p = buf.data(); *p; p += strlen(p) + 1) text.append(p).push_back('\n');
  return text;
}

// Reads the simulated chipset under its lock.
inline void simRead(const std::function<void(const wlsim::State&)>& fn) {
  ASSERT_TRUE(wlsim::withState(false, [&](wlsim::State& s) { fn(s); }));
}

using testutil::ScopedProfile;

}  // namespace wlantest

namespace wlantest {

// Inside a device: the record of the commands the device ran, read from a mark on.
class RadioDevice : public WlanTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(ap_in_device(), 1) << "run through the device launcher";
    WlanTest::SetUp();
    mark();
  }
  static std::vector<std::string> commandLog() {
    std::vector<std::string> lines;
    std::ifstream in("/tmp/log/commands.log");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  void mark() { mark_ = commandLog().size(); }
  // The commands run since the last mark.
  std::vector<std::string> commandsSinceMark() const {
    std::vector<std::string> all = commandLog();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
  }

 private:
  size_t mark_ = 0;
};

}  // namespace wlantest

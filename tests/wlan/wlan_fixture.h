// Shared by the adapter tests: a fresh simulated chipset and nvram readers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/adapters/wlan/adwlan.h"
#include "core/adapters/wlan/adwlan_priv.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_state.h"

namespace wlantest {

// The value of `key`, or "<unset>".
inline std::string nv(const std::string& key) {
  const char* v = nvram_get(key.c_str());
  return v ? v : "<unset>";
}

inline void nvSet(const std::string& key, const char* value) {
  if (value)
    ASSERT_EQ(nvram_set(key.c_str(), value), 0) << key;
  else
    nvram_unset(key.c_str());
}

inline void simEdit(const std::function<void(wlsim::State&)>& fn) {
  ASSERT_TRUE(wlsim::withState(true, fn));
}

// nvram holds every row of the defaults table, or the board's override of it,
// and the keys that only the overrides name.
inline void expectDefaultsWritten(bool boardflag100) {
  const auto overrides = adWlanRouterDefaultsOverride(boardflag100);
  for (const RouterDefault& d : adWlanRouterDefaults().first(155)) {
    if (std::string_view(d.name) == "os_name") continue;  // set to "linux" after the table
    const char* want = d.value;
    for (const RouterDefault& o : overrides.first(6))
      if (std::string_view(o.name) == d.name) want = o.value;
    EXPECT_EQ(nv(d.name), want) << d.name;
  }
  for (const RouterDefault& o : overrides.first(6)) EXPECT_EQ(nv(o.name), o.value) << o.name;
  EXPECT_EQ(nv("os_name"), "linux");
}

// Each test starts on a factory-fresh chipset (eth1 2.4 GHz, eth2 5 GHz) and the
// interface map of a fresh start.
class WlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simEdit([](wlsim::State& s) { wlsim::initState(s); });
    _adWlanIfnameMapReset();
  }
};

}  // namespace wlantest

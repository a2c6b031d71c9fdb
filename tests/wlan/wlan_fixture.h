// Shared by the adapter tests: a fresh simulated chipset and nvram readers.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/wlan/adwlan.h"
#include "core/adapters/wlan/adwlan_priv.h"
#include "core/system/sys_debug.h"
#include "platform/imi/imi.h"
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

// Host tests keep nvram and the simulated chipset in a temporary folder.
class HostStores : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/wlan_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("AP_NVRAM_DIR", (dir_ / "nvram").c_str(), 1);
    setenv("AP_WLSIM_DIR", (dir_ / "wlsim").c_str(), 1);
    std::filesystem::create_directories(dir_ / "nvram");
    std::filesystem::create_directories(dir_ / "wlsim");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
};

inline std::vector<std::string> readLines(const char* path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The debug table's switch "adwlan", as the CLI turns it.
inline void setVerbose(int on) {
  imi_param_t p{};
  imi_param_clear(&p);
  imi_param_set_str(&p, "moduleName", "adwlan");
  imi_param_set_int(&p, "status", on);
  ASSERT_EQ(imi_cli_sysDebugSetModules(nullptr, &p), 0);
}

// Each test starts on a factory-fresh chipset (eth1 2.4 GHz, eth2 5 GHz) and the
// interface map of a fresh start.
class WlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simEdit([](wlsim::State& s) { wlsim::initState(s); });
    adwlan::resetIfnameMap();
  }
};

}  // namespace wlantest

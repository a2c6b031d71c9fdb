// A private chipset state per test, on the host.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_cmds.h"
#include "platform/wlsim/wlsim_util.h"

class WlsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wlsim-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("AP_WLSIM_DIR", dir_.c_str(), 1);
    ASSERT_TRUE(wlsim::withState(true, [](wlsim::State& s) { wlsim::initState(s); }));
  }
  void TearDown() override {
    unsetenv("AP_WLSIM_DIR");
    std::filesystem::remove_all(dir_);
  }

  // Runs a program of the chipset in-process; its printed text lands in `out`.
  int run(int (*fn)(const wlsim::Args&, FILE*), wlsim::Args args, std::string* out = nullptr) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    int rc = fn(args, f);
    fclose(f);
    if (out) *out = std::string(buf, len);
    free(buf);
    return rc;
  }
  int wl(wlsim::Args a, std::string* out = nullptr) { return run(wlsim::wlMain, std::move(a), out); }
  int tool(wlsim::Args a, std::string* out = nullptr) { return run(wlsim::toolMain, std::move(a), out); }

  std::string log() {
    std::ifstream in(wlsim::logPath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // BSS and radio up, as `wlconf up` and `start` would leave them.
  void bssUp(const std::string& ifname) { ASSERT_EQ(tool({"bss", ifname, "up"}), 0); }

  std::string dir_;
};

template <typename T>
T at(const uint8_t* p, size_t off) {
  T v;
  memcpy(&v, p + off, sizeof v);
  return v;
}

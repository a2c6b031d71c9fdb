// A host test process that is core (IMI process 2) and calls its own names,
// so a handler's result and prints are what a CLI user gets. Each print is
// followed by the separator the environment names ("|" unless told).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "platform/imi/imi.h"
#include "platform/rt/profile.h"

namespace imiself {

// Named parameters of one call, built in a chain: Params().s("name", "x").i("type", 1).
struct Params {
  imi_param_t p;
  Params() { imi_param_clear(&p); }
  Params& i(const char* n, int32_t v) {
    imi_param_set_int(&p, n, v);
    return *this;
  }
  Params& u(const char* n, uint32_t v) {
    imi_param_set_uint(&p, n, v);
    return *this;
  }
  Params& s(const char* n, const std::string& v) {
    imi_param_set_str(&p, n, v.c_str());
    return *this;
  }
  Params& mem(const char* n, const void* v, size_t len) {
    imi_param_set_mem(&p, n, v, len);
    return *this;
  }
  Params& jumbo(const char* n, const std::string& v) {
    imi_param_set_jumbo_str(&p, n, v.c_str());
    return *this;
  }
};

inline std::mutex gPrintedMu;
inline std::string gPrinted;
inline std::string gSeparator = "|";
inline int gProc = IMI_PROC_CORE;
inline void collect(const void*, const char* text) {
  std::lock_guard lock(gPrintedMu);
  gPrinted += text;
  gPrinted += gSeparator;
}

// The factory profile (where the test names it), a private IMI folder, and
// the names `reg` registers.
// Add once: ::testing::AddGlobalTestEnvironment(new imiself::Env(reg, "tag")).
class Env : public ::testing::Environment {
 public:
  Env(imi_register_cb_t reg, const char* tag, const char* separator = "|", int proc = IMI_PROC_CORE)
      : reg_(reg), tag_(tag) {
    gSeparator = separator;
    gProc = proc;
  }
  void SetUp() override {
#ifdef AP_PROFILE_DEFAULT
    setenv("AP_PROFILE", AP_PROFILE_DEFAULT, 1);
    profileReload();
#endif
    std::string tmpl = "/tmp/" + tag_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("AP_IMI_DIR", (dir_ + "/imi").c_str(), 1);
    ASSERT_EQ(imi_process_init(reg_, collect, gProc), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A private folder for the test's own files.
  const std::string& dir() const { return dir_; }

 private:
  imi_register_cb_t reg_;
  std::string tag_, dir_;
};

// Result and prints of a call to this process.
inline std::pair<int, std::string> call(const char* name, Params params = {}) {
  {
    std::lock_guard lock(gPrintedMu);
    gPrinted.clear();
  }
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, gProc, name, &params.p);
  imi_delete_conn_env(0, &key);
  imi_param_clear(&params.p);  // frees the jumbo texts it held
  std::lock_guard lock(gPrintedMu);
  return {rc, gPrinted};
}

}  // namespace imiself

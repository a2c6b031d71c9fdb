// A fakecore process for the device tests: serves a list of IMI names in the
// device, answers as the test scripts it, and gives back the calls it saw.
#pragma once

#include <cjson/cJSON.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_reg.h"
#include "tests/support/test_util.h"

// A script answer: `reply` printed, `result` given back.
inline std::string fakeAnswer(const std::string& reply, int result = 0) {
  ZorJson a(cJSON_CreateObject());
  cJSON_AddStringToObject(a.get(), "reply", reply.c_str());
  cJSON_AddNumberToObject(a.get(), "result", result);
  ZorJsonText t(cJSON_PrintUnformatted(a.get()));
  return t.get();
}

// One fakecore serving `names`, each answering `answer`.
class FakeProc {
 public:
  FakeProc(int proc, std::vector<std::string> names) : proc_(proc), names_(std::move(names)) {
    const std::string base = "/tmp/fake" + std::to_string(proc);
    script_ = base + ".json";
    record_ = base + ".rec";
    answer("{}");
    pid_ = testutil::spawnProgram(FAKECORE_BIN, {"fakecore", std::to_string(proc), script_, record_},
                                  base + ".log");
    const std::string probe = names_.front();
    waitFor = testutil::waitFor([&] { return imi_function_served(proc_, probe.c_str()) == 1; }, 20000);
  }
  ~FakeProc() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The same answer for every name but those of `only`; the record starts empty.
  void answer(const std::string& json, const std::map<std::string, std::string>& only = {}) {
    std::string script = "{";
    for (const std::string& n : names_) {
      const auto it = only.find(n);
      script += (script.size() > 1 ? "," : "") + ("\"" + n + "\":" + (it == only.end() ? json : it->second));
    }
    testutil::writeFile(script_ + ".new", script + "}");
    rename((script_ + ".new").c_str(), script_.c_str());
    testutil::writeFile(record_, "");
  }
  // Each recorded call as "NAME p:type=value ..."; every call must be of class 3.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::string all = testutil::readFile(record_);
    size_t at = 0;
    while (at < all.size()) {
      const size_t nl = all.find('\n', at);
      ZorJson line(cJSON_Parse(all.substr(at, nl - at).c_str()));
      at = nl == std::string::npos ? all.size() : nl + 1;
      if (!line) continue;
      std::string s = cJSON_GetStringValue(cJSON_GetObjectItem(line.get(), "name"));
      EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(line.get(), "class")), kZorConnClass) << s;
      EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(line.get(), "proc")), proc_) << s;
      const cJSON* p = nullptr;
      cJSON_ArrayForEach(p, cJSON_GetObjectItem(line.get(), "params")) {
        const cJSON* v = cJSON_GetObjectItem(p, "value");
        s += std::string(" ") + cJSON_GetStringValue(cJSON_GetObjectItem(p, "name")) + ":" +
             cJSON_GetStringValue(cJSON_GetObjectItem(p, "type")) + "=" +
             (cJSON_IsNumber(v) ? std::to_string(static_cast<long long>(v->valuedouble)) : v->valuestring);
      }
      out.push_back(s);
    }
    return out;
  }
  bool waitFor = false;

 private:
  int proc_;
  std::vector<std::string> names_;
  std::string script_, record_;
  pid_t pid_ = -1;
};

namespace fakeop {
// An answer of fakecore: `reply` printed, `result` returned.
inline std::string answer(const std::string& reply, int result = 0) {
  ZorJson a(cJSON_CreateObject());
  cJSON_AddStringToObject(a.get(), "reply", reply.c_str());
  cJSON_AddNumberToObject(a.get(), "result", result);
  ZorJsonText t(cJSON_PrintUnformatted(a.get()));
  return t.get();
}
// An element as the handlers pass it to core: printed formatted.
inline std::string formatted(const std::string& json) {
  ZorJson t(cJSON_Parse(json.c_str()));
  ZorJsonText p(cJSON_Print(t.get()));
  return p.get();
}
}  // namespace fakeop

// The registry filled as keltocs fills it, its calls going out over IMI.
inline void zorRegistryUp() {
  imi_client_init(zor_imi_print);
  ZOR_reg_op_clear();
  ASSERT_EQ(ZOR_reg_init(), 0);
}

// One operation run against fake processes, and what must come of it.
struct OpCase {
  const char* what;
  int op, type;
  std::string item;                         // "" for none
  std::string answer;                       // of every name
  std::vector<std::string> calls;           // of each process in turn
  int result;
  std::string reply;                        // "none" when no item was made
  std::string logged;                       // a text the error log must hold
  std::map<std::string, std::string> only;  // names that answer otherwise
};

// Runs each case with an empty error log at `logPath`; with `quiet`, a case
// that names no logged text must log nothing. Gives all the lines logged.
inline std::string runOpCases(const std::vector<OpCase>& cases, const std::vector<FakeProc*>& procs,
                              const std::string& logPath, bool quiet) {
  std::string all;
  for (const OpCase& c : cases) {
    for (FakeProc* p : procs) p->answer(c.answer, c.only);
    testutil::writeFile(logPath, "");
    ZorJson item(c.item.empty() ? nullptr : cJSON_Parse(c.item.c_str()));
    EXPECT_EQ(!item, c.item.empty()) << c.what;
    cJSON* out = nullptr;
    EXPECT_EQ(ZOR_op_handler(c.op, c.type, item.get(), &out), c.result) << c.what;
    ZorJson owned(out);
    ZorJsonText text(out ? cJSON_PrintUnformatted(out) : nullptr);
    EXPECT_EQ(text ? std::string(text.get()) : "none", c.reply) << c.what;
    std::vector<std::string> calls;
    for (FakeProc* p : procs)
      for (std::string& s : p->calls()) calls.push_back(std::move(s));
    EXPECT_EQ(calls, c.calls) << c.what;
    const std::string log = testutil::readFile(logPath);
    if (!c.logged.empty()) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
    } else if (quiet) {
      EXPECT_EQ(log, "") << c.what;
    }
    all += log;
  }
  return all;
}

// A device test against one fakecore standing for core: the registry filled,
// the error log at `logPath` and empty.
class FakeCoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zorRegistryUp(); }
  void startCore(std::vector<std::string> names, const char* logPath) {
    zor_log_init(logPath);
    testutil::writeFile(logPath, "");
    core_ = std::make_unique<FakeProc>(IMI_PROC_CORE, std::move(names));
    ASSERT_TRUE(core_->waitFor) << "fakecore did not come up";
  }
  std::unique_ptr<FakeProc> core_;
};

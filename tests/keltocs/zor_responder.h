// An in-process stand-in for the called processes, behind keltocs's IMI seam:
// it records each call (process, name, key, parameters with their types) and
// answers with scripted prints and result.
#pragma once

#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "tests/support/test_util.h"

namespace zortest {

struct Call {
  int proc;
  std::string name;
  const void* key;
  std::string params;  // "name:type=value" joined by blanks
};

struct Responder {
  int result = 0;
  std::vector<std::string> prints;
  std::vector<Call> calls;
};

inline Responder& responder() {
  static Responder r;
  return r;
}

// "name:type=value ..." of a block, in its order.
inline std::string describe(const imi_param_t* p) {
  std::string out;
  if (!p) return out;
  imi_param_walk(p, [&](const imi_param_value& v) {
    if (!out.empty()) out += ' ';
    out += v.name;
    out += ':';
    out += imi_param_type_name(v.type);
    out += '=';
    if (v.type == imi_param_type::Int)
      out += std::to_string(static_cast<int32_t>(v.number));
    else if (v.type == imi_param_type::Uint)
      out += std::to_string(v.number);
    else
      out += v.text;
    return true;
  });
  return out;
}

inline int respond(const void* key, int proc, const char* name, imi_param_t* block) {
  Responder& r = responder();
  r.calls.push_back({proc, name, key, describe(block)});
  if (r.result == IMI_ERR_UNREACHABLE) return r.result;
  for (const std::string& s : r.prints) zor_imi_print(key, s.c_str());
  return r.result;
}

// The responder in place while it lives.
struct ScopedResponder {
  ScopedResponder() {
    responder() = {};
    old = zor_imi_set_exec(respond);
  }
  ~ScopedResponder() { zor_imi_set_exec(old); }
  ZorImiExec old;
};

// The log of one test, read back.
struct TempLog {
  std::string path;
  TempLog() {
    char tmpl[] = "/tmp/zorlog.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path = tmpl;
    zor_log_init(path.c_str());
  }
  ~TempLog() {
    unlink(path.c_str());
    zor_log_init("/tmp/zor.log");
  }
  std::string take() {
    std::string t = testutil::readFile(path);
    testutil::writeFile(path, "");
    return t;
  }
};

}  // namespace zortest

// A registry whose get operations answer from a script (op -> JSON text, ""
// for a failing read) and record each call with its item, so that a test
// sees which reads a builder makes, with what, in which order.
#pragma once

#include <cjson/cJSON.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/zor_responder.h"
#include "tests/support/test_util.h"

namespace c6test {

struct FakeOps {
  std::map<int, std::string> replies;
  std::vector<std::string> calls;  // "get 41 {item}" or "set 35"
};
inline FakeOps& fakeOps() {
  static FakeOps f;
  return f;
}

template <int Op>
int fakeGet(const cJSON* item, cJSON** out) {
  FakeOps& f = fakeOps();
  ZorJsonText text(item ? cJSON_PrintUnformatted(item) : nullptr);
  f.calls.push_back("get " + std::to_string(Op) + (text ? std::string(" ") + text.get() : ""));
  const auto it = f.replies.find(Op);
  if (it == f.replies.end() || it->second.empty()) return -1;
  if (out) *out = cJSON_Parse(it->second.c_str());
  return 0;
}
template <int Op>
int fakeSet(const cJSON*, cJSON**) {
  fakeOps().calls.push_back("set " + std::to_string(Op));
  return 0;
}

template <int... Op>
void registerFakes(std::integer_sequence<int, Op...>) {
  (ZOR_reg_op(Op, [] {
     static const ZorRegInfo info{0, fakeGet<Op>, fakeSet<Op>};
     return &info;
   }()),
   ...);
}

// Every operation the builders read, answering a small valid document.
inline void fakeRegistryUp() {
  ZOR_reg_op_clear();
  registerFakes(std::integer_sequence<int, 0, 18, 31, 32, 33, 35, 36, 37, 38, 41, 42, 43, 44, 46, 56, 64>());
  FakeOps& f = fakeOps();
  f = {};
  f.replies = {
      {36, R"({"name":"ap","model":"AP-2200"})"},
      {37, R"({"support_5g":true})"},
      {38, R"({"channel":6})"},
      {41, R"({"rx":1})"},
      {42, R"([{"ssid":"a"}])"},
      {43, R"([])"},
      {44, R"([])"},
      {46, R"([])"},
      {18, R"([])"},
      {31, R"({"rogueApGlobal":{"enable":false}})"},
      {32, R"([])"},
      {33, R"([])"},
      {56, R"({"configVersion":0})"},
  };
}

using zortest::TempLog;

}  // namespace c6test

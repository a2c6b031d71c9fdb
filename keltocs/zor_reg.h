// The operation registry: an operation number (0 to 65) names a get and a set
// handler; the body-key table maps the keys of controller messages to numbers.
#pragma once

#include <array>
#include <cstdint>

struct cJSON;

// Input item (read only, may be null) and output place (may be null). A
// handler that produces an item stores a new tree there; the caller owns it.
using ZorOpHandler = int (*)(const cJSON* item, cJSON** out);

constexpr uint32_t kZorRegInited = 1u;  // flags bit 0: the slot is registered

struct ZorRegInfo {
  uint32_t flags;
  ZorOpHandler get;
  ZorOpHandler set;
};

struct ZorRegName {
  const char* name;  // null in the end row
  int regId;
};

constexpr int kZorOpCount = 66;
constexpr int kZorOpGet = 1, kZorOpSet = 2;

// 56 named rows and the end row {null, 66}.
extern const std::array<ZorRegName, 57> kZorRegNames;

int ZOR_reg_op_clear();
// Copies the record into slot `op` and marks it registered; 0, or -1 (logged)
// for a number outside 0..65 or a null record.
int ZOR_reg_op(int op, const ZorRegInfo* info);
// The operation of a body key, compared byte for byte; -1 when none.
int ZOR_reg_name2regId(const char* name);
// Runs the get (type 1) or set (type 2) handler of `op`. A failing get gives
// -1, a failing set the handler's own value; a missing handler gives 0.
int ZOR_op_handler(int op, int type, const cJSON* item, cJSON** out);
// Every register function in order; the OR of their results.
int ZOR_reg_init();

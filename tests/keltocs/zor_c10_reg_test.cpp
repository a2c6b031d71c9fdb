// The whole registry as start-up fills it: which operations are registered
// and which have a set handler, checked against an independent copy of the
// operation table (operations 0 to 65, body keys or not).
#include <cjson/cJSON.h>
#include <stdlib.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/zor_responder.h"

namespace {

using zortest::TempLog;

// Registered by the 30 register functions, in their order.
const std::set<int> kRegistered = {0,  36, 37, 38, 39, 40, 41, 51, 42, 43, 44, 45, 16, 17, 18, 61, 10, 2,  3,  4,
                                   5,  8,  9,  62, 6,  7,  29, 30, 54, 55, 56, 59, 52, 53, 49, 65, 1,  22, 23, 24,
                                   25, 26, 27, 28, 31, 32, 33, 34, 35, 46, 47, 11, 12, 13, 14, 15, 60, 63, 64};
// Registered with a get handler only.
const std::set<int> kGetOnly = {0, 32, 33, 36, 37, 38, 39, 40, 41, 42, 43, 44, 46};

// A scratch folder for the operations' files (version, controller address).
struct ScratchRwfs {
  std::string dir;
  ScratchRwfs() {
    char tmpl[] = "/tmp/zor-c10-rwfs.XXXXXX";
    dir = mkdtemp(tmpl);
    zor_set_rwfs_dir(dir.c_str());
  }
  ~ScratchRwfs() { std::system(("rm -rf " + dir).c_str()); }
};

TEST(ZorRegistryWhole, EveryOperationOfTheTableAndNoOther) {
  TempLog log;
  zortest::ScopedResponder s;
  ScratchRwfs rwfs;
  ZOR_reg_op_clear();
  ASSERT_EQ(ZOR_reg_init(), 0);
  ASSERT_EQ(kRegistered.size(), 59u);
  EXPECT_EQ(log.take(), "");

  for (int op = 0; op < kZorOpCount; ++op) {
    // An unknown type reaches the type check only in a registered slot.
    EXPECT_EQ(ZOR_op_handler(op, 3, nullptr, nullptr), -1);
    const std::string text = log.take();
    const bool registered = text.find("Invalid type: 3") != std::string::npos;
    EXPECT_EQ(registered, kRegistered.count(op) == 1) << "op " << op << ": " << text;
    if (!registered) {
      EXPECT_NE(text.find("op:" + std::to_string(op) + " is not inited yet."), std::string::npos);
    }
  }

  // A set of a get-only operation does nothing at all; every other registered
  // operation's set handler runs, and with no item it answers, calls, logs or
  // fails (the log is taken every time, so no line is counted twice). The
  // trunk's pause comes after its item check.
  for (int op : kRegistered) {
    zortest::responder().calls.clear();
    cJSON* out = nullptr;
    const int r = ZOR_op_handler(op, kZorOpSet, nullptr, &out);
    ZorJson owned(out);
    const std::string text = log.take();
    const bool acted = r != 0 || out || !zortest::responder().calls.empty() || !text.empty();
    EXPECT_EQ(acted, kGetOnly.count(op) == 0)
        << "op " << op << ": " << r << " " << zortest::responder().calls.size() << " " << text;
  }
}

}  // namespace

// Band steering inside a device, this process standing for core: the push of
// the factory record at start, the ranges on every road, the CLI setters'
// no-change rules, the controller's cases, the show text and the producer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/wireless/bandsteer.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

using Strings = std::vector<std::string>;

// Reads back the log of executed commands, which is one of two results these tests look at; the
// other is the stored record. A request enters through a direct call or a handler run with its
// output captured, and may change the record, push wl commands, or both. Tests note the length of
// the log, act, and then look at the lines added. The factory record is the common starting point,
// so expected values are written as differences from it.
Strings commandLog() {
  Strings lines;
  std::istringstream in(testutil::readFile("/tmp/log/commands.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The band-steering commands among `lines` ("wl bs_gap 6" ...).
Strings steering(const Strings& lines) {
  Strings out;
  // Other parts of the device may log commands too; those without these two marks are left out of
  // the comparison.
  for (const std::string& l : lines)
    if (l.find("bs_") != std::string::npos || l.find("probresp_sw") != std::string::npos) out.push_back(l);
  return out;
}

// One push is six commands in this order. The enable value goes out three times: to the default
// interface, to eth2 and as bs_enable. pushOf(0, 20, 4, 10) is the push of the factory record.
Strings pushOf(int enable, int threshold, int gap, int maxReject) {
  return {"wl probresp_sw " + std::to_string(enable),   "wl -i eth2 probresp_sw " + std::to_string(enable),
          "wl bs_enable " + std::to_string(enable),     "wl bs_threshold " + std::to_string(threshold),
          "wl bs_gap " + std::to_string(gap),           "wl bs_maxreject " + std::to_string(maxReject)};
}

struct Reply {
  int rc;
  std::string text;
};
using Ints = std::vector<std::pair<const char*, int32_t>>;
// A parameter not listed is absent from the block, which is how tests ask for the missing-value
// case. The captured text has a | after each piece printed, so the expected strings also fix how
// the output is divided.
Reply call(const char* name, const Ints& ints = {}) {
  imi_param_t p;
  imi_param_clear(&p);
  for (const auto& [n, v] : ints) imi_param_set_int(&p, n, v);
  Reply r{};
  r.text = wltest::callCaptured(name, &p, &r.rc);
  return r;
}

ucBandSteerCfg stored() {
  ucBandSteerCfg c{};
  EXPECT_EQ(swBandSteerGetConfig(&c), 0);
  return c;
}

// The controller's reply to a refused request. It comes with result 0, so the text is what tells
// refusal from success.
const char* const kEmpty = "{\n}|";

class BandSteer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Taken before IMI starts, because swBandSteerInit runs inside startImi and its commands must
    // be told from older lines.
    const size_t before = commandLog().size();
    ASSERT_EQ(wltest::startImi([] { initResult = swBandSteerInit(); }), 0);
    const Strings all = commandLog();
    startCommands = steering(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
  }
  // Also called by tests inside their loops to start each case afresh. The offset is noted after
  // the factory record is set, so a push caused by this reset is not counted.
  void SetUp() override {
    ASSERT_EQ(swBandSteerSetConfig(&kBandSteerFactory), 0);
    mark = commandLog().size();
  }
  Strings pushed() const {
    const Strings all = commandLog();
    // std::min keeps the start within the list if the log has become shorter than the offset; an
    // iterator past the end would be undefined.
    return steering(Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()));
  }
  // Starts at a value other than 0, so a callback that did not run cannot pass for success.
  static inline int initResult = -2;
  // Saved at once, because every later test adds commands of its own to the log.
  static inline Strings startCommands;
  size_t mark = 0;
};

TEST_F(BandSteer, StartPushesTheFactoryRecord) {
  EXPECT_EQ(initResult, 0);
  // The push happens although the factory record has steering off, so the driver's values match
  // the stored ones from the start.
  EXPECT_EQ(startCommands, pushOf(0, 20, 4, 10));
  EXPECT_EQ(stored(), kBandSteerFactory);
}

// Puts each value through three roads, the apply function, the CLI setter and the controller, and
// expects the same limits: threshold 2 to 40, gap 1 to 8, maxreject 0 to 100.
TEST_F(BandSteer, RangesAreTheSameOnEveryRoad) {
  const struct {
    const char* cli;
    const char* param;
    uint8_t ucBandSteerCfg::*field;
    // Wider than the stored byte on purpose. 258, 262 and -256 would become 2, 6 and 0 if cut to a
    // byte, all within range, so the check must come before the conversion.
    int32_t value;
    bool accepted;
  } cases[] = {
      {"imi_cli_bandsteer_threshold", "threshold", &ucBandSteerCfg::threshold, 1, false},
      {"imi_cli_bandsteer_threshold", "threshold", &ucBandSteerCfg::threshold, 2, true},
      {"imi_cli_bandsteer_threshold", "threshold", &ucBandSteerCfg::threshold, 40, true},
      {"imi_cli_bandsteer_threshold", "threshold", &ucBandSteerCfg::threshold, 41, false},
      {"imi_cli_bandsteer_threshold", "threshold", &ucBandSteerCfg::threshold, 258, false},  // not 2
      {"imi_cli_bandsteer_gap", "gap", &ucBandSteerCfg::gap, 0, false},
      {"imi_cli_bandsteer_gap", "gap", &ucBandSteerCfg::gap, 1, true},
      {"imi_cli_bandsteer_gap", "gap", &ucBandSteerCfg::gap, 8, true},
      {"imi_cli_bandsteer_gap", "gap", &ucBandSteerCfg::gap, 9, false},
      {"imi_cli_bandsteer_gap", "gap", &ucBandSteerCfg::gap, 262, false},  // not 6
      {"imi_cli_bandsteer_maxreject", "maxreject", &ucBandSteerCfg::maxReject, 0, true},
      {"imi_cli_bandsteer_maxreject", "maxreject", &ucBandSteerCfg::maxReject, 100, true},
      {"imi_cli_bandsteer_maxreject", "maxreject", &ucBandSteerCfg::maxReject, 101, false},
      {"imi_cli_bandsteer_maxreject", "maxreject", &ucBandSteerCfg::maxReject, -256, false},  // not 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " " + std::to_string(c.value));
    // The record expected from the controller, which also switches steering on; the other two
    // roads leave enable at 0.
    ucBandSteerCfg want = kBandSteerFactory;
    want.enable = 1;
    if (c.accepted) want.*c.field = static_cast<uint8_t>(c.value);

    // The apply side itself, for the values a byte holds.
    if (c.value >= 0 && c.value <= 255) {
      SetUp();
      ucBandSteerCfg asked = kBandSteerFactory;
      asked.*c.field = static_cast<uint8_t>(c.value);
      EXPECT_EQ(swBandSteerSetConfig(&asked), c.accepted ? 0 : -1);
      EXPECT_EQ(stored(), c.accepted ? asked : kBandSteerFactory);
    }
    // The CLI setter.
    SetUp();
    const Reply cli = call(c.cli, {{c.param, c.value}});
    EXPECT_EQ(cli.rc, c.accepted ? 0 : -1);
    EXPECT_EQ(cli.text, "");
    ucBandSteerCfg cliWant = kBandSteerFactory;
    if (c.accepted) cliWant.*c.field = static_cast<uint8_t>(c.value);
    EXPECT_EQ(stored(), cliWant);
    // The controller, with steering on.
    SetUp();
    const Reply zor = call("imi_zor_bandsteer_set", {{"status", 1}, {c.param, c.value}});
    EXPECT_EQ(zor.rc, 0);
    // A refused value also cancels the status 1 sent with it: the whole request is dropped, not
    // just the bad part.
    EXPECT_EQ(stored(), c.accepted ? want : kBandSteerFactory);
    if (c.accepted) {
      EXPECT_NE(zor.text, kEmpty);
      // A change to one field pushes all six commands again.
      EXPECT_EQ(pushed(), pushOf(1, want.threshold, want.gap, want.maxReject));
    } else {
      EXPECT_EQ(zor.text, kEmpty);
      EXPECT_TRUE(pushed().empty());
    }
  }
}

TEST_F(BandSteer, TheSameRecordAgainPushesNothingButIsStored) {
  ucBandSteerCfg c{1, 30, 6, 50};
  ASSERT_EQ(swBandSteerSetConfig(&c), 0);
  // Moved past the push of the first set, so what follows is seen alone.
  mark = commandLog().size();
  EXPECT_EQ(swBandSteerSetConfig(&c), 0);
  EXPECT_TRUE(pushed().empty());
  // The controller compares with the stored record as well, and four equal values push nothing.
  EXPECT_EQ(call("imi_zor_bandsteer_set", {{"status", 1}, {"threshold", 30}, {"gap", 6}, {"maxreject", 50}}).rc, 0);
  EXPECT_TRUE(pushed().empty());
  EXPECT_EQ(stored(), c);
}

// Each handler succeeds silently whether or not something changes, so the stored record and the
// log are what tell the cases apart.
TEST_F(BandSteer, CliSettersAndTheirNoChangeRules) {
  const struct {
    const char* handler;
    Ints params;
    ucBandSteerCfg after;
    bool pushes;
  } cases[] = {
      {"imi_cli_bandsteer_enable", {{"status", 5}}, {1, 20, 4, 10}, true},  // stored as 1
      {"imi_cli_bandsteer_enable", {{"status", 0}}, kBandSteerFactory, false},
      {"imi_cli_bandsteer_threshold", {{"threshold", 20}}, kBandSteerFactory, false},
      {"imi_cli_bandsteer_maxreject", {{"maxreject", 10}}, kBandSteerFactory, false},
      {"imi_cli_bandsteer_noThreshold", {}, kBandSteerFactory, false},
      {"imi_cli_bandsteer_noGap", {}, kBandSteerFactory, false},
      {"imi_cli_bandsteer_noMaxreject", {}, kBandSteerFactory, false},
      // The gap setter always passes its value on: stored again, nothing pushed.
      {"imi_cli_bandsteer_gap", {{"gap", 4}}, kBandSteerFactory, false},
      {"imi_cli_bandsteer_gap", {{"gap", 6}}, {0, 20, 6, 10}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    SetUp();
    const Reply r = call(c.handler, c.params);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(stored(), c.after);
    EXPECT_EQ(pushed().empty(), !c.pushes);
  }
  // The "no" forms bring factory values back.
  ucBandSteerCfg c{1, 30, 6, 50};
  ASSERT_EQ(swBandSteerSetConfig(&c), 0);
  for (const char* h : {"imi_cli_bandsteer_noThreshold", "imi_cli_bandsteer_noGap", "imi_cli_bandsteer_noMaxreject"})
    EXPECT_EQ(call(h).rc, 0) << h;
  // Each "no" form resets its own field: 30, 6 and 50 go back to 20, 4 and 10, while enable stays
  // 1.
  EXPECT_EQ(stored(), (ucBandSteerCfg{1, 20, 4, 10}));
  EXPECT_EQ(call("imi_cli_bandsteer_threshold").rc, -1) << "a missing value changes nothing";
}

TEST_F(BandSteer, ControllerCases) {
  ucBandSteerCfg c{1, 30, 6, 50};
  ASSERT_EQ(swBandSteerSetConfig(&c), 0);
  // Status 0 switches off and keeps the stored thresholds.
  Reply r = call("imi_zor_bandsteer_set", {{"status", 0}, {"threshold", 2}, {"gap", 1}, {"maxreject", 0}});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, "{\n\t\"enable\":\tfalse,\n\t\"connectionThreshold\":\t30,\n\t\"differenceThreshold\":\t6,\n\t"
                    "\"maxFailures\":\t50\n}|");
  EXPECT_EQ(stored(), (ucBandSteerCfg{0, 30, 6, 50}));
  // Threshold 50: {} and result 0, nothing changed.
  r = call("imi_zor_bandsteer_set", {{"status", 1}, {"threshold", 50}});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, kEmpty);
  EXPECT_EQ(stored(), (ucBandSteerCfg{0, 30, 6, 50}));
  // Status 5 is stored as sent and shows as on.
  r = call("imi_zor_bandsteer_set", {{"status", 5}});
  EXPECT_EQ(stored().enable, 5u);
  EXPECT_NE(r.text.find("\"enable\":\ttrue"), std::string::npos);
  r = call("imi_zor_bandsteer_get");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, "{\n\t\"enable\":\ttrue,\n\t\"connectionThreshold\":\t30,\n\t\"differenceThreshold\":\t6,\n\t"
                    "\"maxFailures\":\t50\n}|");
}

TEST_F(BandSteer, ShowAndRunningConfigurationLines) {
  // With the factory record there is nothing to print, and the result is 1; a phase that this
  // producer does not serve gives -1.
  Reply r = call("imi_cli_bandsteer_config_get", {{"config_type", 1}});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(call("imi_cli_bandsteer_config_get", {{"config_type", 0}}).rc, -1);
  EXPECT_EQ(call("imi_cli_bandsteer_config_get", {{"config_type", 6}}).rc, -1);

  ASSERT_EQ(call("imi_cli_bandsteer_enable", {{"status", 1}}).rc, 0);
  ASSERT_EQ(call("imi_cli_bandsteer_gap", {{"gap", 6}}).rc, 0);
  r = call("imi_cli_bandsteer_config_get", {{"config_type", 1}});
  // Only values that differ from the factory record get a line, so threshold 20 and max-reject 10
  // are missing here.
  EXPECT_EQ(r.text, "bandsteer enable|bandsteer gap 6|");
  ASSERT_EQ(call("imi_cli_bandsteer_threshold", {{"threshold", 2}}).rc, 0);
  ASSERT_EQ(call("imi_cli_bandsteer_maxreject", {{"maxreject", 0}}).rc, 0);
  // The lines keep a fixed order: threshold comes before gap although it was set later.
  EXPECT_EQ(call("imi_cli_bandsteer_config_get", {{"config_type", 1}}).text,
            "bandsteer enable|bandsteer threshold 2|bandsteer gap 6|bandsteer max-reject 0|");
  // Unlike the producer, the show text has a line for each value and ends with an empty one.
  r = call("imi_cli_bandsteer_show");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.text,
            "status: enable\n|connection threshold: 2\n|difference threshold: 6\n|max reject: 0\n|\n|");
}

}  // namespace

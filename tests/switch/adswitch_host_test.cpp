// Outside a device the adapter reaches no chip and says so.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/adapters/switch/adswitch.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Calls the switch adapter with AP_DEVICE unset and expects -1 from each call, with the two
// reading calls naming themselves on stdout and leaving the caller's variables as they were.
TEST(SwitchAdapterOnHost, EveryAccessFailsWithoutRunningAnything) {
  unsetenv("AP_DEVICE");
  uint16_t v = 0x55aa;
  CaptureStdout();
  EXPECT_EQ(adSwitchRead(1, 0, &v, 2), -1);
  std::string text = GetCapturedStdout();
  // Position 0 pins the prefix to the start of the output; the text between the colon and the
  // bracket is not checked.
  EXPECT_EQ(text.rfind("[adSwitchRead:", 0), 0u) << text;
  EXPECT_NE(text.find("]et robord open failed.\r\n"), std::string::npos) << text;
  EXPECT_EQ(v, 0x55aa);

  EXPECT_EQ(adSwitchWrite(1, 0, &v, 2), -1) << "a write that never ran is no success";

  uint32_t state = 99;
  CaptureStdout();
  EXPECT_EQ(adSwitchGetPortState(0, &state), -1);
  text = GetCapturedStdout();
  EXPECT_NE(text.find("[adSwitchGetPortState:"), std::string::npos) << text;
  EXPECT_NE(text.find("]adSwitchRead ERROR.\r\n"), std::string::npos) << text;
  EXPECT_EQ(state, 99u);
  EXPECT_EQ(adSwitchAddVlan(10, 0, 0x21), -1);
}

}  // namespace

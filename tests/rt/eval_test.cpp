#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/rt/eval.h"

// On the host nothing may run: every command of a daemon is meant for the device.
TEST(EvalHost, RefusesOutsideTheDevice) {
  setenv("AP_DEVICE", "forged-id", 1);  // the marker alone is not enough
  EXPECT_EQ(ap_in_device(), 0);
  char* argv[] = {const_cast<char*>("true"), nullptr};
  EXPECT_EQ(_eval(argv, ">/dev/console", 0, nullptr), -1);
  int pid = 0;
  EXPECT_EQ(_eval(argv, nullptr, 0, &pid), -1);
  EXPECT_EQ(pid, 0);
  EXPECT_EQ(ap_system("true"), -1);
  EXPECT_EQ(ap_popen("echo hi"), nullptr);
  unsetenv("AP_DEVICE");
  EXPECT_EQ(ap_in_device(), 0);
}

TEST(EvalHost, BadArgumentsAreRefused) {
  EXPECT_EQ(_eval(nullptr, nullptr, 0, nullptr), -1);
  char* empty[] = {nullptr};
  EXPECT_EQ(_eval(empty, nullptr, 0, nullptr), -1);
  EXPECT_EQ(ap_system(nullptr), -1);
  EXPECT_EQ(ap_popen(nullptr), nullptr);
  EXPECT_EQ(ap_pclose(nullptr), -1);
}

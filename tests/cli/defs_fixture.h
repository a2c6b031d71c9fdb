// A command set made of the built-in commands and one definition text.
#pragma once

#include <gtest/gtest.h>

#include "platform/cliserver/cmddef.h"

inline cli::CommandSet commandSetOf(std::string_view text) {
  cli::CommandSet set = cli::emptyCommandSet();
  std::string error;
  EXPECT_TRUE(cli::parseDefinitions(text, "t.cmd", set, error)) << error;
  std::vector<std::string> errors;
  set.finish(errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  return set;
}

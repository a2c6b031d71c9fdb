// The reading of the web and controller WMM parameter strings: exactly four
// whole decimal numbers of 0..65535, or nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/wireless/qos.h"

namespace {

TEST(QosParameterText, FourNumbersOfSixteenBitsOrNothing) {
  const struct {
    std::string text;
    const char* read;  // "aifs cwmin cwmax txop" as read, or nullptr for a refusal
  } cases[] = {
      {"2 3 7 1504", "2 3 7 1504"},
      {"  3  15   63 0 ", "3 15 63 0"},
      {"0 0 0 65535", "0 0 0 65535"},
      {"007 15 1023 0", "7 15 1023 0"},
      {"1 2 3", nullptr},
      {"1 2 3 4 5", nullptr},
      {"a b c d", nullptr},
      {"70000 1 1 1", nullptr},
      {"65536 0 0 0", nullptr},
      {"1 2 3 4294967296", nullptr},
      {"99999999999999999999 1 1 1", nullptr},
      {"-1 2 3 4", nullptr},
      {"+1 2 3 4", nullptr},
      {"1 2 3 4x", nullptr},
      {"1.5 2 3 4", nullptr},
      {"1\t2 3 4", nullptr},
      {"0x10 2 3 4", nullptr},
      {"", nullptr},
      {"    ", nullptr},
      {std::string("1 2\0 3 4", 8), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const auto e = qosParseEdcaText(c.text);
    ASSERT_EQ(e.has_value(), c.read != nullptr);
    if (!e) continue;
    EXPECT_EQ(std::to_string(e->aifs) + " " + std::to_string(e->cwmin) + " " + std::to_string(e->cwmax) + " " +
                  std::to_string(e->txop),
              c.read);
  }
}

}  // namespace

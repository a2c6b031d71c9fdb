// The interface CLI's readers on the host: VLAN lists to merged ranges, the
// splitter's limits, addresses, masks and prefix numbers. Expected values are
// worked out by hand from the rules, not taken from the code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/network/netif_cli.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// The whole road of a handler's list check: nullopt-like empty result with the
// failing stage's name, else the merged ranges.
struct Parsed {
  std::string failed;  // "", "str", "get", "range", "count"
  Ranges ranges;
};

// The text is taken by value because the list reader gets a writable pointer to it; the caller's
// row keeps its own copy for the failure messages. The first stage that refuses the list ends the
// run and names itself.
Parsed parse(std::string text) {
  if (!_check_vlanlist_str(text.c_str())) return {"str", {}};
  VlanRange r[NETIF_CLI_RANGE_SLOTS] = {};
  CaptureStdout();
  // The capture keeps what the reader prints out of the test log; the text is dropped because the
  // return code alone decides.
  int n = _get_vlan_from_vlanlist(text.data(), r, NETIF_CLI_RANGE_SLOTS);
  GetCapturedStdout();
  if (n < 0) return {"get", {}};
  if (!_check_vlanrange(r, n)) return {"range", {}};
  n = _merge_vlanrange(r, n);
  // The count stage sees the merged ranges: "1-16" passes with 16 ids and "1-17" is refused. An
  // empty merge result is reported under the same name.
  if (n <= 0 || !_check_vlan_count(r, n)) return {"count", {}};
  Ranges out;
  for (int i = 0; i < n; ++i) out.emplace_back(r[i].first, r[i].last);
  return {"", out};
}

// items(3) gives "1,2,3", with no comma at either end, since the text check refuses one there.
std::string items(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
  return s;
}

TEST(NetifCliParse, VlanLists) {
  struct Row {
    std::string text;
    Parsed want;
  };
  const Row rows[] = {
      {"1-3,5", {"", {{1, 3}, {5, 5}}}},
      {"5,1-6", {"", {{1, 6}}}},
      {"10,20", {"", {{10, 10}, {20, 20}}}},
      {"0", {"", {{0, 0}}}},
      {"4094", {"", {{4094, 4094}}}},
      {"1-2-3", {"", {{1, 2}}}},             // passes the text check; the third number is ignored
      {"1-2,3-4", {"", {{1, 2}, {3, 4}}}},   // touching ranges stay apart
      {"1-2,5-6,2-5", {"", {{1, 5}, {5, 6}}}},  // a grown range is not merged again
      {"3,3,3", {"", {{3, 3}}}},
      {items(15), {"", {}}},                 // 15 items pass the split, then count 15
      {items(16), {"get", {}}},
      {"1-16", {"", {{1, 16}}}},
      {"1-17", {"count", {}}},
      {"100-119", {"count", {}}},
      {"4095", {"range", {}}},
      {"0-4095", {"range", {}}},
      {"9-3", {"range", {}}},
      {"4294967296", {"range", {}}},
      {"", {"str", {}}},
      {",1", {"str", {}}},
      {"1,", {"str", {}}},
      {"1,,2", {"str", {}}},
      {"-1", {"str", {}}},
      {"1-", {"str", {}}},
      {"1--2", {"str", {}}},
      {"1,-2", {"str", {}}},
      {" 1", {"str", {}}},
      {"1\t2", {"str", {}}},
      {"0x10", {"str", {}}},
  };
  for (const Row& r : rows) {
    const Parsed got = parse(r.text);
    EXPECT_EQ(got.failed, r.want.failed) << r.text;
    // Single neighbouring ids touch but do not overlap, so they stay 15 separate ranges. Just
    // their number is compared, because the row lists no ranges.
    if (r.text == items(15)) {
      EXPECT_EQ(got.ranges.size(), 15u);
    } else {
      EXPECT_EQ(got.ranges, r.want.ranges) << r.text;
    }
  }
}

TEST(NetifCliParse, SplitterLimitsAndArguments) {
  char text[] = "a,b,c";
  char* pieces[4];
  // Three pieces need four slots: the one after the last piece is set to null, which is why a max
  // of 3 is refused for the same text below.
  EXPECT_EQ(_makeSubStrByChar(text, ',', pieces, 4), 3);
  EXPECT_STREQ(pieces[0], "a");
  EXPECT_STREQ(pieces[2], "c");
  EXPECT_EQ(pieces[3], nullptr);

  struct Bad {
    char* text;
    char** out;
    int max;
    const char* line;
  };
  char abc[] = "a,b,c";
  char one[] = "a";
  CaptureStdout();
  // The calls run later, in row order, within one capture. Each row breaks a single argument, so
  // its message can be tied to that argument.
  const Bad bad[] = {
      {abc, pieces, 3, "!!!substr count bigger than maxNum!!!"},
      {nullptr, pieces, 4, "!!!no string!!!"},
      {one, nullptr, 4, "!!!no subStrArr!!!"},
      {one, pieces, 0, "!!!no valid maxNum!!!"},
  };
  std::vector<int> rcs;
  for (const Bad& b : bad) rcs.push_back(_makeSubStrByChar(b.text, ',', b.out, b.max));
  const std::string out = GetCapturedStdout();
  for (size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_EQ(rcs[i], -1) << bad[i].line;
    EXPECT_NE(out.find(std::string("]netif cli assert failed: ") + bad[i].line + "\r\n"), std::string::npos) << out;
  }
  // Tab, carriage return and line feed split the text besides the given comma, and the pair \r\n
  // leaves no empty piece: a, b and c make 3.
  char blanks[] = "a\tb\r\nc";
  EXPECT_EQ(_makeSubStrByChar(blanks, ',', pieces, 4), 3);
}

TEST(NetifCliParse, AddressesMasksAndNumbers) {
  uint32_t a = 0;
  ASSERT_EQ(_str_to_inet(&a, "192.168.10.1"), 0);
  // The first octet lands in the top byte: 192, 168, 10, 1 are c0, a8, 0a, 01.
  EXPECT_EQ(a, 0xc0a80a01u);
  CaptureStdout();
  EXPECT_EQ(_str_to_inet(&a, "255.255.255.255"), -1);
  EXPECT_EQ(_str_to_inet(&a, "1.2.3.256"), -1);
  EXPECT_EQ(_str_to_inet(&a, ""), -1);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("!!!invalid string 255.255.255.255!!!\r\n"), std::string::npos) << out;

  struct Mask {
    uint32_t mask, len;
  };
  // The length is the run of ones from the top bit, not the number of set bits: 0xff00ff00 has 16
  // bits set but gives 8, and 0x7fffffff gives 0.
  for (const Mask& m : {Mask{0xffffff00, 24}, Mask{0xff00ff00, 8}, Mask{0, 0}, Mask{0xffffffff, 32},
                        Mask{0x80000000, 1}, Mask{0x7fffffff, 0}, Mask{0xfffffffe, 31}}) {
    EXPECT_EQ(_mask_to_len(m.mask), m.len) << std::hex << m.mask;
  }

  struct Number {
    const char* text;
    int rc;
    int64_t value;
  };
  // Reading stops at the first character that is no digit, so "16xyz" gives 16. Overlong text is
  // refused by its length, not its value: "-00000000001" would be just -1.
  for (const Number& n : {Number{"24", 0, 24}, Number{"-5", 0, -5}, Number{"abc", 0, 0}, Number{"", 0, 0},
                          Number{"-", 0, 0}, Number{"16xyz", 0, 16}, Number{"4294967296", 0, 4294967296},
                          Number{"9999999999", 0, 9999999999}, Number{"12345678901", -1, 0},
                          Number{"-00000000001", -1, 0}}) {
    // No row expects 7, so a call that reports success without writing the value is caught.
    int64_t v = 7;
    EXPECT_EQ(_str_to_decimal(&v, n.text), n.rc) << n.text;
    if (n.rc == 0) {
      EXPECT_EQ(v, n.value) << n.text;
    }
  }
}

}  // namespace

// GBK to UCS-2 to UTF-8: the edge cases of the conversions, and the whole
// table against a digest taken from Python's gb18030 codec.
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/monitoring/gbk.h"

namespace {

// Sends GBK text through both converters in turn and compares counts, units and bytes with fixed
// values. units and utf8 wrap the two calls: each sizes its buffer from the limit, stores the
// call's return value in rc and returns the converted text. ConversionCases feeds the units from
// the first step into the second, so each row checks both. The later tests cover the limits, null
// arguments, target room and the SSID helper, and the last one hashes the table itself.
std::vector<uint16_t> units(const std::string& gbkText, int limit, int pairOrder, int* rc) {
  // A limit of 32 still lets 33 characters through, so the buffer holds limit + 1 units and a
  // terminator, 34 in all.
  std::vector<uint16_t> out(static_cast<size_t>(limit) + 2, 0);
  *rc = gbkToUcs2(reinterpret_cast<const uint8_t*>(gbkText.c_str()), out.data(), limit, pairOrder);
  // A refused call gives -1, which resize would take as a huge size; the clamp returns an empty
  // vector instead.
  out.resize(std::max(*rc, 0));
  return out;
}

std::string utf8(std::vector<uint16_t> in, int limit, int swap, int* rc) {
  in.push_back(0);
  // Three bytes for each of limit + 1 units and one terminator: limit 96 gives 3 * 97 + 1 = 292.
  std::vector<uint8_t> out(3 * (static_cast<size_t>(limit) + 1) + 1, 0);
  *rc = ucs2ToUtf8(in.data(), out.data(), limit, swap);
  return reinterpret_cast<const char*>(out.data());
}

TEST(Gbk, ConversionCases) {
  struct Case {
    const char* what;
    std::string gbk;
    int pairOrder;
    int wantCount;
    std::vector<uint16_t> wantUnits;
    std::string wantUtf8;
  };
  const std::string ascii = "Office-AP 5G";
  // A code past the table comes out as itself, while a hole inside the table gives unit 0. That 0
  // then ends the UTF-8 text, so A, 0, B becomes just "A".
  const Case cases[] = {
      {"D6 D0 is U+4E2D", "\xD6\xD0", 0, 1, {0x4E2D}, "\xE4\xB8\xAD"},
      {"0x80 is one character", "\x80", 0, 1, {0x0080}, "\xC2\x80"},
      {"ASCII passes", ascii, 0, static_cast<int>(ascii.size()), std::vector<uint16_t>(ascii.begin(), ascii.end()), ascii},
      {"FEA0 lies past the table", "\xFE\xA0", 0, 1, {0xFEA0}, "\xEF\xBA\xA0"},
      {"FE9F passes the header's bound but not the entries", "\xFE\x9F", 0, 1, {0xFE9F}, "\xEF\xBA\x9F"},
      {"81 7F has an invalid trail byte", std::string("A\x81\x7F" "B"), 0, 3, {'A', 0, 'B'}, "A"},
      {"a lead byte before the end forms nothing", "ab\xD6", 0, 2, {'a', 'b'}, "ab"},
      {"private-use A140", "\xA1\x40", 0, 1, {0xE4C6}, "\xEE\x93\x86"},
      {"pair order 1 takes the first byte as the low half", "\xD0\xD6", 1, 1, {0x4E2D}, "\xE4\xB8\xAD"},
      {"empty text", "", 0, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int rc = 0;
    const auto u = units(c.gbk, 32, c.pairOrder, &rc);
    EXPECT_EQ(rc, c.wantCount);
    EXPECT_EQ(u, c.wantUnits);
    // This call overwrites rc, so the unit count has to be checked before it.
    EXPECT_EQ(utf8(u, 96, 0, &rc), c.wantUtf8);
  }
}

TEST(Gbk, LimitsCountCharacters) {
  int rc = 0;
  units(std::string(33, 'x'), 32, 0, &rc);
  EXPECT_EQ(rc, 33);
  units(std::string(34, 'x'), 32, 0, &rc);
  EXPECT_EQ(rc, -1);
  // Two-byte characters count once each.
  std::string wide;
  // 66 bytes but 33 characters; a limit that counted bytes would refuse this text.
  for (int i = 0; i < 33; ++i) wide += "\xD6\xD0";
  units(wide, 32, 0, &rc);
  EXPECT_EQ(rc, 33);
  utf8(std::vector<uint16_t>(97, 'y'), 96, 0, &rc);
  EXPECT_EQ(rc, 97);
  utf8(std::vector<uint16_t>(98, 'y'), 96, 0, &rc);
  EXPECT_EQ(rc, -1);
}

TEST(Gbk, SwapAndNullArguments) {
  int rc = 0;
  EXPECT_EQ(utf8({0x4E2D}, 4, 1, &rc), "\xE2\xB5\x8E");  // read as 0x2D4E
  EXPECT_EQ(utf8({0xD800}, 4, 0, &rc), "\xED\xA0\x80");  // a surrogate alone, three bytes
  uint16_t u[4] = {};
  uint8_t b[4] = {};
  EXPECT_EQ(gbkToUcs2(nullptr, u, 2, 0), -1);
  EXPECT_EQ(gbkToUcs2(b, nullptr, 2, 0), -1);
  EXPECT_EQ(ucs2ToUtf8(nullptr, b, 2, 0), -1);
  EXPECT_EQ(ucs2ToUtf8(u, nullptr, 2, 0), -1);
}

TEST(Gbk, TargetRoomBoundsTheConversion) {
  const uint16_t in[] = {0x4E2D, 0x4E2D, 0};
  uint8_t out[8] = {};
  EXPECT_EQ(ucs2ToUtf8(in, out, 96, 0, 5), -1);  // the second character needs bytes 4-6
  // Two characters of three bytes fill the room of 6 exactly, with nothing left over for a
  // terminator.
  EXPECT_EQ(ucs2ToUtf8(in, out, 96, 0, 6), 2);
  const uint8_t gbkText[] = {'a', 'b', 'c', 0};
  uint16_t two[2] = {};
  EXPECT_EQ(gbkToUcs2(gbkText, two, 32, 0, 2), -1);
}

TEST(Gbk, SsidOfTheLists) {
  char out[gbk::kSsidUtf8Size];
  char ssid[33] = {};
  std::memset(ssid, '\xD6', 32);  // 16 x D6 D6
  ASSERT_TRUE(ssidGbkToUtf8(ssid, out));
  // 16 pairs, each three bytes in UTF-8, give 48.
  EXPECT_EQ(std::strlen(out), 48u);
  char unterminated[40];
  std::memset(unterminated, 'z', sizeof unterminated);
  ASSERT_TRUE(ssidGbkToUtf8(unterminated, out));
  EXPECT_EQ(std::string(out), std::string(32, 'z'));  // never past the 32 octets
}

TEST(Gbk, TableMatchesTheCodec) {
  const auto& t = gbk::kTable;
  EXPECT_EQ(t.count, 32095);
  EXPECT_EQ(t.first, 0x8140);
  // 0xFE9F - 0x8140 is 32095, equal to count, so this code is one past the last entry.
  EXPECT_EQ(t.last, 0xFE9F);
  // Rows where the 2000 edition differs from later ones.
  const std::pair<uint16_t, uint16_t> rows[] = {
      {0xA140, 0xE4C6}, {0xA8BC, 0xE7C7}, {0xFE51, 0xE816}, {0xA6D9, 0xE78D}, {0xD6D0, 0x4E2D}, {0x817F, 0}, {0x81FF, 0},
  };
  for (auto [code, unit] : rows) EXPECT_EQ(t.entry[code - 0x8140], unit) << std::hex << code;
  // SHA-256 of the little-endian entries as the gb18030 codec gives them.
  std::vector<uint8_t> le;
  // The low byte goes first whatever the host's byte order, so the digest is the same on every
  // machine: 0x4E2D adds 2D, then 4E.
  for (uint16_t u : t.entry) {
    le.push_back(static_cast<uint8_t>(u));
    le.push_back(static_cast<uint8_t>(u >> 8));
  }
  uint8_t md[SHA256_DIGEST_LENGTH];
  SHA256(le.data(), le.size(), md);
  std::string hex;
  for (uint8_t b : md) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  EXPECT_EQ(hex, "65f36192a774e18440707cb7f91d78b0cf53aa329f3493997a238c965938d85c");
}

}  // namespace

// The country table and its lookups (no driver needed).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/adapters/wlan/adwlan.h"
#include "tests/wlan/table_rows.h"

namespace {

// Checks the country table as data first, then the lookups that search it. The table has 134
// country rows and one empty end row. A country code may stand in several rows, and the code
// lookup returns the first, so row order is part of the contract; region codes are unique, so the
// reverse lookups have one answer. A change to the table has to keep the counts here and the
// separately listed rows in step.
TEST(CountryTable, ShapeAndDriverCodes) {
  const auto table = adWlanCountryTable();
  // ASSERT, because back() and first(134) below are undefined on a table that is too short.
  ASSERT_EQ(table.size(), 135u);
  const CountryEntry& end = table.back();
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.code, nullptr);
  EXPECT_EQ(end.regionCode, 0);
  EXPECT_EQ(end.driverCode, nullptr);
  EXPECT_EQ(end.driverRev, 0);

  int eu = 0, none = 0;
  std::set<int> regions;
  for (const CountryEntry& e : table.first(134)) {
    SCOPED_TRACE(e.name ? e.name : "(null)");
    ASSERT_NE(e.name, nullptr);
    ASSERT_NE(e.code, nullptr);
    EXPECT_EQ(strlen(e.code), 2u);
    // The casts matter because isupper is undefined for negative char values. On an empty code the
    // && stops at the terminating zero, before the second character is read.
    EXPECT_TRUE(isupper(static_cast<unsigned char>(e.code[0])) && isupper(static_cast<unsigned char>(e.code[1])));
    // insert() reports false in second when the number was already there, which catches a
    // duplicate in any earlier row.
    EXPECT_TRUE(regions.insert(e.regionCode).second) << "region code twice: " << e.regionCode;
    if (e.driverCode == nullptr) {
      ++none;
      EXPECT_EQ(e.driverRev, 0);
    } else if (strcmp(e.driverCode, "EU") == 0) {
      ++eu;
      EXPECT_EQ(e.driverRev, 79);
    } else if (strcmp(e.code, "US") != 0) {
      EXPECT_STREQ(e.driverCode, e.code);  // every other row uses its own code
    }
  }
  // With 29 "EU" rows and 14 without a driver code, 91 remain; a row that slips from one group to
  // another changes a count.
  EXPECT_EQ(eu, 29);
  EXPECT_EQ(none, 14);
}

// Every row of the code's table, in order (lookups take the first match), against
// the rows as listed.
TEST(CountryTable, EveryRowAsListed) {
  const std::vector<wlantest::CountryRow> listed = wlantest::countryRows();
  ASSERT_EQ(listed.size(), 134u);
  const auto table = adWlanCountryTable();
  // One more than the listed rows, for the end row.
  ASSERT_EQ(table.size(), listed.size() + 1);
  for (size_t i = 0; i < listed.size(); ++i) {
    const wlantest::CountryRow& r = listed[i];
    const CountryEntry& e = table[i];
    SCOPED_TRACE("row " + std::to_string(i) + " " + r.name);
    // A null here must end the test, since the comparisons below build on a std::string and can't
    // take a null pointer.
    ASSERT_NE(e.name, nullptr);
    ASSERT_NE(e.code, nullptr);
    EXPECT_EQ(e.name, r.name);
    EXPECT_EQ(e.code, r.code);
    EXPECT_EQ(e.regionCode, r.region);
    // A null driver code in the table and an empty one in the list both become "none", so they
    // count as equal.
    EXPECT_EQ(e.driverCode ? std::string(e.driverCode) : "none", r.driverCode.empty() ? "none" : r.driverCode);
    EXPECT_EQ(e.driverRev, r.rev);
  }
}

// Matching is exact: two upper-case letters, or the result is 0. "JP" gives 392 although rows 393
// and 4006 carry the same code. "EU" gives 0 because it occurs as a driver code, not as a country
// code.
TEST(CountryTable, CodeToNum) {
  struct Case {
    const char* code;
    int region;
  };
  const Case cases[] = {
      {"JP", 392}, {"KR", 410}, {"NL", 528}, {"US", 841}, {"GB", 826}, {"ZW", 716}, {"AL", 8},
      {"us", 0},   {"Us", 0},   {"U", 0},    {"USA", 0},  {"", 0},     {"XX", 0},   {"EU", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(adWlanCountryCodeToNum(c.code), c.region) << c.code;
  EXPECT_EQ(adWlanCountryCodeToNum(nullptr), 0);
}

// The number tells apart rows that share a code: 392, 393 and 4006 are all "JP" but have different
// names. 840 finds nothing, as the United States row uses 841.
TEST(CountryTable, NumToCodeAndName) {
  struct Case {
    int region;
    const char* code;  // nullptr: none
    const char* name;
  };
  const Case cases[] = {
      {4006, "JP", "Japan6"},        {393, "JP", "Japan1"},      {392, "JP", "Japan"},
      {530, "NL", "Netherlands-Antilles"}, {412, "KR", "Korea Roc3"}, {841, "US", "United States"},
      {840, nullptr, nullptr},       {0, nullptr, nullptr},      {-1, nullptr, nullptr},
      {65535, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    const char* code = adWlanCountryNumToCode(c.region);
    const char* name = adWlanCountryNumToName(c.region);
    EXPECT_EQ(code ? std::string(code) : "<none>", c.code ? c.code : "<none>");
    EXPECT_EQ(name ? std::string(name) : "<none>", c.name ? c.name : "<none>");
  }
}

}  // namespace

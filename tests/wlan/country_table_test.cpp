// The country table and its lookups (no driver needed).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/adapters/wlan/adwlan.h"

namespace {

TEST(CountryTable, ShapeAndDriverCodes) {
  const auto table = adWlanCountryTable();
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
    EXPECT_TRUE(isupper(static_cast<unsigned char>(e.code[0])) && isupper(static_cast<unsigned char>(e.code[1])));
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
  EXPECT_EQ(eu, 29);
  EXPECT_EQ(none, 14);
}

TEST(CountryTable, Rows) {
  struct Row {
    const char* name;
    const char* code;
    int region;
    const char* driverCode;
    int rev;
  };
  // First, last, the special rows and the spellings kept from the product.
  const Row rows[] = {
      {"Albania", "AL", 8, "AL", 2},
      {"Zimbabwe", "ZW", 716, nullptr, 0},
      {"United States", "US", 841, "Q2", 79},
      {"United Kingdom", "GB", 826, "EU", 79},
      {"Germany", "DE", 276, "EU", 79},
      {"Armenia", "AM", 51, nullptr, 0},
      {"Georgia", "GE", 268, "GE", 0},
      {"Korea North", "KP", 408, "KP", 0},
      {"Japan6", "JP", 4006, "JP", 76},
      {"Korea Roc3", "KR", 412, "KR", 62},
      {"Netherlands-Antilles", "NL", 530, "EU", 79},
      {"Berumuda", "BM", 60, "BM", 28},
      {"Bosnia and Herzegowina", "BA", 70, "BA", 2},
      {"Trinidad Y Tobago", "TT", 780, "TT", 4},
      {"Uae", "AE", 784, "AE", 9},
      {"Canada", "CA", 124, "CA", 50},
      {"China", "CN", 156, "CN", 55},
  };
  const auto table = adWlanCountryTable();
  EXPECT_STREQ(table.front().name, "Albania");
  EXPECT_STREQ(table[133].name, "Zimbabwe");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CountryEntry* found = nullptr;
    for (const CountryEntry& e : table.first(134))
      if (strcmp(e.name, r.name) == 0) found = &e;
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->code, r.code);
    EXPECT_EQ(found->regionCode, r.region);
    if (r.driverCode)
      EXPECT_STREQ(found->driverCode, r.driverCode);
    else
      EXPECT_EQ(found->driverCode, nullptr);
    EXPECT_EQ(found->driverRev, r.rev);
  }
}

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

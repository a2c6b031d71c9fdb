// The rows of the adapter's constant tables as the product lists them, read from
// tests/wlan/data: a copy kept apart from the code, so that a wrong value in the
// code's tables fails the tests that compare the two row by row.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/wlan/wlan_fixture.h"

#ifndef WLAN_TEST_DATA
#error "WLAN_TEST_DATA names the folder of the table rows"
#endif

namespace wlantest {

// The tab-separated fields of each line of a data file; '#' lines are comments,
// and a field in double quotes is its text between them (it may be empty).
inline std::vector<std::vector<std::string>> readRows(const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(std::string(WLAN_TEST_DATA) + "/" + file);
  EXPECT_TRUE(in.good()) << file;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t pos = 0;;) {
      const size_t tab = line.find('\t', pos);
      std::string f = line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
      if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
      fields.push_back(f);
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

struct CountryRow {
  std::string name, code;
  int region;
  std::string driverCode;  // "" when the code itself is written
  int rev;
};

inline std::vector<CountryRow> countryRows() {
  std::vector<CountryRow> out;
  for (const auto& f : readRows("country_rows.tsv")) {
    EXPECT_EQ(f.size(), 5u);
    if (f.size() != 5) continue;
    out.push_back({f[0], f[1], atoi(f[2].c_str()), f[3] == "none" ? "" : f[3], atoi(f[4].c_str())});
  }
  return out;
}

struct DefaultRow {
  std::string key, value;
};

inline std::vector<DefaultRow> defaultRows() {
  std::vector<DefaultRow> out;
  for (const auto& f : readRows("router_defaults.tsv")) {
    EXPECT_EQ(f.size(), 2u);
    if (f.size() == 2) out.push_back({f[0], f[1]});
  }
  return out;
}

struct OverrideRow {
  std::string key;
  std::string clear, set;  // boardflags bit 0x100 clear, set
  const std::string& value(bool boardflag100) const { return boardflag100 ? set : clear; }
};

inline std::vector<OverrideRow> overrideRows() {
  std::vector<OverrideRow> out;
  for (const auto& f : readRows("board_overrides.tsv")) {
    EXPECT_EQ(f.size(), 3u);
    if (f.size() == 3) out.push_back({f[0], f[1], f[2]});
  }
  return out;
}

// nvram holds every row of the defaults table, or the board's override of it,
// and the keys that only the overrides name.
inline void expectDefaultsWritten(bool boardflag100) {
  const std::vector<OverrideRow> overrides = overrideRows();
  for (const DefaultRow& d : defaultRows()) {
    if (d.key == "os_name") continue;  // set to "linux" after the table
    std::string want = d.value;
    for (const OverrideRow& o : overrides)
      if (o.key == d.key) want = o.value(boardflag100);
    EXPECT_EQ(nv(d.key), want) << d.key;
  }
  for (const OverrideRow& o : overrides) EXPECT_EQ(nv(o.key), o.value(boardflag100)) << o.key;
  EXPECT_EQ(nv("os_name"), "linux");
}

}  // namespace wlantest

// The region file reader over small fixture texts, and the shipped region files.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/adapters/wlan/adwlan.h"
#include "core/wireless/region.h"
#include "tests/support/test_util.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// Gives the reader an open stream placed at the start of the text; without rewind it would begin
// at the end of what was just written. The returned pointer owns the stream, and closing it also
// deletes the temporary file.
FilePtr openText(const std::string& text) {
  // A real file, as the module reads: fmemopen's stream has its own end rules.
  FILE* f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  return {f, fclose};
}

// A table entry in a form that compares and prints easily. The spare words are left out because
// read() checks separately that they are zero. maxPower is the value after the reader has applied
// the offset, not the number written in the file.
struct Chan {
  int channel;
  uint32_t freq, flags, flags2;
  int32_t maxPower;
  bool operator==(const Chan&) const = default;
};
// Lets a failed comparison print channels readably. The switch to hex stays on the stream, so
// std::dec has to come before maxPower and the output that follows.
std::ostream& operator<<(std::ostream& o, const Chan& c) {
  return o << "{" << c.channel << "," << c.freq << ",0x" << std::hex << c.flags << ",0x" << c.flags2 << std::dec
           << "," << c.maxPower << "}";
}

// The table `file` gives for `code`.
std::vector<Chan> read(FILE* file, int band, uint16_t code) {
  auto table = std::make_unique<RegionBand>();
  table->band = static_cast<uint8_t>(band);
  // A reader that finds no section must still write 0 here; otherwise the old count would turn up
  // as 99 channels.
  table->chanNum = 99;  // the reader sets it
  regionReadBand(file, code, table.get());
  // The band is the caller's input and the reader has to leave it alone.
  EXPECT_EQ(table->band, band);
  std::vector<Chan> out;
  for (int i = 0; i < table->chanNum; ++i) {
    const RegionChannel& c = table->chan[i];
    EXPECT_EQ(c.spare[0] | c.spare[1], 0u);
    out.push_back({c.channel, c.freq, c.flags, c.flags2, c.maxPower});
  }
  return out;
}

// The temporary FilePtr lives until the end of the full expression, so the stream stays open while
// read() uses it. Band 2 is passed even for texts with 5180 MHz entries: the channel comes from
// the frequency, not from the band.
std::vector<Chan> load(const std::string& text, uint16_t code) { return read(openText(text).get(), 2, code); }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Several ranges meet here. 2412 gives (2412 - 2407) / 5 = 1, while 2484 is channel 14 on its own
// and not 15. From 2512 the step is 20 MHz, so 2532 is 16. 4920 gives (4920 - 4000) / 5 = 184, and
// 5180 gives (5180 - 5000) / 5 = 36. For 2406 the unsigned difference is 0xffffffff; divided by 5
// it is 0x33333333, whose low byte is 51.
TEST(RegionFile, ChannelFromFrequency) {
  const struct {
    uint32_t freq;
    int channel;
  } cases[] = {
      {2412, 1}, {2472, 13}, {2484, 14}, {2483, 15}, {2407, 0}, {2406, 51},  // (2406-2407) wraps, kept to 8 bits
      {2512, 15}, {2532, 16}, {4920, 184}, {5180, 36}, {5825, 165}, {5000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(regionChannelFromFreq(c.freq), c.channel) << c.freq;
}

TEST(RegionFile, LoaderTable) {
  // An entry is frequency, flags, flags2, power and two offsets. The flags are hexadecimal with or
  // without the prefix, so 30000 in e2 means 0x30000. Its power 18 with the first offset -3 gives
  // the 15 in c2.
  const std::string e1 = "2412,0x10000,0x0,20,0,0", e2 = "2417,30000,2,18,-3,1";
  const Chan c1{1, 2412, 0x10000, 0, 20}, c2{2, 2417, 0x30000, 2, 15};
  // A 49-character entry: offsetB padded with zeros up to the limit.
  const std::string e49 = "5180,0x30100,0x2,20,-3," + std::string(49 - 23 - 1, '0') + "7";
  ASSERT_EQ(e49.size(), 49u);
  std::string many = "DE:276\n";
  std::vector<Chan> first66;
  // Frequency 5000 + 5 * i yields channel i, so each entry can be told apart. The list expected
  // back stops at i = 65, so the last one written, 5330 MHz, must not be stored.
  for (int i = 0; i < 67; ++i) {
    many += std::to_string(5000 + 5 * i) + ",0x10000,0,10,0,0\n";
    if (i < 66) first66.push_back({i, static_cast<uint32_t>(5000 + 5 * i), 0x10000, 0, 10});
  }

  const struct {
    const char* name;
    // Long tokens are cut, and what was cut off must not be read as a token of its own. With e1
    // followed by a comma and 200 nines, the first six numbers survive and still give c1, and e2
    // follows normally. In the header of 196 letters and ":276" the colon is lost, so no section
    // is found.
    std::string text;
    // For the power cases, a negative first offset is applied, a positive one is not, and the
    // result does not go below 0: 20 with -3 gives 17, 20 with 2 stays 20, and 2 with -5 gives 0.
    std::vector<Chan> want;
  } cases[] = {
      {"empty file", "", {}},
      {"missing section", "US:841 " + e1 + " FR:250 " + e2, {}},
      {"section of another code only by prefix", "DE:2760 " + e1 + " DE:27 " + e1, {}},
      {"first section, later ones skipped", "US:841 " + e2 + "\nDE:276\n" + e1 + "\nDE:276\n" + e2, {c1}},
      {"the code stands after the first colon", "x:y:276 " + e1, {}},
      {"code read to the first non-digit", "Germany:276abc " + e1, {c1}},
      {"empty", "DE:276 empty US:841 " + e1, {}},
      {"a word that is no entry ends the list", "DE:276 " + e1 + " x2417,0x10000,0,20,0,0 " + e2, {c1}},
      {"a header before the first entry is skipped", "DE:276\nUS:841\n" + e1 + "\n" + e2, {c1, c2}},
      {"a header after an entry ends the list", "DE:276 " + e1 + " US:841 " + e2, {c1}},
      {"blanks of any kind between tokens", "\r\n\tDE:276\t\t" + e1 + "\r\n\v\f" + e2 + "\r\n", {c1, c2}},
      {"67 entries: the 67th is ignored", many, first66},
      {"short entries are skipped", "DE:276 2412 2412,0x10000 2412,0x10000,0,20 " + e1 + " 2417,0x10000,0x0,9,-2", {c1, {2, 2417, 0x10000, 0, 7}}},
      {"a bad number makes the entry short", "DE:276 2412,0x1000g,0,20,0,0 2412,0x10000,0,20,x,0 " + e1, {c1}},
      {"numbers past 32 bits make the entry short, or end the list as a frequency",
       "DE:276 2412,0x100000000,0,1,0,0 2412,0x1,0,2147483648,0,0 " + e1 + " 4294967296,0x10000,0,20,0,0 " + e2, {c1}},
      {"flags with and without 0x", "DE:276 2412,0X10000,0x2,20,0,0 2412,10000,2,20,0,0 2412,0xabcDEF,Ff,20,0,0",
       {{1, 2412, 0x10000, 2, 20}, {1, 2412, 0x10000, 2, 20}, {1, 2412, 0xabcdef, 0xff, 20}}},
      {"maxPower", "DE:276 2412,0x10000,0,20,-3,0 2412,0x10000,0,20,2,0 2412,0x10000,0,2,-5,0 2412,0x10000,0,-4,0,0",
       {{1, 2412, 0x10000, 0, 17}, {1, 2412, 0x10000, 0, 20}, {1, 2412, 0x10000, 0, 0}, {1, 2412, 0x10000, 0, 0}}},
      {"frequencies", "DE:276 2484,0x10000,0,20,0,0 2412,0x10000,0,20,0,0 5180,0x10000,0,20,0,0",
       {{14, 2484, 0x10000, 0, 20}, {1, 2412, 0x10000, 0, 20}, {36, 5180, 0x10000, 0, 20}}},
      {"a 49-character entry is read whole", "DE:276 " + e49, {{36, 5180, 0x30100, 2, 17}}},
      {"a 200-character token is cut, its rest dropped",
       "DE:276 " + e1 + "," + std::string(200, '9') + " " + e2, {c1, c2}},
      {"a 200-character header with the colon past the cut", std::string(196, 'A') + ":276 " + e1, {}},
      {"a long run without blanks", "DE:276 " + repeat(e1 + ",", 40) + " " + e2, {c1, c2}},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.text, 276), c.want) << c.name;
}

TEST(RegionFile, PowerLimitReader) {
  const struct {
    const char* name;
    std::string text;
    // The three values are both input and output, and each is raised on its own. From zeros, the
    // entries 17,3,-1 and 20,-2,2 and 19,1,0 give 20 and 2 from the second and 3 from the first. A
    // start below the numbers in the file is what lets negative maxima appear.
    std::array<int32_t, 3> start, want;
  } cases[] = {
      {"no section: untouched", "US:841 2412,0,0,30,9,9", {-7, -8, -9}, {-7, -8, -9}},
      {"raised to each maximum", "DE:276 2412,0,0,17,3,-1 2417,0,0,20,-2,2 2422,0,0,19,1,0", {0, 0, 0}, {20, 3, 2}},
      {"never lowered", "DE:276 2412,0,0,17,-3,-1", {25, 0, 0}, {25, 0, 0}},
      {"negative values from a negative start", "DE:276 2412,0,0,-5,-3,-1", {-100, -100, -100}, {-5, -3, -1}},
      {"five numbers are not enough", "DE:276 2412,0,0,30,4 2417,0,0,10,1,1", {0, 0, 0}, {10, 1, 1}},
      {"stops at empty", "DE:276 empty 2412,0,0,30,4,4", {0, 0, 0}, {0, 0, 0}},
      {"stops at the next header", "DE:276 2412,0,0,10,1,1 US:841 2412,0,0,30,4,4", {0, 0, 0}, {10, 1, 1}},
  };
  for (const auto& c : cases) {
    // The reader changes the values in place, so it gets a copy and the table of cases stays as
    // written.
    auto v = c.start;
    regionReadPowerLimit(openText(c.text).get(), 276, &v[0], &v[1], &v[2]);
    EXPECT_EQ(v, c.want) << c.name;
  }
}

TEST(RegionFile, BandPicksItsFile) {
  EXPECT_STREQ(regionFileOfBand(5), REGION_FILE_5G);
  EXPECT_STREQ(regionFileOfBand(2), REGION_FILE_2G);
  EXPECT_STREQ(regionFileOfBand(0), REGION_FILE_2G);
  RegionBand band{};
  band.band = 2;
  // Code 0 is refused with an otherwise usable band, and a null table is refused with a usable
  // code, so each check has one cause.
  EXPECT_EQ(ucRegionGetInfoFromFile(0, &band), -1);
  EXPECT_EQ(ucRegionGetInfoFromFile(276, nullptr), -1);
}

// ---- The shipped files ---------------------------------------------------------

// Sections of a region file as written: header code -> its entry words.
std::map<int, std::vector<std::string>> sectionsOf(const std::string& text, std::vector<int>* order) {
  // Splits the file line by line, without the module's reader, to have something independent to
  // compare it with. The map sorts by code, so the sequence in the file goes to order. A word such
  // as "empty" is kept like an entry.
  std::map<int, std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  int code = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      // Parsing starts after the colon and stops at the first character that is no digit. A header
      // without a number there would throw.
      code = std::stoi(line.substr(colon + 1));
      EXPECT_FALSE(out.contains(code)) << "section twice: " << line;
      // Creates the section even if no entry follows, so a header alone still counts as present.
      out[code];
      order->push_back(code);
    } else {
      EXPECT_NE(code, -1) << "entry before the first section: " << line;
      out[code].push_back(line);
    }
  }
  return out;
}

std::vector<Chan> loadShipped(const std::string& path, int band, uint16_t code) {
  // unique_ptr does not call its deleter for a null pointer, so a failed fopen does not lead to
  // fclose(nullptr).
  FilePtr f(fopen(path.c_str(), "r"), fclose);
  EXPECT_TRUE(f) << path;
  // The check above reports the failure but does not return, and ASSERT_TRUE cannot be used in a
  // function that returns a value. This line keeps the null stream away from the reader.
  if (!f) return {};
  return read(f.get(), band, code);
}

TEST(ShippedRegionFiles, EveryCountryRowHasASectionThatParses) {
  for (const auto& [band, name] : {std::pair{2, "REG_DOMAIN2"}, std::pair{5, "REG_DOMAIN5"}}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(REGION_DATA_DIR) + "/" + name;
    const std::string text = testutil::readFile(path);
    ASSERT_FALSE(text.empty());
    std::vector<int> order;
    const auto sections = sectionsOf(text, &order);
    int rows = 0;
    for (const CountryEntry& e : adWlanCountryTable()) {
      // Rows without a code are neither counted nor required to have a section.
      if (e.code == nullptr) continue;
      ++rows;
      SCOPED_TRACE(e.name);
      // Has to stop the test on failure, because at() below throws for a code that is not in the
      // map.
      ASSERT_TRUE(sections.contains(e.regionCode));
      const auto& words = sections.at(e.regionCode);
      const auto loaded = loadShipped(path, band, static_cast<uint16_t>(e.regionCode));
      // "empty" must be the section's single word. Such a section has to load as no channels and
      // is accepted for 5 GHz alone.
      if (words.size() == 1 && words[0] == "empty") {
        EXPECT_TRUE(loaded.empty());
        EXPECT_EQ(band, 5) << "every country has 2.4 GHz channels";
        continue;
      }
      // Every written entry is taken: none is short, none ends the list early.
      ASSERT_EQ(loaded.size(), words.size());
      ASSERT_LE(loaded.size(), static_cast<size_t>(REGION_BAND_CHANNELS));
      for (const Chan& c : loaded) {
        EXPECT_TRUE(c.flags & REGION_CHAN_20) << c;
        EXPECT_GT(c.maxPower, 0) << c;
        // Compares two truths, so it works both ways: a channel from 1 to 14 must be in the 2.4
        // GHz file, and any other number must be in the 5 GHz one.
        EXPECT_EQ(c.channel >= 1 && c.channel <= 14, band == 2) << c;
      }
    }
    // Each row was found to have a section and no code may appear twice, so equal totals leave no
    // room for an extra section as long as the rows have different codes.
    EXPECT_EQ(rows, 134);
    EXPECT_EQ(order.size(), 134u) << "a section per country row, no other";
  }
}

// With the default of 0 the test (x & 0) == 0 lets each channel through. With bits given, a
// channel must have all of them, not just one. The order of the file is kept, which the callers
// use through front() and back().
std::vector<int> channelsOf(const std::vector<Chan>& chans, uint32_t flags2 = 0) {
  std::vector<int> out;
  for (const Chan& c : chans)
    if ((c.flags2 & flags2) == flags2) out.push_back(c.channel);
  return out;
}

TEST(ShippedRegionFiles, SpotChecks) {
  const std::string dir = REGION_DATA_DIR;
  const auto de2 = loadShipped(dir + "/REG_DOMAIN2", 2, 276);
  const auto de5 = loadShipped(dir + "/REG_DOMAIN5", 5, 276);
  const auto us2 = loadShipped(dir + "/REG_DOMAIN2", 2, 841);
  const auto us5 = loadShipped(dir + "/REG_DOMAIN5", 5, 841);

  EXPECT_EQ(channelsOf(de2), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(channelsOf(us2), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // 2.4 GHz pairs: channel 1 only as the lower one, 13 only as the upper one, 7 both.
  EXPECT_EQ(de2.front().flags, REGION_CHAN_20 | REGION_CHAN_40_LOWER);
  EXPECT_EQ(de2.back().flags, REGION_CHAN_20 | REGION_CHAN_40_UPPER);
  // Index 6 is channel 7, since the list checked above runs from 1 without gaps. It can be the
  // lower half of one 40 MHz pair and the upper half of another, so it has both flags.
  EXPECT_EQ(de2[6].flags, REGION_CHAN_20 | REGION_CHAN_40_LOWER | REGION_CHAN_40_UPPER);

  const std::vector<int> de5dfs = channelsOf(de5, REGION_CHAN_DFS);
  for (int ch : {52, 56, 60, 64, 100, 140})
    EXPECT_NE(std::find(de5dfs.begin(), de5dfs.end(), ch), de5dfs.end()) << ch;
  // A channel passes here if it is listed without the DFS flag and also if it is not listed at
  // all, so this does not prove that 149 is present.
  for (int ch : {36, 48, 149})
    EXPECT_EQ(std::find(de5dfs.begin(), de5dfs.end(), ch), de5dfs.end()) << ch;
  EXPECT_EQ(de5.front().channel, 36);
  EXPECT_EQ(de5.front().flags, REGION_CHAN_20 | REGION_CHAN_40_LOWER | REGION_CHAN_VHT);
  // The entry after channel 36 is the upper half of the pair that 36 opens as the lower one, so
  // the two flags must complement each other.
  EXPECT_EQ(de5[1].flags, REGION_CHAN_20 | REGION_CHAN_40_UPPER | REGION_CHAN_VHT);

  const std::vector<int> us5ch = channelsOf(us5);
  for (int ch : {36, 40, 44, 48, 52, 64, 100, 144, 149, 153, 157, 161, 165})
    EXPECT_NE(std::find(us5ch.begin(), us5ch.end(), ch), us5ch.end()) << ch;
  EXPECT_EQ(us5ch.back(), 165);
  EXPECT_EQ(us5.back().flags, REGION_CHAN_20) << "165 has no pair";
  // The first flagged entry is 52, so nothing listed ahead of it in the file needs DFS.
  EXPECT_EQ(channelsOf(us5, REGION_CHAN_DFS).front(), 52);
}

}  // namespace

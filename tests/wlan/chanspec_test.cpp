// Chanspec encoding: checks, control channel, text forms both ways, frequencies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/chanspec.h"

namespace {

// Checks the chanspec helpers from two sides: chanspecs built bit by bit go in and their flags,
// control channel and text come out, and text, channel numbers or frequencies go in and chanspecs
// or numbers come out. The cases sit in tables that a loop walks, and cs() and seg() build the
// chanspecs in them, so an expected value never comes from the code under test. One test walks the
// whole 16-bit range and ties the formatter, the parser and both checks together.
constexpr chanspec_t k2g = WL_CHANSPEC_BAND_2G;
constexpr chanspec_t k5g = WL_CHANSPEC_BAND_5G;
// Moves a sideband index to its place in the chanspec. Nothing limits it to the width in use,
// which lets a row ask for sideband 2 at 40 MHz.
constexpr chanspec_t sb(int s) { return static_cast<chanspec_t>(s << WL_CHANSPEC_CTL_SB_SHIFT); }
// Joins the four parts with OR and masks none of them, so impossible mixes can be built on
// purpose. A part too large for its field would run into the next one.
constexpr chanspec_t cs(chanspec_t band, chanspec_t bw, int side, int ch) {
  return static_cast<chanspec_t>(band | bw | sb(side) | ch);
}
// 80+80 channel field: first segment index, second segment index.
constexpr int seg(int i1, int i2) { return i1 | (i2 << 4); }

std::string text(chanspec_t c) {
  char buf[CHANSPEC_TEXT_LEN];
  const char* t = chanspecToText(c, buf);
  return t ? t : "<none>";
}

// One chanspec with the expected answer of four functions. Malformed means that the bits name no
// channel at all; a chanspec can be well formed and still not valid, as with 5 GHz channel 165.
struct Encoded {
  const char* what;
  chanspec_t chspec;
  bool malformed;
  // False in each malformed row as well, so the flags give three combinations, not four.
  bool valid;
  // Checked for malformed rows too, where it is just what the arithmetic yields: 40 MHz centre 8
  // with sideband 2 gives 8 - 2 + 2 * 4 = 14.
  int ctl;
  const char* text;  // "<none>" for a malformed chanspec
};

// The control channel is the lowest 20 MHz channel of the block plus 4 per sideband step. Centre
// 42 at 80 MHz starts at 42 - 6 = 36, so sideband 3 is 48; centre 50 at 160 MHz starts at 50 - 14
// = 36, so sideband 7 is 64. For 80+80, sidebands from 4 up count in the second segment: indexes 0
// and 2 are centres 42 and 106, and sideband 5 gives 106 - 6 + 4 = 104. Text carries "2g" or "5g"
// only where the bare number would read as the other band, as in "2g15" and "5g6".
const Encoded kEncoded[] = {
    {"2.4 GHz 20 MHz channel 6", cs(k2g, WL_CHANSPEC_BW_20, 0, 6), false, true, 6, "6"},
    {"2.4 GHz 20 MHz channel 14", cs(k2g, WL_CHANSPEC_BW_20, 0, 14), false, true, 14, "14"},
    {"2.4 GHz 20 MHz channel 15", cs(k2g, WL_CHANSPEC_BW_20, 0, 15), false, false, 15, "2g15"},
    {"2.4 GHz 20 MHz channel 0", cs(k2g, WL_CHANSPEC_BW_20, 0, 0), false, false, 0, "0"},
    {"2.4 GHz 40 MHz lower", cs(k2g, WL_CHANSPEC_BW_40, 0, 8), false, true, 6, "6l"},
    {"2.4 GHz 40 MHz upper", cs(k2g, WL_CHANSPEC_BW_40, 1, 4), false, true, 6, "6u"},
    {"2.4 GHz 40 MHz centre 12", cs(k2g, WL_CHANSPEC_BW_40, 0, 12), false, false, 10, "10l"},
    {"2.4 GHz 40 MHz sideband 2", cs(k2g, WL_CHANSPEC_BW_40, 2, 8), true, false, 14, "<none>"},
    {"2.4 GHz 80 MHz", cs(k2g, WL_CHANSPEC_BW_80, 0, 42), true, false, 36, "<none>"},
    {"20 MHz with sideband 1", cs(k5g, WL_CHANSPEC_BW_20, 1, 36), true, false, 36, "<none>"},
    {"5 GHz 20 MHz channel 36", cs(k5g, WL_CHANSPEC_BW_20, 0, 36), false, true, 36, "36"},
    {"5 GHz 20 MHz channel 34", cs(k5g, WL_CHANSPEC_BW_20, 0, 34), false, true, 34, "34"},
    {"5 GHz 20 MHz channel 165", cs(k5g, WL_CHANSPEC_BW_20, 0, 165), false, false, 165, "165"},
    {"5 GHz 20 MHz channel 161", cs(k5g, WL_CHANSPEC_BW_20, 0, 161), false, true, 161, "161"},
    {"5 GHz 20 MHz channel 6", cs(k5g, WL_CHANSPEC_BW_20, 0, 6), false, false, 6, "5g6"},
    {"5 GHz channel 224", cs(k5g, WL_CHANSPEC_BW_20, 0, 224), false, false, 224, "224"},
    {"5 GHz channel 225", cs(k5g, WL_CHANSPEC_BW_20, 0, 225), true, false, 225, "<none>"},
    {"5 GHz 40 MHz centre 38 upper", cs(k5g, WL_CHANSPEC_BW_40, 1, 38), false, true, 40, "40u"},
    {"5 GHz 40 MHz centre 40", cs(k5g, WL_CHANSPEC_BW_40, 0, 40), false, false, 38, "38l"},
    {"5 GHz 80 MHz centre 42 sideband 0", cs(k5g, WL_CHANSPEC_BW_80, 0, 42), false, true, 36, "36/80"},
    {"5 GHz 80 MHz centre 42 sideband 3", cs(k5g, WL_CHANSPEC_BW_80, 3, 42), false, true, 48, "48/80"},
    {"5 GHz 80 MHz sideband 4", cs(k5g, WL_CHANSPEC_BW_80, 4, 42), true, false, 52, "<none>"},
    {"5 GHz 80 MHz centre 50", cs(k5g, WL_CHANSPEC_BW_80, 0, 50), false, false, 44, "44/80"},
    {"5 GHz 160 MHz centre 50 sideband 7", cs(k5g, WL_CHANSPEC_BW_160, 7, 50), false, true, 64, "64/160"},
    {"5 GHz 160 MHz centre 114", cs(k5g, WL_CHANSPEC_BW_160, 0, 114), false, true, 100, "100/160"},
    {"80+80 sideband 5 indexes 0 and 2", cs(k5g, WL_CHANSPEC_BW_8080, 5, seg(0, 2)), false, true, 104,
     "104/80+80/42-106"},
    {"80+80 sideband 0 indexes 0 and 1", cs(k5g, WL_CHANSPEC_BW_8080, 0, seg(0, 1)), false, false, 36,
     "36/80+80/42-58"},
    {"80+80 second index not above first", cs(k5g, WL_CHANSPEC_BW_8080, 0, seg(2, 2)), true, false, 100, "<none>"},
    {"80+80 index above 5", cs(k5g, WL_CHANSPEC_BW_8080, 4, seg(0, 6)), true, false, 250, "<none>"},
    {"5 GHz 5 MHz width", cs(k5g, WL_CHANSPEC_BW_5, 0, 36), true, false, 37, "<none>"},
    {"5 GHz width 0x3800", cs(k5g, WL_CHANSPEC_BW_MASK, 0, 36), true, false, 38, "<none>"},
    {"band 0x4000", cs(0x4000, WL_CHANSPEC_BW_20, 0, 36), true, false, 36, "<none>"},
    {"band 0x8000", cs(0x8000, WL_CHANSPEC_BW_20, 0, 36), true, false, 36, "<none>"},
};

TEST(Chanspec, EncodedCases) {
  for (const Encoded& c : kEncoded) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it.
    EXPECT_EQ(chanspecIsMalformed(c.chspec), c.malformed);
    EXPECT_EQ(chanspecIsValid(c.chspec), c.valid);
    EXPECT_EQ(chanspecCtlChannel(c.chspec), c.ctl);
    // text() gives a std::string, so this compares characters; two plain char pointers would
    // compare addresses.
    EXPECT_EQ(text(c.chspec), c.text);
  }
}

TEST(Chanspec, EveryValueTextFitsAndValidOnesReadBack) {
  // The counter is wider than 16 bits because a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would never end.
  for (unsigned v = 0; v <= 0xFFFF; ++v) {
    const auto c = static_cast<chanspec_t>(v);
    char buf[CHANSPEC_TEXT_LEN];
    const char* t = chanspecToText(c, buf);
    // Null must come back for exactly the malformed values, in both directions. ASSERT stops at
    // the first bad value instead of reporting thousands.
    ASSERT_EQ(t == nullptr, chanspecIsMalformed(c)) << std::hex << v;
    if (!t) continue;
    // Strictly less, because strlen leaves out the terminating zero, which needs a place in buf as
    // well.
    ASSERT_LT(strlen(t), CHANSPEC_TEXT_LEN) << std::hex << v;
    // A usable channel's text names exactly that chanspec.
    if (chanspecIsValid(c)) {
      // Values that are not valid are left out because their text can be ambiguous: 80 MHz centre
      // 50 with sideband 0 prints "44/80", which is also control channel 44 in centre 42, sideband
      // 2.
      ASSERT_EQ(chanspecFromText(t), c) << t;
    }
  }
}

// A text and the chanspec it must read as. Success means only that the text can be encoded; "165"
// and "2g36" read fine although neither is a valid channel.
struct Parsed {
  const char* text;
  chanspec_t chspec;  // 0: an error
};

// Without a prefix, numbers up to 14 mean 2.4 GHz and larger ones 5 GHz. At 5 GHz the number alone
// settles the sideband: "40/40" is the upper half of centre 38, since 38 - 2 + 4 = 40. In
// "44/80+80/42-155" the control channel lies in the first segment, (44 - 36) / 4 = sideband 2, and
// 155 is index 5. Letters may be in either case and blanks may follow the text, but not come
// before it.
const Parsed kParsed[] = {
    {"36/80", cs(k5g, WL_CHANSPEC_BW_80, 0, 42)},
    {"48/80", cs(k5g, WL_CHANSPEC_BW_80, 3, 42)},
    {"5g36/80", cs(k5g, WL_CHANSPEC_BW_80, 0, 42)},
    {"6l", cs(k2g, WL_CHANSPEC_BW_40, 0, 8)},
    {"6L", cs(k2g, WL_CHANSPEC_BW_40, 0, 8)},
    {"6/40l", cs(k2g, WL_CHANSPEC_BW_40, 0, 8)},
    {"6u", cs(k2g, WL_CHANSPEC_BW_40, 1, 4)},
    {"6/40U", cs(k2g, WL_CHANSPEC_BW_40, 1, 4)},
    {"6", cs(k2g, WL_CHANSPEC_BW_20, 0, 6)},
    {"6/20", cs(k2g, WL_CHANSPEC_BW_20, 0, 6)},
    {"14", cs(k2g, WL_CHANSPEC_BW_20, 0, 14)},
    {"165", cs(k5g, WL_CHANSPEC_BW_20, 0, 165)},
    {"2g36", cs(k2g, WL_CHANSPEC_BW_20, 0, 36)},
    {"2G36", cs(k2g, WL_CHANSPEC_BW_20, 0, 36)},
    {"5g6", cs(k5g, WL_CHANSPEC_BW_20, 0, 6)},
    {"40u", cs(k5g, WL_CHANSPEC_BW_40, 1, 38)},
    {"36/40", cs(k5g, WL_CHANSPEC_BW_40, 0, 38)},
    {"40/40", cs(k5g, WL_CHANSPEC_BW_40, 1, 38)},
    {"149/40", cs(k5g, WL_CHANSPEC_BW_40, 0, 151)},
    {"64/160", cs(k5g, WL_CHANSPEC_BW_160, 7, 50)},
    {"104/80+80/42-106", cs(k5g, WL_CHANSPEC_BW_8080, 5, seg(0, 2))},
    {"44/80+80/42-155", cs(k5g, WL_CHANSPEC_BW_8080, 2, seg(0, 5))},
    {"36/80  ", cs(k5g, WL_CHANSPEC_BW_80, 0, 42)},
    {"6\t", cs(k2g, WL_CHANSPEC_BW_20, 0, 6)},
    // Errors.
    {"36/60", 0},
    {"36x", 0},
    {"7g36", 0},
    {"6/40", 0},          // 2.4 GHz 40 MHz needs "u" or "l"
    {"36/40u", 0},        // "u"/"l" after a width only on 2.4 GHz
    {"38/80", 0},         // not a 20 MHz position of any 80 MHz centre
    {"6/80", 0},
    {"2g36/80", 0},       // 2.4 GHz 80 MHz is impossible
    {"36/40+80/42-58", 0},
    {"36/80+80/58-42", 0},  // segments out of order
    {"36/80+80/42-42", 0},
    {"36/80+80/42-60", 0},
    {"60/80+80/42-106", 0},  // control channel in neither segment
    {"36/80+81/42-58", 0},
    {"36/80+80/42", 0},
    {"36/80+80/42-", 0},
    {"", 0},
    {" 36", 0},
    {"+36", 0},
    {"-1", 0},
    {"g36", 0},
    {"5g", 0},
    {"36/", 0},
    {"256", 0},
    {"99999999999999999999", 0},
    {"225", 0},             // past the 5 GHz channel field
    {"36 x", 0},
    {"6/40lu", 0},
};

TEST(Chanspec, FromTextCases) {
  for (const Parsed& c : kParsed) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(chanspecFromText(c.text), c.chspec);
  }
  // A null pointer gives the same 0 as unreadable text, so callers have one error value to test.
  EXPECT_EQ(chanspecFromText(nullptr), 0);
}

// Shows that a non-zero parse result is not yet a usable channel: a caller has to ask
// chanspecIsValid as well.
TEST(Chanspec, ParsedValidity) {
  EXPECT_FALSE(chanspecIsValid(chanspecFromText("165")));
  EXPECT_FALSE(chanspecIsMalformed(chanspecFromText("165")));
  const chanspec_t c = chanspecFromText("2g36");
  EXPECT_FALSE(chanspecIsValid(c));
  // The prefix has to survive formatting, because a bare "36" would read back as 5 GHz.
  EXPECT_EQ(text(c), "2g36");
}

// Narrows a chanspec to its 20 MHz control channel and to the 40 MHz half that holds it. For 80
// MHz centre 155 with sideband 3, the control channel is 155 - 6 + 12 = 161; the upper half has
// centre 155 + 4 = 159, and 161 is its upper side, so sideband 1.
TEST(Chanspec, DerivedChanspecs) {
  struct Case {
    const char* what;
    chanspec_t in;
    chanspec_t ctl;
    // Differs from the input only in the 80 MHz rows; 20, 40, 160 and 80+80 MHz come back
    // unchanged.
    chanspec_t primary40;
  };
  const Case cases[] = {
      {"20 MHz unchanged", cs(k5g, WL_CHANSPEC_BW_20, 0, 36), cs(k5g, WL_CHANSPEC_BW_20, 0, 36),
       cs(k5g, WL_CHANSPEC_BW_20, 0, 36)},
      {"2.4 GHz 40 upper", cs(k2g, WL_CHANSPEC_BW_40, 1, 4), cs(k2g, WL_CHANSPEC_BW_20, 0, 6),
       cs(k2g, WL_CHANSPEC_BW_40, 1, 4)},
      {"80 sideband 0", cs(k5g, WL_CHANSPEC_BW_80, 0, 42), cs(k5g, WL_CHANSPEC_BW_20, 0, 36),
       cs(k5g, WL_CHANSPEC_BW_40, 0, 38)},
      {"80 sideband 1", cs(k5g, WL_CHANSPEC_BW_80, 1, 42), cs(k5g, WL_CHANSPEC_BW_20, 0, 40),
       cs(k5g, WL_CHANSPEC_BW_40, 1, 38)},
      {"80 sideband 2", cs(k5g, WL_CHANSPEC_BW_80, 2, 42), cs(k5g, WL_CHANSPEC_BW_20, 0, 44),
       cs(k5g, WL_CHANSPEC_BW_40, 0, 46)},
      {"80 sideband 3", cs(k5g, WL_CHANSPEC_BW_80, 3, 155), cs(k5g, WL_CHANSPEC_BW_20, 0, 161),
       cs(k5g, WL_CHANSPEC_BW_40, 1, 159)},
      {"160 sideband 5", cs(k5g, WL_CHANSPEC_BW_160, 5, 114), cs(k5g, WL_CHANSPEC_BW_20, 0, 120),
       cs(k5g, WL_CHANSPEC_BW_160, 5, 114)},
      {"80+80", cs(k5g, WL_CHANSPEC_BW_8080, 5, seg(0, 2)), cs(k5g, WL_CHANSPEC_BW_20, 0, 104),
       cs(k5g, WL_CHANSPEC_BW_8080, 5, seg(0, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chanspecCtlChanspec(c.in), c.ctl);
    EXPECT_EQ(chanspecPrimary40(c.in), c.primary40);
  }
}

// Finds the centre and sideband from a control channel and a width, with 0 when no block fits.
// Channel 48 at 80 MHz lies (48 - 36) / 4 = 3 steps into centre 42. One channel number can't name
// the two segments of 80+80, so that width gives 0.
TEST(Chanspec, FromChannel) {
  struct Case {
    // Kept as int so that the trace prints a number; a uint8_t would print as a character.
    int ctl;
    chanspec_t bw;
    chanspec_t out;
  };
  const Case cases[] = {
      {6, WL_CHANSPEC_BW_20, cs(k2g, WL_CHANSPEC_BW_20, 0, 6)},
      {36, WL_CHANSPEC_BW_20, cs(k5g, WL_CHANSPEC_BW_20, 0, 36)},
      {36, WL_CHANSPEC_BW_40, cs(k5g, WL_CHANSPEC_BW_40, 0, 38)},
      {40, WL_CHANSPEC_BW_40, cs(k5g, WL_CHANSPEC_BW_40, 1, 38)},
      {48, WL_CHANSPEC_BW_80, cs(k5g, WL_CHANSPEC_BW_80, 3, 42)},
      {149, WL_CHANSPEC_BW_80, cs(k5g, WL_CHANSPEC_BW_80, 0, 155)},
      {64, WL_CHANSPEC_BW_160, cs(k5g, WL_CHANSPEC_BW_160, 7, 50)},
      {165, WL_CHANSPEC_BW_40, 0},  // no 40 MHz centre holds 165
      {6, WL_CHANSPEC_BW_40, 0},    // the centre tables are 5 GHz only
      {38, WL_CHANSPEC_BW_80, 0},
      {36, WL_CHANSPEC_BW_8080, 0},
      {36, WL_CHANSPEC_BW_10, 0},
  };
  for (const Case& c : cases) {
    // The channel is written before std::hex takes effect, so it shows in decimal and only the
    // width in hex.
    SCOPED_TRACE(::testing::Message() << c.ctl << " bw " << std::hex << c.bw);
    EXPECT_EQ(chanspecFromChannel(static_cast<uint8_t>(c.ctl), c.bw), c.out);
  }
}

// A channel lies 5 MHz times its number above the band's base: 2407 + 5 * 6 = 2437 and 5000 + 5 *
// 36 = 5180. Channel 14 breaks the rule with 2484, so 2477, where the formula would put it, has no
// channel.
TEST(Chanspec, Frequencies) {
  struct Case {
    int channel;
    // Selects the band. Zero is used only in the frequency to channel table, where the band then
    // follows from the frequency.
    int factor;
    int mhz;
  };
  const Case toMhz[] = {
      {14, WF_CHAN_FACTOR_2_4_G, 2484}, {6, WF_CHAN_FACTOR_2_4_G, 2437},  {1, WF_CHAN_FACTOR_2_4_G, 2412},
      {13, WF_CHAN_FACTOR_2_4_G, 2472}, {0, WF_CHAN_FACTOR_2_4_G, -1},    {15, WF_CHAN_FACTOR_2_4_G, -1},
      {36, WF_CHAN_FACTOR_5_G, 5180},   {200, WF_CHAN_FACTOR_5_G, 6000}, {201, WF_CHAN_FACTOR_5_G, -1},
      {-1, WF_CHAN_FACTOR_5_G, -1},
  };
  for (const Case& c : toMhz)
    EXPECT_EQ(chanspecChannelToMhz(c.channel, c.factor), c.mhz) << c.channel << " / " << c.factor;

  // The same struct read the other way: mhz is the input and channel the expected result. A
  // frequency between channels (5182), at channel 0 (2407) or past channel 200 (6005) gives -1.
  const Case toChannel[] = {
      {14, 0, 2484},   {13, 0, 2472},   {1, 0, 2412},    {36, 0, 5180},   {-1, 0, 5182},
      {-1, 0, 2484 + 5}, {-1, 0, 1005}, {-1, 0, -5},     {-1, WF_CHAN_FACTOR_2_4_G, 2407},
      {-1, WF_CHAN_FACTOR_2_4_G, 2477}, {165, WF_CHAN_FACTOR_5_G, 5825},  {200, WF_CHAN_FACTOR_5_G, 6000},
      {-1, WF_CHAN_FACTOR_5_G, 6005},   {-1, WF_CHAN_FACTOR_5_G, 4995},   {14, WF_CHAN_FACTOR_2_4_G, 2484},
  };
  for (const Case& c : toChannel)
    EXPECT_EQ(chanspecMhzToChannel(c.mhz, c.factor), c.channel) << c.mhz << " / " << c.factor;
}

}  // namespace

// Chanspec encoding: checks, control channel, text forms, frequencies.
#include "common/chanspec.h"

#include <array>
#include <cstdio>

#include "common/text.h"

namespace {

// Each centre stands for the channels 2 below and 2 above it: 38 covers 36 and 40.
constexpr std::array<uint8_t, 12> kCentres40 = {38, 46, 54, 62, 102, 110, 118, 126, 134, 142, 151, 159};
// The order is part of the encoding: an 80+80 chanspec stores positions in this table, so moving
// an entry changes what existing values mean.
constexpr std::array<uint8_t, 6> kCentres80 = {42, 58, 106, 122, 138, 155};
constexpr std::array<uint8_t, 2> kCentres160 = {50, 114};
// By the value of the bandwidth field.
constexpr std::array<int, 8> kWidthMhz = {5, 10, 20, 40, 80, 160, 160, 0};
constexpr std::array<const char*, 8> kWidthName = {"5", "10", "20", "40", "80", "160", "80+80", "na"};

constexpr int kMaxChannel5g = 224;

chanspec_t l_band(chanspec_t c) { return c & WL_CHANSPEC_BAND_MASK; }
chanspec_t l_bw(chanspec_t c) { return c & WL_CHANSPEC_BW_MASK; }
int l_sideband(chanspec_t c) { return (c & WL_CHANSPEC_CTL_SB_MASK) >> WL_CHANSPEC_CTL_SB_SHIFT; }
int l_channel(chanspec_t c) { return c & WL_CHANSPEC_CHAN_MASK; }
// The bandwidth field has three bits, so the index is 0 to 7 and stays inside the eight entries.
int l_widthMhz(chanspec_t c) { return kWidthMhz[l_bw(c) >> WL_CHANSPEC_BW_SHIFT]; }
int l_chan1(chanspec_t c) { return c & WL_CHANSPEC_CHAN1_MASK; }
int l_chan2(chanspec_t c) { return (c & WL_CHANSPEC_CHAN2_MASK) >> WL_CHANSPEC_CHAN2_SHIFT; }

// Centre of an 80 MHz segment by its index; 0 for an index past the table.
int l_centre80(int index) {
  return index >= 0 && index < static_cast<int>(kCentres80.size()) ? kCentres80[index] : 0;
}

// Other widths get an empty span, which makes l_findCentre fail without a special case. The tables
// hold 5 GHz centres only.
std::span<const uint8_t> l_centres(chanspec_t bw) {
  switch (bw) {
    case WL_CHANSPEC_BW_40: return kCentres40;
    case WL_CHANSPEC_BW_80: return kCentres80;
    case WL_CHANSPEC_BW_160: return kCentres160;
    default: return {};
  }
}

template <size_t N>
bool l_contains(const std::array<uint8_t, N>& table, int ch) {
  for (uint8_t c : table)
    if (c == ch) return true;
  return false;
}

// First centre of the width's table whose lowest 20 MHz channel lies a multiple
// of 4 at or below `ctl` inside the width. Gives the centre and the sideband.
bool l_findCentre(int ctl, chanspec_t bw, int* centre, int* sideband) {
  const int width = kWidthMhz[bw >> WL_CHANSPEC_BW_SHIFT];
  const int parts = width / 20;
  for (uint8_t c : l_centres(bw)) {
    // Channel numbers are 5 MHz apart and the lowest 20 MHz channel is (width - 20) / 2 MHz below
    // the centre, hence the 10: 2 channels down for 40 MHz, 6 for 80, 14 for 160.
    const int lowest = c - (width - 20) / 10;
    const int dist = ctl - lowest;
    // Control channel 44 at 80 MHz: centre 42 has lowest channel 36, the distance is 8, and 8 / 4
    // = 2 is under the 4 parts, so the sideband is 2.
    if (dist >= 0 && dist % 4 == 0 && dist / 4 < parts) {
      *centre = c;
      *sideband = dist / 4;
      return true;
    }
  }
  return false;
}

// Reverse of l_centre80; -1 when the number is not an 80 MHz centre.
int l_index80(int centre) {
  for (size_t i = 0; i < kCentres80.size(); ++i)
    if (kCentres80[i] == centre) return static_cast<int>(i);
  return -1;
}

// Reads a decimal number of at most 255; false when no digit is there or it is larger.
bool l_readNumber(const char*& p, int* out) {
  if (*p < '0' || *p > '9') return false;
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Tested after each digit, so a long run of digits stops here before the int can overflow.
    if (v > 255) return false;
    ++p;
  }
  *out = v;
  return true;
}

}  // namespace

// Checks only that the fields fit together, not that the channel exists; chanspecIsValid adds
// that. 5 GHz channel 100 at 80 MHz passes here and fails there.
bool chanspecIsMalformed(chanspec_t chspec) {
  const chanspec_t band = l_band(chspec);
  const chanspec_t bw = l_bw(chspec);
  if (band == WL_CHANSPEC_BAND_2G) {
    if (bw != WL_CHANSPEC_BW_20 && bw != WL_CHANSPEC_BW_40) return true;
  } else if (band == WL_CHANSPEC_BAND_5G) {
    // The channel bits hold two table indexes here, so the channel limit does not apply. The
    // second index must be larger, which rules out equal and swapped segments. All eight sidebands
    // are usable, four in each segment, so none is tested.
    if (bw == WL_CHANSPEC_BW_8080) {
      const int ch1 = l_chan1(chspec);
      const int ch2 = l_chan2(chspec);
      const int last = static_cast<int>(kCentres80.size()) - 1;
      return ch1 > last || ch2 > last || ch2 <= ch1;
    }
    if (bw != WL_CHANSPEC_BW_20 && bw != WL_CHANSPEC_BW_40 && bw != WL_CHANSPEC_BW_80 &&
        bw != WL_CHANSPEC_BW_160)
      return true;
    if (l_channel(chspec) > kMaxChannel5g) return true;
  } else {
    return true;
  }
  // The sideband must be less than the number of 20 MHz parts in the width.
  const int sb = l_sideband(chspec);
  switch (bw) {
    case WL_CHANSPEC_BW_20: return sb != 0;
    case WL_CHANSPEC_BW_40: return sb > 1;
    case WL_CHANSPEC_BW_80: return sb > 3;
    default: return false;  // 160 MHz: all eight positions
  }
}

bool chanspecIsValid(chanspec_t chspec) {
  if (chanspecIsMalformed(chspec)) return false;
  const int ch = l_channel(chspec);
  const chanspec_t bw = l_bw(chspec);
  if (l_band(chspec) == WL_CHANSPEC_BAND_2G) {
    if (bw == WL_CHANSPEC_BW_20) return ch >= 1 && ch <= 14;
    // Centre 3 has control channels 1 and 5, centre 11 has 9 and 13.
    return ch >= 3 && ch <= 11;  // 40 MHz centres
  }
  switch (bw) {
    case WL_CHANSPEC_BW_20:
      // These four are accepted besides the channels derived from the 40 MHz centres.
      if (ch == 34 || ch == 38 || ch == 42 || ch == 46) return true;
      for (uint8_t c : kCentres40)
        if (ch == c - 2 || ch == c + 2) return true;
      return false;
    case WL_CHANSPEC_BW_40: return l_contains(kCentres40, ch);
    case WL_CHANSPEC_BW_80: return l_contains(kCentres80, ch);
    case WL_CHANSPEC_BW_160: return l_contains(kCentres160, ch);
    default:  // 80+80
      // Segments whose centres are 16 apart, such as 42 and 58, touch each other and are refused;
      // 42 and 106 pass.
      return l_centre80(l_chan2(chspec)) - l_centre80(l_chan1(chspec)) > 16;
  }
}

uint8_t chanspecCtlChannel(chanspec_t chspec) {
  const chanspec_t bw = l_bw(chspec);
  int sb = l_sideband(chspec);
  int ctl;
  if (bw == WL_CHANSPEC_BW_20) {
    ctl = l_channel(chspec);
  } else if (bw == WL_CHANSPEC_BW_8080) {
    int index = l_chan1(chspec);
    // Sidebands 4 to 7 lie in the second segment. With centres 42 and 106, sideband 5 becomes
    // position 1 of 106: 106 - 6 + 4 = 104.
    if (sb >= 4) {
      index = l_chan2(chspec);
      sb -= 4;
    }
    ctl = l_centre80(index) - 6 + 4 * sb;
  } else {
    // Start at the lowest 20 MHz channel and go up 4 per sideband: centre 155 at 80 MHz with
    // sideband 2 gives 155 - 6 + 8 = 157.
    ctl = l_channel(chspec) - (l_widthMhz(chspec) - 20) / 10 + 4 * sb;
  }
  return static_cast<uint8_t>(ctl & 0xFF);
}

char* chanspecToText(chanspec_t chspec, std::span<char, CHANSPEC_TEXT_LEN> buf) {
  if (chanspecIsMalformed(chspec)) return nullptr;
  const chanspec_t band = l_band(chspec);
  const chanspec_t bw = l_bw(chspec);
  const int ch = l_channel(chspec);
  // A number up to 14 reads as 2.4 GHz in chanspecFromText and a larger one as 5 GHz, so a prefix
  // is added when the channel field would suggest the other band. The 80+80 form leaves it out, as
  // its control channels start at 36.
  const char* prefix = "";
  if (band == WL_CHANSPEC_BAND_2G && ch > 14)
    prefix = "2g";
  else if (band == WL_CHANSPEC_BAND_5G && ch <= 14)
    prefix = "5g";
  const int ctl = chanspecCtlChannel(chspec);
  if (bw == WL_CHANSPEC_BW_20) {
    snprintf(buf.data(), buf.size(), "%s%d", prefix, ctl);
  } else if (bw == WL_CHANSPEC_BW_40) {
    snprintf(buf.data(), buf.size(), "%s%d%s", prefix, ctl, l_sideband(chspec) == 1 ? "u" : "l");
  } else if (bw == WL_CHANSPEC_BW_8080) {
    snprintf(buf.data(), buf.size(), "%d/80+80/%d-%d", ctl, l_centre80(l_chan1(chspec)),
             l_centre80(l_chan2(chspec)));
  } else {
    snprintf(buf.data(), buf.size(), "%s%d/%s", prefix, ctl, kWidthName[bw >> WL_CHANSPEC_BW_SHIFT]);
  }
  return buf.data();
}

chanspec_t chanspecFromText(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  int num;
  if (!l_readNumber(p, &num)) return 0;
  int ctl;
  chanspec_t band;
  // With a "g" the number just read was the band, and the control channel follows: "5g36/80" gives
  // 5, then 36. Without it the number is the channel and also decides the band.
  if (*p == 'g' || *p == 'G') {
    if (num != 2 && num != 5) return 0;
    band = num == 2 ? WL_CHANSPEC_BAND_2G : WL_CHANSPEC_BAND_5G;
    ++p;
    if (!l_readNumber(p, &ctl)) return 0;
  } else {
    ctl = num;
    band = ctl <= 14 ? WL_CHANSPEC_BAND_2G : WL_CHANSPEC_BAND_5G;
  }

  chanspec_t bw = WL_CHANSPEC_BW_20;
  char half = 0;  // 'l' or 'u' for a 40 MHz half given in the text
  int seg1 = 0, seg2 = 0;
  if (*p == 'u' || *p == 'U' || *p == 'l' || *p == 'L') {
    bw = WL_CHANSPEC_BW_40;
    half = (*p == 'u' || *p == 'U') ? 'u' : 'l';
    ++p;
  } else if (*p == '/') {
    ++p;
    int width;
    if (!l_readNumber(p, &width)) return 0;
    switch (width) {
      case 20: bw = WL_CHANSPEC_BW_20; break;
      case 40: bw = WL_CHANSPEC_BW_40; break;
      case 80: bw = WL_CHANSPEC_BW_80; break;
      case 160: bw = WL_CHANSPEC_BW_160; break;
      default: return 0;
    }
    // At 2.4 GHz a control channel can be either half of a pair, so the letter is needed: "6/40"
    // alone finds no centre in the 5 GHz tables and gives 0. At 5 GHz the table settles the half.
    if (bw == WL_CHANSPEC_BW_40 && band == WL_CHANSPEC_BAND_2G &&
        (*p == 'u' || *p == 'U' || *p == 'l' || *p == 'L')) {
      half = (*p == 'u' || *p == 'U') ? 'u' : 'l';
      ++p;
    } else if (*p == '+') {
      if (bw != WL_CHANSPEC_BW_80) return 0;
      ++p;
      // The comparisons stop at the first mismatch, so a text that ends early is not read past its
      // terminator.
      if (p[0] != '8' || p[1] != '0' || p[2] != '/') return 0;
      p += 3;
      if (!l_readNumber(p, &seg1) || *p != '-') return 0;
      ++p;
      if (!l_readNumber(p, &seg2)) return 0;
      bw = WL_CHANSPEC_BW_8080;
    }
  }
  while (isBlank(*p)) ++p;
  // Trailing blanks are accepted; anything else left over rejects the whole text.
  if (*p != '\0') return 0;

  int channel;
  int sb = 0;
  if (half == 'l') {
    // The centre is 2 above a lower control channel and 2 below an upper one: "6l" gives centre 8,
    // "6u" centre 4 with sideband 1. Where that would leave the range the channel becomes 0, which
    // chanspecIsValid refuses.
    channel = ctl > 221 ? 0 : ctl + 2;
  } else if (half == 'u') {
    channel = ctl < 3 ? 0 : ctl - 2;
    sb = 1;
  } else if (bw == WL_CHANSPEC_BW_20) {
    channel = ctl;
  } else if (bw == WL_CHANSPEC_BW_8080) {
    const int i1 = l_index80(seg1);
    const int i2 = l_index80(seg2);
    if (i1 < 0 || i2 < 0 || seg1 >= seg2) return 0;
    // "104/80+80/42-106": 104 - 36 = 68 is outside the first segment, 104 - 100 = 4 is inside the
    // second, so the sideband is 4 + 1 = 5. Table indexes 0 and 2 give channel bits 0 + 16 * 2 =
    // 32.
    const int d1 = ctl - (seg1 - 6);
    const int d2 = ctl - (seg2 - 6);
    if (d1 >= 0 && d1 <= 12 && d1 % 4 == 0)
      sb = d1 / 4;
    else if (d2 >= 0 && d2 <= 12 && d2 % 4 == 0)
      sb = 4 + d2 / 4;
    else
      return 0;
    channel = i1 + 16 * i2;
  } else if (!l_findCentre(ctl, bw, &channel, &sb)) {
    return 0;
  }

  // "36/80" becomes 0xC000 | 0x2000 | 0 | 42 = 0xE02A.
  const chanspec_t chspec = static_cast<chanspec_t>(band | bw | (sb << WL_CHANSPEC_CTL_SB_SHIFT) |
                                                    (channel & WL_CHANSPEC_CHAN_MASK));
  // Catches combinations the parsing lets through, such as "2g36/80" (80 MHz at 2.4 GHz) or "230"
  // (above the channel limit).
  return chanspecIsMalformed(chspec) ? 0 : chspec;
}

chanspec_t chanspecCtlChanspec(chanspec_t chspec) {
  if (l_bw(chspec) == WL_CHANSPEC_BW_20) return chspec;
  return static_cast<chanspec_t>(l_band(chspec) | WL_CHANSPEC_BW_20 | chanspecCtlChannel(chspec));
}

// The band comes from the channel number alone. Widths above 20 MHz use the 5 GHz tables, so a
// channel below 15 gives 0 for them.
chanspec_t chanspecFromChannel(uint8_t ctlChannel, chanspec_t bw) {
  const chanspec_t band = ctlChannel < 15 ? WL_CHANSPEC_BAND_2G : WL_CHANSPEC_BAND_5G;
  if (bw == WL_CHANSPEC_BW_20) return static_cast<chanspec_t>(band | WL_CHANSPEC_BW_20 | ctlChannel);
  if (bw != WL_CHANSPEC_BW_40 && bw != WL_CHANSPEC_BW_80 && bw != WL_CHANSPEC_BW_160) return 0;
  int centre, sb;
  if (!l_findCentre(ctlChannel, bw, &centre, &sb)) return 0;
  return static_cast<chanspec_t>(band | bw | (sb << WL_CHANSPEC_CTL_SB_SHIFT) | centre);
}

// Narrows 80 MHz to the 40 MHz half that holds the control channel, which stays the same: centre
// 42 with sideband 2 becomes centre 46 with sideband 0, control channel 44 in both. Other widths
// come back unchanged.
chanspec_t chanspecPrimary40(chanspec_t chspec) {
  if (l_bw(chspec) != WL_CHANSPEC_BW_80) return chspec;
  const int sb = l_sideband(chspec);
  const int centre = sb < 2 ? l_channel(chspec) - 4 : l_channel(chspec) + 4;
  const int sb40 = (sb == 1 || sb == 3) ? 1 : 0;
  return static_cast<chanspec_t>(WL_CHANSPEC_BAND_5G | WL_CHANSPEC_BW_40 |
                                 (sb40 << WL_CHANSPEC_CTL_SB_SHIFT) | (centre & WL_CHANSPEC_CHAN_MASK));
}

int chanspecChannelToMhz(int channel, int startFactor) {
  if (startFactor == WF_CHAN_FACTOR_2_4_G) {
    if (channel >= 1 && channel <= 13) return channel * 5 + 2407;
    if (channel == 14) return 2484;
    return -1;
  }
  if (channel < 0 || channel > 200) return -1;
  // Half the start factor is the base in MHz: channel 36 gives 180 + 5000 = 5180.
  return channel * 5 + startFactor / 2;
}

int chanspecMhzToChannel(int freqMhz, int startFactor) {
  if (startFactor == 0) {
    if (freqMhz >= 2400 && freqMhz <= 2500)
      startFactor = WF_CHAN_FACTOR_2_4_G;
    else if (freqMhz >= 5000 && freqMhz <= 6000)
      startFactor = WF_CHAN_FACTOR_5_G;
  }
  // Channel 14 is off the 5 MHz grid: 2484 - 2407 = 77 would fail the remainder test below.
  if (startFactor == WF_CHAN_FACTOR_2_4_G && freqMhz == 2484) return 14;
  const int base = startFactor / 2;
  if (freqMhz < base || freqMhz > base + 1000) return -1;
  const int offset = freqMhz - base;
  if (offset % 5 != 0) return -1;
  const int ch = offset / 5;
  if (startFactor == WF_CHAN_FACTOR_2_4_G && (ch < 1 || ch > 13)) return -1;
  return ch;
}

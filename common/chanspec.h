// The driver's 16-bit channel description (chanspec) and its text forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

using chanspec_t = uint16_t;

// Bits 0-7: channel (80+80: two 4-bit indexes into the 80 MHz centre table).
constexpr chanspec_t WL_CHANSPEC_CHAN_MASK = 0x00FF;
constexpr chanspec_t WL_CHANSPEC_CHAN1_MASK = 0x000F;
constexpr chanspec_t WL_CHANSPEC_CHAN2_MASK = 0x00F0;
constexpr int WL_CHANSPEC_CHAN2_SHIFT = 4;
// Bits 8-10: position of the 20 MHz control channel inside the width.
constexpr chanspec_t WL_CHANSPEC_CTL_SB_MASK = 0x0700;
constexpr int WL_CHANSPEC_CTL_SB_SHIFT = 8;
// Bits 11-13: bandwidth.
constexpr chanspec_t WL_CHANSPEC_BW_MASK = 0x3800;
constexpr int WL_CHANSPEC_BW_SHIFT = 11;
constexpr chanspec_t WL_CHANSPEC_BW_5 = 0x0000;
constexpr chanspec_t WL_CHANSPEC_BW_10 = 0x0800;
constexpr chanspec_t WL_CHANSPEC_BW_20 = 0x1000;
constexpr chanspec_t WL_CHANSPEC_BW_40 = 0x1800;
constexpr chanspec_t WL_CHANSPEC_BW_80 = 0x2000;
constexpr chanspec_t WL_CHANSPEC_BW_160 = 0x2800;
constexpr chanspec_t WL_CHANSPEC_BW_8080 = 0x3000;
// Bits 14-15: band.
constexpr chanspec_t WL_CHANSPEC_BAND_MASK = 0xC000;
constexpr chanspec_t WL_CHANSPEC_BAND_2G = 0x0000;
constexpr chanspec_t WL_CHANSPEC_BAND_5G = 0xC000;

// Start factors of the frequency conversions: twice the band's base frequency.
constexpr int WF_CHAN_FACTOR_2_4_G = 4814;
constexpr int WF_CHAN_FACTOR_5_G = 10000;

// Room for the longest text form and its terminator.
constexpr size_t CHANSPEC_TEXT_LEN = 20;

bool chanspecIsMalformed(chanspec_t chspec);
bool chanspecIsValid(chanspec_t chspec);
uint8_t chanspecCtlChannel(chanspec_t chspec);
// The text form in `buf`, or nullptr for a malformed chanspec.
char* chanspecToText(chanspec_t chspec, std::span<char, CHANSPEC_TEXT_LEN> buf);
// 0 for a null, unknown or impossible text.
chanspec_t chanspecFromText(const char* text);
chanspec_t chanspecCtlChanspec(chanspec_t chspec);
// `bw` is a bandwidth field value (WL_CHANSPEC_BW_*); 0 when no centre fits.
chanspec_t chanspecFromChannel(uint8_t ctlChannel, chanspec_t bw);
chanspec_t chanspecPrimary40(chanspec_t chspec);
// Frequency in MHz, or -1.
int chanspecChannelToMhz(int channel, int startFactor);
// Channel number, or -1. startFactor 0 picks the band by the frequency.
int chanspecMhzToChannel(int freqMhz, int startFactor);

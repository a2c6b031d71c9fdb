// radioID: band code (2 or 5) in the high nibble, index within the band in the low nibble.
// vapID: the radioID in bits 15-8, the VAP number in bits 7-0.
// Radio numbers count the 2.4 GHz radios first; the count of 2.4 GHz radios
// (getRadioNum2g) is passed in so these stay free of the product profile.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
  RADIO_BAND_2G = 2,
  RADIO_BAND_5G = 5,
};

constexpr uint8_t radioIdMake(uint8_t band, uint8_t index) {
  return static_cast<uint8_t>(((band & 0xfu) << 4) | (index & 0xfu));
}
constexpr uint8_t radioIdBand(uint32_t radioId) { return (radioId >> 4) & 0xfu; }
constexpr uint8_t radioIdIndex(uint32_t radioId) { return radioId & 0xfu; }
constexpr bool radioIdValid(uint32_t radioId) {
  return radioIdBand(radioId) == RADIO_BAND_2G || radioIdBand(radioId) == RADIO_BAND_5G;
}

// -1 when the band code is neither 2 nor 5.
constexpr int radioIdToRadioNum(uint32_t radioId, int num2g) {
  if (radioIdBand(radioId) == RADIO_BAND_2G) return radioIdIndex(radioId);
  if (radioIdBand(radioId) == RADIO_BAND_5G) return radioIdIndex(radioId) + num2g;
  return -1;
}
// -1 for a negative radio number.
constexpr int radioNumToRadioId(int radioNum, int num2g) {
  if (radioNum < 0) return -1;
  if (radioNum < num2g) return radioIdMake(RADIO_BAND_2G, static_cast<uint8_t>(radioNum));
  return radioIdMake(RADIO_BAND_5G, static_cast<uint8_t>(radioNum - num2g));
}

constexpr uint16_t vapIdMake(uint8_t radioId, uint8_t vap) {
  return static_cast<uint16_t>((radioId << 8) | vap);
}
constexpr uint8_t vapIdRadioId(uint32_t vapId) { return (vapId >> 8) & 0xffu; }
constexpr uint8_t vapIdVap(uint32_t vapId) { return vapId & 0xffu; }

// Port text "1/%d/%d": 0 for 2.4 GHz, 1 otherwise, then the index within the band plus 1.
// Writes at most `size` bytes; gives `buf`.
char* radioIdToPortText(uint32_t radioId, char* buf, size_t size);
// Reads exactly "1/<0|1>/<1..16>"; 0 and the radioID, or -1 for any other text.
int radioIdFromPortText(const char* text, uint8_t* radioId);

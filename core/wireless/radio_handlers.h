// Checks the radio's CLI, web and controller names share, so every road
// refuses the same requests.
#pragma once

#include <cstdint>

#include "common/radio_id.h"
#include "core/wireless/radio.h"

// A 2.4 GHz radio takes modes 0 to 4, a 5 GHz radio the modes above 4: a mode
// of the other band is wrong for the chipset and would not replay.
constexpr bool radioModeFitsBand(uint32_t radioID, uint32_t mode) {
  const uint8_t band = radioIdBand(radioID);
  if (band == RADIO_BAND_2G) return mode <= RADIO_MODE_BGN;
  return band == RADIO_BAND_5G && mode > RADIO_MODE_BGN && mode <= RADIO_MODE_ANAC;
}

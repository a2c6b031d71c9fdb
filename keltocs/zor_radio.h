// The radio of a controller item: "radioId" is the radio's index (2.4 GHz
// radios first), which core's radio, SSID and load-balance names take as a
// radioID.
#pragma once

#include <cjson/cJSON.h>

#include <cmath>

#include "common/radio_id.h"
#include "platform/rt/profile.h"

// The radioID of the item's index, or -1 unless it is a whole number from 0 to
// getRadioNum() - 1 and below `limit` (the handler's own table of radios).
inline int zor_radio_id(const cJSON* index, int limit) {
  const double i = cJSON_GetNumberValue(index);
  if (!(i >= 0) || i >= getRadioNum() || i >= limit || i != std::floor(i)) return -1;
  const int id = radioNumToRadioId(static_cast<int>(i), getRadioNum2g());
  return id >= 0 && radioIdValid(static_cast<uint32_t>(id)) ? id : -1;
}

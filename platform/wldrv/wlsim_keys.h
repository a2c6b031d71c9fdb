// The nvram keys `wlconf up` takes into the live state: each with its type,
// range and the value a fresh chipset runs. The adapter writes these keys; a
// value outside its type or range is refused, and the driver keeps the old one.
#pragma once

#include <span>
#include <string_view>

#include "platform/wldrv/wlsim_state.h"

namespace wlsim {

enum class KeyScope {
  Radio,  // "wl<u>_" + key
  Vap,    // the VAP's prefix ("wl<u>_" for VAP 0, "wl<u>.<v>_") + key
};

struct KeyRule {
  const char* key;
  KeyScope scope;
  // The value when nvram has no such key; nullptr: a missing key changes nothing.
  const char* fallback;
  bool secret;  // never shown or logged
  // Stores the value into the Radio or the VapConfig; false when it is refused.
  bool (*take)(void* record, std::string_view text);
};

std::span<const KeyRule> keyRules();

// Takes `text` by `rule` into the radio, or into VAP `vap` of it.
bool takeKey(const KeyRule& rule, Radio& r, int vap, std::string_view text);

}  // namespace wlsim

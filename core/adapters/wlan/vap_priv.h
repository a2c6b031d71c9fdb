// Shared by the VAP operations: the key prefix of a VAP and its keys.
#pragma once

#include <array>

#include "core/adapters/wlan/adwlan_priv.h"

using AdWlanPrefix = std::array<char, ADWLAN_KEY_LEN>;

namespace adwlan {

// Name check, then the prefix ("wl0.3_", or "wl<unit-1>_" for eth1/eth2).
// 0, or -1 after the error line (none when `quiet`). `unit` and `subunit` may be null.
int bssPrefix(const char* name, AdWlanPrefix& prefix, int* unit = nullptr, int* subunit = nullptr, bool quiet = false,
              Where at = Where::here());
// The same rule from the driver's unit split alone, without the name check.
int secPrefix(const char* name, AdWlanPrefix& prefix, Where at = Where::here());
// nvram_set of prefix + key; -1 when the joined key does not fit.
int vapKeySet(const AdWlanPrefix& prefix, const char* key, const char* value);
// The value of prefix + key, "" when missing.
const char* vapKeyGet(const AdWlanPrefix& prefix, const char* key);

}  // namespace adwlan

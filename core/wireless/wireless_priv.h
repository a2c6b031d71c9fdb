// Shared between the radio and SSID modules' files, not part of their interface.
#pragma once

#include "core/adapters/wlan/adwlan_priv.h"  // Where, assertLine: the same "[ASSERT]" lines
#include "platform/rt/pal.h"

namespace wl {

// "<tag>[<level>]<func>(<line>): <text>\n" on stderr while the debug switch
// `module` is on ("region", "radio", ...).
__attribute__((format(printf, 4, 5))) void line(const char* module, const char* level, adwlan::Where at,
                                                const char* fmt, ...);

}  // namespace wl

// Argument checks print the adapter's "[ASSERT]" line: ADWLAN_ASSERT_RET(cond, ret, text).

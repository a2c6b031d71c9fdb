// Shared between the radio and SSID modules' files, not part of their interface.
#pragma once

#include "core/adapters/wlan/adwlan_priv.h"  // Where, assertLine: the same "[ASSERT]" lines
#include "platform/imi/imi.h"
#include "platform/rt/pal.h"

namespace wl {

// "<tag>[<level>]<func>(<line>): <text>\n" on stderr while the debug switch
// `module` is on ("region", "radio", ...).
__attribute__((format(printf, 4, 5))) void line(const char* module, const char* level, adwlan::Where at,
                                                const char* fmt, ...);

// The radio number of an interface mode's "radioPort" (a radioID); false, with
// the line " Invalid radio index.\r\n" to the CLI, for a radio this product lacks.
bool radioOfPort(imi_conn_env* env, const imi_param_t* params, uint32_t* radioNum);

}  // namespace wl

// Argument checks print the adapter's "[ASSERT]" line: ADWLAN_ASSERT_RET(cond, ret, text).

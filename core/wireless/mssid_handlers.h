// The SSID module's CLI, web and controller names (registered by
// mssidModuleInit) and the request parsing of the web and controller roads,
// which the fuzz target drives without a device.
#pragma once

#include "core/wireless/mssid.h"
#include "platform/imi/imi.h"

int imiCliMssidInit();
int imiHttpMssidInit();
int imiZorMssidInit();

// Writes a web (`zor` false) or controller request into `s` (status 1 and the
// fields the request names; the other groups keep their values). -1 with `s`
// untouched for a missing required parameter, a value out of its range or a
// text longer than its field.
int mssidParseRequest(const imi_param_t* params, bool zor, MssidConfig* s);

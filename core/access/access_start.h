// Starts of the account, access and portal modules called by core's start-up.
#pragma once

#include "common/config_result.h"

int swSshInit();
void swHttpSessionInit();
void swWebServerCtlInit();
void swManagerAccessInit();
int swUserInit();
int swPortalInit();
int radiusInit();
int swAccessCtrlInit();
ConfigResultCode swUserDefaultAdd();

// The SSH settings the web ports must not clash with; 0 when read.
struct SshServerCfg {
  int32_t serverEnable, v1Enable, v2Enable, idleTimeout, maxClients, port;
};
static_assert(sizeof(SshServerCfg) == 24);
ConfigResultCode swSshConfigGet(SshServerCfg* out);

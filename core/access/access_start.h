// Starts of the account, access and portal modules called by core's start-up.
#pragma once

#include "common/config_result.h"
#include "sshglue/ssh_server_cfg.h"

int swSshInit();
void swHttpSessionInit();
void swWebServerCtlInit();
void swManagerAccessInit();
int swUserInit();
int swPortalInit();
int radiusInit();
int swAccessCtrlInit();
ConfigResultCode swUserDefaultAdd();

// The SSH settings the web ports must not clash with; success (low byte 0) when read.
ConfigResultCode swSshConfigGet(SshServerCfg* out);

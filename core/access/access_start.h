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

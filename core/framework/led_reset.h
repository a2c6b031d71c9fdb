// LED, reset and reboot requests of core.
// Placeholders until the LED and reset module lands.
#pragma once

int swLedInit();
int imiSysResetInit();
void swLedBootSequence();

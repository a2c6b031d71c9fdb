// Placeholders: the LED and reset module fills these in.
#include "core/framework/led_reset.h"

int swLedInit() { return 0; }
int imiSysResetInit() { return 0; }
void swLedBootSequence() {}

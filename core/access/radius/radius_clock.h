// The clock of the RADIUS client and its event loop: monotonic, so a clock
// set by hand or by SNTP moves no retransmission; tests put their own in.
#pragma once

#include <sys/time.h>

struct timeval radiusNow();
// A clock of the test's in place of the monotonic one; none restores it.
void radiusSetClock(struct timeval (*clock)());

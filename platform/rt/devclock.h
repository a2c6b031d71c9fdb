// The device's real-time clock. Setting CLOCK_REALTIME would set the whole
// machine's clock (no namespace isolates it), so the device keeps its clock as
// an offset from the host's, in its per-boot state: every boot starts at the
// host's time, as a board starts at its RTC's. Everything that reads or sets
// "the clock" of the device goes through these two calls.
#pragma once

#include <ctime>

// The device's time (CLOCK_REALTIME of the host plus the device's offset).
// 0, or -1 with errno.
int devClockGet(struct timespec* ts);
// Sets the device's time. -1 (errno EPERM) outside a device, or when the
// offset cannot be stored.
int devClockSet(const struct timespec* ts);

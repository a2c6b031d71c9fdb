// One clock for every sleep and wait of keltocs (5 ms to 270 s). Inside a
// device, AP_KELTOCS_TIME_DIV (1 to 1000) divides them all, so tests need not
// wait out the protocol's pauses; anywhere else it is ignored.
#pragma once

#include <chrono>

// The divisor in force: 1 unless the hook applies.
int zor_time_div();
// `t` divided by the divisor, at least 1 ms.
std::chrono::milliseconds zor_wait_time(std::chrono::milliseconds t);
void zor_sleep(std::chrono::milliseconds t);

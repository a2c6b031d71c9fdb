// What the radio module asks of the SSID module.
#pragma once

#include <cstdint>

// 1 when an SSID of the radio uses WEP or TKIP, 0 none, -1 error.
int swMssidWepTkipIsSet(uint8_t radioID);
// Until the SSID module lands there are no SSIDs and the answer is 0; tests
// put their own answer here (nullptr takes it back).
void mssidWepTkipSetAnswerForTest(int (*answer)(uint8_t radioID));

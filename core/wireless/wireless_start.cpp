#include "core/wireless/wireless_start.h"

#include <atomic>

#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"

// Placeholders: each module fills in its start when it lands.
int swMacFilterInit() { return 0; }
int swBandWidthCtrlInit() { return 0; }
int mssidModuleInit() { return 0; }
int swMacBlockInit() { return 0; }
int swRssiFilterInit() { return 0; }
int mssidFactorySsidInit() { return 0; }

// The SSID module's answer to the radio module, until it lands.
namespace {
std::atomic<int (*)(uint8_t)> gWepTkipAnswer{nullptr};
}
int swMssidWepTkipIsSet(uint8_t radioID) {
  const auto answer = gWepTkipAnswer.load();
  return answer ? answer(radioID) : 0;
}
void mssidWepTkipSetAnswerForTest(int (*answer)(uint8_t)) { gWepTkipAnswer.store(answer); }

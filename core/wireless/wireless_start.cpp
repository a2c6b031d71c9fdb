#include "core/wireless/wireless_start.h"

#include <cerrno>
#include <cstdlib>

#include "platform/rt/nvram.h"

// Placeholders: each module fills in its start when it lands.
int swMacFilterInit() { return 0; }
int swBandWidthCtrlInit() { return 0; }
int swQosInit() { return 0; }
int swRegionInit() { return 0; }
int swRadioModuleInit() { return 0; }
int mssidModuleInit() { return 0; }
int swBandSteerInit() { return 0; }
int swMacBlockInit() { return 0; }
int swRssiFilterInit() { return 0; }
int mssidFactorySsidInit() { return 0; }

int swRadioGetRfTestFlag() {
  const char* v = nvram_get("rftestflag");
  if (!v) return 0;
  // Leading blanks and trailing text are allowed, as a decimal read gives them.
  errno = 0;
  const long n = std::strtol(v, nullptr, 10);
  return errno == 0 && n == 1 ? 1 : 0;
}

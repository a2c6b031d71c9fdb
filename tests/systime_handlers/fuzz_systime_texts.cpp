// Any text as the controller's JSON and as the zone and time texts: no crash,
// and whatever is accepted is in range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/system/sys_time_text.h"
#include "platform/cliserver/matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SysTimeControllerSetting s{};
  if (sysTimeParseControllerTime(text, &s) && !sysTimeZoneValueValid(s.zoneValue)) __builtin_trap();
  sysTimeParseControllerDst(text);
  int32_t code = 0;
  if (cli::zoneCodeFromText(text, code)) {
    if (!sysTimeZoneCodeValid(code)) __builtin_trap();
    const int32_t minutes = sysTimeZoneMinutesFromCode(code);
    // The text the producer writes for those minutes must give the same code back.
    int32_t again = 0;
    if (!cli::zoneCodeFromText(sysTimeZoneText(minutes, true), again) || again != code) __builtin_trap();
  }
  int hour = 0, minute = 0;
  if (sysTimeParseHourMinute(text, &hour, &minute) && (hour < 0 || hour > 24 || minute < 0 || minute > 59))
    __builtin_trap();
  struct tm t {};
  sysTimeParseManual(text, &t);
  if (size > 10) sysTimeParseWebDateTime(text.substr(0, 10), text.substr(10), &t);
  return 0;
}

// Texts the DHCP server reads from outside: the web's reservation JSON, the
// batch's index text and the saved "addr-reserve" lines. A refusal or a sound
// value, never a crash; a line read back is written again the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/network/dhcps.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const char* why = nullptr;
      const auto e = dhcpsDarFromJson(text.c_str(), &why);
      if (e.has_value() == (why != nullptr)) __builtin_trap();
      if (e && (e->enable > 1 || strnlen(e->desc, sizeof e->desc) == sizeof e->desc)) __builtin_trap();
      break;
    }
    case 1: {
      const int cnt = static_cast<int>(data[0]) - 100;
      const auto list = dhcpsParseIndexList(text, cnt);
      if (list.size() != static_cast<size_t>(cnt <= 0 ? 0 : std::min(cnt, DHCPS_DAR_MAX))) __builtin_trap();
      for (int v : list)
        if (v < 0) __builtin_trap();
      break;
    }
    default: {
      const auto e = dhcpsDarFromLine(text);
      if (!e) break;
      dhcpsDarTable t{};
      t.count = 1;
      t.entry[0] = *e;
      const auto again = dhcpsDarFromLine(dhcpsConfigLines(dhcps_cfg{}, t)[0]);
      if (!again || memcmp(&*again, &*e, sizeof *e) != 0) __builtin_trap();
    }
  }
  return 0;
}

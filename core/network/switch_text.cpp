// The port module's rules without I/O: user-port numbering, the speed and
// duplex rules of the port commands, and the texts of the displays and the
// running configuration.
#include <array>
#include <cstdio>

#include "core/network/switch_priv.h"

namespace {

// The status table fits one 256-byte text.
constexpr size_t kStatusTextMax = 255;

// The tables are indexed by the numeric value, so their order must follow SwitchTrunkMode, and for
// the speeds the 0, 1, 2 of SwitchPortState.
constexpr std::array<const char*, 3> kModeWords = {"mac_da_sa", "mac_da", "mac_sa"};
constexpr std::array<const char*, 3> kModeShown = {"MAC_DA_SA", "MAC_DA", "MAC_SA"};
constexpr std::array<const char*, 3> kSpeedTexts = {"10", "100", "1000"};

bool validUserPort(int userPort) {
  if (userPort >= 1 && userPort <= switchPortCount()) return true;
  SWITCH_ERR("cliUserPort is error: %d.\r\n", userPort);
  return false;
}

// Auto and 1000 full count as not half, so a fixed speed chosen from either starts at full duplex.
bool isHalf(uint32_t mode) { return mode == SW_NG_10_HALF || mode == SW_NG_100_HALF; }

}  // namespace

int cliPort2swPort(int userPort) { return validUserPort(userPort) ? userPort - 1 : -1; }

// Counts from the other end: with two ports, user port 1 gives 1 and user port 2 gives 0. With one
// port both numberings give 0.
int showPort2swPort(int userPort) { return validUserPort(userPort) ? switchPortCount() - userPort : -1; }

bool switchNgModeWithDuplex(uint32_t mode, int duplex, uint32_t* out) {
  // Refused before `out` is written, so the caller's mode survives a bad value.
  if (duplex != 0 && duplex != 1) return false;
  const bool half = duplex == 1;
  switch (mode) {
    case SW_NG_10_HALF:
    case SW_NG_10_FULL: *out = half ? SW_NG_10_HALF : SW_NG_10_FULL; break;
    case SW_NG_100_HALF:
    case SW_NG_100_FULL: *out = half ? SW_NG_100_HALF : SW_NG_100_FULL; break;
    // Asking for half on 1000 full returns true and leaves 5 in place.
    default: *out = mode; break;  // auto-negotiation and 1000 Mb/s have one duplex
  }
  return true;
}

uint32_t switchNgModeWithSpeed(uint32_t mode, int speed) {
  switch (speed) {
    case 0: return SW_NG_AUTO;
    // From 100 half (3) this gives 10 half (1), from auto (0) it gives 10 full (2).
    case 1: return isHalf(mode) ? SW_NG_10_HALF : SW_NG_10_FULL;
    case 2: return isHalf(mode) ? SW_NG_100_HALF : SW_NG_100_FULL;
    case 3: return SW_NG_1000_FULL;
    default: return mode;
  }
}

std::string switchStatusText(const std::vector<SwitchStatusRow>& rows) {
  std::string text =
      "Port    Link    Speed(Mbps)    Duplex\r\n"
      "----    ----    -----------    ------\r\n";
  char row[64];
  for (const SwitchStatusRow& r : rows) {
    std::snprintf(row, sizeof row, "%4d    ", r.userPort);
    text += row;
    if (r.st.state == 1) {
      // The sign is tested before the cast, since -1 as size_t would be a huge index. Speeds
      // outside 0 to 2 print "Unknown".
      const bool known = r.st.speed >= 0 && size_t(r.st.speed) < kSpeedTexts.size();
      std::snprintf(row, sizeof row, "  Up%15s      %s\r\n", known ? kSpeedTexts[size_t(r.st.speed)] : "Unknown",
                    r.st.duplex == 1 ? "FULL" : "HALF");
      text += row;
    } else {
      text += "Down\r\n";
    }
  }
  // The heading takes 78 characters and an "Up" row 39, so two ports need 156. The cut would first
  // bite at a fifth such row.
  if (text.size() > kStatusTextMax) text.resize(kStatusTextMax);
  return text;
}

std::string switchTrunkText(uint32_t enable, uint32_t mode) {
  char text[128];
  std::snprintf(text, sizeof text, "\r\n %-20s%s\r\n %-20s%s\r\n\r\n", "Trunk Enable: ", enable ? "Enabled" : "Disabled",
                "Trunk Mode: ", mode < kModeShown.size() ? kModeShown[mode] : "Unknown");
  return text;
}

const char* switchTrunkModeWord(uint32_t mode) { return mode < kModeWords.size() ? kModeWords[mode] : nullptr; }

std::vector<std::string> switchTrunkConfigLines(uint32_t enable, uint32_t mode) {
  std::vector<std::string> lines;
  const char* word = switchTrunkModeWord(mode);
  // A mode without a word suppresses both lines, so "trunk enable" does not appear without its
  // mode.
  if (!enable || !word) return lines;
  lines.emplace_back("trunk enable");
  lines.push_back(std::string("trunk mode ") + word);
  return lines;
}

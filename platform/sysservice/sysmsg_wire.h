// How a request travels to the system service, and how the service reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sysservice/mzmsg.h"

namespace sysmsg {

// The service's socket; AP_SYSMSG_SOCK overrides it (tests).
std::string socketPath();
// Record of every request the service received.
// (Not sysservice.log: the device init sends the daemon's own output there.)
inline constexpr const char* kLogName = "sysmsg.log";

// A control packet (tests and the sysmsg tool) starts with this byte; a
// request starts with 0.
inline constexpr char kControlMark = 'C';

using Wire = std::array<unsigned char, SYSMSG_WIRE_LEN>;

// The 16 header bytes (payload address 0: it means nothing to another
// process) and the payload. false with `why` for a header that is not a
// system-service request.
bool encode(const SysMsgHeader& h, Wire& out, std::string& why);
// Checks a received packet and gives its payload; false with `why`.
bool decode(const unsigned char* data, size_t len, SysMsgPayload& out, std::string& why);
// One line for the log: "led gre on param=2", "reboot", "gpio red=12 ...".
std::string describe(const SysMsgPayload& p);
// "off", "on", "blink" or the number.
std::string ledStateText(uint32_t state);

// Sends a control text and gives the service's answer; false when no service answers.
bool control(const std::string& text, std::string& reply);

}  // namespace sysmsg

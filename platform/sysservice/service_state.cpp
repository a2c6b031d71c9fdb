/*
 * Applies decoded requests to in-memory state and answers control texts about it. A packet is
 * decoded first, then checked against the pending refusals, and only then changes an LED, the pins
 * or the reboot flag. The result stays -1 until that last step, so an early return reports failure
 * with its reason in the log line.
 */
#include "platform/sysservice/service_state.h"

#include <charconv>
#include <cstring>

#include "platform/sysservice/sysmsg_wire.h"

namespace sysmsg {

ServiceState::ServiceState() {
  for (const char* n : {"gre", "yel", "red"}) leds_.emplace(n, LedState{});
}

ServiceState::Outcome ServiceState::request(const unsigned char* data, size_t len) {
  Outcome o;
  SysMsgPayload p{};
  std::string why;
  if (!decode(data, len, p, why)) {
    o.logLine = "bad message: " + why;
    return o;
  }
  // Counted down after decoding, so a malformed packet uses up no refusal. After "refuse 2" the
  // next two valid requests fail and the third is taken.
  if (refuseLeft_ > 0) {
    --refuseLeft_;
    o.logLine = "refused " + describe(p);
    return o;
  }
  switch (p.cmd) {
    case SYSMSG_CMD_LED: {
      char name[4];
      // decode has checked that the fourth byte is NUL, so the copy is a valid map key.
      std::memcpy(name, p.u.led.name, sizeof name);
      leds_[name] = LedState{p.u.led.state, p.u.led.param};
      break;
    }
    case SYSMSG_CMD_GPIO:
      gpio_ = p.u.gpio;
      gpioSet_ = true;
      break;
    case SYSMSG_CMD_REBOOT:
      o.reboot = true;
      break;
  }
  ++taken_;
  o.result = 0;
  o.logLine = describe(p);
  return o;
}

std::string ServiceState::control(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text == "state") {
    std::string out;
    for (const auto& [name, led] : leds_)
      out += "led " + name + " " + ledStateText(led.state) + " param=" + std::to_string(led.param) + "\n";
    if (gpioSet_) {
      SysMsgPayload p{};
      p.cmd = SYSMSG_CMD_GPIO;
      p.u.gpio = gpio_;
      out += describe(p) + "\n";
    } else {
      out += "gpio none\n";
    }
    out += "refuse " + std::to_string(refuseLeft_) + "\n";
    out += "taken " + std::to_string(taken_) + "\n";
    return out;
  }
  if (text.substr(0, 7) == "refuse ") {
    std::string_view n = text.substr(7);
    long v = -1;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    // The end check rejects trailing characters such as "5x"; 0 cancels pending refusals.
    if (ec != std::errc() || end != n.data() + n.size() || v < 0 || v > 1000000)
      return "error: refuse needs a count from 0 to 1000000\n";
    refuseLeft_ = v;
    return "ok\n";
  }
  return "error: unknown control \"" + std::string(text.substr(0, 64)) + "\" (state, refuse N)\n";
}

}  // namespace sysmsg

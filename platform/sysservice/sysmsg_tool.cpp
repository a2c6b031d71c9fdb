// sysmsg: looks at and steers the system service from a shell of the device.
//
//   sysmsg state                         LED states, pins, refusals left
//   sysmsg refuse N                      refuse the next N requests
//   sysmsg led gre|yel|red off|on|blink [PARAM]
//   sysmsg gpio RED GREEN YELLOW RESET REBOOT
//   sysmsg reboot
// The requests log is /tmp/log/sysmsg.log.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rt/eval.h"
#include "platform/sysservice/sysmsg_wire.h"

namespace {

// Exit status 2 marks wrong arguments; 1 marks a request or control text that failed.
int usage() {
  std::fprintf(stderr,
               "usage: sysmsg state | refuse N | led gre|yel|red off|on|blink [PARAM] |\n"
               "              gpio RED GREEN YELLOW RESET REBOOT | reboot\n");
  return 2;
}

// Succeeds only when the whole text is a number that fits T: "12x" stops at the x and fails, and
// an empty text fails too. With an unsigned T a minus sign is refused, while the int32_t pins
// accept -1.
template <typename T>
bool number(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// The header holds only a pointer to the payload, so p must live until mzmsg_send returns.
int send(const SysMsgPayload& p) {
  const SysMsgHeader h = sysmsgHeader(&p);
  const int rc = mzmsg_send(&h);
  std::printf("result: %d\n", rc);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    std::fprintf(stderr, "sysmsg: refused: runs only inside the device sandbox\n");
    return 1;
  }
  if (argc < 2) return usage();
  const std::string_view cmd = argv[1];
  if ((cmd == "state" && argc == 2) || (cmd == "refuse" && argc == 3)) {
    std::string reply;
    if (!sysmsg::control(cmd == "state" ? "state" : std::string("refuse ") + argv[2], reply)) {
      std::fprintf(stderr, "sysmsg: the system service does not answer\n");
      return 1;
    }
    std::fputs(reply.c_str(), stdout);
    // The service reports a bad control text inside its answer, so the prefix decides the exit
    // status.
    return reply.rfind("error", 0) == 0 ? 1 : 0;
  }
  // Zeroing clears the bytes a command leaves unused and supplies the NUL after the three letters
  // of an LED name.
  SysMsgPayload p{};
  if (cmd == "led" && (argc == 4 || argc == 5)) {
    const std::string_view name = argv[2], state = argv[3];
    // Exactly three bytes are copied below. Only the length is checked here; an unknown name such
    // as "abc" is refused by the service's decode.
    if (name.size() != 3) return usage();
    p.cmd = SYSMSG_CMD_LED;
    std::memcpy(p.u.led.name, name.data(), 3);
    if (state == "off") p.u.led.state = SYSMSG_LED_OFF;
    else if (state == "on") p.u.led.state = SYSMSG_LED_ON;
    else if (state == "blink") p.u.led.state = SYSMSG_LED_BLINK;
    else return usage();
    // Used when PARAM is left out; a given PARAM overwrites it.
    p.u.led.param = 2;
    if (argc == 5 && !number(argv[4], p.u.led.param)) return usage();
    return send(p);
  }
  if (cmd == "gpio" && argc == 7) {
    p.cmd = SYSMSG_CMD_GPIO;
    // This order must match the order of the arguments: argv[2] is the red pin and argv[6] the
    // reboot key.
    int32_t* pins[] = {&p.u.gpio.ledRed, &p.u.gpio.ledGreen, &p.u.gpio.ledYellow, &p.u.gpio.keyReset,
                       &p.u.gpio.keyReboot};
    for (int i = 0; i < 5; ++i)
      if (!number(argv[2 + i], *pins[i])) return usage();
    return send(p);
  }
  if (cmd == "reboot" && argc == 2) {
    p.cmd = SYSMSG_CMD_REBOOT;
    return send(p);
  }
  return usage();
}

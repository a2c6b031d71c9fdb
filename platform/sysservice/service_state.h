// What the system service keeps between requests, apart from its socket:
// the LED states, the pin assignment and the refusals a test asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/sysservice/mzmsg.h"

namespace sysmsg {

struct LedState {
  uint32_t state = SYSMSG_LED_OFF;
  uint32_t param = 0;
};

class ServiceState {
 public:
  struct Outcome {
    int32_t result = -1;  // what mzmsg_send gives its caller
    std::string logLine;
    bool reboot = false;  // a reboot request was taken
  };

  ServiceState();
  // A request packet as it came off the socket.
  Outcome request(const unsigned char* data, size_t len);
  // A control text without its mark: "state" or "refuse N". Gives the answer.
  std::string control(std::string_view text);

 private:
  std::map<std::string, LedState, std::less<>> leds_;
  SysMsgGpio gpio_{-1, -1, -1, -1, -1};
  bool gpioSet_ = false;
  long refuseLeft_ = 0;
  long taken_ = 0;
};

}  // namespace sysmsg

// Logins at the CLI server: the console line, the telnet (vty) lines, and
// the password before the privileged mode. Core decides every password; the
// dialogue here is kept apart from the sockets so the host tests drive it.
#pragma once

#include <string>
#include <string_view>

#include "platform/imi/imi.h"

namespace cli {

// What a login talks to: the person at the line, and core.
class LoginPeer {
 public:
  virtual ~LoginPeer() = default;
  virtual void print(std::string_view text) = 0;
  // The next typed line; false when the connection ended. `echo` false: a
  // password, which the person's terminal must not show.
  virtual bool readLine(std::string& line, bool echo) = 0;
  // Core's answer to `name`, or a negative IMI error.
  virtual int call(const char* name, imi_param_t* params) = 0;
  // The wait after a failed password, before the answer.
  virtual void pauseAfterFailure() = 0;
};

// How a session was let in; the enable check depends on it.
enum class Admission { Refused, Account, LinePassword, Console, Trusted };

// Failed tries after which a telnet session is closed.
inline constexpr int kVtyLoginTries = 3;

// The console (line 0): asks until admitted or the connection ends.
Admission loginConsole(LoginPeer& peer);
// Telnet on vty line `vty` (1-15): at most kVtyLoginTries tries.
Admission loginVty(LoginPeer& peer, int vty);
// `enable` from the exec mode: true to enter the privileged mode.
bool enableAllowed(LoginPeer& peer, Admission how);

// Telnet's "the server echoes" and back: a client stops echoing what is typed.
inline constexpr std::string_view kEchoOff = "\xff\xfb\x01";
inline constexpr std::string_view kEchoOn = "\xff\xfc\x01";

}  // namespace cli

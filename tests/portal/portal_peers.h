// The RADIUS peers of the portal's device test and benchmark, on the LAN side
// of the device (192.168.0.100): FreeRADIUS from the installed configuration
// (tests/radius/freeradius_conf.sh) and the scripted responder.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/test_util.h"

namespace portalpeers {

constexpr const char* kServerAddr = "192.168.0.100";
constexpr const char* kDeviceAddr = "192.168.0.254";
constexpr const char* kLanNet = "--net=/tmp/.apdev/lan.netns";

// Gives the address to eth0 and writes the configuration under `work`; an error text, or "".
inline std::string prepare(const std::string& radiusDir, const std::string& work, int port, const std::string& secret) {
  std::string out = testutil::runCommand(std::string("ip addr add ") + kDeviceAddr + "/24 dev eth0 2>&1");
  out += testutil::runCommand("mkdir -p " + work + " && " + radiusDir + "/freeradius_conf.sh " + work + " " +
                              kServerAddr + " " + std::to_string(port) + " " + kDeviceAddr + " " + secret + " 2>&1");
  return out;
}

inline pid_t startFreeradius(const std::string& work, const std::string& log) {
  return testutil::spawnProgram("/usr/bin/nsenter", {"nsenter", kLanNet, "freeradius", "-f", "-X", "-d", work + "/raddb"},
                                log);
}

inline pid_t startResponder(const std::string& radiusDir, int port, const std::string& secret, const std::string& log) {
  return testutil::spawnProgram("/usr/bin/nsenter",
                                {"nsenter", kLanNet, "/usr/bin/python3", radiusDir + "/radius_responder.py",
                                 kServerAddr, std::to_string(port), secret},
                                log);
}

// Hang guard only: a loaded machine may take long to start it.
inline bool freeradiusReady(const std::string& log) {
  return testutil::waitFor(
      [&] { return testutil::readFile(log).find("Ready to process requests") != std::string::npos; }, 60000);
}

inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace portalpeers

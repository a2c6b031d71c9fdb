// The chipset's programs (wl, wlconf, the daemons and recorders, the test tool
// and the boot hook), as functions so tests can run them in-process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace wlsim {

using Args = std::vector<std::string>;  // without the program name

int wlMain(const Args& args, FILE* out);
int wlconfMain(const Args& args, FILE* out);
// acsd, eapd and nas: recorded; inside the device they stay in the background
// until killed, so `killall` finds them.
int daemonMain(const std::string& prog, const Args& args, FILE* out);
// The test tool: shows and changes the simulated state.
int toolMain(const Args& args, FILE* out);
// Device start: a fresh chipset with the radios of the product profile and their
// interfaces in the device's network namespace.
int bootMain(const Args& args, FILE* out);

}  // namespace wlsim

// Entry points of the chipset's programs; one source, one program per name.
#include <cstdio>

#include "platform/wlsim/wlsim_cmds.h"

#ifndef WLSIM_PROG
#error "WLSIM_PROG names the program"
#endif

int main(int argc, char** argv) {
  wlsim::Args args(argv + 1, argv + argc);
  const std::string prog = WLSIM_PROG;
  if (prog == "wl") return wlsim::wlMain(args, stdout);
  if (prog == "wlconf") return wlsim::wlconfMain(args, stdout);
  if (prog == "wlsim") return wlsim::toolMain(args, stdout);
  if (prog == "wlsim-boot") return wlsim::bootMain(args, stdout);
  return wlsim::daemonMain(prog, args, stdout);
}

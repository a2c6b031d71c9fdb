// The controller's image server for a firmware order: one plain TCP
// connection from the access point, its clear adopting-inform frame, then the
// image as raw bytes, bent as a test asks.
#pragma once

#include <string>

namespace ctlupgrade {

// How the image goes out. "length" in the order stays the image's size.
struct Serve {
  long extra = 0;       // bytes past the image, in the last write
  long fewer = 0;       // bytes of the image's end never sent (the server then waits for the close)
  long stallAt = -1;    // after this many bytes, a pause of stallMs
  int stallMs = 0;
  long closeAt = -1;    // after this many bytes, close
};

struct Outcome {
  bool accepted = false;
  std::string frame;  // the access point's frame text
  long sent = 0;
  std::string error;  // "" when everything planned went out
};

// A listening TCP socket on addr:port (0: any); its port in *port. -1 on failure.
int listenImage(const std::string& addr, int port, int* boundPort);
// Accepts one connection within `waitSeconds`, reads the frame, sends `image`
// as `how` says, then waits (within `waitSeconds`) for the access point to close.
Outcome serveImage(int listenFd, const std::string& image, const Serve& how, int waitSeconds);
// Parses "--extra N --fewer N --stall-at N --stall-ms MS --close-at N" at argv[*i]; false when not one.
bool parseServeOption(int argc, char** argv, int* i, Serve* how);

// ctlsim serve IMAGE: argv[1] is "serve"; the exit status.
int serveMain(int argc, char** argv);

}  // namespace ctlupgrade

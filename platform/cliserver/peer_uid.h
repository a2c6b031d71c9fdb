// Who is at the other end of a loopback TCP connection: the kernel's socket
// table (sock_diag) names the uid that owns the client's socket.
#pragma once

#include <cstdint>

namespace cli {

// The uid owning the client end of the accepted IPv4 loopback connection
// `fd`, or -1 when it cannot be found (not TCP, not loopback, gone).
int64_t loopbackPeerUid(int fd);

}  // namespace cli

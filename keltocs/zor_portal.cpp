// Least form until the relay is built: the reports are drained and dropped so
// that the managed state's wait does not spin on them.
#include "keltocs/zor_portal.h"

#include <sys/socket.h>

#include <array>

int _managed_recvPortalKernel(ZorSession* sess, int nlFd, int waitWriteTmo) {
  if (!sess || nlFd == -1 || waitWriteTmo < 0) return 0;
  std::array<unsigned char, 80> buf{};
  while (recv(nlFd, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
  }
  return 0;
}

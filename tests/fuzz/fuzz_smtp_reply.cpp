// Whatever a server sends, read as replies through a socket pair: no crash,
// no line longer than the client keeps, and the reader always reaches the end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mzsyslogd/syslog_mail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // stays within the socket's buffer: written before reading
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  if (size > 0 && write(sv[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  shutdown(sv[1], SHUT_WR);
  SmtpConn c;
  c.fd = sv[0];
  c.replySeconds = 5;
  for (size_t replies = 0;; ++replies) {
    const int r = smtpGetReply(c, nullptr);
    for (const auto& l : c.lines)
      if (l.size() >= SMTP_LINE_MAX) std::abort();
    if (r == SMTP_REPLY_NONE) break;
    if (r != 0 && r != 69 && r != 75 && r != 76) std::abort();
    if (replies > size) std::abort();  // every reply takes at least one byte
  }
  close(sv[0]);
  close(sv[1]);
  return 0;
}

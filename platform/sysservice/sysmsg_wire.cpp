/*
 * Carries requests and control texts to the service over a Unix socket, and holds the packet
 * format both sides use. mzmsg_send encodes the header and payload into one 148-byte packet and
 * exchanges it for a 4-byte result; control exchanges marked text for text. Each exchange opens
 * its own connection and closes it afterwards, so no state is kept between calls. The service
 * reads request packets with decode and words its log lines with describe.
 */
#include "platform/sysservice/sysmsg_wire.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sysmsg {

namespace {

constexpr std::array<const char*, 3> kLedNames = {"gre", "yel", "red"};

// The NUL is checked first because strcmp would otherwise read past the four bytes.
bool knownLed(const char name[4]) {
  if (name[3] != '\0') return false;
  for (const char* n : kLedNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

// A connected socket to the service, or -1 (errno kept for the message).
int connectService() {
  const std::string path = socketPath();
  sockaddr_un sa{};
  // A path that fills sun_path exactly is refused too, since its NUL must also fit.
  if (path.size() >= sizeof sa.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  // SOCK_SEQPACKET keeps packet boundaries, so one send matches one recv and no length framing is
  // needed.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A hung service must not hang its callers for ever.
  timeval tv{5, 0};
  // Set before connect, because on Linux the send timeout also bounds a connect that waits on a
  // full backlog.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int r;
  do r = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  while (r != 0 && errno == EINTR);
  ucred cr{};
  socklen_t crlen = sizeof cr;
  // The listening process must run as root or as the caller's own effective user; otherwise the
  // connection is dropped with EPERM before anything is sent.
  if (r != 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &crlen) != 0 ||
      (cr.uid != 0 && cr.uid != geteuid())) {
    // Saved because close may change errno, which mzmsg_send prints.
    const int e = r != 0 ? errno : EPERM;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// One packet out, one packet back; the reply's length, or -1.
ssize_t exchange(const void* out, size_t outLen, void* in, size_t inLen) {
  const int fd = connectService();
  if (fd < 0) return -1;
  // With MSG_NOSIGNAL a service that has gone gives an error here instead of killing the caller
  // with SIGPIPE.
  ssize_t n = send(fd, out, outLen, MSG_NOSIGNAL);
  if (n == static_cast<ssize_t>(outLen)) {
    do n = recv(fd, in, inLen, 0);
    while (n < 0 && errno == EINTR);
  } else {
    n = -1;
  }
  const int e = errno;
  close(fd);
  errno = e;
  return n;
}

}  // namespace

std::string socketPath() {
  // An empty variable counts as unset.
  const char* p = std::getenv("AP_SYSMSG_SOCK");
  return p && *p ? p : "/tmp/.apdev/sysmsg.sock";
}

bool encode(const SysMsgHeader& h, Wire& out, std::string& why) {
  // The comma expression stores the reason and then returns false; decode uses the same form.
  if (h.msgClass != SYSMSG_CLASS) return why = "not a system-service message (class " + std::to_string(h.msgClass) + ")", false;
  if (h.payloadLen != SYSMSG_PAYLOAD_LEN) return why = "payload length " + std::to_string(h.payloadLen) + ", not 132", false;
  if (!h.payload) return why = "no payload", false;
  // Bytes 8 to 11, the place of the payload address, are not written below and so stay 0.
  out.fill(0);
  out[1] = h.msgClass;
  out[4] = h.one;
  const uint32_t len = h.payloadLen;
  // The length goes in host byte order, which suits a socket whose two ends are on one machine.
  std::memcpy(out.data() + 12, &len, sizeof len);
  std::memcpy(out.data() + SYSMSG_HEAD_LEN, h.payload, SYSMSG_PAYLOAD_LEN);
  return true;
}

bool decode(const unsigned char* data, size_t len, SysMsgPayload& out, std::string& why) {
  // 16 header bytes plus 132 payload bytes make 148. This check comes first because the reads
  // below rely on that length.
  if (len != SYSMSG_WIRE_LEN) return why = "message of " + std::to_string(len) + " bytes, not 148", false;
  if (data[0] != 0 || data[1] != SYSMSG_CLASS) return why = "not a system-service message", false;
  uint32_t plen;
  std::memcpy(&plen, data + 12, sizeof plen);
  if (plen != SYSMSG_PAYLOAD_LEN) return why = "payload length " + std::to_string(plen) + ", not 132", false;
  // The payload is copied before its command is checked, so out may be filled even when decode
  // returns false.
  std::memcpy(&out, data + SYSMSG_HEAD_LEN, SYSMSG_PAYLOAD_LEN);
  switch (out.cmd) {
    case SYSMSG_CMD_LED:
      if (!knownLed(out.u.led.name)) return why = "unknown LED name", false;
      // The state is unsigned, so one comparison covers the range 0 to 2.
      if (out.u.led.state > SYSMSG_LED_BLINK) return why = "LED state " + std::to_string(out.u.led.state), false;
      return true;
    case SYSMSG_CMD_REBOOT:
    case SYSMSG_CMD_GPIO:
      // Pin numbers are passed on without a range check.
      return true;
    default:
      return why = "unknown command " + std::to_string(out.cmd), false;
  }
}

std::string ledStateText(uint32_t state) {
  switch (state) {
    case SYSMSG_LED_OFF: return "off";
    case SYSMSG_LED_ON: return "on";
    case SYSMSG_LED_BLINK: return "blink";
    default: return std::to_string(state);
  }
}

std::string describe(const SysMsgPayload& p) {
  // The longest line is the gpio one: 39 characters of labels and five numbers of at most 11
  // characters make 94, well within the buffer.
  char line[160];
  switch (p.cmd) {
    case SYSMSG_CMD_LED: {
      // The fifth byte stays NUL, so the name ends even if all four copied bytes are in use.
      char name[5] = {};
      std::memcpy(name, p.u.led.name, 4);
      std::snprintf(line, sizeof line, "led %s %s param=%u", name, ledStateText(p.u.led.state).c_str(),
                    p.u.led.param);
      return line;
    }
    case SYSMSG_CMD_REBOOT:
      return "reboot";
    case SYSMSG_CMD_GPIO:
      std::snprintf(line, sizeof line, "gpio red=%d green=%d yellow=%d reset=%d reboot=%d", p.u.gpio.ledRed,
                    p.u.gpio.ledGreen, p.u.gpio.ledYellow, p.u.gpio.keyReset, p.u.gpio.keyReboot);
      return line;
    default:
      return "command " + std::to_string(p.cmd);
  }
}

bool control(const std::string& text, std::string& reply) {
  std::string out(1, kControlMark);
  out += text;
  // An answer longer than 4096 bytes is cut, as the rest of a packet is discarded by recv.
  std::string in(4096, '\0');
  const ssize_t n = exchange(out.data(), out.size(), in.data(), in.size());
  if (n < 0) return false;
  in.resize(static_cast<size_t>(n));
  reply = std::move(in);
  return true;
}

}  // namespace sysmsg

SysMsgHeader sysmsgHeader(const SysMsgPayload* payload) {
  SysMsgHeader h{};
  h.msgClass = SYSMSG_CLASS;
  h.one = 1;
  h.payload = payload;
  h.payloadLen = SYSMSG_PAYLOAD_LEN;
  return h;
}

int mzmsg_send(const SysMsgHeader* msg) {
  if (!msg) {
    std::fprintf(stderr, "mzmsg_send: no message\n");
    return -1;
  }
  sysmsg::Wire wire;
  std::string why;
  if (!sysmsg::encode(*msg, wire, why)) {
    std::fprintf(stderr, "mzmsg_send: %s\n", why.c_str());
    return -1;
  }
  int32_t result = -1;
  const ssize_t n = sysmsg::exchange(wire.data(), wire.size(), &result, sizeof result);
  // A connection closed without an answer gives 0 bytes and is reported as a short reply; errno is
  // meaningful only when n is negative.
  if (n != static_cast<ssize_t>(sizeof result)) {
    std::fprintf(stderr, "mzmsg_send: system service does not answer (%s)\n",
                 n < 0 ? std::strerror(errno) : "short reply");
    return -1;
  }
  return result;
}

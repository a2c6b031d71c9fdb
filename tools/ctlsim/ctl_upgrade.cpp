// The image server of ctlsim: what a controller does after it sent an upgrade
// order. Blocking sockets with time-outs; every wait is a hang guard only.
#include "tools/ctlsim/ctl_upgrade.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tools/ctlsim/ctl_portal.h"
#include "tools/ctlsim/ctl_wire.h"

namespace ctlupgrade {

namespace {

// Loops because send may take only part of a large image. MSG_NOSIGNAL turns a write to a closed
// peer into an error return; without it SIGPIPE would end the process when the access point hangs
// up early. Zero bytes count as success.
bool sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// True also when the peer has closed or the socket is in error, so the accept or recv that follows
// finds out which.
bool readable(int fd, int seconds) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, seconds * 1000) > 0;
}

// The whole text must be a decimal number; anything else gives -2, since -1 is a real value that
// means "off" for stallAt and closeAt.
long number(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *text && *end == '\0' ? v : -2;
}

}  // namespace

// The caller owns the returned socket. Port 0 lets the kernel choose, and getsockname then
// overwrites `sa` with the port really bound. On failure *boundPort is left as it was.
int listenImage(const std::string& addr, int port, int* boundPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof sa;
  if (fd < 0 || inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *boundPort = ntohs(sa.sin_port);
  return fd;
}

// Runs one connection from start to end and closes it on each path, but leaves listenFd open so
// that serveMain can call again. Each failure ends in a short fixed text in `error`.
Outcome serveImage(int listenFd, const std::string& image, const Serve& how, int waitSeconds) {
  Outcome out;
  if (!readable(listenFd, waitSeconds)) return out.error = "no connection", out;
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return out.error = "accept", out;
  out.accepted = true;
  // These limits hold for each single recv or send, not for the whole transfer. A recv that times
  // out makes recvExact return false, so a silent peer shows up as "no frame" or "frame cut".
  timeval tv{waitSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  unsigned char l[4];
  if (!ctlwire::recvExact(fd, l, 4)) {
    close(fd);
    return out.error = "no frame", out;
  }
  // Big-endian length: 00 00 01 2c is 300. It is checked before the buffer is sized, so a stray
  // word cannot ask for gigabytes.
  const uint32_t n = (uint32_t{l[0]} << 24) | (uint32_t{l[1]} << 16) | (uint32_t{l[2]} << 8) | l[3];
  if (n == 0 || n >= (1u << 20)) {
    close(fd);
    return out.error = "bad frame length", out;
  }
  out.frame.assign(n, '\0');
  if (!ctlwire::recvExact(fd, reinterpret_cast<unsigned char*>(out.frame.data()), n)) {
    close(fd);
    return out.error = "frame cut", out;
  }
  // The cut comes before the padding: 1000 bytes with fewer 100 and extra 50 go out as 900 image
  // bytes and 50 of filler. The min keeps the subtraction from wrapping when `fewer` exceeds the
  // image.
  std::string bytes = image.substr(0, image.size() - std::min<size_t>(image.size(), static_cast<size_t>(how.fewer)));
  if (how.extra > 0) bytes.append(static_cast<size_t>(how.extra), '\x5a');
  // `end` is where sending stops. With 900 bytes left, closeAt 500 and stallAt 200, 200 bytes go
  // out, the pause follows, then 300 more and the close. A closeAt past the end is capped here,
  // yet still skips the wait for the peer.
  const long end = how.closeAt >= 0 ? std::min<long>(how.closeAt, static_cast<long>(bytes.size()))
                                     : static_cast<long>(bytes.size());
  long at = 0;
  // A stall at or past `end` is ignored, as nothing would be left to send after it.
  if (how.stallAt >= 0 && how.stallAt < end) {
    if (!sendAll(fd, bytes.data(), static_cast<size_t>(how.stallAt))) out.error = "send";
    at = how.stallAt;
    std::this_thread::sleep_for(std::chrono::milliseconds(how.stallMs));
  }
  if (out.error.empty() && !sendAll(fd, bytes.data() + at, static_cast<size_t>(end - at))) out.error = "send";
  // After a failed send this is a planned offset, 0 or stallAt, not a count of what the socket
  // took.
  out.sent = out.error.empty() ? end : at;
  if (how.closeAt < 0) {
    // The access point closes when it has what it wants, or gives up.
    char c;
    // Bytes that still arrive are dropped, and each one restarts the wait. Closing at once instead
    // would hide how the peer reacts to a short image.
    while (readable(fd, waitSeconds) && recv(fd, &c, 1, 0) > 0) {
    }
  }
  close(fd);
  return out;
}

// On success *i moves past the option and its value. On false *i is unchanged, so the caller can
// try its own options at the same place; a bad value also gives false and then matches nothing
// there.
bool parseServeOption(int argc, char** argv, int* i, Serve* how) {
  if (*i + 1 >= argc) return false;
  const std::string opt = argv[*i];
  const long v = number(argv[*i + 1]);
  if (v < -1) return false;
  if (opt == "--extra")
    how->extra = v;
  else if (opt == "--fewer")
    how->fewer = v;
  else if (opt == "--stall-at")
    how->stallAt = v;
  else if (opt == "--stall-ms")
    how->stallMs = static_cast<int>(v);
  else if (opt == "--close-at")
    how->closeAt = v;
  else
    return false;
  *i += 2;
  return true;
}

// ctlsim serve IMAGE [--listen ADDR] [--port P] [--count N] [options]: serves
// the image to N connections in turn; prints the port, then one line each.
int serveMain(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string path = argv[2];
  std::string addr = "0.0.0.0";
  int port = 0;
  long count = 1;
  Serve how;
  // No step in the loop header: parseServeOption or the end of the body moves `i` by two.
  for (int i = 3; i < argc;) {
    const std::string opt = argv[i];
    if (parseServeOption(argc, argv, &i, &how)) continue;
    if (i + 1 >= argc) return 2;
    if (opt == "--listen")
      addr = argv[i + 1];
    else if (opt == "--port")
      port = static_cast<int>(number(argv[i + 1]));
    else if (opt == "--count")
      count = number(argv[i + 1]);
    else
      return 2;
    i += 2;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::fprintf(stderr, "ctlsim: cannot read %s\n", path.c_str()), 1;
  std::string image;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) image.append(buf, n);
  std::fclose(f);
  int bound = 0;
  // A port that did not parse is -2 and never reaches listenImage.
  const int lfd = port >= 0 ? listenImage(addr, port, &bound) : -1;
  if (lfd < 0) return std::fprintf(stderr, "ctlsim: cannot listen on %s:%d: %s\n", addr.c_str(), port, std::strerror(errno)), 1;
  std::printf("{\"event\":\"listening\",\"port\":%d,\"length\":%zu}\n", bound, image.size());
  // Flushed before the blocking wait, so a script reading through a pipe learns the port in time
  // to connect.
  std::fflush(stdout);
  // A failed or timed-out connection uses up one of the count too.
  for (long k = 0; k < count; ++k) {
    const Outcome o = serveImage(lfd, image, how, 60);
    // The error goes in unescaped, which holds as long as serveImage's texts contain no quotes or
    // backslashes.
    std::printf("{\"event\":\"served\",\"accepted\":%s,\"frame\":%zu,\"sent\":%ld,\"error\":\"%s\"}\n",
                o.accepted ? "true" : "false", o.frame.size(), o.sent, o.error.c_str());
    std::fflush(stdout);
  }
  close(lfd);
  return 0;
}

}  // namespace ctlupgrade

namespace ctlhooks {

// Both handlers capture `h` by value because they run long after this function has returned. The
// command listens, sends the order and starts the server; the message handler reports the answer.
void addUpgrade(const Hooks& h) {
  (*h.onCommand)["upgrade"] = [h](const std::string& arg) {
    std::vector<std::string> words;
    // Runs of spaces give no empty words, and a path with a space in it cannot be given.
    for (size_t at = 0; at < arg.size();) {
      const size_t sp = arg.find(' ', at);
      const size_t end = sp == std::string::npos ? arg.size() : sp;
      if (end > at) words.push_back(arg.substr(at, end - at));
      at = end + 1;
    }
    if (words.empty()) return false;
    // These pointers reach into `words`, which must not grow or change from here on. They give
    // parseServeOption the argv form it expects.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ctlupgrade::Serve how;
    long length = -1;
    bool portText = false;
    for (int i = 1; i < static_cast<int>(argv.size());) {
      if (ctlupgrade::parseServeOption(static_cast<int>(argv.size()), argv.data(), &i, &how)) continue;
      if (words[i] == "--port-text") {
        portText = true;
        ++i;
      } else if (words[i] == "--length" && i + 1 < static_cast<int>(argv.size())) {
        length = std::strtol(argv[i + 1], nullptr, 10);
        i += 2;
      } else {
        return false;
      }
    }
    FILE* f = std::fopen(words[0].c_str(), "rb");
    if (!f) return false;
    // Shared so that the bytes outlive this command, which returns while the thread is still
    // sending.
    auto image = std::make_shared<std::string>();
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) image->append(buf, n);
    std::fclose(f);
    int port = 0;
    // Listening starts before the order goes out, so an access point that connects at once is
    // queued, not refused.
    const int lfd = ctlupgrade::listenImage(h.listenAddr, 0, &port);
    if (lfd < 0) return false;
    // With --port-text the port is sent as a JSON string, "40000" in place of 40000.
    const std::string p = portText ? "\"" + std::to_string(port) + "\"" : std::to_string(port);
    // --length changes only what the order claims, not what is served.
    const long n = length >= 0 ? length : static_cast<long>(image->size());
    // If the order cannot be sent, no thread will take over the socket, so it is closed here.
    if (!h.send(32768, "{\"port\":" + p + ",\"length\":" + std::to_string(n) + "}")) {
      close(lfd);
      return false;
    }
    // Served beside the session's loop: the upgrade response comes on the
    // managed connection once the image is in.
    std::thread([h, lfd, image, how] {
      // The thread now owns lfd. It reports through h.event from outside the session's loop.
      const ctlupgrade::Outcome o = ctlupgrade::serveImage(lfd, *image, how, 30);
      close(lfd);
      h.event("served", "\"accepted\":" + std::string(o.accepted ? "true" : "false") + ",\"frame\":" +
                            std::to_string(o.frame.size()) + ",\"sent\":" + std::to_string(o.sent) +
                            ",\"error\":\"" + o.error + "\"");
    }).detach();
    return true;
  };
  (*h.onMessage)[65536] = [h](const cJSON* doc) {
    // cJSON lookups on a missing object give null, and null is not a number, so a reply without
    // body or errcode is reported as -99999.
    const cJSON* code = cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "body"), "errcode");
    h.event("upgrade-response", "\"errcode\":" + std::to_string(cJSON_IsNumber(code) ? code->valueint : -99999));
  };
}

}  // namespace ctlhooks

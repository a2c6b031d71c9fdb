// ctlsim: a test controller for the access point's controller client.
//   ctlsim keygen DIR
//       a 1024-bit RSA pair: DIR/controller.key (private, 0600) and
//       DIR/controller_pub.pem (the PKCS#1 public PEM the access point loads)
//   ctlsim echo --port P (0: any) (--key HEX32 | --clear) [--listen ADDR] [--log FILE] [--frames N]
//       accepts one TCP connection and sends every frame back as it came,
//       until the peer closes (or N frames); each frame is logged, decrypted,
//       as a JSON line with its time.
//   ctlsim disc [--listen ADDR] [--from ADDR] [--port P] [--log FILE] [--answer HOW] [--copies N] [--delay-ms D] [--ip TEXT]
//       answers discovery datagrams (UDP 29810) to each one's source; logs
//       each datagram received as a JSON line ("to": "any" or, for those sent
//       to ADDR, "from"). With --from, answers go out from ADDR (several
//       instances on one LAN side, each with an address of its own). HOW: ok (default), upper (the
//       MAC in capitals), badip ("ip" no address), allones ("ip"
//       255.255.255.255), badlen (length word one too many), none. N copies
//       of each answer, D ms late; "ip" is TEXT (192.168.0.100).
//   ctlsim ctl --key FILE [--user NAME] [--password PW | --raw-password TEXT] [--config FILE] ...
//       the controller: answers discovery (its "ip" TEXT), adopts with the
//       private key FILE and the login NAME (admin) with PW's MD5 in upper-case
//       hexadecimal (TEXT as it is), sends the configuration body of FILE
//       through the session key, then keeps the managed session: answers
//       each inform (not with --silent) and takes control lines from the
//       FIFO (or standard input): set BODY, send TYPE BODY, forget,
//       forget-utility, silent on|off, stall (stops reading), length N (a
//       bare length word), quit. --spoil spoils the adopt request (a bad
//       signature, a hash not of auth, auth of 127 bytes, bad base64, length
//       0, header and text in two writes, or none sent); --late-ms and
//       --config-delay-ms hold the request and the configuration back;
//       --rcvbuf shrinks the receive buffer. The log has a JSON line for
//       each frame (decrypted) and event, the session key included.
// Frames: a 4-byte big-endian length, then the text. Through RC4 each of the
// two is a unit of its own, encrypted from the keystream's start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tools/ctlsim/ctl_session.h"
#include "tools/ctlsim/ctl_wire.h"

namespace {

using namespace ctlwire;

// ---- keys ----

bool writeFileMode(const std::string& path, const std::string& data, mode_t mode) {
  // Made with its final mode: the private key is never readable by others.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    return false;
  }
  fchmod(fd, mode);
  const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

std::string pemOf(EVP_PKEY* key, int selection, const char* structure) {
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr);
  unsigned char* data = nullptr;
  size_t len = 0;
  std::string out;
  if (ctx && OSSL_ENCODER_to_data(ctx, &data, &len) == 1) out.assign(reinterpret_cast<char*>(data), len);
  OPENSSL_free(data);
  OSSL_ENCODER_CTX_free(ctx);
  return out;
}

int keygen(const std::string& dir) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
  if (!key) return fail("key generation failed");
  const std::string priv = pemOf(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PrivateKeyInfo");
  const std::string pub = pemOf(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "type-specific");
  EVP_PKEY_free(key);
  if (priv.empty() || pub.empty()) return fail("cannot encode the keys");
  if (!writeFileMode(dir + "/controller.key", priv, 0600) || !writeFileMode(dir + "/controller_pub.pem", pub, 0644))
    return fail("cannot write the keys");
  printf("%s/controller_pub.pem %zu\n", dir.c_str(), pub.size());
  return 0;
}


int echo(int argc, char** argv) {
  std::string listenAddr = "0.0.0.0", logPath, keyHex;
  int port = 0;
  long frames = -1;
  bool clear = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--clear") clear = true;
    else if (a == "--port" && more) port = atoi(argv[++i]);
    else if (a == "--key" && more) keyHex = argv[++i];
    else if (a == "--listen" && more) listenAddr = argv[++i];
    else if (a == "--log" && more) logPath = argv[++i];
    else if (a == "--frames" && more) frames = atol(argv[++i]);
    else return fail("unknown echo option");
  }
  Bytes key;
  if (port < 0 || port > 65535) return fail("give --port 0-65535 (0: any free port)");
  if (!clear && !parseKey(keyHex, key)) return fail("give --key as 32 hex digits, or --clear");
  Rc4 rc4;
  if (!clear && !rc4.init(key)) return fail("no RC4 in the legacy provider");
  FILE* log = logPath.empty() ? stdout : fopen(logPath.c_str(), "a");
  if (!log) return fail("cannot open the log");

  const int ls = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, listenAddr.c_str(), &sa.sin_addr) != 1) return fail("bad --listen address");
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(ls, 1) != 0)
    return fail("cannot listen");
  socklen_t salen = sizeof sa;
  getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &salen);
  fprintf(log, "{\"event\":\"listening\",\"port\":%d}\n", ntohs(sa.sin_port));
  fflush(log);
  const int fd = accept(ls, nullptr, nullptr);
  close(ls);
  if (fd < 0) return fail("accept failed");
  Channel ch{fd, clear ? nullptr : &rc4};
  std::string err;
  Bytes text;
  int rc = 0;
  for (long n = 0; frames < 0 || n < frames; ++n) {
    if (!ch.recvFrame(text, err)) {
      if (err != "closed") fprintf(log, "{\"event\":\"error\",\"what\":\"%s\"}\n", err.c_str()), rc = 1;
      break;
    }
    logFrame(log, "in", text);
    if (!ch.sendFrame(text)) {
      fprintf(log, "{\"event\":\"error\",\"what\":\"send\"}\n");
      rc = 1;
      break;
    }
    logFrame(log, "out", text);
  }
  fprintf(log, "{\"event\":\"end\"}\n");
  if (log != stdout) fclose(log);
  close(fd);
  return rc;
}

// The header's "mac" of a discovery message, as it came ("" when none).
std::string macOf(const std::string& text) {
  const size_t key = text.find("\"mac\"");
  const size_t open = key == std::string::npos ? key : text.find('"', text.find(':', key) + 1);
  const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
  return close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

int disc(int argc, char** argv) {
  std::string listenAddr = "0.0.0.0", fromAddr, logPath, how = "ok", ip = "192.168.0.100";
  int port = 29810, copies = 1, delayMs = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--listen" && more) listenAddr = argv[++i];
    else if (a == "--from" && more) fromAddr = argv[++i];
    else if (a == "--port" && more) port = atoi(argv[++i]);
    else if (a == "--log" && more) logPath = argv[++i];
    else if (a == "--answer" && more) how = argv[++i];
    else if (a == "--copies" && more) copies = atoi(argv[++i]);
    else if (a == "--delay-ms" && more) delayMs = atoi(argv[++i]);
    else if (a == "--ip" && more) ip = argv[++i];
    else return fail("unknown disc option");
  }
  static const char* const kHows[] = {"ok", "upper", "badip", "allones", "badlen", "none"};
  if (std::find(std::begin(kHows), std::end(kHows), how) == std::end(kHows)) return fail("unknown --answer");
  if (port < 0 || port > 65535 || copies < 0 || delayMs < 0) return fail("bad --port, --copies or --delay-ms");
  FILE* log = logPath.empty() ? stdout : fopen(logPath.c_str(), "a");
  if (!log) return fail("cannot open the log");
  const auto bound = [port](const std::string& addr) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
      return -1;
    return fd;
  };
  pollfd fds[2] = {{bound(listenAddr), POLLIN, 0}, {fromAddr.empty() ? -1 : bound(fromAddr), POLLIN, 0}};
  if (fds[0].fd < 0 || (!fromAddr.empty() && fds[1].fd < 0)) return fail("cannot bind");
  const int answerFd = fromAddr.empty() ? fds[0].fd : fds[1].fd;
  fprintf(log, "{\"event\":\"listening\",\"port\":%d}\n", port);
  fflush(log);
  Bytes buf(65536);
  for (;;) {
    if (poll(fds, fromAddr.empty() ? 1 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail("poll failed");
    }
    const int fd = fds[1].revents & POLLIN ? fds[1].fd : fds[0].fd;
    const char* to = fd == fds[1].fd ? "from" : "any";
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("receive failed");
    }
    const Bytes got(buf.begin(), buf.begin() + n);
    const uint32_t word = n >= 4 ? (uint32_t{got[0]} << 24) | (uint32_t{got[1]} << 16) | (uint32_t{got[2]} << 8) | got[3] : 0;
    const std::string text(got.begin() + (n >= 4 ? 4 : n), got.end());
    char src[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, src, sizeof src);
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    fprintf(log, "{\"time\":%lld.%06ld,\"to\":\"%s\",\"from\":\"%s:%d\",\"size\":%zd,\"word\":%u,\"text\":\"%s\"}\n",
            static_cast<long long>(ts.tv_sec), ts.tv_nsec / 1000, to, src, ntohs(from.sin_port), n, word,
            jsonText(Bytes(text.begin(), text.end())).c_str());
    fflush(log);
    if (how == "none") continue;
    std::string mac = macOf(text);
    if (how == "upper") std::transform(mac.begin(), mac.end(), mac.begin(), ::toupper);
    const std::string answerIp = how == "badip" ? "controller" : how == "allones" ? "255.255.255.255" : ip;
    const std::string reply = "{\"header\":{\"version\":\"ctlsim\",\"type\":2},\"body\":{\"ip\":\"" + answerIp +
                              "\",\"mac\":\"" + mac + "\"}}";
    const auto len = static_cast<uint32_t>(reply.size() + (how == "badlen" ? 1 : 0));
    Bytes out = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                 static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    out.insert(out.end(), reply.begin(), reply.end());
    if (delayMs > 0) {
      const timespec pause{delayMs / 1000, (delayMs % 1000) * 1000000L};
      nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < copies; ++i)
      sendto(answerFd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "keygen" && argc == 3) return keygen(argv[2]);
  if (cmd == "echo") return echo(argc, argv);
  if (cmd == "disc") return disc(argc, argv);
  if (cmd == "ctl") return ctlRun(argc, argv);
  fprintf(stderr,
          "usage: ctlsim keygen DIR\n"
          "       ctlsim echo --port P (--key HEX32 | --clear) [--listen ADDR] [--log FILE] [--frames N]\n"
          "       ctlsim disc [--listen ADDR] [--from ADDR] [--port P] [--log FILE] [--answer ok|upper|badip|allones|badlen|none]\n"
          "                   [--copies N] [--delay-ms D] [--ip TEXT]\n"
          "       ctlsim ctl --key FILE [--user NAME] [--password PW | --raw-password TEXT] [--config FILE]\n"
          "                  [--listen ADDR] [--ip TEXT] [--log FILE] [--control FIFO] [--silent] [--no-disc]\n"
          "                  [--spoil sign|hash|short|b64|len0|split|none] [--late-ms N] [--config-delay-ms N] [--rcvbuf N]\n");
  return 2;
}

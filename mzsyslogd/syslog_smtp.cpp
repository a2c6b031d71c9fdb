// The log mail's SMTP client: one connection to port 25, EHLO (HELO when it is
// refused), STARTTLS whenever the server offers it, AUTH LOGIN, one message.
// No credential goes out before TLS when TLS is offered, none ever reaches a
// log line, and nothing a log text or a server says can end DATA early.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mzsyslogd/syslog_mail.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"

namespace {

// Delivers one log mail and turns the outcome into a single result code. smtpSendMail resolves and
// connects, smtpDialogue owns the socket until it closes it, and run steps through the session.
// Commands other than QUIT go through smtpGetReply, which writes with connWrite and gathers the
// answer through readLine and connFill. They share one SmtpConn: its ssl pointer selects plain or
// TLS transfer, and its pending buffer carries bytes read beyond the current line to the next
// read. smtpMessage builds the text in two passes, quoted-printable first and dot-stuffing last.
constexpr const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kQpLineMax = 76;

void warn(const std::string& text) { fprintf(stderr, "SMTPclient: %s\n", text.c_str()); }

// SIGPIPE stays blocked on this thread while the dialogue runs (OpenSSL
// writes with write()); one raised meanwhile is taken before it is unblocked.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  // sigtimedwait with a zero time-out only polls, so the loop ends once no SIGPIPE is pending.
  // Unblocking first would deliver a pending one, whose default action ends the process. Restoring
  // old_ keeps the signal blocked if the caller had it blocked already.
  ~NoSigpipe() {
    const struct timespec zero{};
    while (sigtimedwait(&set_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  sigset_t set_, old_;
};

// Milliseconds of the monotonic clock, so setting the device's time neither stretches nor cuts a
// reply deadline.
int64_t nowMs() {
  struct timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool connWrite(SmtpConn& c, std::string_view bytes) {
  if (c.ssl == nullptr) return writeAll(c.fd, bytes);
  // The loop also keeps an empty text away from SSL_write, whose behaviour for zero bytes is
  // undefined.
  while (!bytes.empty()) {
    const int n = SSL_write(c.ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// More bytes into c.pending before `deadline`; false at end of input, an
// error or the deadline.
bool connFill(SmtpConn& c, int64_t deadline) {
  char buf[2048];
  for (;;) {
    // Bytes that OpenSSL has already decrypted no longer make the socket readable, so polling then
    // could wait out the deadline with data at hand.
    if (c.ssl == nullptr || SSL_pending(c.ssl) == 0) {
      const int64_t left = deadline - nowMs();
      if (left <= 0) return false;
      struct pollfd p{c.fd, POLLIN, 0};
      const int rc = poll(&p, 1, static_cast<int>(left));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return false;
    }
    ssize_t n;
    if (c.ssl != nullptr) {
      n = SSL_read(c.ssl, buf, sizeof buf);
      if (n <= 0) {
        const int err = SSL_get_error(c.ssl, static_cast<int>(n));
        // A TLS record may have arrived only in part, or held no application data. Going round
        // again checks the deadline before the next read.
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
        return false;
      }
    } else {
      n = recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
    }
    c.pending.append(buf, static_cast<size_t>(n));
    return true;
  }
}

// One line without its line end; a line of SMTP_LINE_MAX - 1 characters and
// more is cut there and its rest dropped, so it never reads as a reply of its own.
bool readLine(SmtpConn& c, int64_t deadline, std::string& line) {
  bool cut = false;
  for (;;) {
    const size_t lf = c.pending.find('\n');
    // While cut is set, everything up to the next LF is thrown away. Clearing pending between
    // fills keeps an endless line from growing the buffer.
    if (cut) {
      if (lf != std::string::npos) {
        c.pending.erase(0, lf + 1);
        break;
      }
      c.pending.clear();
    } else if (lf != std::string::npos && lf < SMTP_LINE_MAX - 1) {
      line.assign(c.pending, 0, lf);
      c.pending.erase(0, lf + 1);
      break;
    } else if (c.pending.size() >= SMTP_LINE_MAX - 1) {
      line.assign(c.pending, 0, SMTP_LINE_MAX - 1);
      c.pending.erase(0, SMTP_LINE_MAX - 1);
      cut = true;
      continue;
    }
    if (!connFill(c, deadline)) return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Neither the write's success nor an answer matters here, as the result is already decided.
void sendQuit(SmtpConn& c) { connWrite(c, "QUIT\r\n"); }

// A refused greeting, EHLO or HELO: said, QUIT, result 1.
int refused(SmtpConn& c, int reply) {
  // A silent or closed connection gets no QUIT, since nobody is there to read it.
  if (reply == SMTP_REPLY_NONE) {
    warn("no reply from the server");
    return SMTP_ERR_SERVER;
  }
  warn("unexpected reply: " + printable(c.last));
  sendQuit(c);
  return SMTP_ERR_SERVER;
}

// The EHLO reply offers `word` (a keyword line "250-WORD ..." or "250 WORD").
bool offers(const SmtpConn& c, const char* word) {
  const size_t n = strlen(word);
  for (const auto& l : c.lines) {
    if (l.size() < 4 + n || strncasecmp(l.c_str() + 4, word, n) != 0) continue;
    if (l.size() == 4 + n || l[4 + n] == ' ') return true;
  }
  return false;
}

// Frees the context when run returns, before smtpDialogue frees the SSL object. That order works
// because SSL_new takes its own reference to the context.
struct SslCtx {
  SSL_CTX* ctx = nullptr;
  ~SslCtx() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

// Opportunistic TLS: no certificate check, so internal servers with their own
// certificates keep working; it keeps the credentials off the wire.
bool startTls(SmtpConn& c, SslCtx& holder, const char* server) {
  holder.ctx = SSL_CTX_new(TLS_client_method());
  if (holder.ctx == nullptr) return false;
  SSL_CTX_set_min_proto_version(holder.ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(holder.ctx, SSL_VERIFY_NONE, nullptr);
  // Stored in the connection before the handshake, so smtpDialogue frees it on the failure paths
  // too.
  c.ssl = SSL_new(holder.ctx);
  if (c.ssl == nullptr || SSL_set_fd(c.ssl, c.fd) != 1) return false;
  struct in_addr a;
  // The server name extension carries host names only, so an IPv4 literal is left out.
  if (inet_pton(AF_INET, server, &a) != 1) SSL_set_tlsext_host_name(c.ssl, server);
  // The handshake blocks; the socket's time-outs bound it.
  if (SSL_connect(c.ssl) != 1) {
    ERR_clear_error();
    return false;
  }
  return true;
}

// A full 64-byte field needs 66 / 3 * 4 + 1 = 89 bytes encoded, which fits the 120-byte buffers.
// Each step is sent only if the previous reply was positive, so the password stays back when the
// user name is refused. Silence counts as a refusal here as well.
int authLogin(SmtpConn& c, const SmtpMailJob& job) {
  char user[120], pass[120];
  const auto* u = reinterpret_cast<const unsigned char*>(job.user);
  const auto* p = reinterpret_cast<const unsigned char*>(job.password);
  if (b64_encode(user, sizeof user, u, static_cast<int>(strnlen(job.user, sizeof job.user))) < 0 ||
      b64_encode(pass, sizeof pass, p, static_cast<int>(strnlen(job.password, sizeof job.password))) < 0)
    return SMTP_ERR_AUTH;
  const std::string userLine = std::string(user) + "\r\n";
  std::string passLine = std::string(pass) + "\r\n";
  const bool ok = smtpGetReply(c, "AUTH LOGIN\r\n") == 0 && smtpGetReply(c, userLine.c_str()) == 0 &&
                  smtpGetReply(c, passLine.c_str()) == 0;
  explicit_bzero(pass, sizeof pass);
  explicit_bzero(passLine.data(), passLine.size());
  return ok ? SMTP_OK : SMTP_ERR_AUTH;
}

// Each step depends on the positive reply to the one before it, and the first failure fixes the
// result. Returns without a QUIT rely on smtpDialogue to close the connection.
int run(SmtpConn& c, const SmtpMailJob& job) {
  int r = smtpGetReply(c, nullptr);
  if (r != 0) return refused(c, r);
  r = smtpGetReply(c, "EHLO localhost\r\n");
  const bool extended = r == 0;
  if (r == SMTP_REPLY_NONE) return refused(c, r);
  // HELO is tried only after an actual refusal of EHLO. Without extensions, STARTTLS is not looked
  // for.
  if (!extended && (r = smtpGetReply(c, "HELO localhost\r\n")) != 0) return refused(c, r);
  SslCtx tls;
  if (extended && offers(c, "STARTTLS")) {
    r = smtpGetReply(c, "STARTTLS\r\n");
    if (r == SMTP_REPLY_NONE) return refused(c, r);
    if (r == 0) {
      // Bytes sent before the handshake would pass as protected replies.
      if (!c.pending.empty() || !startTls(c, tls, job.server)) {
        warn("STARTTLS failed");
        return SMTP_ERR_SERVER;
      }
      // The offers made before TLS no longer count, so the client introduces itself again and
      // c.lines now holds the protected reply.
      if ((r = smtpGetReply(c, "EHLO localhost\r\n")) != 0) return refused(c, r);
    }
  }
  if (job.auth == 1 && authLogin(c, job) != SMTP_OK) return SMTP_ERR_AUTH;
  // Checked before the commands are built: a line break in an address would otherwise start a
  // command line of its own.
  if (!smtpTextOk(job.sender) || !smtpTextOk(job.recipient)) {
    warn("bad sender or recipient address");
    return SMTP_ERR_ADDRESS;
  }
  const std::string from = std::string("MAIL FROM: <") + job.sender + ">\r\n";
  const std::string to = std::string("RCPT TO: <") + job.recipient + ">\r\n";
  if (smtpGetReply(c, from.c_str()) != 0 || smtpGetReply(c, to.c_str()) != 0) return SMTP_ERR_ADDRESS;
  if (smtpGetReply(c, "DATA\r\n") != 0) return SMTP_ERR_DATA;
  // smtpMessage ends in CR LF and has doubled leading dots, so the dot added here is the only line
  // holding a single dot, which ends the message.
  const std::string data = smtpMessage(job) + "\r\n\r\n.\r\n";
  if (smtpGetReply(c, data.c_str()) != 0) return SMTP_ERR_DATA;
  warn("delivery: " + printable(c.last));
  sendQuit(c);
  return SMTP_OK;
}

// Dot-stuffs `line` (no line end) onto `out` with CR LF.
void putLine(std::string& out, std::string_view line) {
  if (!line.empty() && line[0] == '.') out += '.';
  out.append(line);
  out += "\r\n";
}

// Each line of `text` (CR LF, bare CR or bare LF end one) given to `f`; a
// text that does not end in a line end still gives its last line.
template <typename F>
void forEachLine(std::string_view text, F f) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      f(text.substr(at));
      return;
    }
    f(text.substr(at, end - at));
    // CR LF is skipped as one end, so "a\r\nb\rc" gives a, b and c, while "\n\n" gives two empty
    // lines.
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace

int smtpGetReply(SmtpConn& c, const char* command) {
  if (command != nullptr && !connWrite(c, command)) return SMTP_REPLY_NONE;
  // One deadline covers all lines of the reply, so a server sending continuation lines slowly
  // cannot extend the wait. It starts after the command is written.
  const int64_t deadline = nowMs() + int64_t{c.replySeconds} * 1000;
  c.lines.clear();
  std::string line;
  for (;;) {
    if (!readLine(c, deadline, line)) return SMTP_REPLY_NONE;
    c.last = line;
    c.lines.push_back(line);
    // Continuation lines of a multi-line reply: its code comes with the last.
    if (line.size() > 3 && line[3] == '-') continue;
    switch (line.empty() ? '\0' : line[0]) {
      case '1':
      case '2':
      case '3': return 0;
      case '4': return 75;
      case '5': return 69;
      default: return 76;
    }
  }
}

// Takes over the socket on failure: each error path closes it, so the caller must not close it
// again.
int smtpConnectTimeout(int fd, const struct sockaddr* addr, unsigned addrLen, int seconds) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    close(fd);
    return -1;
  }
  if (connect(fd, addr, addrLen) != 0) {
    if (errno != EINPROGRESS) {
      close(fd);
      return -1;
    }
    struct pollfd p{fd, POLLOUT | POLLIN, 0};
    int rc;
    do rc = poll(&p, 1, seconds * 1000);
    while (rc < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    // Poll also wakes for a failed connect; SO_ERROR tells the two apart. A time-out gives rc 0
    // and counts as a failure.
    if (rc <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close(fd);
      return -1;
    }
  }
  if (fcntl(fd, F_SETFL, flags) < 0) {
    close(fd);
    return -1;
  }
  return 0;
}

int smtpDialogue(int fd, const SmtpMailJob& job, int replySeconds) {
  // Declared first, so it is destroyed last and still covers the TLS shutdown, which writes to the
  // socket.
  NoSigpipe guard;
  // A backstop for the TLS handshake, which reads and writes blocking.
  struct timeval tv{replySeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SmtpConn c;
  c.fd = fd;
  c.replySeconds = replySeconds;
  const int result = run(c, job);
  if (c.ssl != nullptr) {
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
  close(fd);
  return result;
}

int smtpSendMail(const SmtpMailJob& job) {
  // One byte more than the field, so a name filling all 64 bytes still gets its terminator.
  char server[sizeof job.server + 1];
  snprintf(server, sizeof server, "%.*s", static_cast<int>(strnlen(job.server, sizeof job.server)), job.server);
  if (!smtpTextOk(server) || server[0] == '\0') {
    warn("bad server name");
    return SMTP_ERR_SERVER;
  }
  // The host's network is no place for the device's mail.
  if (!ap_in_device()) {
    warn("refused outside the device");
    return SMTP_ERR_SERVER;
  }
  struct addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(server, nullptr, &hints, &res) != 0 || res == nullptr) {
    warn(printable(server) + ": unknown host");
    return SMTP_ERR_SERVER;
  }
  if (res->ai_family != AF_INET) {
    warn("unknown address family: " + std::to_string(res->ai_family));
    freeaddrinfo(res);
    return SMTP_ERR_SERVER;
  }
  struct sockaddr_in to;
  memcpy(&to, res->ai_addr, sizeof to);
  freeaddrinfo(res);
  // A port outside 1 to 65535 falls back to 25; 0 and 70000 both do.
  to.sin_port = htons(static_cast<uint16_t>(job.port > 0 && job.port <= 65535 ? job.port : SMTP_PORT));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    warn(std::string("socket: ") + strerror(errno));
    return SMTP_ERR_SERVER;
  }
  if (smtpConnectTimeout(fd, reinterpret_cast<sockaddr*>(&to), sizeof to, SMTP_CONNECT_SECONDS) != 0) {
    warn("connect: no connection to " + printable(server));
    return SMTP_ERR_SERVER;
  }
  return smtpDialogue(fd, job);
}

// Null is refused, but an empty text passes, so smtpSendMail tests for an empty server itself.
// Reading bytes as unsigned lets those from 0x80 up through instead of comparing as negative.
bool smtpTextOk(const char* text) {
  if (text == nullptr) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7f || *p == '<' || *p == '>') return false;
  return true;
}

std::string qpEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  forEachLine(text, [&](std::string_view line) {
    size_t col = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const auto ch = static_cast<unsigned char>(line[i]);
      const bool lastOfLine = i + 1 == line.size();
      char piece[4];
      size_t len = 1;
      // A space or tab at the end of a line is encoded, since mail transport may strip it: a final
      // space becomes "=20". The equals sign becomes "=3D".
      if ((ch >= 33 && ch <= 126 && ch != '=') || ((ch == ' ' || ch == '\t') && !lastOfLine)) {
        piece[0] = static_cast<char>(ch);
      } else {
        piece[0] = '=';
        piece[1] = kHex[ch >> 4];
        piece[2] = kHex[ch & 15];
        len = 3;
      }
      // A soft break keeps every encoded line within 76 characters.
      if (col + len > kQpLineMax - 1 && !(lastOfLine && col + len <= kQpLineMax)) {
        out += "=\r\n";
        col = 0;
      }
      out.append(piece, len);
      col += len;
    }
    out += "\r\n";
  });
  return out;
}

// Sender and recipient must be NUL-terminated here, while the subject may fill its field.
std::string smtpMessage(const SmtpMailJob& job) {
  std::string head;
  head += std::string("From: ") + job.sender + "\r\n";
  head += std::string("To: ") + job.recipient + "\r\n";
  std::string subject(job.subject, strnlen(job.subject, sizeof job.subject));
  // A CR or LF left in the subject would begin another header line.
  for (char& ch : subject)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  head += "Subject: " + subject + "\r\n";
  head += "MIME-Version: 1.0\r\n";
  head += "Content-Type: text/plain; charset=ISO-8859-1\r\n";
  head += "Content-Transfer-Encoding: quoted-printable\r\n";
  head += "\r\n";
  head += "System Log:\r\n";
  head += qpEncode(job.body ? job.body : "");
  std::string out;
  out.reserve(head.size() + 64);
  // Stuffing comes after the encoding, because qpEncode leaves dots as they are and its soft
  // breaks can put one at the start of a line.
  forEachLine(head, [&](std::string_view line) { putLine(out, line); });
  return out;
}

// Missing bytes of the last group count as zero and show as padding: the single byte 0x4D gives
// the indexes 19 and 16, hence "TQ==". A null source gives an empty text.
int b64_encode(char* dst, int dstlen, const unsigned char* src, int srclen) {
  if (dst == nullptr || dstlen <= 0 || srclen < 0) return -1;
  if (src == nullptr) {
    dst[0] = '\0';
    return 0;
  }
  const long need = (static_cast<long>(srclen) + 2) / 3 * 4 + 1;
  if (dstlen < need) return -1;
  int o = 0;
  for (int i = 0; i < srclen; i += 3) {
    const uint32_t b0 = src[i];
    const uint32_t b1 = i + 1 < srclen ? src[i + 1] : 0;
    const uint32_t b2 = i + 2 < srclen ? src[i + 2] : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    dst[o++] = kB64[v >> 18 & 63];
    dst[o++] = kB64[v >> 12 & 63];
    dst[o++] = i + 1 < srclen ? kB64[v >> 6 & 63] : '=';
    dst[o++] = i + 2 < srclen ? kB64[v & 63] : '=';
  }
  dst[o] = '\0';
  return o;
}

int b64_decode(unsigned char* dst, int dstlen, const char* src, int srclen) {
  if (dst == nullptr || dstlen < 0 || src == nullptr || srclen < 0 || srclen % 4 != 0) return -1;
  auto value = [](char ch) -> int {
    // The test for NUL is needed because strchr would find the alphabet's terminator and return
    // 64.
    const char* p = ch ? strchr(kB64, ch) : nullptr;
    return p ? static_cast<int>(p - kB64) : -1;
  };
  int o = 0;
  for (int i = 0; i < srclen; i += 4) {
    const bool last = i + 4 == srclen;
    // Padding is allowed only in the last group. "TQ==" has pad 2, so w is 0x4D0000 and one byte,
    // 0x4D, is written. An equals sign elsewhere fails in value. No terminator is added, and
    // groups decoded before an error stay in dst.
    const int pad = (src[i + 3] == '=') + (src[i + 2] == '=' && src[i + 3] == '=');
    if (pad && !last) return -1;
    int v[4];
    for (int k = 0; k < 4 - pad; ++k)
      if ((v[k] = value(src[i + k])) < 0) return -1;
    for (int k = 4 - pad; k < 4; ++k) v[k] = 0;
    const uint32_t w = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    const int n = 3 - pad;
    if (o + n > dstlen) return -1;
    dst[o++] = static_cast<unsigned char>(w >> 16);
    if (n > 1) dst[o++] = static_cast<unsigned char>(w >> 8);
    if (n > 2) dst[o++] = static_cast<unsigned char>(w);
  }
  return o;
}

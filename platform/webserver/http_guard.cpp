// The listener, the per-address worker slots and the connection loop in front
// of cpp-httplib. cpp-httplib reads a whole request before any hook of its own
// runs and times out per read, not per request; so the accept and the socket
// reads are ours, and httplib parses and routes through process_request on a
// stream whose reads stop at the request's deadline and size.
#include "platform/webserver/http_guard.h"

#include "platform/rt/helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include <cjson/cJSON.h>

namespace web {

constexpr size_t kMultipartSlack = 64 * 1024;  // part heads and boundaries around an uploaded file

namespace {

using Clock = std::chrono::steady_clock;

struct Reason {
  int status;
  const char* phrase;  // of the status line
  const char* why;     // for an answer that has no text of its own
};
constexpr Reason kReasons[] = {
    {400, "Bad Request", "bad request"},
    {403, "Forbidden", "caller not allowed"},
    {404, "Not Found", "no such page"},
    {405, "Method Not Allowed", "only GET and POST are served"},
    {413, "Payload Too Large", "the body is too long"},
    {414, "URI Too Long", "the request line is too long"},
    {415, "Unsupported Media Type", "form bodies are application/x-www-form-urlencoded"},
    {500, "Internal Server Error", "internal error"},
    {503, "Service Unavailable", "too many connections"},
};

const Reason* reasonOf(int status) {
  for (const auto& r : kReasons)
    if (r.status == status) return &r;
  return nullptr;
}

std::string errorJson(std::string_view why) {
  std::string text = "{\"success\": false}";
  if (cJSON* root = cJSON_CreateObject()) {
    cJSON_AddBoolToObject(root, "success", false);
    cJSON_AddStringToObject(root, "error", std::string(why).c_str());
    if (char* printed = cJSON_Print(root)) {
      text = printed;
      cJSON_free(printed);
    }
    cJSON_Delete(root);
  }
  return text;
}

// A whole answer written on a raw socket, for callers that never reach httplib.
std::string rawAnswer(int status, std::string_view why) {
  const Reason* r = reasonOf(status);
  const std::string body = errorJson(why);
  return "HTTP/1.1 " + std::to_string(status) + " " + (r ? r->phrase : "Error") +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string addrText(uint32_t addr) {
  char buf[INET_ADDRSTRLEN] = "";
  const in_addr a{htonl(addr)};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// The status of the last answer this worker wrote (from httplib's logger).
thread_local int tLastStatus = 0;
thread_local bool tTls = false;  // this worker's connection is https

// One connection's socket for httplib: buffered reads that fail once the
// request's deadline has passed or its header has grown too long; writes
// within their own deadline, which starts at the first write after a read,
// so the time a handler runs is counted against nothing.
class GuardedStream final : public httplib::Stream {
 public:
  // `ssl`: the connection's TLS session over `fd` (non-blocking), or null.
  GuardedStream(int fd, SSL* ssl, const sockaddr_in& peer, const sockaddr_in& local, const GuardLimits& limits)
      : fd_(fd), ssl_(ssl), peer_(peer), local_(local), limits_(limits) {}

  // The TLS handshake within the header's time; false when it failed.
  bool handshake() {
    deadline_ = Clock::now() + limits_.header;
    for (;;) {
      const int rc = SSL_accept(ssl_);
      if (rc == 1) return true;
      const int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ ? !waitFor(POLLIN) : err == SSL_ERROR_WANT_WRITE ? !waitFor(POLLOUT) : true)
        return false;
    }
  }

  void expectRequest() {
    deadline_ = Clock::now() + limits_.header;
    headerLeft_ = limits_.maxHeader;
    inHeader_ = true;
    headerOverflow_ = false;
    requestLineRead_ = false;
  }
  void expectBody() {
    deadline_ = Clock::now() + limits_.body;
    inHeader_ = false;
  }
  // The header grew too long before its first line ended; httplib answers
  // the other overflows itself (400).
  bool requestLineOverflow() const { return headerOverflow_ && !requestLineRead_; }

  bool is_readable() const override { return pos_ < end_ || tlsPending() || waitFor(POLLIN); }
  bool is_writable() const override { return waitFor(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    writing_ = false;
    if (inHeader_) {
      if (headerLeft_ == 0) {
        headerOverflow_ = true;
        return -1;
      }
      size = std::min(size, headerLeft_);
    }
    while (pos_ == end_) {
      if (!tlsPending() && !waitFor(POLLIN)) return -1;
      const ssize_t n = receive();
      if (n == 0) return 0;
      if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
      pos_ = 0;
      end_ = n < 0 ? 0 : static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    if (inHeader_) {
      headerLeft_ -= n;
      requestLineRead_ = requestLineRead_ || std::memchr(ptr, '\n', n);
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!writing_) {
      writing_ = true;
      deadline_ = Clock::now() + limits_.write;
    }
    if (!waitFor(POLLOUT)) return -1;
    if (ssl_) {
      const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (n > 0) return n;
      const int err = SSL_get_error(ssl_, n);
      return err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ ? 0 : -1;
    }
    const ssize_t n = ::send(fd_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return n < 0 && errno == EAGAIN ? 0 : n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = addrText(ntohl(peer_.sin_addr.s_addr));
    port = ntohs(peer_.sin_port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = addrText(ntohl(local_.sin_addr.s_addr));
    port = ntohs(local_.sin_port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Bytes TLS has decrypted already: the socket may have nothing more to say.
  bool tlsPending() const { return ssl_ && SSL_pending(ssl_) > 0; }
  // One read of the socket (or its TLS session): bytes, 0 at the end, or -1
  // with errno (EAGAIN: nothing yet).
  ssize_t receive() {
    if (!ssl_) return ::recv(fd_, buf_.data(), buf_.size(), MSG_DONTWAIT);
    const int n = SSL_read(ssl_, buf_.data(), static_cast<int>(buf_.size()));
    if (n > 0) return n;
    const int err = SSL_get_error(ssl_, n);
    if (err == SSL_ERROR_ZERO_RETURN) return 0;
    errno = err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE ? EAGAIN : EIO;
    return -1;
  }

  bool waitFor(short events) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  const int fd_;
  SSL* const ssl_;
  const sockaddr_in peer_, local_;
  const GuardLimits& limits_;
  std::array<char, 4096> buf_{};
  size_t pos_ = 0, end_ = 0;
  Clock::time_point deadline_{};
  size_t headerLeft_ = 0;
  bool inHeader_ = false, headerOverflow_ = false, requestLineRead_ = false, writing_ = false;
};

}  // namespace

void answerError(httplib::Response& res, int status, std::string_view why) {
  res.status = status;
  res.set_content(errorJson(why), "application/json");
}

bool readForm(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              size_t maxBody, httplib::Params& params) {
  if (req.is_multipart_form_data()) {
    answerError(res, 415, reasonOf(415)->why);
    return false;
  }
  std::string body;
  bool over = false;
  const bool ok = reader([&](const char* data, size_t len) {
    if (len > maxBody - body.size()) {
      over = true;
      return false;
    }
    body.append(data, len);
    return true;
  });
  // httplib itself refuses (413) a Content-Length over its payload limit.
  if (over || (!ok && res.status == 413)) {
    answerError(res, 413, "the body is over " + std::to_string(maxBody) + " bytes");
    return false;
  }
  if (!ok) {
    answerError(res, 400, "the body could not be read");
    return false;
  }
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    httplib::detail::parse_query_text(body, params);
  return true;
}

GuardedServer::GuardedServer(GuardLimits limits, Admit admit) : limits_(limits), admit_(std::move(admit)) {
  // Upload routes take longer bodies; form bodies keep their own limit in readForm.
  set_payload_max_length(std::max(limits_.maxBody, limits_.maxUpload + kMultipartSlack));
  set_logger([](const httplib::Request&, const httplib::Response& res) { tLastStatus = res.status; });
  set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    const Reason* r = reasonOf(res.status);
    answerError(res, res.status, r ? r->why : "error " + std::to_string(res.status));
    return HandlerResponse::Handled;
  }));
  set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    answerError(res, 500, reasonOf(500)->why);
  });
  // Only POST bodies are read, and only by readForm: httplib alone would keep
  // a chunked body of any length, and leaves a GET's body in the stream.
  set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      answerError(res, 405, reasonOf(405)->why);
      return HandlerResponse::Handled;
    }
    if (req.method != "POST" && (req.get_header_value<uint64_t>("Content-Length") > 0 ||
                                 req.has_header("Transfer-Encoding"))) {
      answerError(res, 400, "a " + req.method + " request carries no body");
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  });
  // A body known to be too long is refused before the caller sends it.
  set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    const size_t limit = isUploadPath(req.path) ? limits_.maxUpload + kMultipartSlack : limits_.maxBody;
    if (req.get_header_value<uint64_t>("Content-Length") <= limit) return 100;
    answerError(res, 413, "the body is over " + std::to_string(limit) + " bytes");
    return 413;
  });
}

GuardedServer::~GuardedServer() {
  closeDeferred(true);
  for (const int fd : listenFds_)
    if (fd >= 0) ::close(fd);
  closeRetired();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (tls_) SSL_CTX_free(tls_);
}

void GuardedServer::setTls(SSL_CTX* ctx) {
  SSL_CTX_up_ref(ctx);
  std::lock_guard lk(listenMu_);
  if (tls_) SSL_CTX_free(tls_);
  tls_ = ctx;
}

bool GuardedServer::servingTls() { return tTls; }

void GuardedServer::unlisten(Listener which) { replaceListener(which, -1, 0); }

void GuardedServer::replaceListener(Listener which, int fd, int port) {
  std::unique_lock lk(listenMu_);
  if (listenFds_[which] >= 0) retired_.push_back(listenFds_[which]);
  listenFds_[which] = fd;
  ports_[which] = port;
  if (!running_) return closeRetired();
  const uint64_t one = 1;
  (void)::write(wakeFd_, &one, sizeof one);
  retiredClosed_.wait(lk, [this] { return retired_.empty() || !running_; });
}

void GuardedServer::closeRetired() {
  for (const int fd : retired_) ::close(fd);
  retired_.clear();
  retiredClosed_.notify_all();
}

bool GuardedServer::listen(Listener which, const std::string& addr, int port, std::string& error) {
  if (which == Https && !tls_) {
    error = "no certificate for https";
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
    error = "bad address " + addr;
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  socklen_t len = sizeof sa;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    error = "cannot listen on " + addr + " port " + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  replaceListener(which, fd, ntohs(sa.sin_port));
  return true;
}

void GuardedServer::PostForm(const std::string& pattern, FormHandler handler) {
  Post(pattern, [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                     const httplib::ContentReader& body) {
    httplib::Params params = req.params;
    if (readForm(req, res, body, limits_.maxBody, params)) handler(req, params, res);
  });
}

namespace {

// Receives one file into `fd`: the first part of a multipart body that
// carries a file name (or is named "file"), or the whole raw body.
bool receiveFile(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body, int fd,
                 size_t limit) {
  size_t got = 0;
  bool over = false, failed = false;
  const auto keep = [&](const char* data, size_t len) {
    if (len > limit - got) {
      over = true;
      return false;
    }
    if (!writeAll(fd, std::string_view(data, len))) {
      failed = true;
      return false;
    }
    got += len;
    return true;
  };
  bool ok;
  if (req.is_multipart_form_data()) {
    int parts = 0;
    bool inFile = false;
    ok = body(
        [&](const httplib::MultipartFormData& part) {
          inFile = parts == 0 && (!part.filename.empty() || part.name == "file");
          if (inFile) ++parts;
          return true;
        },
        [&](const char* data, size_t len) { return !inFile || keep(data, len); });
    if (ok && parts == 0) {
      answerError(res, 400, "the form carries no file");
      return false;
    }
  } else {
    ok = body(keep);
  }
  if (over || (!ok && res.status == 413)) {
    answerError(res, 413, "the file is over " + std::to_string(limit) + " bytes");
    return false;
  }
  if (!ok || failed) {
    answerError(res, failed ? 500 : 400, failed ? "the file could not be kept" : "the body could not be read");
    return false;
  }
  return true;
}

}  // namespace

bool isUploadPath(const std::string& path) { return path.rfind("/upload/", 0) == 0; }

void GuardedServer::PostUpload(const std::string& pattern, UploadHandler handler) {
  Post(pattern, [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                     const httplib::ContentReader& body) {
    ::mkdir(limits_.stagingDir.c_str(), 0700);
    std::string staged = limits_.stagingDir + "/post.XXXXXX";
    const int fd = ::mkostemp(staged.data(), O_CLOEXEC);  // 0600
    if (fd < 0) return answerError(res, 503, "no room for the file");
    const bool ok = receiveFile(req, res, body, fd, limits_.maxUpload);
    ::close(fd);
    if (ok) handler(req, staged, res);
    ::unlink(staged.c_str());
  });
}

void GuardedServer::run() {
  // Last route: any other POST has its body read within the limit, then 404.
  PostForm(".*", [](const httplib::Request&, const httplib::Params&, httplib::Response& res) {
    answerError(res, 404, reasonOf(404)->why);
  });
  {
    std::lock_guard lk(listenMu_);
    if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    running_ = true;
  }
  while (!stopping_) {
    std::array<pollfd, kListeners + 1> p{};
    {
      std::lock_guard lk(listenMu_);
      closeRetired();
      for (int i = 0; i < kListeners; ++i) p[i] = {listenFds_[i], POLLIN, 0};
    }
    p[kListeners] = {wakeFd_, POLLIN, 0};
    const int ready = ::poll(p.data(), p.size(), 250);
    closeDeferred(false);
    if (ready <= 0) continue;
    if (p[kListeners].revents) {
      uint64_t n;
      (void)::read(wakeFd_, &n, sizeof n);
      continue;  // the listeners changed
    }
    int which = 0;
    while (which < kListeners && !(p[which].revents & POLLIN)) ++which;
    if (which == kListeners) continue;
    sockaddr_in peer{}, local{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(p[which].fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the refused sockets waiting to close give some back.
      if (errno == EMFILE || errno == ENFILE) closeDeferred(true);
      continue;
    }
    len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    const uint32_t from = ntohl(peer.sin_addr.s_addr);
    if (peer.sin_family != AF_INET || !admit_(from, ntohl(local.sin_addr.s_addr))) {
      refuse(fd, 403, reasonOf(403)->why);
      continue;
    }
    if (!takeSlot(from)) {
      refuse(fd, 503, "too many connections from " + addrText(from));
      continue;
    }
    try {
      const bool tls = which == Https;
      std::thread([this, fd, peer, local, from, tls] {
        serveConnection(fd, peer, local, tls);
        releaseSlot(from);
      }).detach();
    } catch (const std::system_error&) {
      releaseSlot(from);
      refuse(fd, 503, reasonOf(503)->why);
    }
  }
  closeDeferred(true);
  {
    std::lock_guard lk(listenMu_);
    running_ = false;
    closeRetired();
  }
  std::unique_lock lk(slotsMu_);
  slotsFreed_.wait(lk, [this] { return total_ == 0; });
}

void GuardedServer::refuse(int fd, int status, std::string_view why) {
  // The answer fits the socket's empty send buffer; never wait for a caller here.
  const std::string text = rawAnswer(status, why);
  (void)::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  constexpr size_t kMaxDeferred = 256;
  if (deferred_.size() >= kMaxDeferred) {
    ::close(deferred_.front().fd);
    deferred_.pop_front();
  }
  deferred_.push_back({fd, Clock::now()});
}

void GuardedServer::closeDeferred(bool all) {
  constexpr auto kLinger = std::chrono::seconds(2);
  const auto now = Clock::now();
  while (!deferred_.empty() && (all || now - deferred_.front().since >= kLinger)) {
    ::close(deferred_.front().fd);
    deferred_.pop_front();
  }
}

bool GuardedServer::takeSlot(uint32_t host) {
  std::lock_guard lk(slotsMu_);
  int& mine = perHost_[host];
  if (mine >= limits_.perHost || total_ >= limits_.total) {
    if (mine == 0) perHost_.erase(host);
    return false;
  }
  ++mine;
  ++total_;
  return true;
}

void GuardedServer::releaseSlot(uint32_t host) {
  std::lock_guard lk(slotsMu_);
  if (--perHost_[host] == 0) perHost_.erase(host);
  --total_;
  slotsFreed_.notify_all();
}

void GuardedServer::serveConnection(int fd, const sockaddr_in& peer, const sockaddr_in& local, bool tls) {
  SSL* ssl = nullptr;
  if (tls) {
    {
      std::lock_guard lk(listenMu_);
      ssl = SSL_new(tls_);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  GuardedStream strm(fd, ssl, peer, local, limits_);
  tTls = tls;
  if (ssl && !strm.handshake()) {
    SSL_free(ssl);
    ::close(fd);
    return;
  }
  for (int n = 0; n < limits_.keepAliveMax && !stopping_; ++n) {
    strm.expectRequest();
    tLastStatus = 0;
    bool closedByCaller = false;
    const bool ok = process_request(strm, n + 1 == limits_.keepAliveMax, closedByCaller,
                                    [&strm](httplib::Request&) { strm.expectBody(); });
    if (!ok) {
      if (strm.requestLineOverflow()) {
        const std::string text = rawAnswer(414, reasonOf(414)->why);
        for (size_t done = 0; done < text.size();) {
          const ssize_t n = strm.write(text.data() + done, text.size() - done);
          if (n < 0) break;
          done += static_cast<size_t>(n);
        }
      }
      break;
    }
    // After an error the rest of the stream cannot be trusted to start a request.
    if (closedByCaller || tLastStatus >= 400) break;
  }
  if (ssl) {
    SSL_shutdown(ssl);  // one close-notify, never waiting for the caller's
    SSL_free(ssl);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace web

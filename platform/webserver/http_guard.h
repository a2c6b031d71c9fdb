// The web server's front door: its own listener in front of cpp-httplib, so
// that no LAN host can starve the server. Callers are admitted or refused as
// they connect, before they hold a worker; one address holds a few workers at
// most; a request's header and body must arrive within set times and sizes,
// while a handler runs as long as it needs. Every answer is JSON.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <openssl/ssl.h>

namespace web {

struct GuardLimits {
  int perHost = 6;  // workers one address may hold (a browser opens about six)
  int total = 32;   // workers in all
  // From the first byte awaited (keep-alive idle included) to the last header line.
  std::chrono::milliseconds header{5000};
  std::chrono::milliseconds body{10000};   // the whole body, from the end of the header
  std::chrono::milliseconds write{10000};  // the whole answer
  size_t maxHeader = 32 * 1024;            // request line and header lines together
  size_t maxBody = 64 * 1024;
  // The file of an upload route (multipart as a browser sends it, or a raw body).
  size_t maxUpload = 16783508;
  std::string stagingDir = "/tmp/.apdev/webupload";
  int keepAliveMax = 100;  // requests on one connection
};

// Whether a caller is served: its address and the address of ours it reached,
// both in host order.
using Admit = std::function<bool(uint32_t peer, uint32_t local)>;

// Whether a request path is one of the upload routes ("/upload/...").
bool isUploadPath(const std::string& path);

// {"success": false, "error": WHY} as the answer, with `status`.
void answerError(httplib::Response& res, int status, std::string_view why);

// Reads a POST body of at most `maxBody` bytes; the fields of a URL-encoded
// body join `params` (other bodies are read and dropped). false when the
// error is already answered in `res` (413 over the limit, 415 multipart, 400).
bool readForm(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              size_t maxBody, httplib::Params& params);

class GuardedServer : public httplib::Server {
 public:
  GuardedServer(GuardLimits limits, Admit admit);
  ~GuardedServer() override;
  GuardedServer(const GuardedServer&) = delete;
  GuardedServer& operator=(const GuardedServer&) = delete;

  using FormHandler = std::function<void(const httplib::Request&, const httplib::Params&, httplib::Response&)>;
  // A POST route whose handler gets the query's and the URL-encoded body's
  // fields; the body is read with readForm. POSTs to other paths get 404.
  void PostForm(const std::string& pattern, FormHandler handler);

  using UploadHandler = std::function<void(const httplib::Request&, const std::string& staged, httplib::Response&)>;
  // A POST route whose body is a file: kept in a new 0600 file of the staging
  // folder while `handler` runs (its path is `staged`), removed afterwards.
  // Paths of upload routes begin with "/upload/".
  void PostUpload(const std::string& pattern, UploadHandler handler);

  // The server listens on two ports at most: plain http and https.
  enum Listener { Http = 0, Https = 1, kListeners = 2 };
  // Listens on IPv4 `addr`:`port` (0: any free port) for plain http; false
  // with `error`.
  bool open(const std::string& addr, int port, std::string& error) { return listen(Http, addr, port, error); }
  // Listens for `which` on `addr`:`port` in place of its listener before,
  // which is closed before this returns; false with `error`, the old one
  // kept. Https needs setTls first. Any thread.
  bool listen(Listener which, const std::string& addr, int port, std::string& error);
  // Stops listening for `which` (its open connections go on). Any thread.
  void unlisten(Listener which);
  int boundPort(Listener which = Http) const { return ports_[which].load(); }
  // The certificate and key of the https listener; the server keeps a reference.
  void setTls(SSL_CTX* ctx);
  // Whether the request this thread is handling came over https.
  static bool servingTls();
  // Accepts until stop(), then waits for the open connections to end.
  void run();
  void stop() { stopping_ = true; }

 private:
  struct Deferred {
    int fd;
    std::chrono::steady_clock::time_point since;
  };
  void refuse(int fd, int status, std::string_view why);
  void closeDeferred(bool all);
  bool takeSlot(uint32_t host);
  void releaseSlot(uint32_t host);
  void serveConnection(int fd, const sockaddr_in& peer, const sockaddr_in& local, bool tls);
  // Puts `fd` in place of `which`'s listener; the old one closes on the accept
  // thread (so that it never polls a closed descriptor) before this returns.
  void replaceListener(Listener which, int fd, int port);
  void closeRetired();

  const GuardLimits limits_;
  const Admit admit_;
  SSL_CTX* tls_ = nullptr;
  // Listeners: changed by any thread, polled by the accept thread.
  std::mutex listenMu_;
  std::condition_variable retiredClosed_;
  int listenFds_[kListeners] = {-1, -1};
  std::atomic<int> ports_[kListeners] = {0, 0};
  std::vector<int> retired_;  // replaced listeners, closed by the accept thread
  bool running_ = false;
  int wakeFd_ = -1;  // eventfd: the accept thread looks at the listeners again
  std::atomic<bool> stopping_{false};
  // Refused sockets: answered and shut for writing, closed a little later so
  // that the caller reads the answer rather than a reset. Accept thread only.
  std::deque<Deferred> deferred_;
  // Workers held, per address and in all; the accept thread takes, workers release.
  std::mutex slotsMu_;
  std::condition_variable slotsFreed_;
  std::map<uint32_t, int> perHost_;
  int total_ = 0;
};

}  // namespace web

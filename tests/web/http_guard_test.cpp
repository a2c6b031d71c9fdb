// The web server's front door on loopback: admission, workers per address,
// header and body limits, and JSON for every answer. Callers of different
// addresses are 127.0.0.x sockets bound before they connect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>

#include "platform/webserver/http_guard.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSlowHost = "127.0.0.2";
constexpr const char* kOtherHost = "127.0.0.3";
constexpr const char* kRefusedHost = "127.0.0.9";

// A raw client socket from `from`, with a generous receive limit as a hang guard.
struct Conn {
  // Owns the descriptor and closes it in the destructor, which is why copying is deleted: a copy
  // would close the same number twice.
  int fd = -1;
  // The port is still 0 for the bind, so the system picks a free one; the structure is then reused
  // for the server's address. Problems are reported with ADD_FAILURE because a constructor can't
  // use gtest's ASSERT macros.
  Conn(const char* from, int port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, from, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) ADD_FAILURE() << "bind " << from;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) ADD_FAILURE() << "connect";
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Conn() { close(fd); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Loops because send may take just part of the data. MSG_NOSIGNAL turns a write to a closed
  // connection into a false return; without it SIGPIPE would end the test program.
  bool send(const std::string& s) const {
    for (size_t done = 0; done < s.size();) {
      const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Everything until the server closes (a reset counts as closed too).
  std::string readToEnd() const {
    std::string all;
    char buf[4096];
    // Also ends when the 30-second receive limit runs out, so a server that never closes gives a
    // failed comparison and not a hang.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
  }
  // Whether the server has closed: EOF or reset now, without waiting.
  bool closedByServer() const {
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
      if (n < 0) return false;
    }
  }
};

// Status stays 0 when no HTTP status line came back, for example when the server closed without an
// answer.
struct Answer {
  int status = 0;
  std::string body;
};

// The final answer of `raw` (an interim "100 Continue" skipped).
Answer parseAnswer(std::string raw) {
  Answer a;
  if (raw.rfind("HTTP/1.1 100 ", 0) == 0) raw.erase(0, raw.find("\r\n\r\n") + 4);
  // Skips the nine characters of "HTTP/1.1 "; atoi then stops at the space after the number. The
  // body is whatever follows the first blank line, with no transfer decoding.
  if (raw.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(raw.c_str() + 9);
  if (const size_t end = raw.find("\r\n\r\n"); end != std::string::npos) a.body = raw.substr(end + 4);
  return a;
}

// The body is a JSON object with "success": false and an "error" text.
::testing::AssertionResult isJsonError(const std::string& body) {
  // The unique_ptr frees the parsed tree on each return path. A missing member gives a null item,
  // which the cJSON type tests answer with false, so it needs no check of its own.
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(body.c_str()), cJSON_Delete);
  if (!root) return ::testing::AssertionFailure() << "not JSON: " << body;
  if (!cJSON_IsFalse(cJSON_GetObjectItem(root.get(), "success")) ||
      !cJSON_IsString(cJSON_GetObjectItem(root.get(), "error")))
    return ::testing::AssertionFailure() << "not an error object: " << body;
  return ::testing::AssertionSuccess();
}

// start() opens the server and runs it in a second thread; the test then talks to it over real
// sockets. Limits are passed per test because most tests turn on one of them.
class GuardTest : public ::testing::Test {
 protected:
  void start(web::GuardLimits limits) {
    // The admission test gets the peer address in host byte order, so the constant is converted
    // before comparing. It turns away kRefusedHost alone.
    server_ = std::make_unique<web::GuardedServer>(limits, [](uint32_t peer, uint32_t) {
      return peer != ntohl(inet_addr(kRefusedHost));
    });
    server_->Get("/ok", [this](const httplib::Request&, httplib::Response& res) {
      // Counted on a server thread and read by the test's thread, hence the atomic. Only /ok
      // counts, so calls_ == 0 means that this handler was not reached.
      ++calls_;
      res.set_content("{\"ok\": true}", "application/json");
    });
    server_->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Longer than the time limits in shortLimits() and than the 300 ms used by the handler test.
      std::this_thread::sleep_for(1500ms);
      res.set_content("{\"slow\": true}", "application/json");
    });
    server_->PostForm("/form", [](const httplib::Request&, const httplib::Params& p, httplib::Response& res) {
      const auto v = p.find("v");
      // Answers with the length of v after decoding, so a test can tell that a large body arrived
      // whole without sending it back. A missing v gives 0.
      res.set_content(std::to_string(v == p.end() ? 0 : v->second.size()), "application/json");
    });
    std::string error;
    // Port 0 lets the system choose, so parallel runs don't collide. The server is open before the
    // thread starts, so port() is already valid when start() returns.
    ASSERT_TRUE(server_->open("127.0.0.1", 0, error)) << error;
    thread_ = std::thread([this] { server_->run(); });
  }
  void TearDown() override {
    // A test that never called start() has no server to stop and no thread to join.
    if (!server_) return;
    // stop() has to come before join(), since the thread is inside run() until the server is told
    // to end.
    server_->stop();
    thread_.join();
  }
  int port() const { return server_->boundPort(); }
  // Reads until the server closes. A request that is to be answered normally should therefore
  // carry "Connection: close", or the call waits for the idle limit.
  Answer ask(const std::string& request, const char* from = kOtherHost) {
    Conn c(from, port());
    c.send(request);
    return parseAnswer(c.readToEnd());
  }

  std::unique_ptr<web::GuardedServer> server_;
  std::thread thread_;
  std::atomic<int> calls_{0};
};

// Small enough to reach within a test: two connections per address, eight in all, and one second
// for each phase.
web::GuardLimits shortLimits() {
  web::GuardLimits l;
  l.perHost = 2;
  l.total = 8;
  l.header = l.body = l.write = 1000ms;
  return l;
}

// For tables of requests asked one after the other: a finished connection may
// still hold its worker a moment on a loaded machine, so the address's share
// must not be what a case runs into.
web::GuardLimits roomyLimits() {
  web::GuardLimits l = shortLimits();
  l.perHost = l.total = 32;
  return l;
}

const std::string kGetOk = "GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// The address has a share of 2 out of a total of 8, so 14 of the 16 connections are refused and
// room is left for the other host.
TEST_F(GuardTest, OneSlowHostHoldsItsShareAndAnotherHostIsServed) {
  auto limits = shortLimits();
  limits.header = 60s;  // the slow callers stay held while the other host asks
  start(limits);
  std::vector<std::unique_ptr<Conn>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Conn>(kSlowHost, port()));
    // The header is left unfinished, so an admitted connection keeps its worker waiting for the
    // rest.
    slow.back()->send("GET /ok HTTP/1.1\r\n");
  }
  // All but the address's share are refused at once, with a JSON 503.
  int refused = 0;
  for (auto& c : slow) {
    pollfd p{c->fd, POLLIN, 0};
    // The connections are opened one after another, so the first two are the ones that get the
    // share. They receive nothing, and polling them would wait in vain.
    if (c.get() == slow[0].get() || c.get() == slow[1].get()) continue;
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    const Answer a = parseAnswer(c->readToEnd());
    EXPECT_EQ(a.status, 503);
    EXPECT_TRUE(isJsonError(a.body));
    ++refused;
  }
  EXPECT_EQ(refused, 14);
  EXPECT_FALSE(slow[0]->closedByServer());
  EXPECT_FALSE(slow[1]->closedByServer());

  const Answer other = ask(kGetOk);
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, "{\"ok\": true}");
  EXPECT_FALSE(slow[0]->closedByServer()) << "the slow callers were still held";
  // Closing the sockets ends the held header reads now; otherwise they could go on until their
  // 60-second limit while TearDown stops the server.
  slow.clear();
}

TEST_F(GuardTest, AHeaderSentALineAtATimeIsCutOff) {
  start(shortLimits());
  Conn c(kSlowHost, port());
  c.send("GET /ok HTTP/1.1\r\n");
  // Each line well within any per-read time-out; the whole header is not.
  bool closed = false;
  // With a limit of one second the cut should come after about ten lines. The 300 rounds allow
  // roughly 30 seconds on a slow machine before the test gives up.
  for (int i = 0; i < 300 && !closed; ++i) {
    std::this_thread::sleep_for(100ms);
    closed = !c.send("X-Slow-" + std::to_string(i) + ": 1\r\n") || c.closedByServer();
  }
  EXPECT_TRUE(closed);
  // The blank line that ends a header was never sent, so the handler must not have run.
  EXPECT_EQ(calls_, 0);
}

TEST_F(GuardTest, AnIdleConnectionIsClosedAndFreesItsWorker) {
  start(shortLimits());
  {
    // Two connections use up the address's share of 2. Neither sends a byte, and the empty result
    // means the server closes them without an answer.
    Conn a(kSlowHost, port()), b(kSlowHost, port());
    EXPECT_EQ(a.readToEnd(), "");
    EXPECT_EQ(b.readToEnd(), "");
  }
  // Both workers of the address are free again (released after the close; the
  // guard allows for the moment between the close and the release).
  Answer again;
  // If the workers were still taken, the answer would be a 503, so it asks again every 100 ms, at
  // most 300 times.
  for (int i = 0; i < 300 && again.status != 200; ++i) {
    again = ask(kGetOk, kSlowHost);
    if (again.status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(again.status, 200);
}

TEST_F(GuardTest, ACallerNotAdmittedIsRefusedWithoutReachingAHandler) {
  start(shortLimits());
  const Answer a = ask(kGetOk, kRefusedHost);
  EXPECT_EQ(a.status, 403);
  EXPECT_TRUE(isJsonError(a.body));
  EXPECT_EQ(calls_, 0);
}

TEST_F(GuardTest, AHandlerRunsLongerThanEveryTimeLimit) {
  auto limits = shortLimits();
  // The handler sleeps 1500 ms, five times each limit. The limits therefore cover reading and
  // writing but not the handler's own work.
  limits.header = limits.body = limits.write = 300ms;
  start(limits);
  const Answer a = ask("GET /slow HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"slow\": true}");
}

TEST_F(GuardTest, KeepAliveServesRequestsInTurnAndAnErrorEndsTheConnection) {
  start(shortLimits());
  Conn c(kOtherHost, port());
  // Four requests in a single send, without "Connection: close". The first two are answered with
  // 200, the third with 404, and that error closes the connection, so the fourth is never served
  // and calls_ stays at 2.
  c.send("GET /ok HTTP/1.1\r\n\r\nGET /ok HTTP/1.1\r\n\r\nGET /nothing HTTP/1.1\r\n\r\nGET /ok HTTP/1.1\r\n\r\n");
  const std::string all = c.readToEnd();
  size_t oks = 0;
  for (size_t at = 0; (at = all.find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++oks;
  EXPECT_EQ(oks, 2u) << all;
  EXPECT_NE(all.find("HTTP/1.1 404"), std::string::npos);
  EXPECT_EQ(calls_, 2);
}

// Extra header lines go in just before Content-Length, so each one in extra must end with its own
// line break.
std::string post(const std::string& path, const std::string& body, const std::string& extra = "",
                 const std::string& type = "application/x-www-form-urlencoded") {
  return "POST " + path + " HTTP/1.1\r\nConnection: close\r\nContent-Type: " + type + "\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Splits the body into pieces of 4000 bytes, each led by its size in hex. 60 KiB is 61440 bytes:
// fifteen pieces marked fa0, then one of 1440 marked 5a0, then the zero-size piece that ends the
// body.
std::string chunked(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += 4000) {
    const std::string part = body.substr(at, 4000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return "POST /form HTTP/1.1\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
         out + "0\r\n\r\n";
}

// total is the size of the whole body, "v=" included, so the value has total - 2 characters. It
// must be at least 2, or the unsigned subtraction wraps.
std::string formOf(size_t total) { return "v=" + std::string(total - 2, 'a'); }

TEST_F(GuardTest, FormBodiesUpToTheStatedLimitAreRead) {
  start(roomyLimits());
  // 64 KiB is still accepted and one byte more gives 413, whether the length is announced or the
  // body comes in chunks. In the query case "%41%42+" decodes to "AB" and a space, so the answer
  // is 3.
  const struct {
    const char* what;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"60 KiB", post("/form", formOf(60 * 1024)), 200, std::to_string(60 * 1024 - 2)},
      {"exactly the limit", post("/form", formOf(64 * 1024)), 200, std::to_string(64 * 1024 - 2)},
      {"chunked, 60 KiB", chunked(formOf(60 * 1024)), 200, std::to_string(60 * 1024 - 2)},
      {"query and body", post("/form?x=1", "v=%41%42+"), 200, "3"},
      {"one byte over", post("/form", formOf(64 * 1024 + 1)), 413, ""},
      {"65 KiB", post("/form", formOf(65 * 1024)), 413, ""},
      {"chunked, over", chunked(formOf(64 * 1024 + 1)), 413, ""},
      {"60 KiB after 100-continue", post("/form", formOf(60 * 1024), "Expect: 100-continue\r\n"), 200,
       std::to_string(60 * 1024 - 2)},
      {"another type: read, not parsed", post("/form", "v=1", "", "text/plain"), 200, "0"},
  };
  for (const auto& c : cases) {
    const Answer a = ask(c.request);
    EXPECT_EQ(a.status, c.status) << c.what;
    if (c.status == 200)
      EXPECT_EQ(a.body, c.body) << c.what;
    else
      EXPECT_TRUE(isJsonError(a.body)) << c.what;
  }
}

// 70000 is over the 65536 allowed. The client never sends the body, so the 413 has to follow from
// the announced length.
TEST_F(GuardTest, ABodyAnnouncedTooLongIsRefusedBeforeItIsSent) {
  start(shortLimits());
  Conn c(kOtherHost, port());
  c.send("POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
         "Content-Length: 70000\r\n\r\n");
  const Answer a = parseAnswer(c.readToEnd());
  EXPECT_EQ(a.status, 413);
  EXPECT_TRUE(isJsonError(a.body));
}

TEST_F(GuardTest, EveryErrorOfTheServerIsJson) {
  start(roomyLimits());
  // Some rows never finish their line or header, so the server must answer once the limit is
  // passed and not wait for the end. An overlong request line gives 414 and an overlong header
  // 400.
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"unknown path", "GET /nothing HTTP/1.1\r\nConnection: close\r\n\r\n", 404},
      {"POST to an unknown path", post("/nothing", "a=1"), 404},
      {"request line over 8 KiB", "GET /ok?" + std::string(9000, 'a') + " HTTP/1.1\r\nConnection: close\r\n\r\n", 414},
      {"request line over the header's limit", "GET /ok?" + std::string(40000, 'a'), 414},
      {"header line over 8 KiB", "GET /ok HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", 400},
      {"header over its limit", "GET /ok HTTP/1.1\r\n" + std::string(8, 'X') + ": " + std::string(40000, 'a'), 400},
      {"garbage", "HELLO\r\n\r\n", 400},
      {"PUT", post("/form", "v=1").replace(0, 4, "PUT"), 405},
      {"GET with a body", "GET /ok HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", 400},
      {"multipart", post("/form", "--b--\r\n", "", "multipart/form-data; boundary=b"), 415},
  };
  for (const auto& c : cases) {
    const Answer a = ask(c.request);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_TRUE(isJsonError(a.body)) << c.what;
  }
  // Several rows name /ok, yet each is refused before its handler runs.
  EXPECT_EQ(calls_, 0);
}

}  // namespace

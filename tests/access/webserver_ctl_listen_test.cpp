// The web server's listeners as its settings move them, on loopback: http and
// https ports replaced while it serves, https off, and the device's key and
// self-signed certificate made once and kept.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "platform/webserver/http_guard.h"
#include "platform/webserver/web_tls.h"

namespace {

using web::GuardedServer;

// A file that cannot be opened gives an empty string and no error, so a caller must check the
// content before comparing two reads, as the certificate test does with its BEGIN line.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Listeners : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/webctl-tls-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(300000, 'x'), "text/plain");
    });
    std::string error;
    SSL_CTX* ctx = webTlsContext(dir_ + "/ssl", "ap", error);
    ASSERT_NE(ctx, nullptr) << error;
    server_.setTls(ctx);
    // Gives up this function's own reference. The server goes on serving TLS with the context, so
    // it has to hold a reference of its own from setTls.
    SSL_CTX_free(ctx);
    // Port 0 lets the kernel pick a free port, so parallel runs do not collide; boundPort tells
    // which one it was.
    ASSERT_TRUE(server_.listen(GuardedServer::Http, "127.0.0.1", 0, error)) << error;
    ASSERT_TRUE(server_.listen(GuardedServer::Https, "127.0.0.1", 0, error)) << error;
    thread_ = std::thread([this] { server_.run(); });
  }
  // The order matters: stop makes run return, join waits for that, and the server member is
  // destroyed afterwards. Destroying a thread that is still joinable would end the whole test
  // process.
  void TearDown() override {
    server_.stop();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }
  int port(GuardedServer::Listener which) const { return server_.boundPort(which); }

  static httplib::Result plain(int port, const char* path = "/hello") {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(30);
    c.set_read_timeout(30);
    return c.Get(path);
  }
  static httplib::Result tls(int port, const char* path = "/hello") {
    httplib::SSLClient c("127.0.0.1", port);
    // The certificate is self-signed, so a client that verified it would refuse the connection
    // before any request was sent.
    c.enable_server_certificate_verification(false);
    c.set_connection_timeout(30);
    c.set_read_timeout(30);
    return c.Get(path);
  }

  std::string dir_;
  GuardedServer server_{web::GuardLimits{}, [](uint32_t, uint32_t) { return true; }};
  std::thread thread_;
};

TEST_F(Listeners, BothServeAndTheKeyIsKept) {
  auto r = plain(port(GuardedServer::Http));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "hello");
  r = tls(port(GuardedServer::Https));
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->body, "hello");
  // An answer larger than a TLS record and a socket buffer.
  r = tls(port(GuardedServer::Https), "/big");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.size(), 300000u);

  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/ssl/server.key").c_str(), &st), 0);
  // The mask drops the file type bits that stat also returns. The key must be readable and
  // writable for its owner alone, and the directory closed to others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_ + "/ssl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string cert = readFile(dir_ + "/ssl/server.crt");
  EXPECT_NE(cert.find("BEGIN CERTIFICATE"), std::string::npos);
  std::string error;
  // A second call on the same directory must load the stored pair. A new certificate would differ
  // in its text and force every browser to accept it again.
  SSL_CTX* again = webTlsContext(dir_ + "/ssl", "ap", error);
  ASSERT_NE(again, nullptr) << error;
  SSL_CTX_free(again);
  EXPECT_EQ(readFile(dir_ + "/ssl/server.crt"), cert) << "made once";
}

TEST_F(Listeners, PlainTalkOnTheHttpsPortIsDropped) {
  // A result without a response converts to false. The TLS request that follows shows that the
  // failed client did not take the listener down with it.
  EXPECT_FALSE(plain(port(GuardedServer::Https)));
  EXPECT_TRUE(tls(port(GuardedServer::Https)));
}

TEST_F(Listeners, PortsMoveWhileServing) {
  // The old ports are noted before the move, since boundPort tells the new ones afterwards.
  const int oldHttp = port(GuardedServer::Http), oldHttps = port(GuardedServer::Https);
  std::string error;
  ASSERT_TRUE(server_.listen(GuardedServer::Http, "127.0.0.1", 0, error)) << error;
  ASSERT_TRUE(server_.listen(GuardedServer::Https, "127.0.0.1", 0, error)) << error;
  EXPECT_NE(port(GuardedServer::Http), oldHttp);
  EXPECT_FALSE(plain(oldHttp)) << "the old port is closed when listen returns";
  EXPECT_FALSE(tls(oldHttps));
  EXPECT_TRUE(plain(port(GuardedServer::Http)));
  EXPECT_TRUE(tls(port(GuardedServer::Https)));

  // A port in use is refused; the listener before stays.
  const int httpsNow = port(GuardedServer::Https);
  EXPECT_FALSE(server_.listen(GuardedServer::Http, "127.0.0.1", httpsNow, error));
  EXPECT_TRUE(plain(port(GuardedServer::Http)));

  // Read while https still listens, so that there is a port to dial once the listener is gone.
  const int off = port(GuardedServer::Https);
  server_.unlisten(GuardedServer::Https);
  EXPECT_FALSE(tls(off));
  EXPECT_TRUE(plain(port(GuardedServer::Http)));
}

TEST(ListenersTls, HttpsNeedsACertificate) {
  // No setTls call is made on this server, so listening for https must fail with a message and not
  // open a port that could not complete a handshake.
  GuardedServer s{web::GuardLimits{}, [](uint32_t, uint32_t) { return true; }};
  std::string error;
  EXPECT_FALSE(s.listen(GuardedServer::Https, "127.0.0.1", 0, error));
  EXPECT_EQ(error, "no certificate for https");
}

}  // namespace

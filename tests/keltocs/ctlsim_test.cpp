// ctlsim, the test controller: its keys load in keltocs and its frames,
// through its own RC4, meet keltocs's filter over loopback.
#include <sys/stat.h>

#include <memory>

#include "keltocs/zor_crypto.h"
#include "keltocs/zor_log.h"
#include "tests/keltocs/ctlsim_peer.h"

namespace {

// Gives each test its own directory for keys and logs. One test checks that ctlsim's key files
// work with keltocs, one exchanges encrypted frames through the filter, and one talks to ctlsim
// over a bare socket and tries bad command lines.
class Ctlsim : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ctlsim.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    zor_log_init((dir_ + "/zor.log").c_str());
  }
  void TearDown() override {
    // Moves the log out of the directory before it is deleted.
    zor_log_init("/tmp/zor.log");
    testutil::runCommand("rm -rf '" + dir_ + "'");
  }
  std::string dir_;
};

TEST_F(Ctlsim, KeygenMakesAPairTheAccessPointLoads) {
  // keygen's own output is discarded, so what remains is the exit status printed by echo.
  ASSERT_EQ(testutil::runCommand(std::string(CTLSIM_BIN) + " keygen " + dir_ + " >/dev/null; echo $?"), "0\n");
  const std::string pem = testutil::readFile(dir_ + "/controller_pub.pem");
  EXPECT_EQ(pem.size(), 251u);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(pem.rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0), 0u);
  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/controller.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  testutil::ScopedProfile profile("controller_pubkey=" + dir_ + "/controller_pub.pem\n");
  EVP_PKEY* key = ZOR_get_public_key();
  ASSERT_NE(key, nullptr);
  unsigned char ct[128];
  // Encrypting with the public file and decrypting with the private one shows that the two belong
  // together. The length 16 leaves out the literal's closing NUL.
  ASSERT_EQ(ZOR_rsa_public_encrypt(key, reinterpret_cast<const unsigned char*>("session-key-16b!"), 16, ct), 128);
  EVP_PKEY_free(key);
  testutil::writeFile(dir_ + "/ct", std::string(reinterpret_cast<char*>(ct), 128));
  EXPECT_EQ(testutil::runCommand("openssl pkeyutl -decrypt -inkey " + dir_ + "/controller.key -in " + dir_ + "/ct"),
            "session-key-16b!");
}

TEST_F(Ctlsim, FramesBothWaysThroughTheFilter) {
  const std::string log = dir_ + "/ctlsim.log";
  ctlsimpeer::exchangeAll(CTLSIM_BIN,
                          {"ctlsim", "echo", "--listen", "127.0.0.1", "--port", "0", "--key", ctlsimpeer::kKeyHex,
                           "--log", log},
                          log, "127.0.0.1");
}

TEST_F(Ctlsim, ClearFramesAndBadUse) {
  const std::string log = dir_ + "/clear.log";
  const pid_t pid = testutil::spawnProgram(
      CTLSIM_BIN, {"ctlsim", "echo", "--listen", "127.0.0.1", "--port", "0", "--clear", "--log", log}, log + ".err");
  int port = 0;
  ASSERT_TRUE(testutil::waitFor([&] { return (port = ctlsimpeer::listeningPort(log)) > 0; }, 20000));
  const int fd = ctlsimpeer::connectTo("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  // connectTo returns a non-blocking socket. Clearing the flags makes it block, so that
  // MSG_WAITALL below can wait for the whole echo.
  fcntl(fd, F_SETFL, 0);
  // The explicit 4 keeps the zero bytes of the big-endian length, and 0x0b is 11, the size of the
  // JSON text. The frame is 15 bytes in all.
  const std::string frame = std::string("\0\0\0\x0b", 4) + "{\"body\":{}}";
  ASSERT_EQ(send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
  std::string back(frame.size(), '\0');
  ASSERT_EQ(recv(fd, back.data(), back.size(), MSG_WAITALL), static_cast<ssize_t>(back.size()));
  EXPECT_EQ(back, frame);
  // A length of 0 is no frame: ctlsim says so and ends with an error.
  ASSERT_EQ(send(fd, "\0\0\0\0", 4, 0), 4);
  int status = -1;
  ASSERT_TRUE(testutil::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000));
  close(fd);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(testutil::readFile(log).find("\"what\":\"bad length 0\""), std::string::npos);

  // In order: no command, neither --key nor --clear, a key of one byte, a port above 65535, and
  // keygen without a directory.
  for (const char* args : {"", "echo --port 1", "echo --port 1 --key 00", "echo --port 70000 --clear", "keygen"})
    EXPECT_NE(testutil::runCommand(std::string(CTLSIM_BIN) + " " + args + " >/dev/null 2>&1; echo $?"), "0\n") << args;
}

}  // namespace

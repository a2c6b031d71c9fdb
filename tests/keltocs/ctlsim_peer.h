// Frames between keltocs's filter and a ctlsim started by the test: the
// access point's side of the exchange.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_bio.h"
#include "tests/support/test_util.h"

namespace ctlsimpeer {

inline const unsigned char kKey[16] = {0x3c, 0x11, 0x9e, 0x02, 0x77, 0xa0, 0x5b, 0xc4,
                                       0x18, 0xe9, 0x60, 0x2d, 0xf3, 0x4a, 0x81, 0x06};
inline const char* const kKeyHex = "3c119e0277a05bc418e9602df34a8106";
// Frame lengths the access point accepts run below 1 MiB.
inline const size_t kTextSizes[] = {1, 4, 1023, 1024, 1025, 65536, (1u << 20) - 2};

// The port ctlsim reports listening on (from its log), 0 until then.
inline int listeningPort(const std::string& log) {
  static const std::regex re(R"("event":"listening","port":(\d+))");
  std::smatch m;
  const std::string text = testutil::readFile(log);
  return std::regex_search(text, m, re) ? std::stoi(m[1]) : 0;
}

// A connected, non-blocking socket, or -1.
inline int connectTo(const char* addr, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr, &sa.sin_addr);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// A text of printable characters, its last byte the NUL the access point sends.
inline std::string managedText(std::mt19937& rng, size_t len) {
  std::string t(len, '\0');
  for (size_t i = 0; i + 1 < len; ++i) t[i] = static_cast<char>(' ' + rng() % 95);
  return t;
}

// The two units of one frame, through the filter.
inline bool sendFrame(BIO* bio, const std::string& text) {
  const auto n = static_cast<uint32_t>(text.size());
  const unsigned char len[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  return ZOR_BIO_write_until(bio, len, 4) == 4 &&
         ZOR_BIO_write_until(bio, text.data(), static_cast<int>(n)) == static_cast<int>(n);
}
inline bool recvFrame(BIO* bio, std::string& text) {
  unsigned char len[4];
  if (ZOR_BIO_read_until(bio, len, 4) != 4) return false;
  const uint32_t n = (uint32_t{len[0]} << 24) | (uint32_t{len[1]} << 16) | (uint32_t{len[2]} << 8) | len[3];
  if (n == 0 || n >= (1u << 20)) return false;
  text.assign(n, '\0');
  return ZOR_BIO_read_until(bio, text.data(), static_cast<int>(n)) == static_cast<int>(n);
}

// Starts `argv` (ctlsim echo ... --port 0 --log LOG), connects to its port on
// `addr`, sends every size of kTextSizes through the filter and checks the echo.
inline void exchangeAll(const std::string& bin, std::vector<std::string> argv, const std::string& log,
                        const char* addr) {
  const pid_t pid = testutil::spawnProgram(bin, std::move(argv), log + ".err");
  ASSERT_GT(pid, 0);
  int port = 0;
  ASSERT_TRUE(testutil::waitFor([&] { return (port = listeningPort(log)) > 0; }, 20000)) << testutil::readFile(log + ".err");
  const int fd = connectTo(addr, port);
  ASSERT_GE(fd, 0);
  BIO* bio = BIO_new_zor(fd, kKey, 16);
  ASSERT_NE(bio, nullptr);
  std::mt19937 rng(11);
  for (size_t len : kTextSizes) {
    const std::string text = managedText(rng, len);
    std::string back;
    ASSERT_TRUE(sendFrame(bio, text)) << len;
    ASSERT_TRUE(recvFrame(bio, back)) << len;
    EXPECT_EQ(back, text) << len;
  }
  BIO_free(bio);
  close(fd);
  int status = -1;
  ASSERT_TRUE(testutil::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testutil::readFile(log + ".err").substr(0, 2000);
  // Every frame in the log both ways, decrypted: the 4-byte one shows its text.
  const std::string text = testutil::readFile(log);
  for (const char* dir : {"in", "out"})
    for (size_t len : kTextSizes)
      EXPECT_NE(text.find("\"dir\":\"" + std::string(dir) + "\",\"len\":" + std::to_string(len) + ","), std::string::npos)
          << dir << " " << len;
  std::mt19937 again(11);
  managedText(again, 1);
  const std::string four = managedText(again, 4).substr(0, 3);
  EXPECT_NE(text.find("\"len\":4,\"text\":\"" + std::regex_replace(four, std::regex(R"(["\\])"), "\\$&") + "\\u0000\""),
            std::string::npos);
}

}  // namespace ctlsimpeer

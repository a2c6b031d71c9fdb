// Remote log servers end to end: servers set at the CLI get the records of the
// device's processes as syslog datagrams, each filtered by its level, from the
// device's own address. rsyslog on the LAN side writes what arrives untouched.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/syslog_e2e/syslog_e2e.h"

namespace {

using namespace syslogtest;
using testing::Each;
using testing::Contains;
using testing::MatchesRegex;
using testing::Not;
using testing::HasSubstr;
using SyslogRemote = FreshDevice;

const std::string kDir = "/tmp/syslog-e2e";
constexpr const char* kLanAddr = "192.168.0.100";

// rsyslogd in the LAN namespace, one file per port: every datagram a line.
class Rsyslog {
 public:
  ~Rsyslog() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool start() {
    mkdir(kDir.c_str(), 0700);
    std::string conf = "global(workDirectory=\"" + kDir + "\")\nmodule(load=\"imudp\")\n"
                       "template(name=\"raw\" type=\"string\" string=\"%rawmsg%\\n\")\n";
    for (int port : {514, 5514}) {
      const std::string p = std::to_string(port);
      conf += "ruleset(name=\"p" + p + "\") { action(type=\"omfile\" file=\"" + file(port) + "\" template=\"raw\") }\n";
      conf += "input(type=\"imudp\" address=\"" + std::string(kLanAddr) + "\" port=\"" + p + "\" ruleset=\"p" + p + "\")\n";
    }
    testutil::writeFile(kDir + "/rsyslog.conf", conf);
    pid_ = testutil::spawnProgram("/usr/bin/nsenter",
                                  {"nsenter", "--net=/tmp/.apdev/lan.netns", "rsyslogd", "-n", "-f",
                                   kDir + "/rsyslog.conf", "-i", kDir + "/rsyslog.pid"},
                                  kDir + "/rsyslogd.log");
    // Ready when a probe from the device has reached both files.
    return pid_ > 0 && testutil::waitFor([this] { return probe(514) && probe(5514); }, 60000);
  }
  static std::string file(int port) { return kDir + "/" + std::to_string(port) + ".log"; }
  // The datagrams that arrived, the probes left out.
  static std::vector<std::string> lines(int port) {
    std::vector<std::string> out;
    const std::string text = testutil::readFile(file(port));
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      if (text.compare(at, 5, "probe") != 0) out.push_back(text.substr(at, end - at));
    return out;
  }
  static bool arrived(int port, const std::string& text) {
    return testutil::readFile(file(port)).find(text) != std::string::npos;
  }

 private:
  static bool probe(int port) {
    if (arrived(port, "probe")) return true;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kLanAddr, &sa.sin_addr);
    sendto(fd, "probe", 5, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    close(fd);
    return false;
  }
  pid_t pid_ = -1;
};

// The datagram of `r` as sent from the device's address, with the time text
// of the same record in the RAM ring.
std::string datagram(const Record& r, const std::string& time) {
  return format("<%d>%s 192.168.0.254 %d %s", 128 + r.severity, time.c_str(), r.code, r.message.c_str());
}

// The time text of the newest ring line of `r`.
std::string ringTime(const std::string& buffer, const Record& r) {
  const std::regex line(std::string("#(") + kTimeRe + "),\\[" + r.module + "\\]/" + std::to_string(r.severity) + "/" +
                        regexEscape(r.message) + "\r\n");
  std::string time;
  for (auto it = std::sregex_iterator(buffer.begin(), buffer.end(), line); it != std::sregex_iterator(); ++it)
    time = (*it)[1];
  return time;
}

TEST_F(SyslogRemote, ServersGetTheDatagramsOfTheirLevelFromTheDevicesAddress) {
  ASSERT_EQ(std::system("ip addr add 192.168.0.254/24 dev eth0"), 0);
  Rsyslog rsyslog;
  ASSERT_TRUE(rsyslog.start()) << testutil::readFile(kDir + "/rsyslogd.log");
  configure({"logging host_index 1 192.168.0.100 6", "logging host_index 2 192.168.0.100 4 port 5514"});
  // Three modules, the severities around both levels, then a last record
  // that both servers get: once it is there, so is everything before it.
  const Record crit = critical("e2e-remote");
  const Record last = critical("e2e-remote-last");
  for (const Record& r : {crit, kError, kInfo, kDebug, last}) ASSERT_TRUE(send(r)) << r.message;
  ASSERT_TRUE(testutil::waitFor([&] { return Rsyslog::arrived(514, last.message) && Rsyslog::arrived(5514, last.message); },
                                60000));

  const std::string buffer = show("show logging buffer");
  for (const Record& r : {crit, kError, kInfo, last}) {
    SCOPED_TRACE(r.message);
    const std::string time = ringTime(buffer, r);
    ASSERT_FALSE(time.empty()) << buffer;
    EXPECT_THAT(Rsyslog::lines(514), Contains(datagram(r, time)));
    if (r.severity <= 4) {
      EXPECT_THAT(Rsyslog::lines(5514), Contains(datagram(r, time)));
    } else {
      EXPECT_THAT(Rsyslog::lines(5514), Not(Contains(datagram(r, time))));
    }
  }
  // Whatever the device logged besides (its own setting changes too): the
  // device's address, each server only its severities.
  const std::string head = std::string("<13[0-9]>") + kTimeRe + " 192\\.168\\.0\\.254 [0-9]+ .*";
  EXPECT_THAT(Rsyslog::lines(514), Each(MatchesRegex(head)));
  EXPECT_THAT(Rsyslog::lines(514), Not(Contains(HasSubstr("<135>"))));
  EXPECT_THAT(Rsyslog::lines(5514), Each(MatchesRegex(head)));
  EXPECT_THAT(Rsyslog::lines(5514), Each(MatchesRegex("<13[0-4]>.*")));

  // A server taken away gets nothing more; the other goes on.
  configure({"no logging host_index 1"});
  const Record after = critical("e2e-after-removal");
  ASSERT_TRUE(send(after));
  ASSERT_TRUE(testutil::waitFor([&] { return Rsyslog::arrived(5514, after.message); }, 60000));
  ASSERT_TRUE(waitInBuffer(after.message));
  EXPECT_FALSE(Rsyslog::arrived(514, after.message));
}

}  // namespace

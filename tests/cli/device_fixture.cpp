/*
 * Runs a device's daemons for a test and talks to their command line over a local TCP session.
 * Device spawns its programs in list order, waits for their mark files, then for core to report
 * its start-up finished and for the ready texts in the logs; its pids stay parallel to the program
 * list. Telnet gathers socket bytes until a marker or a prompt, and what readUntil() reads too far
 * waits in pending_. roundTrip() joins the two: it sets values, reads the configuration, saves,
 * reboots through process 1 and reads again.
 */
#include "tests/cli/device_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/imi/imi.h"
#include "platform/rt/nvram.h"
#include "tests/support/test_util.h"

extern char** environ;

namespace clitest {

namespace {

using testutil::spawnProgram;

// Daemons under ASan start slowly.
// The limit only guards a hang: a loaded machine has started core after 11 s.
bool waitFor(const std::function<bool()>& cond, int ms = 60000) { return testutil::waitFor(cond, ms); }

constexpr int kTelnetPort = 2323;
const std::string kStartedDir = "/tmp/.apdev/started/";
// Matches only a prompt that ends the text so far, such as "ap(config-if)#" at the start or after
// a newline; a '#' with more text behind it counts as output.
const std::regex kPrompt(R"((^|\n)[A-Za-z0-9_.-]+(\([A-Za-z0-9_-]+\))?[>#]$)");

// The address of the static serves as the connection key, the same on each call. The connection is
// added before the call and deleted after it, whatever the result.
int callCore(const char* name) {
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, IMI_PROC_CORE, name, nullptr);
  imi_delete_conn_env(0, &key);
  return rc;
}

}  // namespace

std::string readFile(const std::string& path) { return testutil::readFile(path); }

std::string cliserverBin() { return CLISERVER_BIN; }
std::string coreBin() { return CORE_BIN; }
std::string testModuleBin() { return TESTMOD_BIN; }

Telnet::Telnet() {
  // The CLI server may still be starting; 3000 tries only guard a hang.
  fd_ = connectLineService();
  if (fd_ >= 0) logIn(getDefaultLoginName(), getDefaultLoginPwd());
}

Telnet::Telnet(NoLogin) {
  fd_ = connectLineService();
}

int Telnet::connectLineService() {
  int fd = -1;
  // A socket whose connect failed is closed and a new one made for the next try. With 20 ms
  // between tries the loop lasts at least 60 s before it gives up with -1.
  for (int i = 0; i < 3000 && fd < 0; ++i) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kTelnetPort);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return fd;
}

std::string Telnet::readUntil(const std::string& until) {
  std::string out = std::move(pending_);
  pending_.clear();
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t at;
  // The search comes first, so text kept from an earlier read can answer without touching the
  // socket, and `at` is set even when there is no connection.
  while ((at = out.find(until)) == std::string::npos && fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    const ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  if (at == std::string::npos) return out;
  // With `until` "Username: " and "Username: abc" received, the caller gets "Username: " and "abc"
  // waits in pending_.
  pending_ = out.substr(at + until.size());
  return out.substr(0, at + until.size());
}

bool Telnet::sendRaw(const std::string& text) {
  // A session the server closed must not end the test with SIGPIPE.
  return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string Telnet::logIn(const std::string& name, const std::string& password) {
  std::string out = readUntil("Username: ");
  sendRaw(name + "\r\n");
  out += readUntil("Password: ");
  sendRaw(password + "\r\n");
  // The server turns its echo off for the password and back on after it.
  out += readUntil("\xff\xfc\x01");
  return out + readUntilPrompt();
}

Telnet::~Telnet() {
  if (fd_ >= 0) close(fd_);
}

// The wait starts again after each chunk, so the call ends after `ms` of silence, not `ms` after
// its start.
std::string Telnet::drain(int ms) {
  std::string out;
  pollfd p{fd_, POLLIN, 0};
  char buf[65536];
  while (fd_ >= 0 && poll(&p, 1, ms) > 0) {
    const ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return pending_ + out;
}

std::string Telnet::readUntilPrompt() {
  std::string out = std::move(pending_);
  pending_.clear();
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    if (std::regex_search(out, m, kPrompt)) {
      // Group 1 is the newline before the prompt and belongs to the output: for "x\r\nap#" the
      // match is at 2 and the cut at 3, giving "x\r\n" and the prompt "ap#".
      const size_t at = static_cast<size_t>(m.position(0)) + (m[1].length() ? 1 : 0);
      prompt_ = out.substr(at);
      return out.substr(0, at);
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    const ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  ADD_FAILURE() << "no prompt after: " << out;
  return out;
}

std::string Telnet::run(const std::string& line) {
  const std::string l = line + "\r\n";
  if (fd_ < 0 || write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "(not connected)";
  return readUntilPrompt();
}

std::string Telnet::send(const std::string& text, const std::string& until) {
  if (fd_ < 0 || write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "(not connected)";
  std::string out;
  char buf[4096];
  for (int i = 0; i < 300 && out.find(until) == std::string::npos; ++i) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

int bootCount() { return std::atoi(readFile("/tmp/.apdev/ready").c_str()); }

bool rebootDevice() {
  // Taken before the signal. While /tmp is empty the count reads 0, which is not above the old
  // one, so the wait goes on until, say, 1 has become 2.
  const int before = bootCount();
  if (before < 1 || kill(1, SIGHUP) != 0) return false;
  // A boot under the sanitizers takes a while; the limit only guards a hang.
  return waitFor([before] { return bootCount() > before; }, 120000);
}

Device::Device(std::vector<Program> modules) : programs_(std::move(modules)) {
#ifdef PORTALKMOD_BIN
  // As the device's boot: the portal module's stand-in takes core's frames from its start.
  programs_.push_back({PORTALKMOD_BIN, "/tmp/log/portalkmod.log", "", {}, "portalkmod"});
#endif
  // The empty ready text makes waitReady() pass at once for the server and core; start() asks core
  // itself instead.
  programs_.push_back({cliserverBin(), "/tmp/log/cliserver.log", ""});
  programs_.push_back({coreBin(), "/tmp/log/core.log", ""});
}

Device::~Device() { stop(); }

pid_t Device::spawn(const Program& p) {
  const std::vector<std::string> env = {"AP_CLI_CMD_DIR=" CLI_CMD_DIRS};
  std::vector<std::string> args = {p.path.substr(p.path.rfind('/') + 1)};
  args.insert(args.end(), p.args.begin(), p.args.end());
  // A mark of an earlier start in this boot must not pass for this one.
  if (!p.started.empty()) unlink((kStartedDir + p.started).c_str());
  // Without AP_EXEC they are the device's own processes: a reboot ends them.
  return spawnProgram(p.path, args, p.log, {env, false, true, {"AP_EXEC"}});
}

bool Device::waitStarted(const Program& p) {
  return p.started.empty() || waitFor([&] { return access((kStartedDir + p.started).c_str(), F_OK) == 0; });
}

bool Device::waitReady(const Program& p, size_t from) {
  return p.ready.empty() || waitFor([&] { return readFile(p.log).find(p.ready, from) != std::string::npos; });
}

bool Device::start() {
  // Runs once per test process; a failure is remembered and makes every later start() return
  // false.
  static const bool init = [] {
    imi_client_init(nullptr);
    return nvram_set("rftestflag", "1") == 0;
  }();
  if (!init) return false;
  // Logs are appended to: this start's text begins at their present end.
  std::vector<size_t> logStart;
  for (const auto& p : programs_) logStart.push_back(readFile(p.log).size());
  for (const auto& p : programs_) {
    const pid_t pid = spawn(p);
    if (pid < 0) return false;
    // Kept before any wait, so that stop() also ends a program whose start-up failed.
    pids_.push_back(pid);
    if (!waitStarted(p)) return false;
  }
  if (!waitFor([] { return callCore("imi_is_system_init_finished") == 1; })) return false;
  // A separate loop, because a module logs its ready text only after registering with core, which
  // is last in the list; waiting for it in the loop above would hold core back.
  for (size_t i = 0; i < programs_.size(); ++i)
    if (!waitReady(programs_[i], logStart[i])) return false;
  return true;
}

bool Device::restartProgram(const std::string& path) {
  for (size_t i = 0; i < programs_.size() && i < pids_.size(); ++i) {
    if (programs_[i].path != path) continue;
    kill(pids_[i], SIGKILL);
    waitpid(pids_[i], nullptr, 0);
    // Measured once the old process is reaped, so none of its text can pass for the new one's.
    const size_t from = readFile(programs_[i].log).size();
    pids_[i] = spawn(programs_[i]);
    return pids_[i] >= 0 && waitStarted(programs_[i]) && waitReady(programs_[i], from);
  }
  return false;
}

bool Device::restart() {
  stop();
  return rebootDevice() && start();
}

void Device::stop() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
    if (*it <= 0) continue;  // a failed restart; kill(-1) would reach every process
    kill(*it, SIGKILL);
    waitpid(*it, nullptr, 0);
  }
  // An empty list makes a second stop(), such as the destructor's, do nothing rather than signal
  // pids that may have been reused.
  pids_.clear();
}

std::string showRunningConfig() {
  Telnet t;
  t.run("enable");
  return t.run("show running-config");
}

std::string saveConfig() {
  Telnet t;
  t.run("enable");
  return t.run("write memory");
}

RoundTrip roundTrip(Device& device, const std::function<void(Telnet&)>& set) {
  {
    Telnet t;
    t.run("enable");
    t.run("configure terminal");
    set(t);
    t.run("end");
  }
  RoundTrip r;
  r.before = showRunningConfig();
  r.saved = saveConfig().find(" Saving user config OK!\r\n") != std::string::npos;
  r.restarted = device.restart();
  if (r.restarted) r.after = showRunningConfig();
  return r;
}

std::string expectRoundTrip(Device& device, const std::function<void(Telnet&)>& set) {
  const RoundTrip r = roundTrip(device, set);
  // These are EXPECT checks because gtest's ASSERT forms need a function returning void. A failed
  // restart therefore goes on to the comparison, with `after` empty.
  EXPECT_TRUE(r.saved);
  EXPECT_TRUE(r.restarted) << "no new boot with the daemons up";
  EXPECT_EQ(r.after, r.before) << "the running configuration changed over save and reboot";
  return r.before;
}

}  // namespace clitest

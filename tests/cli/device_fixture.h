// The CLI road inside a device: test daemons, the CLI server and core started
// as the device starts them, a telnet-style client, and the configuration
// round trip (set, save, reboot, compare) that module tests extend.
//
// The test process itself (started by `apdev run`, AP_EXEC=1) outlives a
// reboot. What it mapped of the previous boot stays mapped: read nvram and the
// chipset through their tools (`nvram get`, `wlsim`) after a reboot.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace clitest {

// One line of the session's output: what a command printed before the next prompt.
class Telnet {
 public:
  // Connects to the line service on 127.0.0.1:2323 and logs in with the
  // product profile's factory account.
  Telnet();
  // Connects only: the test answers the login itself.
  struct NoLogin {};
  explicit Telnet(NoLogin);
  ~Telnet();
  Telnet(const Telnet&) = delete;
  Telnet& operator=(const Telnet&) = delete;
  bool connected() const { return fd_ >= 0; }
  // Sends the line, gives what came back before the next prompt.
  std::string run(const std::string& line);
  // Sends text as is (an answer to a question), gives what came before `until`.
  std::string send(const std::string& text, const std::string& until);
  // Everything that arrives within `ms` milliseconds.
  std::string drain(int ms);
  const std::string& prompt() const { return prompt_; }
  // Answers "Username:" and "Password:"; gives the text up to the prompt.
  std::string logIn(const std::string& name, const std::string& password);
  // Sends text as is; false when not connected.
  bool sendRaw(const std::string& text);
  // What arrives up to and with `until` (all that came when it does not
  // within 30 s); what follows it is kept for the next read.
  std::string readUntil(const std::string& until);
  // Reads until the next prompt.
  std::string untilPrompt() { return readUntilPrompt(); }

 private:
  std::string readUntilPrompt();
  static int connectLineService();
  int fd_ = -1;
  std::string pending_;
  std::string prompt_;
};

struct Program {
  std::string path;
  std::string log;  // /tmp/log/<name>
  // Text the program logs once it has registered its producer with core
  // (core may finish starting first): start() waits for it.
  std::string ready = "registered";
  std::vector<std::string> args;  // after the program's name
  // Name under /tmp/.apdev/started that the program creates once its start is
  // done (appStartUpDone): the programs after it start only then, as the
  // device starts core only after the log daemon.
  std::string started;
};

// The processes of the device under test, started in order and stopped in
// reverse. Test modules come first so that core's replay finds them.
class Device {
 public:
  explicit Device(std::vector<Program> modules = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // Starts everything and waits until core reports its start-up finished.
  bool start();
  void stop();
  // Stops everything, reboots the device (rebootDevice) and starts again.
  bool restart();
  // Kills the one program started from `path` and starts it again, waiting as
  // start() does; the others keep running.
  bool restartProgram(const std::string& path);

 private:
  pid_t spawn(const Program& p);
  // Waits for the program's "started" mark (the next one may start then).
  bool waitStarted(const Program& p);
  // Waits for the program's ready text after `from` of its log.
  bool waitReady(const Program& p, size_t from);
  std::vector<Program> programs_;
  std::vector<pid_t> pids_;
};

// Reboots the device as `apdev reboot` and the system service do (PID 1 gets
// SIGHUP): every process without AP_EXEC=1 ends, /tmp, /run, /dev/shm and
// uncommitted nvram are new, the chipset and switch as after power-up; the
// run folder (rwfs, committed nvram, flash) stays. Waits for the new boot.
bool rebootDevice();
// The number of the running boot, 1 for the first; 0 while a reboot empties /tmp.
int bootCount();

// Paths of the build.
std::string cliserverBin();
std::string coreBin();
std::string testModuleBin();

// "show running-config" through a new telnet session (privileged mode).
std::string showRunningConfig();
// "write memory"; the session's text.
std::string saveConfig();
struct RoundTrip {
  std::string before;  // the running configuration that was saved
  std::string after;   // the running configuration after the reboot
  bool saved = false;
  bool restarted = false;
};
// Sets values with `set` (in configuration mode), saves, reboots the device,
// starts `device` again and gives both texts; asserts nothing.
RoundTrip roundTrip(Device& device, const std::function<void(Telnet&)>& set);
// roundTrip, expecting the save, the restart and both texts equal byte for
// byte. Gives the text before.
std::string expectRoundTrip(Device& device, const std::function<void(Telnet&)>& set);

std::string readFile(const std::string& path);

}  // namespace clitest

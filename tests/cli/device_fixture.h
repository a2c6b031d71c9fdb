// The CLI road inside a device: test daemons, the CLI server and core started
// as the device starts them, a telnet-style client, and the configuration
// round trip (set, save, restart, compare) that module tests extend.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace clitest {

// One line of the session's output: what a command printed before the next prompt.
class Telnet {
 public:
  Telnet();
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

 private:
  std::string readUntilPrompt();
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
  // What a reboot does to the daemons; persistent files stay.
  bool restart() {
    stop();
    return start();
  }

 private:
  std::vector<Program> programs_;
  std::vector<pid_t> pids_;
};

// Paths of the build.
std::string cliserverBin();
std::string coreBin();
std::string testModuleBin();

// "show running-config" through a new telnet session (privileged mode).
std::string showRunningConfig();
// "write memory"; the session's text.
std::string saveConfig();
// Sets values with `set`, saves, restarts the device and compares the running
// configuration before and after byte for byte. Gives the text before.
std::string expectRoundTrip(Device& device, const std::function<void(Telnet&)>& set);

std::string readFile(const std::string& path);

}  // namespace clitest

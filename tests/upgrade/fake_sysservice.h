// A system service for host tests: takes the requests of core's LED and
// reboot calls on AP_SYSMSG_SOCK, answers 0 and keeps their descriptions.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sysservice/sysmsg_wire.h"

namespace testutil {

class FakeSysService {
 public:
  explicit FakeSysService(const std::string& path) : path_(path) {
    // Set before any client call so that the calls find this socket. The destructor unsets it
    // again, so two of these alive at once would disturb each other.
    setenv("AP_SYSMSG_SOCK", path.c_str(), 1);
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    path.copy(sa.sun_path, sizeof sa.sun_path - 1);
    // A socket file left at this path would make bind fail.
    unlink(path.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 8) == 0)
      thread_ = std::thread([this] { serve(); });
  }
  ~FakeSysService() {
    stop_ = true;
    // Wakes the thread blocked in accept4, which then returns an error and ends serve. The
    // descriptor is closed after the join, so its number cannot be reused while the thread still
    // holds it.
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
    unlink(path_.c_str());
    unsetenv("AP_SYSMSG_SOCK");
  }
  FakeSysService(const FakeSysService&) = delete;
  FakeSysService& operator=(const FakeSysService&) = delete;

  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  int reboots() const {
    int n = 0;
    for (const auto& r : requests())
      if (r == "reboot") ++n;
    return n;
  }

 private:
  // One request per connection. The description is stored before the answer goes out, so a caller
  // that has its answer finds the request in requests(). A message that does not decode is also
  // answered 0 but leaves no entry.
  void serve() {
    while (!stop_) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      unsigned char buf[512];
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      SysMsgPayload p{};
      std::string why;
      if (n > 0 && sysmsg::decode(buf, static_cast<size_t>(n), p, why)) {
        std::lock_guard lock(mu_);
        requests_.push_back(sysmsg::describe(p));
      }
      const int32_t ok = 0;
      send(c, &ok, sizeof ok, MSG_NOSIGNAL);
      close(c);
    }
  }

  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
};

}  // namespace testutil

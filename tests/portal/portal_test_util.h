// The portal kernel module's side of the channel in a host test: a netlink
// user socket bound at a port id of this process, with the profile pointing
// the channel at it. Frames are read back without waiting (sends are synchronous).
#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/access/portal_netlink.h"
#include "platform/imi/imi.h"
#include "tests/support/test_util.h"

namespace portaltest {

struct Frame {
  uint16_t type;
  std::vector<uint8_t> payload;
};

class KernelTap {
 public:
  KernelTap()
      : portId_(500000u + static_cast<uint32_t>(getpid()) % 500000u),  // the profile allows up to 1000000
        profile_("portal_nl_protocol=2\nportal_nl_port_id=" + std::to_string(portId_) + "\n") {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
    sockaddr_nl a{};
    a.nl_family = AF_NETLINK;
    a.nl_pid = portId_;
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    portal_netlinkClose();
    portal_netlinkOpen();
  }
  ~KernelTap() {
    portal_netlinkClose();
    if (fd_ >= 0) close(fd_);
  }
  KernelTap(const KernelTap&) = delete;
  KernelTap& operator=(const KernelTap&) = delete;

  bool ready() const { return bound_; }
  // Every frame that came since the last call.
  std::vector<Frame> take() {
    std::vector<Frame> out;
    uint8_t buf[8192];
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 16) break;
      uint16_t type;
      std::memcpy(&type, buf + 4, 2);
      out.push_back({type, std::vector<uint8_t>(buf + 16, buf + n)});
    }
    return out;
  }
  std::vector<uint16_t> types() {
    std::vector<uint16_t> t;
    for (const Frame& f : take()) t.push_back(f.type);
    return t;
  }

 private:
  uint32_t portId_;
  testutil::ScopedProfile profile_;
  int fd_ = -1;
  bool bound_ = false;
};

// This process serves its own IMI names, so a test calls the portal's printers
// as the CLI server would; each print is kept, followed by `separator`.
class ImiSelf : public ::testing::Environment {
 public:
  ImiSelf(imi_register_cb_t reg, const char* separator) : reg_(reg) { separator_() = separator; }
  void SetUp() override {
    char tmpl[] = "/tmp/portal-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("AP_IMI_DIR", (dir_ + "/imi").c_str(), 1);
    ASSERT_EQ(imi_process_init(reg_, collect, IMI_PROC_CORE), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // What the handler `name` printed.
  static std::string call(const char* name) {
    {
      std::lock_guard lock(mu());
      printed().clear();
    }
    static const int key = 0;
    imi_add_conn_env(0, &key);
    imi_param_t p;
    imi_param_clear(&p);
    imi_execute(&key, 0, IMI_PROC_CORE, name, &p);
    imi_delete_conn_env(0, &key);
    std::lock_guard lock(mu());
    return printed();
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::string& printed() {
    static std::string s;
    return s;
  }
  static std::string& separator_() {
    static std::string s;
    return s;
  }
  static void collect(const void*, const char* text) {
    std::lock_guard lock(mu());
    printed() += text;
    printed() += separator_();
  }
  imi_register_cb_t reg_;
  std::string dir_;
};

}  // namespace portaltest

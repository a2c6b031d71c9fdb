// The device's DHCP server program (/mnt/morvane/usr/sbin/udhcpd CONF): core
// starts it and expects it back once it is serving. busybox's server does the
// protocol on a private copy of the file (its own pid file there); this
// supervisor is the process core knows by /tmp/udhcpd.pid. On SIGUSR1 it has
// busybox write its lease file and copies the leases into core's segment
// (key 47); on SIGTERM it ends busybox and removes the pid file it wrote.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/shm.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/udhcpd/lease_file.h"

namespace {

constexpr const char* kPrivateDir = "/tmp/.udhcpd";
constexpr const char* kPrivateConf = "/tmp/.udhcpd/udhcpd.conf";
constexpr const char* kPrivatePid = "/tmp/.udhcpd/busybox.pid";
constexpr int kLeaseWaitMs = 80;  // core reads the segment 100 ms after its signal

std::string g_leaseFile = "/tmp/udhcpd.leases";
pid_t g_busybox = -1;

// The file with its pid file moved aside; the lease file's name noted.
bool privateCopy(const char* conf) {
  std::ifstream in(conf);
  if (!in) return false;
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    if (key == "pidfile") continue;
    if (key == "lease_file" && !value.empty()) g_leaseFile = value;
    out << line << '\n';
  }
  out << "pidfile    " << kPrivatePid << '\n';
  mkdir(kPrivateDir, 0700);
  std::ofstream o(kPrivateConf, std::ios::trunc);
  o << out.str();
  return static_cast<bool>(o.flush());
}

bool writePid() {
  const std::string tmp = std::string(DHCPS_PID_FILE) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  fprintf(f, "%d\n", static_cast<int>(getpid()));
  if (fclose(f) != 0) return false;
  return rename(tmp.c_str(), DHCPS_PID_FILE) == 0;
}

// Only our own: a new server may already have written its pid there.
void removePid() {
  char buf[16] = {};
  FILE* f = fopen(DHCPS_PID_FILE, "r");
  if (f == nullptr) return;
  const bool ours = fgets(buf, sizeof buf, f) != nullptr && atoi(buf) == getpid();
  fclose(f);
  if (ours) unlink(DHCPS_PID_FILE);
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::vector<uint8_t> out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  uint8_t buf[16384];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  close(fd);
  return out;
}

long usSince(const timespec& t0) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - t0.tv_sec) * 1000000 + (now.tv_nsec - t0.tv_nsec) / 1000;
}

int fillSegment() {
  const int id = shmget(DHCPS_SHM_KEY, 0, 0);
  if (id < 0) return -1;
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return -1;
  const std::vector<uint8_t> bytes = readAll(g_leaseFile);
  const int n = leasesToSegment(bytes.data(), bytes.size(), time(nullptr), static_cast<dhcpsClientEntry*>(p),
                                DHCPS_CLIENT_MAX);
  shmdt(p);
  return n;
}

// busybox writes the lease file on SIGUSR1; its close tells us it is whole.
void refresh() {
  const int in = inotify_init1(IN_CLOEXEC);
  std::string dir = g_leaseFile.substr(0, g_leaseFile.rfind('/'));
  if (dir.empty()) dir = "/";
  const std::string name = g_leaseFile.substr(g_leaseFile.rfind('/') + 1);
  if (in >= 0) inotify_add_watch(in, dir.c_str(), IN_CLOSE_WRITE);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  kill(g_busybox, SIGUSR1);
  for (bool done = in < 0; !done;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    pollfd pfd{in, POLLIN, 0};
    if (spent >= kLeaseWaitMs || poll(&pfd, 1, static_cast<int>(kLeaseWaitMs - spent)) <= 0) break;
    alignas(inotify_event) char buf[4096];
    const ssize_t n = read(in, buf, sizeof buf);
    for (ssize_t off = 0; n > 0 && off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->len > 0 && name == ev->name) done = true;
      off += static_cast<ssize_t>(sizeof *ev + ev->len);
    }
  }
  if (in >= 0) close(in);
  const long written = usSince(start);
  const int n = fillSegment();
  // core reads the segment 100 ms after its signal: the margin is worth seeing.
  fprintf(stderr, "udhcpd: %d leases in the segment after %ld us (file written after %ld us)\n", n, usSince(start),
          written);
}

int usage() {
  fprintf(stderr, "usage: udhcpd CONFIG_FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  if (!privateCopy(argv[1])) {
    fprintf(stderr, "udhcpd: cannot read %s\n", argv[1]);
    return 1;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return 1;
  const pid_t sup = fork();
  if (sup < 0) return 1;
  if (sup > 0) {
    // Back to the caller once the pid file names the server.
    close(ready[1]);
    char ok = 0;
    const bool started = read(ready[0], &ok, 1) == 1 && ok == 1;
    return started ? 0 : 1;
  }
  close(ready[0]);
  setsid();
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) dup2(null, 0);

  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGUSR1, SIGCHLD, SIGINT}) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  const int sfd = signalfd(-1, &set, SFD_CLOEXEC);

  g_busybox = fork();
  if (g_busybox == 0) {
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    execlp("busybox", "busybox", "udhcpd", "-f", kPrivateConf, static_cast<char*>(nullptr));
    _exit(127);
  }
  const char ok = g_busybox > 0 && sfd >= 0 && writePid() ? 1 : 0;
  (void)!write(ready[1], &ok, 1);
  close(ready[1]);
  if (!ok) {
    if (g_busybox > 0) kill(g_busybox, SIGTERM);
    return 1;
  }

  for (;;) {
    signalfd_siginfo si{};
    if (read(sfd, &si, sizeof si) != sizeof si) {
      if (errno == EINTR) continue;
      break;
    }
    if (si.ssi_signo == SIGUSR1) {
      refresh();
    } else if (si.ssi_signo == SIGCHLD) {
      int status = 0;
      if (waitpid(g_busybox, &status, WNOHANG) == g_busybox) {
        fprintf(stderr, "udhcpd: busybox udhcpd ended (status %d)\n", status);
        break;
      }
    } else {
      kill(g_busybox, SIGTERM);
      waitpid(g_busybox, nullptr, 0);
      break;
    }
  }
  removePid();
  return 0;
}

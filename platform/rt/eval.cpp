/*
 * Runs external programs and shell lines for the device, and keeps its log records. Each way of
 * starting a command first asks ap_in_device, then appends the command to commands.log, and only
 * then starts it, so a command that fails to start is still on record. _eval and ap_system wait
 * through waitChild but report the result differently, while ap_popen leaves the child to be
 * collected by ap_pclose.
 */
#include "platform/rt/eval.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/devlog.h"
#include "platform/rt/helpers.h"

extern char** environ;

namespace {

constexpr const char* kDeviceIdFile = "/tmp/.apdev/id";

bool refuseOutside(const char* what) {
  if (ap_in_device()) return false;
  fprintf(stderr, "%s: refused: not inside the device sandbox\n", what);
  return true;
}

// The argv as one line: bare words as they are, others in the quoted CLI form.
std::string joinArgv(char* const argv[]) {
  std::string line;
  for (int i = 0; argv[i] != nullptr; ++i) {
    if (i) line.push_back(' ');
    line += cliArgText(argv[i]);
  }
  return line;
}

// Exit status of a waited child: the exit code, 128 + signal, or -1.
int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137, which looks the same as a plain exit with code 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for `pid`; with `timeoutSec` > 0 kills it when the time is up (-1 then).
int waitChild(pid_t pid, int timeoutSec, int* rawStatus) {
  int status = 0;
  if (timeoutSec <= 0) {
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return -1;
    *rawStatus = status;
    return 0;
  }
  // Polling starts at 1 ms and doubles up to 64 ms, so short commands return quickly and long ones
  // cost few wakeups. Only the requested sleeps are counted, so the real limit can run slightly
  // over.
  long waitedUs = 0, stepUs = 1000;
  while (true) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      *rawStatus = status;
      return 0;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (waitedUs >= timeoutSec * 1000000L) {
      kill(pid, SIGKILL);
      // The killed child still has to be reaped, or it would remain as a zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    usleep(static_cast<useconds_t>(stepUs));
    waitedUs += stepUs;
    if (stepUs < 50000) stepUs *= 2;
  }
}

}  // namespace

int ap_devlog_append(const char* name, std::string_view line) {
  // Refusing a slash keeps the record directly under /tmp/log.
  if (!ap_in_device() || name == nullptr || strchr(name, '/') != nullptr) return -1;
  mkdir("/tmp/log", 0755);
  std::string path = std::string("/tmp/log/") + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::string rec(line);
  rec.push_back('\n');
  ssize_t n = write(fd, rec.data(), rec.size());
  close(fd);
  return n == static_cast<ssize_t>(rec.size()) ? 0 : -1;
}

int ap_in_device() {
  const char* env = getenv("AP_DEVICE");
  if (env == nullptr || *env == '\0') return 0;
  // A process never leaves its device, so a yes is kept (per marker): every
  // log record and command asks, and the file read was most of their cost.
  static std::mutex lock;
  // Holds the marker that was last confirmed. A "no" is not kept, so the id file is read again on
  // the next call.
  static std::string confirmed;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!confirmed.empty() && confirmed == env) return 1;
  }
  int fd = open(kDeviceIdFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) --n;
  buf[n] = '\0';
  // Only the file's text is trimmed; the environment value must match it exactly.
  if (n == 0 || strcmp(buf, env) != 0) return 0;
  std::lock_guard<std::mutex> g(lock);
  confirmed = env;
  return 1;
}

int _eval(char* const argv[], const char* path, int timeout, int* ppid) {
  if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
    fprintf(stderr, "_eval: no program given\n");
    return -1;
  }
  if (refuseOutside("_eval")) return -1;
  ap_devlog_append("commands.log", joinArgv(argv));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (path != nullptr && path[0] == '>') {
    // ">file" truncates, ">>file" appends; stdout and stderr both go there.
    bool append = path[1] == '>';
    const char* file = path + (append ? 2 : 1);
    // The console is opened for appending even with a single ">".
    int flags = O_WRONLY | O_CREAT | (append || strcmp(file, "/dev/console") == 0 ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, file, flags, 0644);
    // File actions run in the order they were added, so stdout already points at the file when
    // stderr is duplicated from it.
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  } else if (path != nullptr && path[0] != '\0') {
    fprintf(stderr, "_eval: output path \"%s\" not understood, output kept\n", path);
  }
  pid_t pid;
  // The program is looked up in PATH. Spawn calls return the error number instead of setting
  // errno, hence strerror(err).
  int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) {
    fprintf(stderr, "_eval: cannot run %s: %s\n", argv[0], strerror(err));
    return -1;
  }
  // With `ppid` given the caller takes over the child and must wait for it; `timeout` has no
  // effect then.
  if (ppid != nullptr) {
    *ppid = pid;
    return 0;
  }
  int status;
  if (waitChild(pid, timeout, &status) != 0) return -1;
  return exitStatusOf(status);
}

int ap_system(const char* cmdline) {
  if (cmdline == nullptr) return -1;
  if (refuseOutside("system")) return -1;
  ap_devlog_append("commands.log", cmdline);
  // The shell parses the line, so pipes and redirections work here, whereas _eval passes its words
  // on unparsed.
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(cmdline),
                        nullptr};
  pid_t pid;
  int err = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  if (err != 0) {
    fprintf(stderr, "system: cannot run /bin/sh: %s\n", strerror(err));
    return -1;
  }
  int status;
  if (waitChild(pid, 0, &status) != 0) return -1;
  // For a command that exits with 3 this is 768 on Linux, where _eval would give 3; callers need
  // WEXITSTATUS.
  return status;  // the wait status, as system() gives it
}

FILE* ap_popen(const char* cmdline) {
  if (cmdline == nullptr) return nullptr;
  if (refuseOutside("popen")) return nullptr;
  ap_devlog_append("commands.log", cmdline);
  // The stream reads the command's stdout; "e" keeps its descriptor from leaking into programs
  // started later.
  return popen(cmdline, "re");
}

// Waits for the command to end and gives its wait status, so streams from ap_popen must be closed
// here and not with fclose.
int ap_pclose(FILE* f) { return f == nullptr ? -1 : pclose(f); }

#include "core/framework/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/adapters/flash/productinfo.h"
#include "core/framework/core_start.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

namespace {

constexpr uint32_t LOG_SAVE_CONFIG_OK = 0x60701004;
constexpr uint32_t LOG_SAVE_CONFIG_FAILED = 0x20701007;
constexpr const char* kTag = "ucConfig";
// Connection key of the boot replay's session in the CLI server.
constexpr char kReplayKey[] = "usrParseConfig";

std::string gRoot;

std::string at(const char* path) { return ucConfigPath(path); }

// Registered at the modules' starts, read by clears on handler threads.
std::array<std::atomic<int (*)()>, UC_CLEAR_HOOKS> gClearHooks{};

// Files of the configuration folder that saves replace through a temporary file.
constexpr std::array<const char*, 2> kSavedFiles = {UC_CONFIG_FILE, UC_EDITION_BACKUP};

struct PalFree {
  void operator()(void* p) const { pal_free(p, kTag); }
};
using PalBuffer = std::unique_ptr<char, PalFree>;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and tells whether the close succeeded (it may report a late write error).
  bool closeChecked() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads up to `len` bytes; the number read, or -1.
ssize_t readUpTo(int fd, char* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    const ssize_t r = read(fd, buf + got, len - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// 1 when `path` is a regular file whose content is exactly the bytes, 0 when
// it differs or cannot be read (a rewrite then replaces it), -1 when the
// compare itself cannot be made.
int holdsBytes(const char* path, const char* bytes, size_t len) {
  Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  struct stat sb{};
  if (fstat(fd.get(), &sb) != 0 || !S_ISREG(sb.st_mode) || static_cast<size_t>(sb.st_size) != len) return 0;
  PalBuffer scratch(static_cast<char*>(pal_alloc(len, kTag)));
  if (!scratch) return -1;
  const ssize_t got = readUpTo(fd.get(), scratch.get(), len);
  return got == static_cast<ssize_t>(len) && std::memcmp(scratch.get(), bytes, len) == 0 ? 1 : 0;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file of a save is "." + the file's name + "." + six characters.
constexpr const char* kTempSuffix = ".XXXXXX";
bool isTempOf(const std::string& name, const std::string& base) {
  const std::string head = "." + base + ".";
  return name.size() == head.size() + 6 && name.compare(0, head.size(), head) == 0;
}

// A new file beside `path`, synced, then renamed over it; the folder synced last.
bool replaceFile(const std::string& path, const char* bytes, size_t len) {
  const std::string dir = folderOf(path);
  std::string tmp = dir + "/." + baseOf(path) + kTempSuffix;
  Fd fd(mkostemp(tmp.data(), O_CLOEXEC));  // 0600, never an existing file or link
  if (fd.get() < 0) return false;
  const bool ok = fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), {bytes, len}) && fsync(fd.get()) == 0 &&
                  fd.closeChecked() && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dirFd.get() >= 0 && fsync(dirFd.get()) == 0;
}

// The shown copy's folder: ours, not a link, closed to others.
bool prepareShownDir() {
  std::string dir = at(UC_SHOWN_FILE);
  dir.resize(dir.rfind('/'));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat sb{};
  if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != geteuid()) return false;
  return (sb.st_mode & 077) == 0 || chmod(dir.c_str(), 0700) == 0;
}

enum class Built { Ok, NoMemory, NoFirstLine, Failed };

// Builds the running configuration into a fresh buffer under the build mutex.
// On Ok, env->total counts the text's NUL too.
Built buildText(ucConfigEnv& env, PalBuffer& buffer) {
  buffer.reset(static_cast<char*>(pal_calloc(1, UC_CONFIG_BUF_SIZE, kTag)));
  if (!buffer) return Built::NoMemory;
  env = ucConfigEnv{};
  env.buffer = buffer.get();
  if (ucPreGetConfig(&env) != 0) return Built::NoFirstLine;
  int rc = -1;
  {
    ucCfgLock lock(ucCfgLock::BUILD);
    if (lock.held()) rc = ucBuildRunningConfig(&env, 0, ucModuleOutput);
  }
  env.total += 1;
  return rc == 0 ? Built::Ok : Built::Failed;
}

// Why a build gave no text, as the session reads it.
const char* whyNoText(Built b) {
  switch (b) {
    case Built::NoMemory: return "% Not enough memory to build the configuration\r\n";
    case Built::NoFirstLine: return "% The configuration text could not be started\r\n";
    default: return "% A module did not answer: the configuration is incomplete\r\n";
  }
}

int imiCall(const void* key, const char* name, imi_param_t* params) {
  return imi_execute(key, 0, IMI_PROC_CLI, name, params);
}

// Stale temporary files of the configuration folder; the save mutex is held.
int removeStaleTempsLocked() {
  const std::string dir = folderOf(at(UC_CONFIG_FILE));
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* e = readdir(d)) {
    for (const char* file : kSavedFiles) {
      if (isTempOf(e->d_name, baseOf(file)) && unlinkat(dirfd(d), e->d_name, 0) == 0) {
        std::printf("[ucConfig] removed %s/%s left by an unfinished save\n", dir.c_str(), e->d_name);
        ++removed;
      }
    }
  }
  closedir(d);
  return removed;
}

// Replaces `to` with the bytes of `from` (at most one configuration's size);
// a file that cannot be read leaves `to` alone.
void copyConfigFile(const std::string& from, const std::string& to) {
  Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return;
  PalBuffer text(static_cast<char*>(pal_alloc(UC_CONFIG_BUF_SIZE, kTag)));
  if (!text) return;
  const ssize_t n = readUpTo(in.get(), text.get(), UC_CONFIG_BUF_SIZE);
  if (n > 0) ucWriteFileIfChanged(to.c_str(), text.get(), static_cast<size_t>(n));
}

}  // namespace

void ucConfigSetRootForTest(const char* root) { gRoot = root ? root : ""; }

std::string ucConfigPath(const char* path) { return gRoot + path; }

int ucRemoveStaleTempFiles() {
  ucCfgLock lock(ucCfgLock::SAVE);
  return removeStaleTempsLocked();
}

void ucFactoryResetConfig() {
  // Taken when it exists: a save running meanwhile must not put config.mz back.
  ucCfgLock lock(ucCfgLock::SAVE);
  unlink(at(UC_CONFIG_FILE).c_str());
  removeStaleTempsLocked();
  if (!nm_forSpainBrenvik()) return;
  const std::string backup = at(UC_EDITION_BACKUP), shipped = at(UC_EDITION_DEFAULT);
  if (access(backup.c_str(), F_OK) == 0) {
    std::printf("restore config for Brenvak 2.0\n");
    copyConfigFile(backup, at(UC_CONFIG_FILE));
  } else if (access(shipped.c_str(), F_OK) == 0) {
    std::printf("back up and config for Brenvak\n");
    copyConfigFile(shipped, backup);
    copyConfigFile(shipped, at(UC_CONFIG_FILE));
  }
}

void ucClearHookRegister(ucClearHook which, int (*clear)()) {
  const auto i = static_cast<size_t>(which);
  if (i < gClearHooks.size()) gClearHooks[i].store(clear);
}

void ucClearHooksResetForTest() {
  for (auto& h : gClearHooks) h.store(nullptr);
}

ucWriteOutcome ucWriteFileIfChanged(const char* path, const char* bytes, size_t len) {
  if (!path || !bytes || len == 0) return ucWriteOutcome::Failed;
  struct stat sb{};
  const bool existed = lstat(path, &sb) == 0;
  if (existed) {
    const int same = holdsBytes(path, bytes, len);
    if (same < 0) return ucWriteOutcome::Failed;
    if (same == 1) return ucWriteOutcome::Unchanged;
  }
  if (!replaceFile(path, bytes, len)) return ucWriteOutcome::Failed;
  return existed ? ucWriteOutcome::Rewritten : ucWriteOutcome::Created;
}

int ucSaveFileIfChanged(const char* path, const char* bytes, size_t len) {
  return ucWriteFileIfChanged(path, bytes, len) == ucWriteOutcome::Failed ? -1 : 0;
}

int ucSave(ucConfigEnv* env) {
  if (!env) {
    std::printf("%s:%d pEnv ailed.\r\n", "ucSave", __LINE__);
    return -1;
  }
  if (!env->buffer || env->total <= 0) return -1;
  ucCfgLock lock(ucCfgLock::SAVE);
  if (!lock.held()) return -1;
  const ucWriteOutcome r =
      ucWriteFileIfChanged(at(UC_CONFIG_FILE).c_str(), env->buffer, static_cast<size_t>(env->total));
  if (r == ucWriteOutcome::Failed) return -1;
  // Only a new text of config.mz itself invalidates the controller's version.
  if (r == ucWriteOutcome::Rewritten) {
    std::error_code ec;  // gone already is fine
    std::filesystem::remove_all(at(UC_CS_CFG_VERSION), ec);
    std::puts("save config success");
    std::fflush(stdout);
  }
  return 0;
}

int cli_save_running_config(imi_conn_env* env, imi_param_t*) {
  imi_print(env, " Start to save user config......\r\n");
  PalBuffer buffer;
  ucConfigEnv cfg{};
  const Built b = buildText(cfg, buffer);
  if (b == Built::NoMemory || b == Built::NoFirstLine) {
    if (b == Built::NoFirstLine) syslogAdd(LOG_SAVE_CONFIG_FAILED);
    imi_print(env, whyNoText(b));
    return -1;
  }
  if (b != Built::Ok || cfg.overflow || ucSave(&cfg) != 0) {
    syslogAdd(LOG_SAVE_CONFIG_FAILED);
    imi_print(env, " Failed to save user config!\r\n");
    return -1;
  }
  imi_print(env, " Saving user config OK!\r\n");
  syslogAdd(LOG_SAVE_CONFIG_OK);
  return 0;
}

int ucSaveRunningConfig() {
  PalBuffer buffer;
  ucConfigEnv cfg{};
  const Built b = buildText(cfg, buffer);
  if (b == Built::NoMemory || b == Built::NoFirstLine) return -1;
  if (b != Built::Ok || cfg.overflow || ucSave(&cfg) != 0) {
    std::puts("Failed to save user config");
    std::fflush(stdout);
    return -1;
  }
  return 0;
}

int cli_show_running_config(imi_conn_env* env, imi_param_t*) {
  if (!env) return -1;
  const std::string shown = at(UC_SHOWN_FILE);
  {
    PalBuffer buffer;
    ucConfigEnv cfg{};
    // An overflowed text is still shown, cut; a text that lacks a module is not.
    if (const Built b = buildText(cfg, buffer); b != Built::Ok) {
      imi_print(env, whyNoText(b));
      return -1;
    }
    if (!prepareShownDir() ||
        ucWriteFileIfChanged(shown.c_str(), cfg.buffer, static_cast<size_t>(cfg.total)) == ucWriteOutcome::Failed) {
      imi_print(env, "% The configuration could not be written for showing\r\n");
      return -1;
    }
  }
  const uint32_t sequence = imi_env_sequence(env);
  imi_param_t params;
  imi_param_clear(&params);
  imi_param_set_uint(&params, "sequence", sequence);
  if (imi_param_set_str(&params, "cfg_file", shown.c_str()) != 0) return -1;
  // The CLI server names the session by its sequence and the key of its call.
  const void* key = imi_env_key(env);
  imi_add_conn_env(0, key);
  imi_conn_env_set_sequence(key, sequence);
  const int rc = imiCall(key, "imi_cli_show_cfg_file", &params);
  imi_delete_conn_env(0, key);
  if (rc == IMI_ERR_UNREACHABLE || rc == IMI_ERR_NO_NAME) {
    imi_print(env, "% The CLI server did not take the configuration to show\r\n");
    return -1;
  }
  return rc;
}

char* ucGetConfig(int* size) {
  if (!size) {
    std::printf("%s:%d len failed.\r\n", "ucGetConfig", __LINE__);
    return nullptr;
  }
  *size = 0;
  Fd fd(open(at(UC_CONFIG_FILE).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    std::fflush(stdout);
    return nullptr;
  }
  PalBuffer scratch(static_cast<char*>(pal_calloc(1, UC_CONFIG_BUF_SIZE, kTag)));
  if (!scratch) return nullptr;
  const ssize_t got = readUpTo(fd.get(), scratch.get(), UC_CONFIG_BUF_SIZE);
  if (got <= 0) return nullptr;
  char* copy = static_cast<char*>(pal_alloc(static_cast<size_t>(got), kTag));
  if (!copy) return nullptr;
  std::memcpy(copy, scratch.get(), static_cast<size_t>(got));
  *size = static_cast<int>(got);
  return copy;
}

char* ucConfigGetNextLine(ucConfigCursor* cursor) {
  if (!cursor) {
    std::printf("%s:%d confiData failed.\r\n", "ucConfigGetNextLine", __LINE__);
    return nullptr;
  }
  if (!cursor->cur || !cursor->end || cursor->cur >= cursor->end) return nullptr;
  auto* nl = static_cast<char*>(std::memchr(cursor->cur, '\n', static_cast<size_t>(cursor->end - cursor->cur)));
  if (!nl) return nullptr;
  *nl = '\0';
  char* line = cursor->cur;
  cursor->cur = nl + 1;
  return line;
}

void ucReplayLines(char* text, size_t size, const ucReplaySink& sink) {
  ucConfigCursor cursor{text, text + size};
  while (char* line = ucConfigGetNextLine(&cursor)) {
    line += std::strspn(line, " \t\r\n\v\f");
    if (*line == '\0' || *line == '!') continue;
    if (*line == '#') {
      sink.endMode();
      continue;
    }
    sink.exec(line);
  }
}

void usrParseConfig() {
  int size = 0;
  PalBuffer data(ucGetConfig(&size));
  if (!data) return;
  imi_add_conn_env(0, kReplayKey);
  while (imiCall(kReplayKey, "imi_cli_is_cliserver_ready", nullptr) != 1) sleep(1);
  imiCall(kReplayKey, "imi_cli_create", nullptr);
  imiCall(kReplayKey, "imi_cli_config", nullptr);
  imi_param_t params;
  imi_param_clear(&params);
  const ucReplaySink toCli{
      [&](const char* line) {
        // Only a line no producer prints (over 64 KiB) can fail here; it is said, not cut.
        if (imi_param_set_jumbo_str(&params, "cmd", line) != 0) {
          std::printf("[usrParseConfig] a line of %zu characters is longer than a command may be: not replayed\n",
                      std::strlen(line));
          return;
        }
        imiCall(kReplayKey, "imi_cli_exec", &params);
      },
      [] {
        imiCall(kReplayKey, "imi_cli_end", nullptr);
        imiCall(kReplayKey, "imi_cli_config", nullptr);
      }};
  ucReplayLines(data.get(), static_cast<size_t>(size), toCli);
  imi_param_clear(&params);
  data.reset();
  imiCall(kReplayKey, "imi_cli_close", nullptr);
  imi_delete_conn_env(0, kReplayKey);
}

void ucRestoreEditionDefaultConfig() {
  if (!nm_forSpainBrenvik()) return;
  const std::string source = at(UC_EDITION_DEFAULT);
  if (access(source.c_str(), F_OK) != 0) return;
  std::puts("default config file exist!");
  const std::string backup = at(UC_EDITION_BACKUP);
  if (access(backup.c_str(), F_OK) == 0) return;
  std::puts("restore default config for Brenvik 2.0!");
  // Plain copies (results ignored, as the shell copies were); the shipped file stays as it is.
  copyConfigFile(source, backup);
  ucCfgLock lock(ucCfgLock::SAVE);
  copyConfigFile(backup, at(UC_CONFIG_FILE));
}

int imi_clear_running_config(imi_conn_env*, imi_param_t*) {
  // Calibration mode starts no module: nothing to clear there.
  if (!ucCfgMutexReady()) return -1;
  int result = 0;
  for (const auto& hook : gClearHooks) {
    if (int (*clear)() = hook.load()) result |= clear();
  }
  return result;
}

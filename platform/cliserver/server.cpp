// The CLI server, IMI process 3: sessions for the console, for telnet-style
// connections on a loopback port, and for processes that drive a session over
// IMI (core's boot replay). Command definitions come from the *.cmd files of
// the definition folders.
//
// Environment: AP_CLI_CMD_DIR (definition folders, ':'-separated; default the
// "cmd" folder beside the program), AP_CLI_TELNET_PORT (default 2323),
// AP_CLI_CONSOLE_SOCK (default /tmp/.apdev/cli/console.sock).
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cliserver/cli_prompt.h"
#include "platform/cliserver/cmddef.h"
#include "platform/cliserver/session.h"
#include "platform/imi/imi.h"

using cli::Session;
using cli::SessionKind;

namespace {

// Bytes kept of one input line; LineReader drops what goes beyond and sets `tooLong`.
constexpr size_t kMaxLine = 4096;
// The largest file a session is shown: the configuration text limit.
constexpr size_t kMaxShownFile = 1572864;

void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted first and written with one call, so lines of different threads do not mix.
// Anything over 1023 bytes is cut. The flush matters when stdout is a file or a pipe, where lines
// would otherwise wait in the buffer.
void logLine(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::fprintf(stdout, "[cliserver] %s\n", text);
  std::fflush(stdout);
}

// A word of a garbled file for the log: control and non-ASCII bytes as \xNN.
std::string printable(std::string_view s) {
  std::string out;
  for (const unsigned char c : s) {
    // The backslash is escaped too, so that an escape in the log can only come from this function:
    // a typed \x41 is logged as \x5cx41.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    // send may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // write to a closed connection into an error return instead of a signal that would end the
    // server.
    const ssize_t w = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    s.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

// Lines from a connection; telnet option negotiation is skipped.
class LineReader {
 public:
  // The read position and the telnet state live in the object, not in next(): one read may bring
  // several lines, and a line or an IAC sequence may be split between two reads. A connection must
  // therefore keep the same reader for its whole life.
  explicit LineReader(int fd) : fd_(fd) {}
  // false at the end of the input. An over-long line comes back empty with `tooLong`.
  bool next(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    for (;;) {
      while (pos_ < len_) {
        const unsigned char c = buf_[pos_++];
        if (iac_ == kSub || iac_ == kSubIac) {
          // IAC SB ... IAC SE: a client's subnegotiation is dropped whole.
          if (iac_ == kSubIac) {
            iac_ = c == 240 ? 0 : kSub;  // IAC SE ends it; IAC IAC is a data byte
          } else if (c == 255) {
            iac_ = kSubIac;
          }
          continue;
        }
        if (iac_ > 0) {
          // IAC cmd [option]: WILL, WONT, DO and DONT carry an option byte.
          if (iac_ == 1 && c >= 251 && c <= 254) {
            iac_ = 2;
          } else if (iac_ == 1 && c == 250) {
            iac_ = kSub;
          } else if (iac_ == 1 && c == 255) {
            // A doubled 255 stands for one data byte of that value, so it goes into the line.
            iac_ = 0;
            push(line, tooLong, static_cast<char>(c));
          } else {
            // Ends a two-byte command as well as the option byte of a longer one. For 255 253 1
            // the state goes 1, 2, 0 and nothing reaches the line.
            iac_ = 0;
          }
          continue;
        }
        if (c == 255) {
          iac_ = 1;
        } else if (c == '\n') {
          // Lines may end in CR LF or in LF alone; one CR before the LF is taken off.
          if (!line.empty() && line.back() == '\r') line.pop_back();
          return true;
        } else if (c != '\0') {
          push(line, tooLong, static_cast<char>(c));
        }
      }
      const ssize_t r = read(fd_, buf_, sizeof buf_);
      if (r < 0 && errno == EINTR) continue;
      // Input that ends without a newline still gives its last line; the next call then finds
      // nothing and returns false. A read error counts as the end of the input.
      if (r <= 0) return !line.empty();
      pos_ = 0;
      len_ = static_cast<size_t>(r);
    }
  }

 private:
  // Once the line is full, further bytes are dropped but reading goes on to the newline, so the
  // tail of a long line is not taken for a command of its own.
  void push(std::string& line, bool& tooLong, char c) {
    if (line.size() < kMaxLine) {
      line.push_back(c);
    } else {
      tooLong = true;
    }
  }
  static constexpr int kSub = 3, kSubIac = 4;
  int fd_;
  char buf_[1024];
  size_t pos_ = 0, len_ = 0;
  int iac_ = 0;  // 1: after IAC, 2: before an option byte, kSub(Iac): in a subnegotiation
};

// A session with what drives it: a connection (fd >= 0) or an IMI caller.
struct Client {
  std::unique_ptr<Session> session;
  int fd = -1;
  std::unique_ptr<LineReader> reader;
  std::mutex runMu;  // one line at a time
  unsigned lines = 0, notParsed = 0, failed = 0;
};

cli::CommandSet gSet;

// The indexes of the live clients. Every client is in byKey and bySeq; byCaller holds those that a
// process drives over IMI. `mu` guards the three maps and nextSeq.
struct Registry {
  std::mutex mu;
  std::map<std::pair<int, const void*>, std::shared_ptr<Client>> byCaller;
  std::map<const void*, std::shared_ptr<Client>> byKey;  // key = the Session, used for its IMI calls
  std::map<uint32_t, std::shared_ptr<Client>> bySeq;
  uint32_t nextSeq = 1;
};
Registry gReg;

// The session's address goes along as the key of the call; cliPrint uses the same address to find
// where a handler's text belongs.
int callImi(Session& s, int proc, const std::string& name, imi_param_t& params) {
  return imi_execute(&s, 0, proc, name.c_str(), &params);
}

std::shared_ptr<Client> newClient(SessionKind kind, int fd) {
  auto c = std::make_shared<Client>();
  c->fd = fd;
  if (fd >= 0) c->reader = std::make_unique<LineReader>(fd);
  Session::Output out;
  // Without a connection the output stays empty, and Session::print then drops the text.
  if (fd >= 0) out = [fd](std::string_view text) { writeAll(fd, text); };
  // The lock is held until the client is in both maps and its IMI environment has the sequence
  // number, so a lookup cannot meet a half-registered session.
  std::lock_guard lk(gReg.mu);
  const uint32_t seq = gReg.nextSeq++;
  c->session = std::make_unique<Session>(gSet, kind, seq, std::move(out), callImi);
  imi_add_conn_env(0, c->session.get());
  imi_conn_env_set_sequence(c->session.get(), seq);
  gReg.byKey[c->session.get()] = c;
  gReg.bySeq[seq] = c;
  return c;
}

// Leaves byCaller alone: imi_cli_create and imi_cli_close take that entry out themselves before
// they come here. It locks gReg.mu, so a caller must not hold it. The Client is freed with its
// last shared pointer.
void dropClient(const std::shared_ptr<Client>& c) {
  std::lock_guard lk(gReg.mu);
  gReg.byKey.erase(c->session.get());
  gReg.bySeq.erase(c->session->sequence());
  imi_delete_conn_env(0, c->session.get());
}

std::shared_ptr<Client> bySeq(uint32_t seq) {
  std::lock_guard lk(gReg.mu);
  auto it = gReg.bySeq.find(seq);
  return it == gReg.bySeq.end() ? nullptr : it->second;
}

std::shared_ptr<Client> byCaller(imi_conn_env* env) {
  std::lock_guard lk(gReg.mu);
  // The process number is part of the key because the key alone is just a pointer value, which two
  // processes may both use.
  auto it = gReg.byCaller.find({imi_env_caller_proc(env), imi_env_key(env)});
  return it == gReg.byCaller.end() ? nullptr : it->second;
}

// Prints of the handlers this server called: to the session whose key the call carried.
void cliPrint(const void* key, const char* text) {
  // The shared pointer is copied under the lock and the printing is done after it, so a slow
  // connection does not block the whole registry. Text with an unknown key is dropped.
  std::shared_ptr<Client> c;
  {
    std::lock_guard lk(gReg.mu);
    auto it = gReg.byKey.find(key);
    if (it != gReg.byKey.end()) c = it->second;
  }
  if (c && text) c->session->print(text);
}

// ---- a person at a connection ----

void serveConnection(int fd, SessionKind kind) {
  // Runs on a thread of its own for the life of the connection and owns `fd`. It ends when the
  // input ends or when a command closes the session.
  auto c = newClient(kind, fd);
  Session& s = *c->session;
  s.print("\r\n" + s.prompt());
  std::string line;
  bool tooLong = false;
  while (c->reader->next(line, tooLong)) {
    // Taken after the line has been read, so a session that waits for typing does not hold runMu.
    // It is held through the whole command, including questions the command asks.
    std::lock_guard lk(c->runMu);
    if (tooLong) {
      s.print("% Line too long\r\n");
    } else if (s.runLine(line) == Session::LineResult::Closed) {
      break;
    }
    s.print(s.prompt());
  }
  // The client leaves the maps before the descriptor is closed, since the same number can be given
  // to the next accepted connection at once.
  dropClient(c);
  close(fd);
}

void acceptLoop(int lfd, SessionKind kind) {
  for (;;) {
    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      logLine("accept: %s", std::strerror(errno));
      // Errors such as running out of descriptors last a while; the pause keeps the loop from
      // spinning and filling the log.
      usleep(100 * 1000);
      continue;
    }
    if (kind == SessionKind::Telnet) {
      int one = 1;
      // Prompts and echoes are short writes; without this they could be held back to be joined
      // with later ones.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::thread(serveConnection, fd, kind).detach();
  }
}

int listenTelnet(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the SSH server connects locally; nothing outside does
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    logLine("telnet port %d: %s", port, std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

int listenConsole(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  struct stat sb{};
  // lstat does not follow a symbolic link, so the folder must be a real directory of this user. In
  // a folder owned by someone else, the socket could be replaced.
  if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != geteuid()) return -1;
  chmod(dir.c_str(), 0700);
  sockaddr_un sa{};
  // The copy below includes the NUL, so a path that fills sun_path exactly is already too long.
  if (path.size() >= sizeof sa.sun_path) return -1;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  // A socket file stays behind when its process ends, and bind fails while the name exists.
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The mode is set between bind and listen: connections are refused until listen, so nobody gets
  // in under the mode that bind left.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 4) != 0) {
    logLine("console %s: %s", path.c_str(), std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// ---- IMI names ----

int imi_cli_is_cliserver_ready(imi_conn_env*, imi_param_t*) { return 1; }

// A caller has one session at a time; creating again replaces it. For a new caller the map makes
// an empty slot, so `old` is null. The old client is dropped outside the block because dropClient
// takes the same mutex.
int imi_cli_create(imi_conn_env* env, imi_param_t*) {
  auto c = newClient(SessionKind::Replay, -1);
  std::shared_ptr<Client> old;
  {
    std::lock_guard lk(gReg.mu);
    auto& slot = gReg.byCaller[{imi_env_caller_proc(env), imi_env_key(env)}];
    old = std::move(slot);
    slot = c;
  }
  if (old) dropClient(old);
  return 0;
}

// Finds the session of the calling process and runs `f` with runMu held, so it cannot overlap a
// line that is still running. A caller without a session gets -1.
template <typename F>
int withSession(imi_conn_env* env, F&& f) {
  auto c = byCaller(env);
  if (!c) return -1;
  std::lock_guard lk(c->runMu);
  return f(*c);
}

int imi_cli_config(imi_conn_env* env, imi_param_t*) {
  return withSession(env, [](Client& c) {
    c.session->toConfig();
    return 0;
  });
}

int imi_cli_end(imi_conn_env* env, imi_param_t*) {
  return withSession(env, [](Client& c) {
    c.session->toTop();
    return 0;
  });
}

// Lines that do not parse and commands that fail both give -1; the counters and the log tell them
// apart. An empty line gives 0.
int imi_cli_exec(imi_conn_env* env, imi_param_t* params) {
  char cmd[IMI_JUMBO_STR_MAX + 1];
  if (imi_param_get_jumbo_str(params, "cmd", cmd, sizeof cmd) != 0) return -1;
  return withSession(env, [&](Client& c) {
    ++c.lines;
    const auto r = c.session->runLine(cmd);
    if (r == Session::LineResult::NotParsed) {
      ++c.notParsed;
      // The first word only: the rest may be a key or a password.
      const std::string first = printable(std::string_view(cmd, std::strcspn(cmd, " \t\r\n")).substr(0, 40));
      logLine("session %u, command %u (%s ...): not parsed", c.session->sequence(), c.lines, first.c_str());
      return -1;
    }
    if (r == Session::LineResult::Failed) {
      ++c.failed;
      return -1;
    }
    return 0;
  });
}

int imi_cli_close(imi_conn_env* env, imi_param_t*) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard lk(gReg.mu);
    auto it = gReg.byCaller.find({imi_env_caller_proc(env), imi_env_key(env)});
    if (it == gReg.byCaller.end()) return -1;
    // The entry goes first, so later calls of this caller no longer find the session.
    c = std::move(it->second);
    gReg.byCaller.erase(it);
  }
  {
    // Waits for a line that is still running, so the counts logged are final.
    std::lock_guard lk(c->runMu);
    logLine("session %u of process %d closed: %u commands, %u not parsed, %u failed", c->session->sequence(),
            imi_env_caller_proc(env), c->lines, c->notParsed, c->failed);
  }
  dropClient(c);
  return 0;
}

int imi_cli_show_cfg_file(imi_conn_env*, imi_param_t* params) {
  uint32_t seq = 0;
  char path[PATH_MAX];
  if (imi_param_get_uint(params, "sequence", &seq) != 0 || imi_param_get_str(params, "cfg_file", path, sizeof path) != 0)
    return -1;
  auto c = bySeq(seq);
  if (!c) return -1;
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat sb{};
  std::string text;
  // Only a regular file has a size that can be relied on for the buffer; the limit, 1572864 bytes,
  // is 1.5 MiB.
  bool ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && static_cast<size_t>(sb.st_size) <= kMaxShownFile;
  if (ok) {
    text.resize(static_cast<size_t>(sb.st_size));
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t r = read(fd, text.data() + got, text.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    // The file may have shrunk since fstat; only the bytes that arrived are kept.
    text.resize(got);
  }
  close(fd);
  if (!ok) return -1;
  text.resize(std::strlen(text.c_str()));  // the file ends with the text's NUL
  c->session->print(text);
  return 0;
}

int imi_cli_log_to_all_telnet(imi_conn_env*, imi_param_t* params) {
  const char* text = nullptr;
  if (imi_param_get_ptr(params, "loginfo", &text) != 0 || !text) return -1;
  // The sessions are collected under the lock and printed to after it, because a print may block
  // on a slow connection.
  std::vector<std::shared_ptr<Client>> telnets;
  {
    std::lock_guard lk(gReg.mu);
    for (auto& [seq, c] : gReg.bySeq)
      if (c->session->kind() == SessionKind::Telnet) telnets.push_back(c);
  }
  for (auto& c : telnets) c->session->print(text);
  return 0;
}

int imi_cli_ask(imi_conn_env*, imi_param_t* params) {
  uint32_t seq = 0;
  int32_t kind = CLI_ASK_YES_NO;
  const char* prompt = "";
  // Parameters that are missing leave the defaults in place; sequence 0 then finds no session,
  // since numbering starts at 1.
  imi_param_get_uint(params, "sequence", &seq);
  imi_param_get_int(params, "kind", &kind);
  imi_param_get_ptr(params, "prompt", &prompt);
  // What is returned when there is no answer: "no" for a yes/no question, and -1 for a character,
  // where 0 to 255 could be real answers.
  const int none = kind == CLI_ASK_CHAR ? -1 : 0;
  // runMu is not taken here: the session's thread holds it while it waits for the command that
  // asks, so locking it would block both for good.
  auto c = bySeq(seq);
  // The session's own thread waits in the handler's call: its reader is free.
  if (!c || !c->reader) return none;
  c->session->print(prompt ? prompt : "");
  std::string answer;
  bool tooLong = false;
  if (!c->reader->next(answer, tooLong) || answer.empty()) return none;
  // Through unsigned char a byte such as 0xE9 comes back as 233, not as a negative number that
  // would look like no answer.
  if (kind == CLI_ASK_CHAR) return static_cast<unsigned char>(answer[0]);
  return answer[0] == 'y' || answer[0] == 'Y' ? 1 : 0;
}

void registerNames() {
  imi_function_register(1, "imi_cli_is_cliserver_ready", imi_cli_is_cliserver_ready);
  imi_function_register(1, "imi_cli_create", imi_cli_create);
  imi_function_register(1, "imi_cli_config", imi_cli_config);
  imi_function_register(1, "imi_cli_exec", imi_cli_exec);
  imi_function_register(1, "imi_cli_end", imi_cli_end);
  imi_function_register(1, "imi_cli_close", imi_cli_close);
  imi_function_register(1, "imi_cli_show_cfg_file", imi_cli_show_cfg_file);
  imi_function_register(1, "imi_cli_log_to_all_telnet", imi_cli_log_to_all_telnet);
  imi_function_register(1, CLI_ASK_NAME, imi_cli_ask);
}

std::string programDir() {
  char self[PATH_MAX];
  // readlink adds no NUL, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  std::string p(self);
  return p.substr(0, p.rfind('/'));
}

}  // namespace

// The order matters: the command set is complete before IMI and the listeners start, because
// sessions on other threads then read gSet without a lock.
int main() {
  signal(SIGPIPE, SIG_IGN);
  const char* dirs = std::getenv("AP_CLI_CMD_DIR");
  std::string dirList = dirs && *dirs ? dirs : programDir() + "/cmd";
  gSet = cli::emptyCommandSet();
  std::vector<std::string> errors;
  size_t start = 0;
  // Empty parts are skipped: "a::b" loads a and b. After the last part `start` is one past the
  // length, which ends the loop.
  while (start <= dirList.size()) {
    size_t end = dirList.find(':', start);
    if (end == std::string::npos) end = dirList.size();
    if (end > start) cli::loadDefinitionDir(dirList.substr(start, end - start), gSet, errors);
    start = end + 1;
  }
  gSet.finish(errors);
  for (const auto& e : errors) logLine("definitions: %s", e.c_str());
  logLine("%zu commands in %zu modes", gSet.commands.size(), gSet.modes.size());

  if (imi_process_init(registerNames, cliPrint, IMI_PROC_CLI) != 0) {
    logLine("cannot serve as IMI process %d", IMI_PROC_CLI);
    return 1;
  }
  const char* portText = std::getenv("AP_CLI_TELNET_PORT");
  // atoi gives 0 for text that is no number, so "0" or "off" leaves the telnet port closed.
  const int port = portText && *portText ? std::atoi(portText) : 2323;
  if (port > 0) {
    const int tfd = listenTelnet(port);
    if (tfd >= 0) std::thread(acceptLoop, tfd, SessionKind::Telnet).detach();
  }
  const char* sock = std::getenv("AP_CLI_CONSOLE_SOCK");
  const int cfd = listenConsole(sock && *sock ? sock : "/tmp/.apdev/cli/console.sock");
  if (cfd >= 0) std::thread(acceptLoop, cfd, SessionKind::Console).detach();
  // The work is done on detached threads; returning from main would end the process and them with
  // it.
  for (;;) pause();
}

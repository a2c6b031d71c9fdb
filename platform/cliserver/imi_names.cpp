// The CLI server's IMI names: sessions driven by another process (core's
// boot replay), showing a saved configuration file, log lines to the line
// service's sessions, and the questions handlers ask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/cliserver/cli_prompt.h"
#include "platform/cliserver/driver_watch.h"
#include "platform/cliserver/server.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"

namespace cliserver {

namespace {

using cli::Client;
using cli::Session;
using cli::SessionKind;

// The largest file a session is shown: the configuration text limit.
constexpr size_t kMaxShownFile = 1572864;
// What a session may be shown: the copy core writes for a show, and the saved file.
constexpr std::array<std::string_view, 2> kShowable = {"/tmp/conf/cfg_mem.tmp", "/mnt/rwfs/data/conf/config.mz"};

// The session whose own thread now waits in a call to the caller: a print,
// a question or a show of that call may reach it, nothing else may.
std::shared_ptr<Client> waitingSession(imi_conn_env* env, uint32_t seq) {
  auto c = gSessions.bySequence(seq);
  if (!c || imi_env_key(env) != cli::sessionKey(seq) || c->callingProc != imi_env_caller_proc(env)) return nullptr;
  return c;
}

int imi_cli_is_cliserver_ready(imi_conn_env*, imi_param_t*) { return 1; }

int imi_cli_create(imi_conn_env* env, imi_param_t*) {
  const int proc = imi_env_caller_proc(env);
  auto c = openSession(SessionKind::Replay, -1);
  if (auto old = gSessions.own(c, proc, imi_env_key(env))) closeSession(old, "replaced");
  const uint32_t seq = c->session->sequence();
  // The session ends with the process that drives it.
  auto watch = cli::ProcessWatch::start(cli::imiProcessPid(proc), [seq] {
    if (auto gone = gSessions.bySequence(seq)) closeSession(gone, "its process ended");
  });
  std::lock_guard lk(c->runMu);
  c->ownerWatch = std::move(watch);
  return 0;
}

template <typename F>
int withSession(imi_conn_env* env, F&& f) {
  auto c = gSessions.byOwner(imi_env_caller_proc(env), imi_env_key(env));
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

int imi_cli_exec(imi_conn_env* env, imi_param_t* params) {
  const char* cmd = nullptr;
  if (imi_param_get_ptr(params, "cmd", &cmd) != 0 || !cmd) return -1;
  return withSession(env, [&](Client& c) {
    ++c.lines;
    const std::string_view line(cmd);
    if (line.size() > cli::kMaxLine) {
      ++c.notParsed;
      logLine("session %u, command %u: longer than %zu characters, not run", c.session->sequence(), c.lines,
              cli::kMaxLine);
      return -1;
    }
    const auto r = c.session->runLine(line);
    if (r == Session::LineResult::NotParsed) {
      ++c.notParsed;
      // The first word only: the rest may be a key or a password.
      const std::string first = printable(line.substr(0, line.find_first_of(" \t\r\n")).substr(0, 40));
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
  auto c = gSessions.byOwner(imi_env_caller_proc(env), imi_env_key(env));
  if (!c) return -1;
  closeSession(c, "");
  return 0;
}

int imi_cli_show_cfg_file(imi_conn_env* env, imi_param_t* params) {
  uint32_t seq = 0;
  const char* path = nullptr;
  if (imi_param_get_uint(params, "sequence", &seq) != 0 || imi_param_get_ptr(params, "cfg_file", &path) != 0)
    return -1;
  if (std::find(kShowable.begin(), kShowable.end(), std::string_view(path)) == kShowable.end()) {
    logLine("show of %s refused: not a configuration file", printable(path).c_str());
    return -1;
  }
  auto c = waitingSession(env, seq);
  if (!c) return -1;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat sb{};
  std::string text;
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
  for (auto& c : gSessions.all())
    if (c->session->kind() == SessionKind::Telnet && c->admitted) c->session->print(text);
  return 0;
}

int imi_cli_ask(imi_conn_env* env, imi_param_t* params) {
  uint32_t seq = 0;
  int32_t kind = CLI_ASK_YES_NO;
  const char* prompt = "";
  imi_param_get_uint(params, "sequence", &seq);
  imi_param_get_int(params, "kind", &kind);
  imi_param_get_ptr(params, "prompt", &prompt);
  const int none = kind == CLI_ASK_CHAR ? -1 : 0;
  // Only a session whose thread waits in the asking call has a person whose
  // next line is the answer; its reader is free while it waits.
  auto c = waitingSession(env, seq);
  if (!c || !c->reader) return none;
  std::lock_guard lk(c->readMu);
  c->session->print(prompt ? prompt : "");
  std::string answer;
  if (c->reader->next(answer) != cli::LineReader::Got::Line || answer.empty()) return none;
  if (kind == CLI_ASK_CHAR) return static_cast<unsigned char>(answer[0]);
  return answer[0] == 'y' || answer[0] == 'Y' ? 1 : 0;
}

}  // namespace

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

}  // namespace cliserver

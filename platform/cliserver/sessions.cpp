// Opening and closing sessions, and the IMI calls a session makes.
#include <cstdarg>
#include <cstdio>

#include "platform/cliserver/driver_watch.h"
#include "platform/cliserver/server.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"

namespace cliserver {

using cli::Client;
using cli::Session;

// The one command set and the one registry of the process: openSession makes each session from
// gSet and adds it to gSessions.
cli::CommandSet gSet;
cli::Registry gSessions;

void logLine(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::fprintf(stdout, "[cliserver] %s\n", text);
}

std::shared_ptr<Client> openSession(cli::SessionKind kind, int fd) {
  return gSessions.add([&](Client& c, uint32_t seq) {
    c.fd = fd;
    // A negative fd gives a session with no line reader and an empty output function.
    if (fd >= 0) c.reader = std::make_unique<cli::LineReader>(fd);
    Session::Output out;
    if (fd >= 0) out = [fd](std::string_view text) { writeAll(fd, text); };
    // While the session's thread waits in a call, that call's process may
    // print to it and ask its person (callingProc says which process).
    auto call = [&c](Session& s, int proc, const std::string& name, imi_param_t& params) {
      c.callingProc = proc;
      // The key must be the one registered below, as imi_execute looks the session's sequence up
      // by it.
      const int rc = imi_execute(cli::sessionKey(s.sequence()), 0, proc, name.c_str(), &params);
      c.callingProc = 0;
      return rc;
    };
    // The environment has to exist before its sequence is set: imi_conn_env_set_sequence returns
    // -1 for a key that was not added.
    imi_add_conn_env(0, cli::sessionKey(seq));
    imi_conn_env_set_sequence(cli::sessionKey(seq), seq);
    return std::make_unique<Session>(gSet, kind, seq, std::move(out), std::move(call));
  });
}

void closeSession(const std::shared_ptr<Client>& c, const char* why) {
  const uint32_t seq = c->session->sequence();
  // Only a call that really removed the session goes on, so the environment reference taken in
  // openSession is given back once.
  if (!gSessions.remove(seq)) return;
  imi_delete_conn_env(0, cli::sessionKey(seq));
  std::lock_guard lk(c->runMu);
  if (c->owned) {
    logLine("session %u of process %d closed%s%s: %u commands, %u not parsed, %u failed", seq, c->ownerProc,
            *why ? ", " : "", why, c->lines, c->notParsed, c->failed);
  }
  c->ownerWatch.reset();
}

void printToSession(const void* key, const char* text) {
  // A key without a session drops the text.
  auto c = gSessions.byKey(key);
  if (c && text) c->session->print(text);
}

}  // namespace cliserver

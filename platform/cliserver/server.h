// What the CLI server's files share: the command set, the sessions, the log.
#pragma once

#include <memory>

#include "platform/cliserver/cmddef.h"
#include "platform/cliserver/registry.h"

namespace cliserver {

extern cli::CommandSet gSet;
extern cli::Registry gSessions;

// One line of the server's log (its stdout).
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A new session; `fd` is its connection, or -1 for one driven over IMI.
std::shared_ptr<cli::Client> openSession(cli::SessionKind kind, int fd);
// Ends a session once, whoever asks first (its connection, its driver's
// close, or its driver's end); logs the counts of a driven session.
void closeSession(const std::shared_ptr<cli::Client>& c, const char* why);
// The print function of this IMI process: handlers' text to the session
// whose call it answers.
void printToSession(const void* key, const char* text);

// imi_names.cpp
void registerNames();
// listeners.cpp: the line service and the console socket.
void startListeners();

}  // namespace cliserver

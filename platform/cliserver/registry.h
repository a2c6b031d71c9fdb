// The CLI server's sessions: one table by sequence number. A session's own
// IMI calls carry its sequence as their key, so a print or a question that
// comes back names its session by that key; a session driven over IMI (the
// boot replay) also records the caller that owns it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cliserver/session.h"
#include "platform/cliserver/telnet.h"

namespace cli {

// Ends a watch when destroyed (see driver_watch.h).
class ProcessWatch;

// A session with what drives it: a connection (fd >= 0) or an IMI caller.
struct Client {
  Client();
  ~Client();
  std::unique_ptr<Session> session;
  int fd = -1;
  std::unique_ptr<LineReader> reader;
  // The reader is the session thread's, except while that thread waits in a
  // call and a question of that call reads the answer.
  std::mutex readMu;
  std::mutex runMu;                 // one line at a time
  std::atomic<int> callingProc{0};  // the process the session's thread waits on; 0: none
  // False while a login is asked: no log line reaches a person not let in.
  std::atomic<bool> admitted{true};
  // The caller that drives a session over IMI.
  bool owned = false;
  int ownerProc = 0;
  const void* ownerKey = nullptr;
  std::unique_ptr<ProcessWatch> ownerWatch;
  unsigned lines = 0, notParsed = 0, failed = 0;
};

// The key of a session's IMI calls.
const void* sessionKey(uint32_t sequence);

class Registry {
 public:
  using MakeSession = std::function<std::unique_ptr<Session>(Client& c, uint32_t sequence)>;
  // A new client under the next sequence number.
  std::shared_ptr<Client> add(const MakeSession& make);
  std::shared_ptr<Client> bySequence(uint32_t sequence) const;
  // The session whose own call carried `key`.
  std::shared_ptr<Client> byKey(const void* key) const;
  std::shared_ptr<Client> byOwner(int proc, const void* key) const;
  // Makes `c` the session of that caller; gives the one it had, now removed.
  std::shared_ptr<Client> own(const std::shared_ptr<Client>& c, int proc, const void* key);
  // Removes the session; gives it, or null when it was gone already.
  std::shared_ptr<Client> remove(uint32_t sequence);
  std::vector<std::shared_ptr<Client>> all() const;

 private:
  mutable std::mutex mu_;
  std::map<uint32_t, std::shared_ptr<Client>> clients_;
  uint32_t next_ = 1;
};

}  // namespace cli

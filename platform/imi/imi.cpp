// IMI transport: a listening Unix socket per process, a thread per incoming
// connection running the handlers, and per-thread cached connections on the
// calling side.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include "platform/imi/imi.h"
#include "platform/imi/imi_jumbo.h"
#include "platform/imi/imi_wire.h"

using namespace imi_wire;

// What a handler knows of its caller. It lives on the stack of serve_one for one call, so a
// handler must not keep the pointer. Once a send has failed, `broken` makes later prints and
// memory items do nothing, and serve_one then drops the connection.
struct imi_conn_env {
  int callerProc;
  uint64_t key;
  int connClass;
  uint32_t sequence;
  int fd;
  bool broken;
  std::vector<std::string> memNames;  // memory items put so far
};

namespace {

struct Registered {
  int group;
  imi_handler_t handler;
};

// `refs` counts the imi_add_conn_env calls for one key; the record goes away when as many deletes
// have come.
struct EnvRec {
  int connClass;
  uint32_t sequence;
  int refs;
};

struct MemItem {
  std::string name;
  std::string bytes;
};
// The memory items of this thread's last call.
thread_local std::vector<MemItem> t_reply;

// Everything the process registers. The connection threads look names up under a shared regMu
// while registration takes it exclusively; envMu guards only the calling side's environments.
struct State {
  std::atomic<bool> initialized{false};
  std::atomic<int> procNo{-1};
  std::atomic<imi_print_fn_t> print{nullptr};
  std::shared_mutex regMu;
  std::unordered_map<std::string, Registered> names;
  std::mutex envMu;
  std::unordered_map<const void*, EnvRec> envs;
};

// Never destroyed: detached connection threads may still run at exit.
State* g_state = new State;
// Follows the process over fork. Each thread's ConnCache compares it with the pid it last saw to
// notice that its connections came from the parent.
std::atomic<pid_t> g_pid{getpid()};

void after_fork_child() {
  // Threads (and so any server) do not survive fork; the child starts clean
  // and may register as a process of its own.
  auto* fresh = new State;
  // Only the print function is carried over: the child has no names, no environments and process
  // number -1. The new State also brings unlocked mutexes, whatever a parent thread held at the
  // moment of the fork.
  fresh->print.store(g_state->print.load());
  g_state = fresh;
  g_pid.store(getpid());
}

[[maybe_unused]] const int g_atfork = pthread_atfork(nullptr, nullptr, after_fork_child);

State& st() { return *g_state; }

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "imi[%d]: %s\n", st().procNo.load(), line);
}

std::string imi_dir() {
  const char* d = std::getenv("AP_IMI_DIR");
  return d && *d ? d : "/tmp/.apdev/imi";
}

bool socket_path(int procNo, sockaddr_un* sa, socklen_t* len) {
  std::string path = imi_dir() + "/" + std::to_string(procNo) + ".sock";
  // The terminating zero must fit as well: with Linux's 108-byte sun_path the longest path is 107
  // bytes.
  if (path.size() >= sizeof sa->sun_path) return false;
  std::memset(sa, 0, sizeof *sa);
  sa->sun_family = AF_UNIX;
  std::memcpy(sa->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Used by both ends of a connection: the peer must run as root or as our own effective user. The
// uid comes from the kernel, not from a message.
bool peer_allowed(int fd, uid_t* peerUid) {
  ucred cr{};
  socklen_t len = sizeof cr;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0) return false;
  *peerUid = cr.uid;
  return cr.uid == 0 || cr.uid == geteuid();
}

bool send_all(int fd, const iovec* iov0, int n) {
  iovec iov[4];
  // Works on a copy, because a partial send moves the parts forward. The array bounds n to 4.
  std::memcpy(iov, iov0, sizeof(iovec) * n);
  iovec* v = iov;
  while (n > 0) {
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = n;
    // MSG_NOSIGNAL turns a closed peer into EPIPE, which transact tests for, instead of a SIGPIPE
    // that would end the process.
    ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(w);
    // Steps over the parts that went out whole. With parts of 12 and 100 bytes and 50 sent, the
    // first is done and the second goes on 38 bytes in, with 62 left.
    while (n > 0 && left >= v->iov_len) {
      left -= v->iov_len;
      ++v;
      --n;
    }
    if (n > 0) {
      v->iov_base = static_cast<char*>(v->iov_base) + left;
      v->iov_len -= left;
    }
  }
  return true;
}

bool send_msg(int fd, MsgType type, const void* body, size_t len) {
  MsgHead h{kMagic, static_cast<uint16_t>(type), 0, static_cast<uint32_t>(len)};
  iovec iov[2] = {{&h, sizeof h}, {const_cast<void*>(body), len}};
  return send_all(fd, iov, len ? 2 : 1);
}

// Buffered message reader of one connection.
class Reader {
 public:
  // Eof is an end between two messages, the normal way for a caller to leave; Bad is a message cut
  // short or refused by check_head.
  enum Status { Ok, Eof, Bad };

  // The body stays valid until the next call.
  Status next(int fd, MsgHead* h, const unsigned char** body, const char** why) {
    if (!fill(fd, sizeof(MsgHead))) {
      *why = end_ == beg_ ? "connection closed" : "connection closed inside a message";
      return end_ == beg_ ? Eof : Bad;
    }
    std::memcpy(h, buf_.data() + beg_, sizeof *h);
    // The head is checked before its length is used to size the buffer.
    if (!check_head(*h, why)) return Bad;
    if (!fill(fd, sizeof(MsgHead) + h->len)) {
      *why = "connection closed inside a message";
      return Bad;
    }
    *body = buf_.data() + beg_ + sizeof(MsgHead);
    // The head is consumed only together with its body. Until then fill may move the bytes, and it
    // needs both in one piece.
    beg_ += sizeof(MsgHead) + h->len;
    return Ok;
  }

 private:
  // Makes at least `need` unread bytes available in one piece from beg_. A read asks for as much
  // as the buffer has room for, so it may bring in part of the next message too, and a later call
  // can then be met without reading. Moving or growing the buffer invalidates body pointers given
  // out before.
  bool fill(int fd, size_t need) {
    if (end_ - beg_ >= need) return true;
    if (beg_ > 0) {
      std::memmove(buf_.data(), buf_.data() + beg_, end_ - beg_);
      end_ -= beg_;
      beg_ = 0;
    }
    if (buf_.size() < need) buf_.resize(need);
    while (end_ < need) {
      ssize_t r = read(fd, buf_.data() + end_, buf_.size() - end_);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      end_ += static_cast<size_t>(r);
    }
    return true;
  }

  std::vector<unsigned char> buf_ = std::vector<unsigned char>(16384);
  size_t beg_ = 0, end_ = 0;
};

// ---- serving side ----

imi_handler_t handler_of(std::string_view name) {
  // The lock covers the lookup only and is free again when the handler runs, so a handler may
  // itself register names.
  std::shared_lock lk(st().regMu);
  auto it = st().names.find(std::string(name));
  return it == st().names.end() ? nullptr : it->second.handler;
}

// The handler's own aligned copy of the block, holding the call's jumbo texts
// until the handler returns.
struct HandlerParams {
  imi_param_t block;
  HandlerParams() = default;
  // Not copyable, because the destructor releases the jumbo texts and a copy would release them a
  // second time.
  HandlerParams(const HandlerParams&) = delete;
  HandlerParams& operator=(const HandlerParams&) = delete;
  ~HandlerParams() { imi_jumbo::release(&block); }
};

int run_handler(const Call& c, imi_param_t* params, imi_conn_env* env) {
  imi_handler_t h = handler_of(c.name);
  // An unknown name is an ordinary result for the caller: it is sent back and the connection stays
  // open.
  if (!h) return IMI_ERR_NO_NAME;
  // An exception leaving the connection's thread would end the whole process, so it is logged here
  // and the caller gets -1.
  try {
    return h(env, params);
  } catch (const std::exception& e) {
    logf("handler \"%.*s\" threw: %s", int(c.name.size()), c.name.data(), e.what());
  } catch (...) {
    logf("handler \"%.*s\" threw", int(c.name.size()), c.name.data());
  }
  return -1;
}

// One message from a caller; false when the connection is to be dropped.
bool serve_one(int fd, const MsgHead& h, const unsigned char* body) {
  const char* why = "";
  if (h.type == static_cast<uint16_t>(MsgType::Probe)) {
    std::string_view name;
    if (!decode_probe(body, h.len, &name, &why)) {
      logf("probe dropped: %s", why);
      return false;
    }
    // A probe only looks the name up, without running the handler, and is answered by the same
    // Result message as a call: 1 when served, 0 when not.
    const int32_t served = handler_of(name) ? 1 : 0;
    return send_msg(fd, MsgType::Result, &served, sizeof served);
  }
  Call c;
  if (h.type != static_cast<uint16_t>(MsgType::Call)) {
    logf("message dropped: not a call");
    return false;
  }
  if (!decode_call(body, h.len, &c, &why)) {
    logf("call dropped: %s", why);
    return false;
  }
  HandlerParams params;
  std::memcpy(params.block.data, c.params, IMI_PARAM_BLOCK_SIZE);
  if (!imi_jumbo::adopt(&params.block, c.jumbo, c.jumboLen, &why)) {
    logf("call \"%.*s\" dropped: %s", int(c.name.size()), c.name.data(), why);
    return false;
  }
  imi_conn_env env{c.head.callerProc, c.head.key, c.head.connClass, c.head.sequence, fd, false, {}};
  int32_t result = run_handler(c, &params.block, &env);
  // The result goes out last, after the handler's prints and memory items on the same socket;
  // read_reply takes it as the end of the reply. After a failed send the caller gets no result,
  // just the closed connection.
  return !env.broken && send_msg(fd, MsgType::Result, &result, sizeof result);
}

// Runs on one thread per connection, so the calls of one connection are handled one after another.
// It owns the descriptor and closes it on every way out of the loop.
void serve(int fd) {
  Reader rd;
  for (;;) {
    MsgHead h;
    const unsigned char* body;
    const char* why = "";
    Reader::Status s = rd.next(fd, &h, &body, &why);
    if (s == Reader::Eof) break;
    if (s == Reader::Bad) {
      logf("message dropped: %s", why);
      break;
    }
    if (!serve_one(fd, h, body)) break;
  }
  close(fd);
}

void accept_loop(int lfd) {
  for (;;) {
    int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // These two mean that the listening socket itself is unusable, so trying again would not
      // help.
      if (errno == EBADF || errno == EINVAL) return;
      logf("accept: %s", std::strerror(errno));
      usleep(10000);  // out of descriptors or memory: let some calls end
      continue;
    }
    uid_t uid = 0;
    if (!peer_allowed(c, &uid)) {
      logf("connection of uid %u refused", unsigned(uid));
      close(c);
      continue;
    }
    try {
      // The new thread takes over the descriptor; if it cannot be started, the descriptor is still
      // ours to close.
      std::thread(serve, c).detach();
    } catch (const std::system_error& e) {
      logf("no thread for a connection: %s", e.what());
      close(c);
    }
  }
}

// mkdir -p with 0700; an existing last folder must be ours and is closed to others.
bool ensure_dir(const std::string& dir) {
  // Creates each prefix in turn: "/tmp/a/b" gives "/tmp", "/tmp/a" and "/tmp/a/b". Starting at 1
  // skips the root's slash, and a folder that already exists is no error.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      logf("cannot create %s: %s", part.c_str(), std::strerror(errno));
      return false;
    }
  }
  struct stat sb{};
  // lstat does not follow a link, so a link in the last place is refused as not being a folder.
  if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    logf("%s is not a folder", dir.c_str());
    return false;
  }
  if (sb.st_uid != geteuid()) {
    logf("%s belongs to uid %u, not to us", dir.c_str(), unsigned(sb.st_uid));
    return false;
  }
  // Any group or other bit counts: 0755 & 077 is 055, so the folder is set to 0700.
  if ((sb.st_mode & 077) && chmod(dir.c_str(), 0700) != 0) {
    logf("cannot close %s: %s", dir.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

int start_server(int procNo) {
  sockaddr_un sa;
  socklen_t salen;
  if (!socket_path(procNo, &sa, &salen)) {
    logf("socket path too long");
    return -1;
  }
  if (!ensure_dir(imi_dir())) return -1;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return -1;
  // A socket file outlives its process, so only a connect tells a running server from a leftover.
  // This must come before the unlink, which would take the address away from a running process.
  bool live = connect(probe, reinterpret_cast<sockaddr*>(&sa), salen) == 0;
  close(probe);
  if (live) {
    logf("process %d is already served by another process", procNo);
    return -1;
  }
  unlink(sa.sun_path);  // a socket left by a process that ended
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0) return -1;
  // The mode is set before listen: until then a connect is refused, so no caller gets in while the
  // file still has its default mode.
  if (bind(lfd, reinterpret_cast<sockaddr*>(&sa), salen) != 0 || chmod(sa.sun_path, 0600) != 0 ||
      listen(lfd, 128) != 0) {
    logf("cannot serve %s: %s", sa.sun_path, std::strerror(errno));
    close(lfd);
    return -1;
  }
  try {
    std::thread(accept_loop, lfd).detach();
  } catch (const std::system_error& e) {
    logf("no thread to serve: %s", e.what());
    close(lfd);
    return -1;
  }
  return 0;
}

// ---- calling side ----

struct Conn {
  int proc;
  int fd;
  // Set while a reply is being read. find passes over such a connection, so a call made from the
  // print function gets another one and does not mix its reply into this one.
  bool busy;
  Reader rd;
};

// Connections of this thread, one per target process (more only when a print
// function calls out while a reply is being read).
struct ConnCache {
  pid_t pid = 0;
  // Held by pointer, so that the Conn that transact is using stays in place when a nested call
  // adds or drops another one.
  std::vector<std::unique_ptr<Conn>> conns;
  // Runs when the thread ends; the closed sockets let the serving threads at the other end finish.
  ~ConnCache() {
    for (auto& c : conns) close(c->fd);
  }
  Conn* find(int proc) {
    // After a fork both processes would write to the same sockets and mix their messages, so the
    // child closes its copies and connects anew. The first use in a thread also comes through
    // here, with an empty list.
    if (pid != g_pid.load(std::memory_order_relaxed)) {
      // Descriptors inherited over fork are shared with the parent: leave them.
      for (auto& c : conns) close(c->fd);
      conns.clear();
      pid = g_pid.load();
    }
    for (auto& c : conns)
      if (c->proc == proc && !c->busy) return c.get();
    return nullptr;
  }
  void drop(Conn* gone) {
    for (size_t i = 0; i < conns.size(); ++i)
      if (conns[i].get() == gone) {
        close(gone->fd);
        conns.erase(conns.begin() + static_cast<long>(i));
        return;
      }
  }
};
thread_local ConnCache t_conns;

int connect_to(int proc) {
  sockaddr_un sa;
  socklen_t salen;
  if (!socket_path(proc, &sa, &salen)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do r = connect(fd, reinterpret_cast<sockaddr*>(&sa), salen);
  while (r != 0 && errno == EINTR);
  // When a signal interrupts connect, the connection can still complete, and the repeated call
  // then reports EISCONN, which counts as success.
  if (r != 0 && errno != EISCONN) {
    close(fd);
    return -1;
  }
  uid_t uid = 0;
  // The caller checks the server too, so that nothing is sent to a process of another user.
  if (!peer_allowed(fd, &uid)) {
    logf("process %d runs as uid %u: refused", proc, unsigned(uid));
    close(fd);
    return -1;
  }
  return fd;
}

Conn* get_conn(int proc, bool* cached) {
  Conn* c = t_conns.find(proc);
  *cached = c != nullptr;
  if (c) return c;
  int fd = connect_to(proc);
  if (fd < 0) return nullptr;
  t_conns.conns.push_back(std::make_unique<Conn>(Conn{proc, fd, false, Reader{}}));
  return t_conns.conns.back().get();
}

// Keeps an item of a reply; the same name again replaces its bytes.
void keep_item(std::vector<MemItem>& items, std::string_view name, std::string_view bytes, int proc) {
  // The name is looked for before the limit is checked, so an item already kept can still be
  // replaced when the list is full.
  for (MemItem& it : items)
    if (it.name == name) {
      it.bytes.assign(bytes);
      return;
    }
  if (items.size() >= IMI_MEM_ITEMS_MAX) {
    logf("memory item \"%.*s\" of process %d dropped: too many", int(name.size()), name.data(), proc);
    return;
  }
  items.push_back({std::string(name), std::string(bytes)});
}

// `items` is null for a probe, whose answer carries none.
int read_reply(Conn* c, const void* key, std::vector<MemItem>* items) {
  thread_local std::string text;
  imi_print_fn_t print = st().print.load(std::memory_order_relaxed);
  for (;;) {
    MsgHead h;
    const unsigned char* body;
    const char* why = "";
    Reader::Status s = c->rd.next(c->fd, &h, &body, &why);
    // Even an end between two messages is a failure here, because the Result has not come yet; it
    // is just not logged.
    if (s != Reader::Ok) {
      if (s == Reader::Bad) logf("reply of process %d dropped: %s", c->proc, why);
      return IMI_ERR_UNREACHABLE;
    }
    switch (static_cast<MsgType>(h.type)) {
      case MsgType::Print:
        if (print) {
          // The body has no terminating zero, so it is copied into a string before it is given to
          // print.
          text.assign(reinterpret_cast<const char*>(body), h.len);
          print(key, text.c_str());
        }
        break;
      case MsgType::Mem: {
        std::string_view name, bytes;
        if (!items || !decode_mem(body, h.len, &name, &bytes, &why)) {
          logf("reply of process %d dropped: %s", c->proc, items ? why : "memory item in a probe's answer");
          return IMI_ERR_UNREACHABLE;
        }
        keep_item(*items, name, bytes, c->proc);
        break;
      }
      case MsgType::Result: {
        int32_t r;
        std::memcpy(&r, body, sizeof r);
        return r;
      }
      default:
        logf("reply of process %d dropped: unexpected message", c->proc);
        return IMI_ERR_UNREACHABLE;
    }
  }
}

// Sends one message on this thread's connection to `proc` and reads the reply;
// a cached connection whose peer has ended is replaced once.
int transact(int proc, const void* key, const std::vector<unsigned char>& msg, std::vector<MemItem>* items) {
  // Only a failed send is tried again, and only on a cached connection. Once the message is out,
  // the handler may have run, and sending it again after a failed read could run it twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool cached = false;
    Conn* c = get_conn(proc, &cached);
    if (!c) return IMI_ERR_UNREACHABLE;
    iovec iov{const_cast<unsigned char*>(msg.data()), msg.size()};
    if (!send_all(c->fd, &iov, 1)) {
      // Saved first, because the close inside drop may change errno.
      int err = errno;
      t_conns.drop(c);
      // The peer that served this cached connection has ended; a new one may be up.
      if (cached && (err == EPIPE || err == ECONNRESET || err == ENOTCONN)) continue;
      return IMI_ERR_UNREACHABLE;
    }
    c->busy = true;
    int r = read_reply(c, key, items);
    c->busy = false;
    // Part of the reply may still be unread, and a later call on this connection would take it for
    // its own answer.
    if (r == IMI_ERR_UNREACHABLE) t_conns.drop(c);
    return r;
  }
  return IMI_ERR_UNREACHABLE;
}

}  // namespace

// ---- registration ----

int imi_process_init(imi_register_cb_t reg, imi_print_fn_t print, int procNo) {
  bool expected = false;
  if (procNo < 0) {
    logf("bad process number %d", procNo);
    return -1;
  }
  // Of several callers at once only one can turn the flag from false to true; the others are
  // refused.
  if (!st().initialized.compare_exchange_strong(expected, true)) {
    logf("process already registered as %d", st().procNo.load());
    return -1;
  }
  st().print.store(print);
  st().procNo.store(procNo);
  // The names are registered before the server starts, so a caller that can connect does not find
  // them missing.
  if (reg) reg();
  return start_server(procNo);
}

// For a process that only calls: no socket is served, and without imi_process_init its calls carry
// -1 as the caller's process number.
int imi_client_init(imi_print_fn_t print) {
  st().print.store(print);
  return 0;
}

int imi_function_register(int group, const char* name, imi_handler_t handler) {
  // The same length limit holds in imi_execute, so a longer name could not be called anyway.
  if (!name || !*name || std::strlen(name) > kNameMax || !handler) {
    logf("registration refused: bad name or handler");
    return -1;
  }
  std::unique_lock lk(st().regMu);
  // emplace does not overwrite: the first handler of a name stays and the second registration
  // fails.
  if (!st().names.emplace(name, Registered{group, handler}).second) {
    logf("\"%s\" is already registered", name);
    return -1;
  }
  return 0;
}

int imi_function_group(const char* name) {
  if (!name) return -1;
  std::shared_lock lk(st().regMu);
  auto it = st().names.find(name);
  return it == st().names.end() ? -1 : it->second.group;
}

// ---- connection environments of the calling side ----

int imi_add_conn_env(int connClass, const void* key) {
  std::lock_guard lk(st().envMu);
  // A known key keeps its sequence and count and takes the new class. A key added twice has to be
  // deleted twice before it is gone.
  auto [it, fresh] = st().envs.try_emplace(key, EnvRec{connClass, 0, 0});
  it->second.connClass = connClass;
  ++it->second.refs;
  return 0;
}

int imi_delete_conn_env(int /*connClass*/, const void* key) {
  std::lock_guard lk(st().envMu);
  auto it = st().envs.find(key);
  if (it == st().envs.end()) return -1;
  if (--it->second.refs == 0) st().envs.erase(it);
  return 0;
}

int imi_conn_env_set_sequence(const void* key, uint32_t sequence) {
  std::lock_guard lk(st().envMu);
  auto it = st().envs.find(key);
  // The key has to be added first; setting a sequence does not create an environment.
  if (it == st().envs.end()) return -1;
  it->second.sequence = sequence;
  return 0;
}

int imi_execute(const void* key, int connClass, int targetProc, const char* name, imi_param_t* params) {
  // Cleared before any check, so that after a refused call the items of an earlier call cannot be
  // read as its answer.
  t_reply.clear();
  if (!name || !*name || std::strlen(name) > kNameMax) {
    logf("call refused: bad name");
    return IMI_ERR_NO_NAME;
  }
  // The key travels as a plain number. The handler gets the same value back from imi_env_key and
  // must not follow it as a pointer, since it belongs to the caller's address space.
  CallHead ch{st().procNo.load(std::memory_order_relaxed), connClass, 0, 0,
              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key))};
  {
    std::lock_guard lk(st().envMu);
    auto it = st().envs.find(key);
    // A key without an environment is no error; the call then goes out with sequence 0.
    if (it != st().envs.end()) ch.sequence = it->second.sequence;
  }
  std::vector<unsigned char> msg;
  const char* why = "";
  if (!encode_call(msg, ch, name, params, &why)) {
    logf("call \"%s\" not sent: %s", name, why);
    return IMI_ERR_BAD_PARAMS;
  }
  std::vector<MemItem> items;
  const int r = transact(targetProc, key, msg, &items);
  // Set last: a print function that calls out meanwhile has its own call's items.
  if (r == IMI_ERR_UNREACHABLE) items.clear();
  t_reply = std::move(items);
  return r;
}

int imi_function_served(int targetProc, const char* name) {
  std::vector<unsigned char> msg;
  if (!name || !encode_probe(msg, name)) return 0;
  const int r = transact(targetProc, nullptr, msg, nullptr);
  // An unreachable process stays distinct from one that answers but does not serve the name, which
  // gives 0.
  return r == IMI_ERR_UNREACHABLE ? r : (r == 1 ? 1 : 0);
}

// ---- what a handler sees ----

int imi_env_caller_proc(const imi_conn_env* env) { return env ? env->callerProc : -1; }
const void* imi_env_key(const imi_conn_env* env) {
  return env ? reinterpret_cast<const void*>(static_cast<uintptr_t>(env->key)) : nullptr;
}
int imi_env_class(const imi_conn_env* env) { return env ? env->connClass : -1; }
uint32_t imi_env_sequence(const imi_conn_env* env) { return env ? env->sequence : 0; }

void imi_print(imi_conn_env* env, const char* text) {
  if (!env || !text || env->broken) return;
  size_t len = std::strlen(text);
  // A text over the limit is dropped whole, not cut, and the connection stays usable for further
  // prints.
  if (len > kPrintMaxLen) {
    logf("print of %zu bytes dropped: longer than %zu", len, kPrintMaxLen);
    return;
  }
  if (!send_msg(env->fd, MsgType::Print, text, len)) env->broken = true;
}

int imi_obuff_put_mem(imi_conn_env* env, const char* name, const void* data, size_t len) {
  if (!env || !name || env->broken) return -1;
  std::vector<unsigned char> msg;
  if (!encode_mem(msg, name, data, len)) {
    logf("memory item \"%s\" of %zu bytes refused", name, len);
    return -1;
  }
  // Counts distinct names with the same limit as keep_item on the calling side, so the handler
  // learns of a refused item by -1. Sending a known name again is allowed even at the limit, as it
  // replaces the bytes there.
  const bool known = std::find(env->memNames.begin(), env->memNames.end(), name) != env->memNames.end();
  if (!known && env->memNames.size() >= IMI_MEM_ITEMS_MAX) {
    logf("memory item \"%s\" refused: more than %zu items", name, IMI_MEM_ITEMS_MAX);
    return -1;
  }
  iovec iov{msg.data(), msg.size()};
  if (!send_all(env->fd, &iov, 1)) {
    env->broken = true;
    return -1;
  }
  // Noted only after the send succeeded, so a refused item takes no place.
  if (!known) env->memNames.emplace_back(name);
  return 0;
}

int imi_reply_get_mem(const char* name, void* out, size_t* inOutLen) {
  if (!name || !inOutLen) return -1;
  for (const MemItem& it : t_reply) {
    if (it.name != name) continue;
    // On entry *inOutLen is the room in `out`, on success the item's size. An 8-byte item with
    // room for 4 gives -1 and leaves the 4 unchanged; an empty item needs no buffer.
    if (it.bytes.size() > *inOutLen || (!it.bytes.empty() && !out)) return -1;
    if (!it.bytes.empty()) std::memcpy(out, it.bytes.data(), it.bytes.size());
    *inOutLen = it.bytes.size();
    return 0;
  }
  return -1;
}

// Walks the items of this thread's last call by index. The pointers lead into t_reply, so they are
// good only until the thread's next imi_execute, which clears it.
int imi_reply_mem_item(size_t index, const char** name, const void** data, size_t* len) {
  if (index >= t_reply.size() || !name || !data || !len) return -1;
  const MemItem& it = t_reply[index];
  *name = it.name.c_str();
  *data = it.bytes.data();
  *len = it.bytes.size();
  return 0;
}

namespace {
void vprint(imi_conn_env* env, const char* prefix, const char* fmt, va_list ap, const char* suffix) {
  char small[1024];
  va_list ap2;
  // The first vsnprintf uses up `ap`; a second pass for a long text needs its own copy.
  va_copy(ap2, ap);
  size_t pre = std::strlen(prefix);
  std::memcpy(small, prefix, pre);
  int n = std::vsnprintf(small + pre, sizeof small - pre, fmt, ap);
  if (n < 0) {
    va_end(ap2);
    return;
  }
  std::string big;
  char* out = small;
  // The terminating zero must fit too. With "% " before and "\r\n" after, a text of 1019 bytes
  // makes 1023 and stays in the small buffer, while 1020 makes 1024 and is formatted again into
  // the string.
  if (size_t(n) + pre + std::strlen(suffix) >= sizeof small) {
    big.assign(prefix);
    // The extra byte is for the zero that vsnprintf writes; it is cut off again below, so that the
    // suffix follows the text directly.
    big.resize(pre + size_t(n) + 1);
    std::vsnprintf(big.data() + pre, size_t(n) + 1, fmt, ap2);
    big.resize(pre + size_t(n));
    big += suffix;
    out = big.data();
  } else {
    std::strcpy(small + pre + n, suffix);
  }
  va_end(ap2);
  imi_print(env, out);
}
}  // namespace

void imi_printf(imi_conn_env* env, const char* fmt, ...) {
  if (!env || !fmt) return;
  va_list ap;
  va_start(ap, fmt);
  vprint(env, "", fmt, ap, "");
  va_end(ap);
}

void imi_printJson(imi_conn_env* env, cJSON* tree) {
  if (!env || !tree) return;
  // cJSON allocates this text, and it has to go back through cJSON_free. The tree stays with the
  // caller.
  char* text = cJSON_Print(tree);
  if (!text) return;
  imi_print(env, text);
  cJSON_free(text);
}

// Gives -1 so that a handler can return the call's value as its own result. Code 0x1F prints "%
// Error 0x0000001F".
int imi_cli_error(imi_conn_env* env, uint32_t code, int /*arg*/) {
  imi_printf(env, "%% Error 0x%08X\r\n", code);
  return -1;
}

void imi_cli_error(imi_conn_env* env, const char* fmt, ...) {
  if (!env || !fmt) return;
  va_list ap;
  va_start(ap, fmt);
  // The prefix is copied and not run through the format, so a single percent sign is enough here.
  vprint(env, "% ", fmt, ap, "\r\n");
  va_end(ap);
}

void imi_HELP_PrintHelpHandler(imi_conn_env* env, const char* word, const char* help) {
  // The word is padded to 22 columns so that the help texts line up; a longer word is not cut and
  // pushes its help to the right.
  imi_printf(env, "  %-22s %s\r\n", word ? word : "", help ? help : "");
}

void imi_httpWebV4HeadInit() {}

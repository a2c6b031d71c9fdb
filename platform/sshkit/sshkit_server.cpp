// The kit's daemon "ipsshd" on libssh: one listener on
// "ipssh.bind_addr":"ipssh.port", one thread per session, logins through the
// glue's callbacks, and a shell relayed to the descriptor the glue gives.
// Forwarding, exec and subsystems are refused: a shell is all it serves.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sshkit/ipssh.h"
#include "platform/sshkit/sshkit_priv.h"
#include "sshglue/ipssh_glue.h"

extern "C" const Ipssh_sysvar ipssh_conf_sysvar[] = {
    {"ipssh.port", "22"},
    {"ipssh.bind_addr", "0.0.0.0"},
    {"ipssh.idle_timeout", "0"},
    {"ipssh.max_clients", "20"},
    {"ipssh.max_shells", "1"},
    {"ipssh.enc.aes", "1"},
    {"ipssh.enc.3des", "1"},
    {"ipssh.enc.des", "1"},
    {"ipssh.enc.arcfour", "1"},
    {"ipssh.enc.none", "0"},
    {"ipssh.mac.sha1", "1"},
    {"ipssh.mac.sha1-96", "1"},
    {"ipssh.mac.md5", "1"},
    {"ipssh.mac.md5-96", "1"},
    {"ipssh.mac.none", "0"},
    {"ipssh.v1", "1"},
    {"ipssh.v2", "1"},
    {"ipssh.service.terminal", "1"},
    {"ipssh.service.sftp", "0"},
    {"ipssh.service.port_fwd", "1"},
    {"ipssh.file.dsa_key", "/mnt/rwfs/data/ssh/dsa_key.pem"},
    {"ipssh.file.rsa_key", "/mnt/rwfs/data/ssh/rsa_key.pem"},
    {"ipssh.auth.pw.allowed", "1"},
    {"ipssh.auth.pw.required", "0"},
    {"ipssh.auth.pub_key.allowed", "1"},
    {"ipssh.auth.pub_key.required", "0"},
    {"ipssh.auth.pub_key_first", "1"},
    {"ipssh.auth.max_fail", "3"},
    {"ipssh.loopback_shell", "36"},
    {nullptr, nullptr},
};

namespace {

using Clock = std::chrono::steady_clock;
// A client that has not logged in by then is let go.
constexpr auto kLoginGrace = std::chrono::seconds(120);
// Key queries refused without a signature are not failures; this bounds them.
constexpr int kMaxAuthRequests = 30;

std::atomic<int> gState{IPSSH_STATE_STOPPED};

// Typed lines and the CLI's answers are small: sent at once, not held for more.
void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string var(const char* name, const char* def) {
  char* v = ipcom_sysvar_get(name);
  std::string out = v ? v : def;
  std::free(v);
  return out;
}
int varInt(const char* name, int def) {
  char* v = ipcom_sysvar_get(name);
  const int out = v ? std::atoi(v) : def;
  std::free(v);
  return out;
}

struct Settings {
  std::string bindAddr;
  int port = 22;
  int maxClients = 0;
  int maxShells = 1;
  int idleSeconds = 0;
  int maxFail = 3;
  bool v2 = true;
  bool aes = true;
  bool pwAllowed = true;
  bool keyAllowed = true;
  std::string rsaKey;
};

Settings readSettings() {
  Settings s;
  s.bindAddr = var("ipssh.bind_addr", "0.0.0.0");
  s.port = varInt("ipssh.port", 22);
  s.maxClients = varInt("ipssh.max_clients", 0);
  s.maxShells = varInt("ipssh.max_shells", 1);
  s.idleSeconds = varInt("ipssh.idle_timeout", 0);
  s.maxFail = varInt("ipssh.auth.max_fail", 3);
  s.v2 = varInt("ipssh.v2", 1) != 0;
  s.aes = varInt("ipssh.enc.aes", 1) != 0;
  s.pwAllowed = varInt("ipssh.auth.pw.allowed", 1) != 0;
  s.keyAllowed = varInt("ipssh.auth.pub_key.allowed", 1) != 0;
  s.rsaKey = var("ipssh.file.rsa_key", "");
  return s;
}

// ---- sessions ----

// The sockets of the open sessions, so that a stop can end them from outside
// their threads (libssh objects are never touched across threads).
std::mutex gSessMu;
std::condition_variable gSessCv;
std::set<int> gSessFds;
std::atomic<unsigned> gStopGen{0};
// The settings every new session takes; replaced by a reconfigure.
std::mutex gCfgMu;
Settings gCfg;

struct Conn {
  ssh_session session = nullptr;
  ssh_event event = nullptr;
  ssh_channel chan = nullptr;
  int sock = -1;
  int relay = -1;
  int failures = 0;
  int requests = 0;
  int shells = 0;
  bool authed = false;
  bool done = false;
  Settings cfg;
  Clock::time_point last = Clock::now();
  ssh_channel_callbacks_struct chCbs{};
  std::vector<ssh_channel> spent;  // closed by the client, freed at the end
};

void failed(Conn& c) {
  if (++c.failures >= c.cfg.maxFail) c.done = true;
}

int onPassword(ssh_session, const char* user, const char* pw, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  c.last = Clock::now();
  if (!c.cfg.pwAllowed || ++c.requests > kMaxAuthRequests) {
    c.done = true;
    return SSH_AUTH_DENIED;
  }
  int uid = 0;
  if (ipssh_validate_userid_pw_cb(user, pw, &uid) == 0) {
    c.authed = true;
    return SSH_AUTH_SUCCESS;
  }
  failed(c);
  return SSH_AUTH_DENIED;
}

int onPubkey(ssh_session, const char* user, ssh_key key, char state, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  c.last = Clock::now();
  if (!c.cfg.keyAllowed || ++c.requests > kMaxAuthRequests) {
    c.done = true;
    return SSH_AUTH_DENIED;
  }
  if (state == SSH_PUBLICKEY_STATE_WRONG || state == SSH_PUBLICKEY_STATE_ERROR) {
    failed(c);
    return SSH_AUTH_DENIED;
  }
  EVP_PKEY* offered = sshkit::evpFromSshKey(key);
  int uid = 0;
  const bool ok = offered && ipssh_validate_pubkey_cb(user, offered, &uid) == 0;
  EVP_PKEY_free(offered);
  if (!ok) {
    // A refused query is the client trying its keys; a refused signed request is a failure.
    if (state == SSH_PUBLICKEY_STATE_VALID) failed(c);
    return SSH_AUTH_DENIED;
  }
  if (state == SSH_PUBLICKEY_STATE_VALID) c.authed = true;
  return SSH_AUTH_SUCCESS;  // without a signature libssh answers "acceptable"
}

int onChannelData(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  c.last = Clock::now();
  if (c.relay < 0 || is_stderr) return static_cast<int>(len);
  if (!sshkit::writeAllNoSignal(c.relay, static_cast<const char*>(data), len)) c.done = true;
  return static_cast<int>(len);
}
// The client has sent all it will: the CLI still answers what it got.
void onChannelEof(ssh_session, ssh_channel, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  if (c.relay >= 0) shutdown(c.relay, SHUT_WR);
}
void onChannelClose(ssh_session, ssh_channel, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  if (c.relay >= 0) c.done = true;  // the shell's channel
}
int onPty(ssh_session, ssh_channel, const char*, int, int, int, int, void*) { return 0; }
int onWindow(ssh_session, ssh_channel, int, int, int, int, void*) { return 0; }
int onDenied(ssh_session, ssh_channel, const char*, void*) { return 1; }

int onRelayReadable(socket_t fd, int revents, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  char buf[4096];
  const ssize_t n = (revents & (POLLIN | POLLHUP | POLLERR)) ? read(fd, buf, sizeof buf) : 1;
  if (n <= 0) {
    c.done = true;
    return 0;
  }
  if (ssh_channel_write(c.chan, buf, static_cast<uint32_t>(n)) == SSH_ERROR) c.done = true;
  return 0;
}

int onShell(ssh_session, ssh_channel, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  if (!c.authed || c.shells >= c.cfg.maxShells) return 1;
  int fd = -1;
  if (ipssh_sock_shell_start_cb(&fd, c.sock) != 0 || fd < 0) return 1;
  ++c.shells;
  c.relay = fd;
  noDelay(fd);
  char addr[sizeof gSshAddrInfo.address + 1] = {};
  ipssh_get_addrinfo(addr);
  std::fprintf(stderr, "ipsshd: shell for %s\n", addr);
  if (ssh_event_add_fd(c.event, fd, POLLIN, onRelayReadable, &c) != SSH_OK) {
    close(fd);
    c.relay = -1;
    return 1;
  }
  return 0;
}

// One channel at a time; one that a client closed (after a refused request) makes room.
ssh_channel onChannelOpen(ssh_session s, void* ud) {
  auto& c = *static_cast<Conn*>(ud);
  if (!c.authed || (c.chan && !ssh_channel_is_closed(c.chan))) return nullptr;
  if (c.chan) c.spent.push_back(c.chan);
  c.chan = ssh_channel_new(s);
  if (c.chan) ssh_set_channel_callbacks(c.chan, &c.chCbs);
  return c.chan;
}

void serveSession(ssh_session s, int sock, Settings cfg, unsigned gen) {
  Conn c;
  c.session = s;
  c.sock = sock;
  c.cfg = std::move(cfg);
  const auto started = Clock::now();

  ssh_server_callbacks_struct cbs{};
  cbs.userdata = &c;
  cbs.auth_password_function = onPassword;
  cbs.auth_pubkey_function = onPubkey;
  cbs.channel_open_request_session_function = onChannelOpen;
  ssh_callbacks_init(&cbs);
  ssh_set_server_callbacks(s, &cbs);
  c.chCbs.userdata = &c;
  c.chCbs.channel_data_function = onChannelData;
  c.chCbs.channel_eof_function = onChannelEof;
  c.chCbs.channel_close_function = onChannelClose;
  c.chCbs.channel_pty_request_function = onPty;
  c.chCbs.channel_pty_window_change_function = onWindow;
  c.chCbs.channel_shell_request_function = onShell;
  c.chCbs.channel_exec_request_function = onDenied;
  c.chCbs.channel_subsystem_request_function = onDenied;
  ssh_callbacks_init(&c.chCbs);
  // Public key first: the list the client is told holds it first.
  ssh_set_auth_methods(s, (c.cfg.keyAllowed ? SSH_AUTH_METHOD_PUBLICKEY : 0) |
                              (c.cfg.pwAllowed ? SSH_AUTH_METHOD_PASSWORD : 0));

  if (ssh_handle_key_exchange(s) == SSH_OK && (c.event = ssh_event_new()) != nullptr) {
    ssh_event_add_session(c.event, s);
    while (!c.done && gStopGen.load() == gen) {
      if (ssh_event_dopoll(c.event, 500) == SSH_ERROR) break;
      const auto now = Clock::now();
      if (!c.authed && now - started > kLoginGrace) break;
      if (c.cfg.idleSeconds > 0 && now - c.last > std::chrono::seconds(c.cfg.idleSeconds)) break;
      if (c.relay >= 0 && ssh_channel_is_closed(c.chan)) break;
    }
    if (c.relay >= 0) ssh_event_remove_fd(c.event, c.relay);
    ssh_event_remove_session(c.event, s);
    ssh_event_free(c.event);
  }
  if (c.relay >= 0) close(c.relay);
  if (c.chan) c.spent.push_back(c.chan);
  for (ssh_channel ch : c.spent) {
    ssh_channel_close(ch);
    ssh_channel_free(ch);
  }
  ssh_disconnect(s);
  {
    std::lock_guard lk(gSessMu);
    gSessFds.erase(sock);
  }
  gSessCv.notify_all();
  ssh_free(s);  // closes `sock`
}

// ---- the daemon ----

int listenOn(const Settings& s) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(s.port));
  if (s.port <= 0 || s.port > 65535 || inet_pton(AF_INET, s.bindAddr.c_str(), &sa.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    std::fprintf(stderr, "ipsshd: cannot listen on %s:%d: %s\n", s.bindAddr.c_str(), s.port, std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// A server object holding the host key and the algorithms; sessions copy what they need.
ssh_bind makeBind(const Settings& s) {
  ssh_key key = sshkit::loadHostKey(s.rsaKey);
  if (!key) return nullptr;
  ssh_bind b = ssh_bind_new();
  if (!b) {
    ssh_key_free(key);
    return nullptr;
  }
  bool off = false;
  int quiet = SSH_LOG_NOLOG;
  ssh_bind_options_set(b, SSH_BIND_OPTIONS_PROCESS_CONFIG, &off);
  ssh_bind_options_set(b, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet);
  ssh_bind_options_set(b, SSH_BIND_OPTIONS_IMPORT_KEY, key);  // the server object owns it now
  const char* ciphers = s.aes ? "aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr" : "";
  const char* macs = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,hmac-sha1";
  if (ssh_bind_options_set(b, SSH_BIND_OPTIONS_CIPHERS_C_S, ciphers) != SSH_OK ||
      ssh_bind_options_set(b, SSH_BIND_OPTIONS_CIPHERS_S_C, ciphers) != SSH_OK ||
      ssh_bind_options_set(b, SSH_BIND_OPTIONS_HMAC_C_S, macs) != SSH_OK ||
      ssh_bind_options_set(b, SSH_BIND_OPTIONS_HMAC_S_C, macs) != SSH_OK) {
    ssh_bind_free(b);
    return nullptr;
  }
  return b;
}

int gWake[2] = {-1, -1};

void admit(ssh_bind bind, int fd, const Settings& s) {
  noDelay(fd);
  {
    std::lock_guard lk(gSessMu);
    // SSH-2 off leaves nothing this kit speaks.
    if (!s.v2 || static_cast<int>(gSessFds.size()) >= s.maxClients) {
      close(fd);
      return;
    }
    gSessFds.insert(fd);
  }
  ssh_session sess = ssh_new();
  if (!sess || ssh_bind_accept_fd(bind, sess, fd) != SSH_OK) {
    if (sess) ssh_free(sess);
    {
      std::lock_guard lk(gSessMu);
      gSessFds.erase(fd);
    }
    close(fd);
    return;
  }
  try {
    std::thread(serveSession, sess, fd, s, gStopGen.load()).detach();
  } catch (...) {
    {
      std::lock_guard lk(gSessMu);
      gSessFds.erase(fd);
    }
    ssh_free(sess);
  }
}

}  // namespace

extern "C" {

int ipssh_create() { return ssh_init() == SSH_OK ? 0 : -1; }
int ipcom_init() { return 0; }

int ipssh_configure() {
  for (const Ipssh_sysvar* v = ipssh_conf_sysvar; v->name; ++v) ipcom_sysvar_set(v->name, v->value, 1);
  return 0;
}

int ipssh_daemon_state() { return gState.load(); }

void ipssh() {
  Settings s = readSettings();
  int lfd = listenOn(s);
  if (lfd < 0 || pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (lfd >= 0) close(lfd);
    gState = IPSSH_STATE_FAILED;
    return;
  }
  {
    std::lock_guard lk(gCfgMu);
    gCfg = s;
  }
  // Running once it listens: core's start-up goes on while a first start
  // makes the host key; clients wait in the listen queue meanwhile.
  gState = IPSSH_STATE_RUNNING;
  ssh_bind bind = sshkit::ensureHostKey(s.rsaKey) ? makeBind(s) : nullptr;
  if (!bind) {
    std::fprintf(stderr, "ipsshd: no host key at %s\n", s.rsaKey.c_str());
    close(lfd);
    gState = IPSSH_STATE_FAILED;
    return;
  }
  for (;;) {
    pollfd p[2] = {{lfd, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (p[1].revents & POLLIN) {
      char drain[64];
      while (read(gWake[0], drain, sizeof drain) > 0) {
      }
      Settings n = readSettings();
      if (n.port != s.port || n.bindAddr != s.bindAddr) {
        // The old listener stays when the new one cannot be had, so the device stays reachable.
        const int nfd = listenOn(n);
        if (nfd >= 0) {
          close(lfd);
          lfd = nfd;
        } else {
          n.port = s.port;
          n.bindAddr = s.bindAddr;
        }
      }
      if (n.aes != s.aes) {
        if (ssh_bind nb = makeBind(n)) {
          ssh_bind_free(bind);
          bind = nb;
        }
      }
      s = n;
      std::lock_guard lk(gCfgMu);
      gCfg = s;
    }
    if (p[0].revents & POLLIN) {
      const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) admit(bind, fd, s);
    }
  }
}

int ipssh_stop_all_spawns() {
  ++gStopGen;
  std::unique_lock lk(gSessMu);
  for (int fd : gSessFds) shutdown(fd, SHUT_RDWR);
  // Each session notices within one poll round; the bound only guards a hang.
  if (!gSessCv.wait_for(lk, std::chrono::seconds(10), [] { return gSessFds.empty(); }))
    std::fprintf(stderr, "ipsshd: %zu sessions still ending\n", gSessFds.size());
  return 0;
}

int ipssh_reconfigure() {
  if (gState.load() != IPSSH_STATE_RUNNING) return -1;
  const char one = 1;
  return write(gWake[1], &one, 1) == 1 ? 0 : -1;
}

}  // extern "C"

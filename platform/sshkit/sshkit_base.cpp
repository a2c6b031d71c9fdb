// The kit's base: system variables under one lock, threads for its
// processes, the compatibility mutexes and ticks, POSIX wrappers and buffers.
#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sshkit/ipcom.h"

namespace {

// Set by core's start-up and its IMI handlers, read by the daemon and every session.
std::mutex gVarMu;
// std::less<> lets find and count take a C string without building a std::string.
std::map<std::string, std::string, std::less<>> gVars;

// Handles are 1 + an index: the kit makes a handful for the life of the process.
std::array<std::recursive_mutex, 64> gSems;
// Goes on rising after the table is full, so a handle must be checked against the table size as
// well.
std::atomic<unsigned> gSemUsed{0};

}  // namespace

extern "C" {

// Without flag bit 1 an existing value stays, and the call still reports success.
int ipcom_sysvar_set(const char* name, const char* value, int flags) {
  if (!name || !value) return -1;
  std::lock_guard lk(gVarMu);
  if ((flags & 1) == 0 && gVars.count(name)) return 0;
  gVars[name] = value;
  return 0;
}

// The copy is made under the lock, so a later set on another thread cannot change or free what the
// caller reads.
char* ipcom_sysvar_get(const char* name) {
  if (!name) return nullptr;
  std::lock_guard lk(gVarMu);
  const auto it = gVars.find(name);
  return it == gVars.end() ? nullptr : strdup(it->second.c_str());
}

void ipcom_proc_attr_init(Ipcom_proc_attr* attr) {
  if (attr) *attr = Ipcom_proc_attr{};
}

// Name and attributes are ignored. A thread that cannot start throws, which is caught here so that
// no exception reaches a C-style caller.
int ipcom_proc_acreate(const char*, Ipcom_proc_func entry, const Ipcom_proc_attr*, int* pid) {
  if (!entry) return -1;
  try {
    std::thread(entry).detach();
  } catch (...) {
    return -1;
  }
  if (pid) *pid = 0;
  return 0;
}

// The atomic increment gives each caller its own index: the first gets handle 1, the 64th handle
// 64, and the next one 0.
SEM_ID semMCreate(int) {
  const unsigned i = gSemUsed.fetch_add(1);
  return i < gSems.size() ? i + 1 : 0;
}
// The timeout is ignored: the call blocks until the mutex is free. The mutex is recursive, so a
// thread may take it again but must give it back as often.
int semTake(SEM_ID sem, int) {
  if (sem == 0 || sem > gSemUsed.load() || sem > gSems.size()) return -1;
  gSems[sem - 1].lock();
  return 0;
}
// Must run on the thread that took the mutex, as std::recursive_mutex demands.
int semGive(SEM_ID sem) {
  if (sem == 0 || sem > gSemUsed.load() || sem > gSems.size()) return -1;
  gSems[sem - 1].unlock();
  return 0;
}
// 5 ticks sleep 50 ms; zero or less returns at once.
int taskDelay(int ticks) {
  if (ticks > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ticks * IPCOM_TICK_MS));
  return 0;
}

// Close-on-exec keeps the socket out of programs the process starts.
int ipcom_socket(int domain, int type, int protocol) { return socket(domain, type | SOCK_CLOEXEC, protocol); }
int ipcom_connect(int fd, const sockaddr* addr, socklen_t len) { return connect(fd, addr, len); }
int ipcom_socketclose(int fd) { return close(fd); }
int ipcom_getpeername(int fd, sockaddr* addr, socklen_t* len) { return getpeername(fd, addr, len); }
const char* ipcom_inet_ntop(int family, const void* src, char* dst, socklen_t size) {
  return inet_ntop(family, src, dst, size);
}
FILE* ipcom_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
char* ipcom_fgets(char* buf, int size, FILE* f) { return std::fgets(buf, size, f); }
int ipcom_fclose(FILE* f) { return std::fclose(f); }

Ipcom_buffer* ipcom_buffer_new(size_t capacity) {
  auto* b = static_cast<Ipcom_buffer*>(std::calloc(1, sizeof(Ipcom_buffer)));
  if (!b) return nullptr;
  // At least one byte is allocated, so a null pointer here can only mean failure; the recorded
  // capacity stays 0.
  b->data = static_cast<uint8_t*>(std::calloc(1, capacity ? capacity : 1));
  if (!b->data) {
    std::free(b);
    return nullptr;
  }
  b->capacity = capacity;
  return b;
}
void ipcom_buffer_free(Ipcom_buffer* buf) {
  if (!buf) return;
  std::free(buf->data);
  std::free(buf);
}
uint8_t* ipcom_buffer_end_ptr(Ipcom_buffer* buf) { return buf ? buf->data + buf->len : nullptr; }
size_t ipcom_buffer_capacity(const Ipcom_buffer* buf) { return buf ? buf->capacity - buf->len : 0; }
int ipcom_buffer_decr_cap(Ipcom_buffer* buf, size_t n) {
  // Comparing with the remaining room avoids a sum that could wrap, and keeps len from passing
  // capacity.
  if (!buf || n > buf->capacity - buf->len) return -1;
  buf->len += n;
  return 0;
}

}  // extern "C"

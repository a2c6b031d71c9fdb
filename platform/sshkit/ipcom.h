// The kit's base calls the SSH glue relies on: system variables, processes,
// the compatibility semaphores and ticks, and thin socket, stdio and buffer
// wrappers. C names: the glue and core bind to them by symbol.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// ---- system variables ----
// Sets `name` to `value`; flag 1 overwrites. 0, or -1 for a missing argument.
int ipcom_sysvar_set(const char* name, const char* value, int flags);
// A malloc'ed copy of the value (the caller frees it), or nullptr.
char* ipcom_sysvar_get(const char* name);

// ---- processes ----
struct Ipcom_proc_attr {
  uint16_t priority;
  uint16_t stacksize;
  uint32_t flags;
};
using Ipcom_proc_func = void (*)();
void ipcom_proc_attr_init(Ipcom_proc_attr* attr);
// Runs `entry` on a thread of its own (detached); 0, or -1.
int ipcom_proc_acreate(const char* name, Ipcom_proc_func entry, const Ipcom_proc_attr* attr, int* pid);

// ---- compatibility library ----
// One tick of taskDelay is 10 ms.
constexpr int IPCOM_TICK_MS = 10;
// A handle of 32 bits, as the records that keep one hold.
using SEM_ID = uint32_t;
// A mutex (the options word is kept for the callers' sake); 0 when none is left.
SEM_ID semMCreate(int options);
int semTake(SEM_ID sem, int timeout);
int semGive(SEM_ID sem);
int taskDelay(int ticks);

// ---- sockets and stdio: POSIX one for one ----
int ipcom_socket(int domain, int type, int protocol);
int ipcom_connect(int fd, const sockaddr* addr, socklen_t len);
int ipcom_socketclose(int fd);
int ipcom_getpeername(int fd, sockaddr* addr, socklen_t* len);
const char* ipcom_inet_ntop(int family, const void* src, char* dst, socklen_t size);
FILE* ipcom_fopen(const char* path, const char* mode);
char* ipcom_fgets(char* buf, int size, FILE* f);
int ipcom_fclose(FILE* f);

// ---- buffers ----
// Bytes of `capacity` room; `len` counts the bytes written so far.
struct Ipcom_buffer {
  uint8_t* data;
  size_t capacity;
  size_t len;
};
Ipcom_buffer* ipcom_buffer_new(size_t capacity);
void ipcom_buffer_free(Ipcom_buffer* buf);
// Where the next byte goes, and the room left there.
uint8_t* ipcom_buffer_end_ptr(Ipcom_buffer* buf);
size_t ipcom_buffer_capacity(const Ipcom_buffer* buf);
// Marks `n` more bytes as written (the room shrinks by `n`); -1 beyond the room.
int ipcom_buffer_decr_cap(Ipcom_buffer* buf, size_t n);

}  // extern "C"

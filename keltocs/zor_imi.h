// Calls of keltocs into other processes over IMI: `core` (2), `mzsyslogd` (6)
// and the web server (4), always with connection class 3. keltocs serves no
// names. Each call's reply is collected whole in storage the call owns (its
// address is the connection key); a reply over 1 MiB fails the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/imi/imi.h"

constexpr int kZorConnClass = 3;
constexpr size_t kZorReplyMax = 1u << 20;
// A call without reply storage gets its reply in the parameter block, cut to this.
constexpr size_t kZorBlockReplyMax = IMI_PARAM_BLOCK_SIZE - 1;

// Where a call's reply lands. The reservation is the size the caller expects,
// not a limit.
struct ZorReply {
  std::string text;
  explicit ZorReply(size_t reserve = 0) { text.reserve(reserve < kZorReplyMax ? reserve : kZorReplyMax); }
};

// A zeroed parameter block that gives up its jumbo texts when it goes.
struct ZorBlock {
  imi_param_t p;
  ZorBlock() { imi_param_clear(&p); }
  ~ZorBlock() { imi_param_clear(&p); }
  ZorBlock(const ZorBlock&) = delete;
  ZorBlock& operator=(const ZorBlock&) = delete;
};

// The handler's result, the platform's error (reply untouched), or -1 for a
// reply over kZorReplyMax (logged with the name and size; reply untouched).
// Without `reply` the reply text replaces the block's content, cut to
// kZorBlockReplyMax characters and a NUL.
int zor_imi_call(ZorReply* reply, const char* name, imi_param_t* block);
int zor_imi_call_syslog(ZorReply* reply, const char* name, imi_param_t* block);

// 0 or 1 to the web server; any other mode prints "error managed mode.\r" and
// gives -1 without a call. The call's result is not used: 0.
int zor_imi_setManagedMode(unsigned mode);
// Notifications to `core`; each gives the call's result.
int zor_imi_portalSetPid();
int zor_imi_portalSetManageMode(int mode);
// `addr` in network byte order, as the portal stores it.
int zor_imi_portalSetIpPort(uint32_t addr, int port);

// The print function keltocs gives the platform: appends `text` to the
// storage of the running call whose key it is; other keys are ignored.
void zor_imi_print(const void* key, const char* text);

// The one seam of every call (tests and the fuzzer put a responder here; it
// reports replies through zor_imi_print). Gives the previous function;
// nullptr restores the platform's.
using ZorImiExec = int (*)(const void* key, int proc, const char* name, imi_param_t* block);
ZorImiExec zor_imi_set_exec(ZorImiExec exec);

// IMI wrappers: every reply goes to storage of its own call, bounded, so no
// reply can write past what the caller holds.
#include "keltocs/zor_imi.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "keltocs/zor_log.h"

namespace {

// Runs outgoing calls and gathers the text printed while they run. The wrappers fill a block and
// go through call(), which pushes a Sink on the thread's stack, runs g_exec and pops it; in
// between, zor_imi_print() finds that Sink by its key. Afterwards the text moves to the caller's
// reply or replaces the block's parameters. The platform knows the key only during the call, since
// it is an address that dies with the caller's storage.
int platform_exec(const void* key, int proc, const char* name, imi_param_t* block) {
  imi_add_conn_env(kZorConnClass, key);
  const int r = imi_execute(key, kZorConnClass, proc, name, block);
  imi_delete_conn_env(kZorConnClass, key);
  return r;
}

ZorImiExec g_exec = platform_exec;

// The storage of a running call. Calls nest only through a print function
// that calls out, so a short stack per thread is enough.
struct Sink {
  const void* key;
  std::string text;
  size_t max;
  size_t seen;  // bytes printed, kept or not
  bool printed;
};
// Holds pointers to locals of call(), valid only between its push and pop.
thread_local std::vector<Sink*> t_sinks;

bool platform_error(int r) { return r == IMI_ERR_UNREACHABLE || r == IMI_ERR_NO_NAME || r == IMI_ERR_BAD_PARAMS; }

int call(ZorReply* reply, int proc, const char* name, imi_param_t* block) {
  // The reply's address, or else the block's, identifies the call; with both null, printed text is
  // ignored.
  const void* key = reply ? static_cast<const void*>(reply) : static_cast<const void*>(block);
  Sink sink{key, {}, reply ? kZorReplyMax : kZorBlockReplyMax, 0, false};
  t_sinks.push_back(&sink);
  const int r = g_exec(key, proc, name, block);
  t_sinks.pop_back();
  if (platform_error(r)) return r;
  if (reply) {
    // seen counts on after text is full, so 1048576 bytes pass and 1048577 fail instead of handing
    // over a cut reply.
    if (sink.seen > kZorReplyMax) {
      ZOR_ERR("reply of %s is %zu bytes, more than %zu.\n\n\r", name ? name : "(null)", sink.seen, kZorReplyMax);
      return -1;
    }
    reply->text = std::move(sink.text);
  } else if (block && sink.printed) {
    // As the platform does it: the reply takes the parameters' place.
    imi_param_clear(block);
    // A block's sink keeps at most IMI_PARAM_BLOCK_SIZE - 1 bytes, which leaves room for the NUL.
    std::memcpy(block->data, sink.text.data(), sink.text.size());
    block->data[sink.text.size()] = '\0';
  }
  return r;
}

}  // namespace

void zor_imi_print(const void* key, const char* text) {
  if (!key || !text) return;
  // Newest first, so text of a nested call that reuses a key goes to the inner call.
  for (auto it = t_sinks.rbegin(); it != t_sinks.rend(); ++it) {
    Sink& s = **it;
    if (s.key != key) continue;
    const size_t len = std::strlen(text);
    s.printed = true;
    s.seen += len;
    if (s.text.size() < s.max) s.text.append(text, std::min(len, s.max - s.text.size()));
    return;
  }
}

ZorImiExec zor_imi_set_exec(ZorImiExec exec) {
  ZorImiExec old = g_exec;
  g_exec = exec ? exec : platform_exec;
  return old;
}

int zor_imi_call(ZorReply* reply, const char* name, imi_param_t* block) {
  return call(reply, IMI_PROC_CORE, name, block);
}

int zor_imi_call_syslog(ZorReply* reply, const char* name, imi_param_t* block) {
  return call(reply, IMI_PROC_SYSLOG, name, block);
}

int zor_imi_setManagedMode(unsigned mode) {
  if (mode > 1) {
    std::printf("error managed mode.\r");
    std::fflush(stdout);
    return -1;
  }
  ZorBlock b;
  imi_param_set_uint(&b.p, "managedMode", mode);
  call(nullptr, IMI_PROC_WEB, "imi_http_setManagedMode", &b.p);
  return 0;
}

int zor_imi_portalSetPid() {
  ZorBlock b;
  imi_param_set_int(&b.p, "keltocsPid", static_cast<int32_t>(getpid()));
  return zor_imi_call(nullptr, "imi_keltocs_PortalSetKeltocsPid", &b.p);
}

int zor_imi_portalSetManageMode(int mode) {
  ZorBlock b;
  imi_param_set_int(&b.p, "keltocsManageMode", mode);
  return zor_imi_call(nullptr, "imi_keltocs_PortalSetKeltocsManageMode", &b.p);
}

int zor_imi_portalSetIpPort(uint32_t addr, int port) {
  ZorBlock b;
  // The cast keeps the bits: 0xFFFFFFFF travels as -1.
  imi_param_set_int(&b.p, "keltocsIp", static_cast<int32_t>(addr));
  imi_param_set_int(&b.p, "keltocsHttpPort", port);
  return zor_imi_call(nullptr, "imi_keltocs_PortalSetKeltocsIpPort", &b.p);
}

// Any bytes as a decrypted managed frame's text (the first byte picks
// whether it arrives whole or cut short): read through the filter, parsed
// and dispatched through the registry to core, answered in-process with a
// scripted reply; then the set response. Every result is 0, -1 or the end of
// management, a set response goes out exactly when one is due, no crash.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_managed.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"

namespace {

// core answers success with a small reply to every name.
int answer(const void* key, int, const char*, imi_param_t*) {
  zor_imi_print(key, R"({"success":true,"region":840})");
  return 0;
}

const unsigned char kKey[16] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};

// The filter's pacing pauses are counted instead of slept.
void noPause(void*, char, int) {}

const bool g_ready = [] {
  zor_log_init("/dev/null");
  zor_bio_set_trace(noPause, nullptr);
  zor_imi_set_exec(answer);
  mkdir(ZOR_FUZZ_SCRATCH, 0700);
  zor_set_rwfs_dir(ZOR_FUZZ_SCRATCH);
  ZOR_reg_op_clear();
  ZOR_reg_init();
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)g_ready;
  if (size < 1) return 0;
  const bool cut = data[0] & 1;
  ++data;
  --size;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) abort();
  {
    ZorBioPtr out(BIO_new_zor(sv[1], kKey, 16));
    const uint32_t n = static_cast<uint32_t>(size + (cut ? 5 : 0));
    const unsigned char w[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    ZOR_BIO_write_until(out.get(), w, 4);
    if (size > 0) ZOR_BIO_write_until(out.get(), data, static_cast<int>(size));
  }
  shutdown(sv[1], SHUT_WR);
  static ZorSession sess;
  if (!sess.pktBuf.data) {
    sess.pktBuf.data.reset(new uint8_t[kZorPktBufSize]);
    sess.pktBuf.cap = kZorPktBufSize;
  }
  sess.mngrFd.reset(sv[0]);
  sess.mngrBio.reset(BIO_new_zor(sv[0], kKey, 16));
  ZorSetRspFlag flag{};
  flag.result = _readParseMngrData(&sess, &flag, 0);
  if (flag.result != 0 && flag.result != -1 && flag.result != kZorMngrEnd) abort();
  const int w = _managed_writeSetRsp(&sess, &flag, 0);
  if (w != 0 && w != -1 && w != kZorFrameBroken) abort();
  if (sess.mngrJs) abort();  // the message never outlives its read
  sess.mngrBio.reset();
  sess.mngrFd.reset();
  close(sv[1]);
  return 0;
}

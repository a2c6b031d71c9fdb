// The RC4 stream filter of the controller channel.
#include "keltocs/zor_bio.h"

#include <openssl/crypto.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "keltocs/zor_clock.h"
#include "keltocs/zor_log.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A write waits this long after each full block and once before a short last block. 2500 bytes go
// out as 1024, 1024 and 452 with three pauses, two of them back to back before the 452.
constexpr milliseconds kChunkPause{5};
// The callers' read and write time-out: a stall longer than this fails the transfer.
constexpr milliseconds kIoLimit{10000};

// Shared by all filters in the process and not locked, so set the hook while no transfer runs.
ZorBioTrace gTrace = nullptr;
void* gTraceUser = nullptr;

// The hook gets the nominal 5 ms; the real sleep goes through zor_sleep, which may divide it.
void pace() {
  if (gTrace)
    gTrace(gTraceUser, 'p', static_cast<int>(kChunkPause.count()));
  else
    zor_sleep(kChunkPause);
}

// Gives nullptr both for a null BIO and for one whose data is gone, so callers test a single
// pointer.
ZorBioCtx* ctxOf(BIO* bio) { return bio ? static_cast<ZorBioCtx*>(BIO_get_data(bio)) : nullptr; }

// Waits for `events` on fd until `deadline`; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each turn, so interrupted polls cannot stretch the wait.
    // Less than 1 ms left truncates to 0 and counts as a time-out.
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    // poll also returns a positive count for a socket error or hang-up; the caller's next BIO call
    // then reports it.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

BIO_METHOD* makeMethod() {
  // The type marks an end of chain: the socket BIO sits in the context instead of being pushed
  // behind this one.
  BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "ZOR BIO");
  if (!m) return nullptr;
  BIO_meth_set_write(m, zor_write);
  BIO_meth_set_read(m, zor_read);
  BIO_meth_set_puts(m, zor_puts);
  BIO_meth_set_ctrl(m, zor_ctrl);
  BIO_meth_set_create(m, zor_new);
  BIO_meth_set_destroy(m, zor_free);
  return m;
}

// Moves n bytes in blocks of at most 1024, the limit of zor_read and zor_write, which `io` reaches
// through BIO_read or BIO_write. The inner loop repeats short reads until the block is full.
template <typename Io>
int transfer(BIO* bio, unsigned char* p, int n, Io io, bool write) {
  ZorBioCtx* ctx = ctxOf(bio);
  if (!ctx || !p || n <= 0) {
    ZOR_ERR("err args.");
    return -1;
  }
  // Both directions share this one cipher state, so a read and a write on the same BIO must not
  // overlap. Since the keystream restarts here, the same bytes sent in one call or in two give
  // different ciphertext: call boundaries must match the peer's.
  zor_rc4_set_key(&ctx->rc4, ctx->key, kZorKeyLen);
  int ret = 0, remain = n, done = 0;
  while (remain > 0) {
    const int chunk = std::min(remain, ZOR_ENCRYPT_CHUNK);
    if (write && chunk < ZOR_ENCRYPT_CHUNK) pace();
    int got = 0;
    while (got < chunk) {
      ret = io(bio, p + done + got, chunk - got);
      // A count above what was asked for is treated as a failure, so `got` cannot run past the
      // block.
      if (ret <= 0 || ret > chunk - got) break;
      got += ret;
    }
    done += got;
    remain -= got;
    if (got < chunk) break;
    if (write && chunk == ZOR_ENCRYPT_CHUNK) pace();
  }
  if (ret > 0 && remain == 0 && done == n) return n;
  ZOR_ERR("ret=%d, remain= %d, wantReadLen=%d, hasReadLen=%d.", ret, remain, n, done);
  // A partial transfer is a failure too; how far it got appears just in the log line, although a
  // read may already have filled part of the buffer.
  return -1;
}

}  // namespace

// The key repeats over the 256 steps: with 16 bytes, step 16 uses key[0] again. len must not be 0,
// as it is the divisor.
void zor_rc4_set_key(ZorRc4* st, const unsigned char* key, int len) {
  for (uint32_t i = 0; i < 256; ++i) st->data[i] = i;
  st->x = st->y = 0;
  uint32_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + st->data[i] + key[i % len]) & 0xff;
    std::swap(st->data[i], st->data[j]);
  }
}

// Encrypts and decrypts alike. x, y and the table carry over, so 10 bytes and then 5 give the same
// result as 15 at once. in and out may be the same buffer, because each byte is read before it is
// written.
void zor_rc4(ZorRc4* st, const unsigned char* in, size_t len, unsigned char* out) {
  uint32_t x = st->x, y = st->y;
  uint32_t* d = st->data;
  for (size_t i = 0; i < len; ++i) {
    x = (x + 1) & 0xff;
    const uint32_t tx = d[x];
    y = (y + tx) & 0xff;
    const uint32_t ty = d[y];
    d[x] = ty;
    d[y] = tx;
    out[i] = static_cast<unsigned char>(in[i] ^ d[(tx + ty) & 0xff]);
  }
  st->x = x;
  st->y = y;
}

const BIO_METHOD* BIO_s_zor() {
  // Built at the first call and shared by all filters; a failed build leaves nullptr, which
  // BIO_new_zor passes on.
  static BIO_METHOD* const method = makeMethod();
  return method;
}

int zor_new(BIO* bio) {
  // Zeroed memory lets zor_free run on a half-built context and leaves the tail of a short key
  // zero.
  auto* ctx = static_cast<ZorBioCtx*>(OPENSSL_zalloc(sizeof(ZorBioCtx)));
  if (!ctx) return 0;
  BIO_set_data(bio, ctx);
  BIO_set_init(bio, 1);
  BIO_clear_flags(bio, ~0);
  return 1;
}

int zor_free(BIO* bio) {
  ZorBioCtx* ctx = ctxOf(bio);
  if (!ctx) return 0;
  OPENSSL_free(ctx->scratch);
  // rbio and wbio are aliases of transport, so this one call covers all three.
  BIO_free(ctx->transport);
  // The key and the cipher state go with the connection.
  OPENSSL_clear_free(ctx, sizeof *ctx);
  BIO_set_data(bio, nullptr);
  return 1;
}

// Each command succeeds without effect. BIO_flush has nothing to do, since zor_write hands its
// block to the socket before it returns.
long zor_ctrl(BIO*, int, long, void*) { return 1; }

int zor_puts(BIO* bio, const char* text) { return zor_write(bio, text, static_cast<int>(strlen(text))); }

BIO* BIO_new_zor(int fd, const unsigned char* key, int keyLen) {
  const BIO_METHOD* m = BIO_s_zor();
  BIO* bio = m ? BIO_new(m) : nullptr;
  if (!bio) return nullptr;
  ZorBioCtx* ctx = ctxOf(bio);
  ctx->fd = fd;
  ctx->transport = BIO_new_socket(fd, BIO_NOCLOSE);
  ctx->scratch = static_cast<unsigned char*>(OPENSSL_malloc(ZOR_ENCRYPT_CHUNK));
  // Checked after both allocations, so that one BIO_free releases whatever was made, through
  // zor_free.
  if (!ctx->transport || !ctx->scratch || !key || keyLen < 0) {
    BIO_free(bio);
    return nullptr;
  }
  ctx->rbio = ctx->wbio = ctx->transport;
  // A 5-byte key leaves 11 zero bytes behind it; of a 20-byte key the last 4 are dropped.
  memcpy(ctx->key, key, std::min<size_t>(static_cast<size_t>(keyLen), kZorKeyLen));
  zor_rc4_set_key(&ctx->rc4, ctx->key, kZorKeyLen);
  return bio;
}

// Returns after the first read that brings data, possibly with fewer than len bytes; transfer asks
// again for the rest.
int zor_read(BIO* bio, char* out, int len) {
  ZorBioCtx* ctx = ctxOf(bio);
  if (!out || !ctx) {
    ZOR_ERR("out is NULL.");
    return -1;
  }
  if (len > ZOR_ENCRYPT_CHUNK) {
    ZOR_ERR("outl:%d, ZOR_ENCRYPT_CHUNK:%d", len, ZOR_ENCRYPT_CHUNK);
    return -1;
  }
  const auto deadline = Clock::now() + zor_wait_time(kIoLimit);
  int ret;
  for (;;) {
    ret = BIO_read(ctx->rbio, ctx->scratch, len);
    // Just a would-block result leads to a wait; data, end of stream, a hard error or the deadline
    // ends the loop.
    if (ret > 0 || !BIO_should_retry(ctx->rbio) || !waitFor(ctx->fd, POLLIN, deadline)) break;
  }
  if (ret > 0) {
    // Decrypting exactly the bytes that arrived keeps the keystream in step with the stream.
    zor_rc4(&ctx->rc4, ctx->scratch, static_cast<size_t>(ret), reinterpret_cast<unsigned char*>(out));
  } else {
    ZOR_ERR("after BIO_read(), ret=%d. errno=%d, BIO_should_retry=%d", ret, errno,
            BIO_should_retry(ctx->rbio) ? 1 : 0);
  }
  return ret;
}

int zor_write(BIO* bio, const char* in, int len) {
  ZorBioCtx* ctx = ctxOf(bio);
  if (!in || !ctx) {
    ZOR_ERR("out is NULL.");
    return -1;
  }
  if (len > ZOR_ENCRYPT_CHUNK) {
    ZOR_ERR("inl:%d, ZOR_ENCRYPT_CHUNK:%d", len, ZOR_ENCRYPT_CHUNK);
    return -1;
  }
  // Leaves before the cipher runs, so an empty write does not move the keystream.
  if (len <= 0) return len;
  zor_rc4(&ctx->rc4, reinterpret_cast<const unsigned char*>(in), static_cast<size_t>(len), ctx->scratch);
  // The keystream has moved past the whole block: it goes out whole, or the
  // stream is lost.
  const auto deadline = Clock::now() + zor_wait_time(kIoLimit);
  int sent = 0, ret = 0;
  while (sent < len) {
    // A retry sends the rest of the same ciphertext; encrypting again would use later keystream
    // bytes.
    ret = BIO_write(ctx->wbio, ctx->scratch + sent, len - sent);
    if (ret > 0) {
      if (gTrace) gTrace(gTraceUser, 'w', ret);
      sent += ret;
      continue;
    }
    if (!BIO_should_retry(ctx->wbio)) break;
    if (!waitFor(ctx->fd, POLLOUT, deadline)) {
      printf("\r\nret = %d, should_retry = %d -------\r\n", ret, 1);
      break;
    }
  }
  if (sent == len) return len;
  ZOR_ERR("after BIO_write(), ret=%d. errno=%d, BIO_should_retry=%d", ret, errno,
          BIO_should_retry(ctx->wbio) ? 1 : 0);
  return -1;
}

int ZOR_BIO_read_until(BIO* bio, void* buf, int n) {
  return transfer(bio, static_cast<unsigned char*>(buf), n,
                  [](BIO* b, unsigned char* p, int k) { return BIO_read(b, p, k); }, false);
}

// The const_cast just fits the shared signature: the bytes are encrypted into scratch, and the
// caller's buffer stays unchanged.
int ZOR_BIO_write_until(BIO* bio, const void* buf, int n) {
  return transfer(bio, static_cast<unsigned char*>(const_cast<void*>(buf)), n,
                  [](BIO* b, unsigned char* p, int k) { return BIO_write(b, p, k); }, true);
}

void zor_bio_set_trace(ZorBioTrace trace, void* user) {
  gTrace = trace;
  gTraceUser = user;
}

// ZOR_BIO_read_until over any received bytes and any wanted count: n or -1,
// and on success the bytes are the received ones decrypted from the
// keystream's start.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_log.h"

namespace {
const int g_setup = [] { return zor_log_init("/tmp/fuzz_zor_bio.log"); }();
const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 60000) return 0;
  const int want = (data[0] << 8 | data[1]) % 5000;
  data += 2;
  size -= 2;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  // The whole input waits in the socket before the peer closes its side.
  const int big = 1 << 20;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  if (size && write(sv[1], data, size) != static_cast<ssize_t>(size)) abort();
  shutdown(sv[1], SHUT_WR);
  BIO* bio = BIO_new_zor(sv[0], kKey, 16);
  std::vector<unsigned char> out(static_cast<size_t>(want) + 1);
  const int r = ZOR_BIO_read_until(bio, out.data(), want);
  if (want == 0 || static_cast<size_t>(want) > size) {
    if (r != -1) abort();
  } else {
    if (r != want) abort();
    ZorRc4 st;
    zor_rc4_set_key(&st, kKey, 16);
    std::vector<unsigned char> plain(static_cast<size_t>(want));
    zor_rc4(&st, data, plain.size(), plain.data());
    if (memcmp(plain.data(), out.data(), plain.size()) != 0) abort();
  }
  BIO_free(bio);
  close(sv[0]);
  close(sv[1]);
  return 0;
}

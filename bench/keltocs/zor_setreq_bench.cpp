// A set request of 56 items, one for each body key, from the controller's
// side through the filter, the read, the dispatch and fakecore (one IMI call
// an item) to the set response read back by the controller; against its
// floor measured in the same run: 56 empty IMI calls and RC4 over both texts.
//   zor_setreq_bench [ROUNDS]   (in a device)
// The filter's pacing pauses are counted, not slept, and reported apart.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/best_of.h"
#include "keltocs/zor_bio.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_managed.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_reg.h"
#include "tests/support/test_util.h"

namespace {

// Times set requests with one thread playing both ends of a socketpair. frameOut sends the
// controller's text, _readParseMngrData reads and dispatches it, benchSet forwards each item to a
// spawned fakecore, and _managed_writeSetRsp sends the response that frameIn takes back. Fakecore,
// the handlers and the trace must be in place before the first request, and one untimed pass must
// supply the response text that the floor ciphers.
const char kEmptyName[] = "imi_bench_empty";
const char kItemName[] = "imi_bench_item";
const unsigned char kKey[16] = {0x3c, 0x11, 0x9e, 0x02, 0x77, 0xa0, 0x5b, 0xc4,
                                0x18, 0xe9, 0x60, 0x2d, 0xf3, 0x4a, 0x81, 0x06};

// Every set handler in the common form: the item as a text parameter, one
// call, the reply parsed.
int benchSet(const cJSON* item, cJSON** out) {
  ZorBlock b;
  if (zor_param_set_element(&b.p, "item", item, ZorTextKind::Str) != 0) return -1;
  ZorReply reply(64);
  if (zor_imi_call(&reply, kItemName, &b.p) != 0) return -1;
  if (out) *out = zor_parse_reply(reply);
  return 0;
}
constexpr ZorRegInfo kBenchSet{0, nullptr, benchSet};

int g_pauseMs = 0;
// One hook and one total serve both filters, so the pauses of request and response add up
// together.
void trace(void*, char kind, int n) {
  if (kind == 'p') g_pauseMs += n;
}

void frameOut(BIO* bio, const std::string& text) {
  // The length goes first as four big-endian bytes: a text of 300 bytes sends 00 00 01 2c and then
  // itself. A short write ends the program, since the reader could no longer find the next frame.
  const auto n = static_cast<uint32_t>(text.size());
  const unsigned char w[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                              static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  if (ZOR_BIO_write_until(bio, w, 4) != 4 ||
      ZOR_BIO_write_until(bio, text.data(), static_cast<int>(n)) != static_cast<int>(n))
    std::exit(1);
}

std::string frameIn(BIO* bio) {
  unsigned char w[4];
  if (ZOR_BIO_read_until(bio, w, 4) != 4) std::exit(1);
  // Widening to uint32_t comes before the shift because a first byte of 0x80 or more, shifted by
  // 24, would overflow a signed int.
  const uint32_t n = (uint32_t{w[0]} << 24) | (uint32_t{w[1]} << 16) | (uint32_t{w[2]} << 8) | w[3];
  std::string text(n, '\0');
  if (ZOR_BIO_read_until(bio, text.data(), static_cast<int>(n)) != static_cast<int>(n)) std::exit(1);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  // The item's reply is JSON kept as a string inside JSON, hence the doubled escaping; the empty
  // call is given no reply.
  testutil::writeFile("/tmp/zorsetreq.json", std::string("{\"") + kEmptyName + "\":{},\"" + kItemName +
                                                 "\":{\"reply\":\"{\\\"success\\\":true}\"}}");
  const pid_t core = testutil::spawnProgram(FAKECORE_BIN, {"fakecore", "2", "/tmp/zorsetreq.json", "-"},
                                            "/tmp/zorsetreq-fakecore.log");
  imi_client_init(zor_imi_print);
  if (core <= 0 || !testutil::waitFor([] { return imi_function_served(IMI_PROC_CORE, kEmptyName) == 1; }, 20000)) {
    std::fprintf(stderr, "fakecore did not start (run in a device)\n");
    return 1;
  }
  zor_log_init("/dev/null");
  ZOR_reg_op_clear();
  // The request: one item for each body key, in the table's order.
  std::string body = "{\"sequenceId\":4242";
  int items = 0;
  // A null name ends the table. The body already opens with sequenceId, so each item can start
  // with a comma.
  for (const ZorRegName& r : kZorRegNames) {
    if (!r.name) break;
    ZOR_reg_op(r.regId, &kBenchSet);
    body += std::string(",\"") + r.name + "\":{\"enable\":true,\"radioId\":0,\"name\":\"office\"}";
    ++items;
  }
  const std::string request = "{\"header\":{\"type\":4096},\"body\":" + body + "}}";

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 1;
  int big = 1 << 20;
  // The same thread writes the whole request before it starts to read, so the unread bytes must
  // fit in the socket's buffer.
  for (int fd : sv) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ZorSession sess;
  sess.pktBuf.data.reset(new uint8_t[kZorPktBufSize]);
  sess.pktBuf.cap = kZorPktBufSize;
  sess.mngrFd.reset(sv[0]);
  sess.mngrBio.reset(BIO_new_zor(sv[0], kKey, 16));
  ZorBioPtr ctl(BIO_new_zor(sv[1], kKey, 16));
  zor_bio_set_trace(trace, nullptr);

  std::string response;
  const auto ours = [&] {
    for (int i = 0; i < rounds; ++i) {
      frameOut(ctl.get(), request);
      ZorSetRspFlag flag{};
      // The read's result has to be in flag before _managed_writeSetRsp is given it.
      flag.result = _readParseMngrData(&sess, &flag, 10);
      if (flag.result != 0 || _managed_writeSetRsp(&sess, &flag, 10) != 0) std::exit(1);
      response = frameIn(ctl.get());
    }
  };
  ours();  // the response's text for the floor
  ZorRc4 rc4;
  std::string scratch(request.size() + response.size(), '\0');
  const auto floor = [&] {
    static const int key = 0;
    for (int i = 0; i < rounds; ++i) {
      for (int k = 0; k < items; ++k) {
        imi_param_t p;
        imi_param_clear(&p);
        imi_add_conn_env(kZorConnClass, &key);
        imi_execute(&key, kZorConnClass, IMI_PROC_CORE, kEmptyName, &p);
        imi_delete_conn_env(kZorConnClass, &key);
      }
      // The cast makes both elements const pointers; with mixed types the list's element type
      // could not be deduced.
      for (const std::string* t : {&request, static_cast<const std::string*>(&response)}) {
        zor_rc4_set_key(&rc4, kKey, 16);
        zor_rc4(&rc4, reinterpret_cast<const unsigned char*>(t->data()), t->size(),
                reinterpret_cast<unsigned char*>(scratch.data()));
      }
    }
  };
  double tFloor = 0, tOurs = 0;
  // Drops the pauses of the untimed pass, which the divisor below does not count.
  g_pauseMs = 0;
  for (int round = 0; round < 5; ++round) {
    tFloor += bestSeconds(5, floor);
    tOurs += bestSeconds(5, ours);
  }
  // Five rounds of five runs make 25 * rounds requests: with rounds at 20 that is 500, so 10000 ms
  // of pauses gives 20 ms a request.
  const int pausesPerRequest = g_pauseMs / (25 * rounds);
  // Each total sums five best times, so it is averaged over 5, then split by rounds: 0.2 s with
  // rounds at 20 gives 2 ms.
  const double fMs = tFloor / 5 / rounds * 1e3, oMs = tOurs / 5 / rounds * 1e3;
  std::printf("set request of %d items (%zu bytes, response %zu)  floor (%d empty calls + RC4 of both): %.3f ms  "
              "request to response: %.3f ms  ratio %.2fx (aim <= 1.5x); pacing pauses apart: %d ms a request\n",
              items, request.size(), response.size(), items, fMs, oMs, oMs / fMs, pausesPerRequest);
  zor_bio_set_trace(nullptr, nullptr);
  kill(core, SIGTERM);
  waitpid(core, nullptr, 0);
  return 0;
}

// Adoption over TCP 29812: clear frames for the inform, the adopt request and
// the key message, then the configuration through the filter. The credential
// block is wiped once checked and never logged but for the user name.
#include "keltocs/zor_adopt.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_clock.h"
#include "keltocs/zor_crypto.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_managed.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
// Takes a session from the adopting state to the managed one, or names the state to fall back to.
// do_adopting_state() connects to the controller, lets adopt() run the exchange and then releases
// what it used. adopt() sends an inform, answers the request read by _readParseAdoptReq() with an
// encrypted session key, and reads the configuration through a filter using that key. It then
// opens a second connection from the same local port. The ZorSession carries sockets, keys, parsed
// documents and the one packet buffer between the steps, so each step overwrites the buffer of the
// one before.
constexpr int kAdoptWaitSeconds = 5;
constexpr int kPortalHttpPort = 8088;
constexpr size_t kCredBufSize = 256;

// Clamped at 0, because poll takes a negative timeout as waiting without end. Part of a
// millisecond is cut off, so 0.9 ms left gives 0.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// As many receives as `n` bytes take, until the deadline; the bytes received.
int recvUntil(int fd, uint8_t* p, int n, Clock::time_point deadline) {
  // recv() itself never blocks here; waiting happens only in zor_wait_ms(), bounded by the
  // caller's deadline. A result below `n` means the peer closed, an error occurred or time ran
  // out, and callers treat these alike.
  int got = 0;
  while (got < n) {
    const ssize_t r = recv(fd, p + got, static_cast<size_t>(n - got), MSG_DONTWAIT);
    if (r > 0) {
      got += static_cast<int>(r);
      continue;
    }
    // errno has a meaning only when r is negative, so the closed connection (r == 0) is tested
    // first. An interrupted or empty read goes on to the wait.
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    if (zor_wait_ms(fd, POLLIN, msLeft(deadline)) <= 0) break;
  }
  return got;
}

// The clear frame in the packet buffer sent whole within the 5 s; the bytes sent.
int sendClear(int fd, const ZorPktBuf& buf) {
  const auto deadline = Clock::now() + std::chrono::seconds(kAdoptWaitSeconds);
  int sent = 0;
  while (sent < buf.len) {
    // MSG_NOSIGNAL makes a connection closed by the peer show up as an error from send() instead
    // of a SIGPIPE that would end the process.
    const ssize_t r = send(fd, buf.data.get() + sent, static_cast<size_t>(buf.len - sent), MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    if (zor_wait_ms(fd, POLLOUT, msLeft(deadline)) <= 0) break;
  }
  return sent;
}

// The bytes 00 00 01 2C give 300. Each shifted byte is widened to uint32_t first, since a byte of
// 0x80 or more shifted by 24 would overflow a signed int.
uint32_t bigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// header.type of a parsed request, checked as the adoption reads it; the
// body, or null after its log line.
const cJSON* bodyOfType(const cJSON* doc, int want, const char* wrongType) {
  // The returned body is a pointer into `doc` and lives only as long as that document.
  const cJSON* header = zor_member(doc, "header");
  if (!header) {
    ZOR_ERR("GET CJSON OBJ ERR.\n\n\r");
    return nullptr;
  }
  const cJSON* type = zor_member(header, "type");
  if (!cJSON_IsNumber(type)) {
    ZOR_ERR("cJSON_GetObjectItem() fail.\n\n\r");
    return nullptr;
  }
  if (type->valueint != want) {
    ZOR_ERR("%s\n\n\r", wrongType);
    return nullptr;
  }
  const cJSON* body = zor_member(doc, "body");
  if (!body) ZOR_ERR("parse json err\n\n\r");
  return body;
}

// An item's output says "success": false.
bool saysFailure(const cJSON* out) { return cJSON_IsFalse(zor_member(out, "success")); }

void saveConfig() {
  ZorBlock b;
  zor_imi_call(nullptr, "imi_http_set_saveConfig", &b.p);
}

// The key message printed; none after "print json failed.".
ZorJsonText printAdoptJs(ZorSession* sess) {
  // The text is an allocation of its own, so it outlives the document, which the callers' Drop
  // guards release on return.
  ZorJsonText text(sess->adoptJs ? cJSON_Print(sess->adoptJs.get()) : nullptr);
  if (!text || std::strcmp(text.get(), "false") == 0) {
    ZOR_ERR("print json failed.\n\n\r");
    return nullptr;
  }
  return text;
}

}  // namespace

// The checks form a chain: the signature vouches for the hash, the hash for the auth block, and
// only then is the block decrypted and the login tried. Beware of the differing results: the two
// verify calls report success as 0, ZOR_check_user_pw() as 1.
int _check_user_pw(ZorSession* sess, const unsigned char* auth, int authLen, const unsigned char* hash, int hashLen,
                   const unsigned char* sign, int signLen) {
  if (!sess || !auth || !hash || !sign) return 0;
  // Fields of other sizes would have the check read the bytes beside them.
  if (authLen != kZorAuthLen || hashLen != kZorHashLen || signLen != kZorSignLen) {
    ZOR_ERR("invalid field sizes: auth %d, hash %d, sign %d\n\n\r", authLen, hashLen, signLen);
    return 0;
  }
  // The key stays in the session because _generate_enc_key() encrypts the session key with it
  // afterwards.
  sess->ctrlKey.reset(ZOR_get_public_key());
  if (!sess->ctrlKey) {
    ZOR_ERR("ZOR_get_public_key() fail.\n\n\r");
    return 0;
  }
  if (ZOR_verify_rsa_sign(sess->ctrlKey.get(), kZorHashSha1, hash, kZorHashLen, sign, kZorSignLen) != 0) {
    ZOR_ERR("ZOR_verify_rsa_sign fail.\n\n\r");
    return 0;
  }
  if (ZOR_verify_hash(auth, kZorAuthLen, kZorHashSha1, hash, kZorHashLen) != 0) {
    ZOR_ERR("ZOR_verify_hash fail.\n\n\r");
    return 0;
  }
  // Zeroed so that both texts inside end in a zero, as long as the decrypted block is shorter than
  // the buffer.
  unsigned char cred[kCredBufSize] = {};
  const int n = ZOR_rsa_public_decrypt(sess->ctrlKey.get(), auth, kZorAuthLen, cred);
  int ok = 0;
  if (n <= 0) {
    ZOR_ERR("ZOR_rsa_public_decrypt fail.ret=%d\n\n\r", n);
  } else {
    // The block holds the name, a zero, then the password. For a name of 5 characters the password
    // starts at offset 6.
    const char* name = reinterpret_cast<const char*>(cred);
    const size_t nameLen = strnlen(name, sizeof cred);
    // Refuses a name so long that the password would start past the buffer: 254 characters put it
    // at the last byte, 255 are refused.
    if (nameLen + 1 >= sizeof cred) {
      ZOR_ERR("ptext too large pTmp=0x%08x, ptext=0x%08x \n\n\r", static_cast<unsigned>(nameLen + 1), 0u);
    } else if (ZOR_check_user_pw(name, name + nameLen + 1) == 1) {
      ok = 1;
    } else {
      ZOR_ERR("check default pw fail. user: %s\n\n\r", name);
    }
  }
  // There is no return between the decryption and this line, so each outcome passes the wipe.
  // OPENSSL_cleanse() is used because a plain memset of a dying buffer may be optimized away.
  OPENSSL_cleanse(cred, sizeof cred);
  return ok;
}

int _generate_enc_key(ZorSession* sess, unsigned char* key, unsigned char* enc) {
  if (!sess || !key || !enc) {
    ZOR_ERR("err argc.\n\n\r");
    return 0;
  }
  if (RAND_bytes(key, static_cast<int>(kZorKeyLen)) != 1) {
    ZOR_ERR("RAND_bytes() fail.\n\n\r");
    return 0;
  }
  // Needs the controller key left by _check_user_pw(); without one the -1 takes the same failure
  // path, which wipes the fresh key.
  const int n = sess->ctrlKey ? ZOR_rsa_public_encrypt(sess->ctrlKey.get(), key, kZorKeyLen, enc) : -1;
  if (n != kZorAuthLen) {
    ZOR_ERR("ZOR_rsa_public_encrypt fail. ret = %d(want %d).\n\n\r", n, kZorAuthLen);
    OPENSSL_cleanse(key, kZorKeyLen);
    return 0;
  }
  return kZorAuthLen;
}

// The text and `*res` answer different questions. A refused login still gives a message to send,
// with `*res` 0, while null means there is nothing to send. Early failures leave `*res` unwritten,
// so the caller sets it beforehand.
ZorJsonText _readParseAdoptReq(ZorSession* sess, int* res) {
  if (!res || !sess || !sess->pktBuf.data) {
    ZOR_ERR("invalid paramters: res = %p\n\n\r", static_cast<void*>(res));
    return nullptr;
  }
  ZorPktBuf& buf = sess->pktBuf;
  buf.len = 0;
  // The request, what it decodes to and the document go on every path; the
  // "auth" bytes are the login in a form anyone can read back.
  size_t used = 4;
  // The guard holds the address of `used` because the size grows after the header is read: 4 bytes
  // at first, then the payload and its zero. The decoded fields fall in that range too, since
  // base64 decodes to fewer bytes than its text.
  struct Drop {
    ZorSession* s;
    const size_t* used;
    ~Drop() {
      s->adoptJs.reset();
      OPENSSL_cleanse(s->pktBuf.data.get(), std::min<size_t>(*used, s->pktBuf.cap));
      s->pktBuf.len = 0;
    }
  } drop{sess, &used};
  // One deadline covers header and payload: if the header takes 2 s, the payload has 3 s left.
  const auto deadline = Clock::now() + std::chrono::seconds(kAdoptWaitSeconds);
  const int fd = sess->adoptFd.get();
  int ret = recvUntil(fd, buf.data.get(), 4, deadline);
  if (ret != 4) {
    ZOR_ERR("recv err. ret = %d, pkthdrsize = %d\n\n\r", ret, 4);
    return nullptr;
  }
  const uint32_t len = bigEndian(buf.data.get());
  // The comparison is unsigned, so a length of FFFFFFFF is refused rather than read as -1. A
  // length equal to the capacity is refused as well, because the terminating zero needs one more
  // byte.
  if (len == 0 || len >= buf.cap) {
    ZOR_ERR("invalid payloadlen = %d\n\n\r", static_cast<int>(len));
    return nullptr;
  }
  const int want = static_cast<int>(len);
  used = len + 1;
  ret = recvUntil(fd, buf.data.get(), want, deadline);
  if (ret != want) {
    ZOR_ERR("recv failed, ret = %d, payloadlen = %d\n\n\r", ret, want);
    return nullptr;
  }
  buf.data[len] = 0;
  sess->adoptJs.reset(cJSON_Parse(reinterpret_cast<const char*>(buf.data.get())));
  // cJSON keeps its own copies of the strings, so the buffer can now be reused from the start for
  // the decoded fields.
  buf.len = 0;
  if (!sess->adoptJs) {
    ZOR_ERR("cJSON_Parse() fail!\n\n\r");
    return nullptr;
  }
  const cJSON* body = bodyOfType(sess->adoptJs.get(), ZOR_MSG_AUTH_REQ, "REQ type is not auth_req.");
  if (!body) return nullptr;
  int at[3] = {}, size[3] = {};
  const char* const fields[3] = {"auth", "hash", "sign"};
  for (int i = 0; i < 3; ++i) {
    const char* text = zor_member_text(body, fields[i]);
    if (!text) {
      ZOR_ERR("cJSON_GetObjectItem() fail.\n\n\r");
      return nullptr;
    }
    // The fields are decoded one behind the other. With sizes 128, 20 and 128 they start at 0, 128
    // and 148 and fill 276 bytes. Offsets and sizes are handed on to _check_user_pw(), which
    // refuses other sizes.
    at[i] = buf.len;
    size[i] = ZOR_base64(text, static_cast<int>(std::strlen(text)), buf.data.get() + buf.len,
                         static_cast<int>(buf.cap) - buf.len, 0);
    if (size[i] < 0) {
      ZOR_ERR("ZOR_base64() fail. ret=%d\n\n\r", size[i]);
      return nullptr;
    }
    buf.len += size[i];
    // Wipes the document's own copy of the field, which the cleansing of the packet buffer does
    // not reach.
    OPENSSL_cleanse(const_cast<char*>(text), std::strlen(text));
  }
  const uint8_t* d = buf.data.get();
  *res = _check_user_pw(sess, d + at[0], size[0], d + at[1], size[1], d + at[2], size[2]);
  if (*res == 1) {
    unsigned char enc[kZorAuthLen];
    buf.len = 0;
    // The key is written straight into the session, where adopt() later takes it for both filters.
    if (_generate_enc_key(sess, sess->sessionKey.data(), enc) != kZorAuthLen) return nullptr;
    // 128 bytes give 175 characters in lines of 64.
    char key[256];
    // The 128 bytes become 172 base64 characters plus three line breaks. One byte of the array is
    // held back for the zero written below.
    const int n = ZOR_base64(enc, kZorAuthLen, key, sizeof key - 1, 1);
    if (n < 0) {
      ZOR_ERR("ZOR_base64() fail. ret=%d\n\n\r", n);
      return nullptr;
    }
    key[n] = 0;
    if (ZOR_build_adopting_key_js(sess, "success", ZOR_MSG_ADOPTING_KEY, key) != 0) return nullptr;
  } else {
    ZOR_ERR("_check_user_pw err.\n\n\r");
    if (ZOR_build_adopting_key_js(sess, "fail", ZOR_MSG_ADOPTING_KEY, nullptr) != 0) return nullptr;
  }
  return printAdoptJs(sess);
}

ZorJsonText _readParseAdoptConfig(ZorSession* sess) {
  if (!sess || !sess->adoptBio || !sess->pktBuf.data) return nullptr;
  struct Drop {
    ZorSession* s;
    ~Drop() { s->adoptJs.reset(); }
  } drop{sess};
  ZorPktBuf& buf = sess->pktBuf;
  uint8_t hdr[4];
  int ret = ZOR_BIO_read_until(sess->adoptBio.get(), hdr, 4);
  if (ret != 4) {
    ZOR_ERR("BIO_read err. ret = %d, pkthdrsize = %d\n\n\r", ret, 4);
    return nullptr;
  }
  const uint32_t len = bigEndian(hdr);
  if (len == 0 || len >= buf.cap) {
    ZOR_ERR("invalid payloadlen = %d\n\n\r", static_cast<int>(len));
    return nullptr;
  }
  buf.len = 0;
  ret = ZOR_BIO_read_until(sess->adoptBio.get(), buf.data.get(), static_cast<int>(len));
  if (ret != static_cast<int>(len)) {
    ZOR_ERR("BIO_read failed, ret = %d, payloadlen = %d\n\n\r", ret, static_cast<int>(len));
    return nullptr;
  }
  buf.data[len] = 0;
  sess->adoptJs.reset(cJSON_Parse(reinterpret_cast<const char*>(buf.data.get())));
  if (!sess->adoptJs) {
    ZOR_ERR("cJSON_Parse() fail!\n\n\r");
    return nullptr;
  }
  const cJSON* body = bodyOfType(sess->adoptJs.get(), ZOR_MSG_CONFIG_REQ, "REQ type is not config_req.");
  if (!body) return nullptr;
  const cJSON* version = zor_member(body, "configVersion");
  // A body with "configVersion" is a full configuration: reset, apply each known item, save, then
  // set the version. Otherwise only the first member of the body is handed on, and an empty body
  // changes nothing yet still succeeds.
  if (version) {
    cJSON* out = nullptr;
    ZOR_op_handler(55, kZorOpSet, nullptr, &out);
    ZorJson reset(out);
    const cJSON* ok = zor_member(reset.get(), "success");
    // The reset must say that it succeeded, so a missing "success" fails here. For the items
    // below, only an explicit false does.
    if (!ok || cJSON_IsFalse(ok)) {
      ZOR_ERR("reset config failed.\n\n\r");
      return nullptr;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, body) {
      const int op = item->string ? ZOR_reg_name2regId(item->string) : -1;
      // Members without a registered name are skipped, not treated as errors.
      if (op < 0) continue;
      // Cleared for each item because `itemOut` takes ownership of the result. An operation that
      // sets nothing would otherwise leave the previous, already released pointer.
      out = nullptr;
      const int r = ZOR_op_handler(op, kZorOpSet, item, &out);
      ZorJson itemOut(out);
      if (r != 0) {
        ZOR_ERR("ZOR_op_handler() fail.\n\n\r");
        return nullptr;
      }
      if (saysFailure(itemOut.get())) return nullptr;
    }
    // Reached only when no item failed, so a failing item leaves the configuration unsaved here
    // and the version unset. Items applied before the failure are not rolled back by this
    // function.
    saveConfig();
    ZOR_op_handler(56, kZorOpSet, version, nullptr);
  } else if (body->child) {
    ZOR_op_handler(52, kZorOpSet, body->child, nullptr);
  }
  if (ZOR_build_adopting_config_js(sess, 0, ZOR_MSG_CONFIG_RSP) != 0) return nullptr;
  return printAdoptJs(sess);
}

int _getLocalPortBySock(int fd) {
  if (fd <= 0) {
    ZOR_ERR("invalid parameters: fd = %d\n\n\r", fd);
    return -1;
  }
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ZOR_ERR("get sock name failed, errno = %d\n\n\r", errno);
    return -1;
  }
  // Stays in network order, ready for a sockaddr: port 50000 (C3 50) reads as 20675 on a
  // little-endian machine. The int return keeps -1 apart from the valid 0 to 65535.
  return sa.sin_port;
}

namespace {

// Steps 3 to 21 of an adoption; what the caller releases afterwards is in
// the session record or owned here.
ZorState adopt(ZorSession* sess) {
  ZorProcess& proc = zor_process();
  // Held until the end of the function because the same text is sent twice, first on this
  // connection and again on the managed one.
  ZorJsonText inform(_build_adopting_inform_js(sess));
  if (!inform) return ZOR_STATE_RESET;
  const int fd = sess->adoptFd.get();
  if (ZOR_wait_to_send(fd, kAdoptWaitSeconds) <= 0) {
    ZOR_ERR("wait to send inform js failed\n\n\r");
    return ZOR_STATE_RESET;
  }
  if (zor_frame_put(&sess->pktBuf, inform.get(), false) < 0) {
    ZOR_ERR("not enough space in pkt buf.\n\n\r");
    return ZOR_STATE_RESET;
  }
  int sent = sendClear(fd, sess->pktBuf);
  if (sent != sess->pktBuf.len) {
    ZOR_ERR("send symkey err, ret=%d(want %d).\n\n\r", sent, sess->pktBuf.len);
    return ZOR_STATE_RESET;
  }
  if (ZOR_wait_to_recv(fd, kAdoptWaitSeconds) <= 0) {
    ZOR_ERR("wait adopt inform response\n\n\r");
    return ZOR_STATE_RESET;
  }
  int accepted = 0;
  ZorJsonText key = _readParseAdoptReq(sess, &accepted);
  if (!key) {
    ZOR_ERR("read parse adopt req failed, goto reset state\n\n\r");
    return ZOR_STATE_RESET;
  }
  if (zor_frame_put(&sess->pktBuf, key.get(), false) < 0) {
    ZOR_ERR("not enough space in pkt buf.\n\n\r");
    return ZOR_STATE_RESET;
  }
  // The reply goes out before the result is acted on, so a refused controller still receives its
  // "fail" message. It is sent in the clear, because the controller learns the session key only
  // from it.
  sent = sendClear(fd, sess->pktBuf);
  if (sent != sess->pktBuf.len) {
    ZOR_ERR("send symkey err, ret=%d(want %d).\n\n\r", sent, sess->pktBuf.len);
    return ZOR_STATE_RESET;
  }
  if (accepted != 1) {
    ZOR_ERR("check username or password failed, directly jump to disc state\n\n\r");
    sess->discJs.reset();
    return ZOR_STATE_DISC;
  }
  // From here on this connection is read through the filter. The filter borrows the descriptor,
  // which stays owned by adoptFd.
  sess->adoptBio.reset(BIO_new_zor(fd, sess->sessionKey.data(), kZorKeyLen));
  if (!sess->adoptBio) {
    ZOR_ERR("BIO_new_zor err.\n\n\r");
    return ZOR_STATE_RESET;
  }
  zor_sleep(2s);
  sess->discFd.reset();
  sess->discRounds = 0;
  sess->discJs.reset();
  zor_imi_setManagedMode(1);
  zor_imi_portalSetManageMode(1);
  zor_imi_portalSetIpPort(sess->ctrlAddr.sin_addr.s_addr, kPortalHttpPort);
  if (ZOR_wait_to_recv(fd, kAdoptWaitSeconds) <= 0) {
    ZOR_ERR("wait configuration reset timeout.\n\n\r");
    return ZOR_STATE_RESET;
  }
  if (!_readParseAdoptConfig(sess)) {
    ZOR_ERR("read parse adopt config failed, goto reset state\n\n\r");
    return ZOR_STATE_RESET;
  }
  // The port has to be read while the socket is still open; the managed connection below asks for
  // the same one.
  const int port = _getLocalPortBySock(fd);
  if (port < 0) return ZOR_STATE_RESET;
  sess->localAddr.sin_port = static_cast<uint16_t>(port);
  sess->adoptBio.reset();
  // The old connection gives up its descriptor before the new socket asks for its local port. `fd`
  // must not be used after this line.
  sess->adoptFd.reset();
  zor_sleep(8s);
  sess->ctrlAddr.sin_port = htons(kZorMngrPort);
  const int mfd = ZOR_open_tcp_client(sess->localAddr.sin_addr.s_addr, sess->localAddr.sin_port, proc.ctrlIp,
                                      htons(kZorMngrPort));
  if (mfd < 0) {
    ZOR_ERR("open tcp client fail, goto reset state\n\n\r");
    return ZOR_STATE_RESET;
  }
  // The session owns the new descriptor from here, so the returns below do not close it
  // themselves.
  sess->mngrFd.reset(mfd);
  if (ZOR_wait_to_send(mfd, kAdoptWaitSeconds) <= 0) {
    ZOR_ERR("wait to send managed inform js failed\n\n\r");
    return ZOR_STATE_RESET;
  }
  // The inform is again a clear frame, so it has to be sent before the filter is put on this
  // socket.
  if (zor_frame_put(&sess->pktBuf, inform.get(), false) < 0) {
    ZOR_ERR("not enough space in pkt buf.\n\n\r");
    return ZOR_STATE_RESET;
  }
  sent = sendClear(mfd, sess->pktBuf);
  if (sent != sess->pktBuf.len) {
    ZOR_ERR("send managed inform, ret=%d(want %d).\n\n\r", sent, sess->pktBuf.len);
    return ZOR_STATE_RESET;
  }
  zor_sleep(5s);
  sess->mngrBio.reset(BIO_new_zor(mfd, sess->sessionKey.data(), kZorKeyLen));
  if (!sess->mngrBio) {
    ZOR_ERR("BIO_new_zor err.\n\n\r");
    return ZOR_STATE_RESET;
  }
  sess->informJs.reset();
  sess->mngrJs.reset();
  return ZOR_STATE_MANAGED;
}

}  // namespace

// Returns the next state and leaves sess->state as it is. A session in another state gets that
// state back with nothing touched.
ZorState do_adopting_state(ZorSession* sess) {
  if (sess->state != ZOR_STATE_ADOPTING) {
    ZOR_ERR("state isn't ZOR_STATE_ADOPTING\n\n\r");
    return sess->state;
  }
  ZorProcess& proc = zor_process();
  // Port 0 lets the system choose the local port. adopt() reads the chosen one from the socket
  // later and stores it here.
  sess->localAddr.sin_port = 0;
  sess->ctrlAddr.sin_port = htons(kZorAdoptPort);
  const int fd = ZOR_open_tcp_client(sess->localAddr.sin_addr.s_addr, 0, proc.ctrlIp, htons(kZorAdoptPort));
  if (fd < 0) {
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &proc.ctrlIp, addr, sizeof addr);
    ZOR_ERR("open tcp server fail. controller %s\n\n\r", addr);
    return ZOR_STATE_RESET;
  }
  // Closes the socket if getpeername() fails. On success release() hands it to the session, so it
  // has one owner at a time.
  ZorFd conn(fd);
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
    ZOR_ERR("getpeername() fail.\n\n\r");
    return ZOR_STATE_RESET;
  }
  // From here the session holds the address of the peer actually connected, which adopt() passes
  // on to the portal settings.
  sess->ctrlAddr = peer;
  sess->adoptFd.reset(conn.release());
  ZorState next = adopt(sess);
  // The filter goes before its socket: it only borrows the descriptor.
  sess->adoptBio.reset();
  sess->adoptFd.reset();
  sess->adoptJs.reset();
  sess->ctrlKey.reset();
  // Only the managed state keeps the session key, since the managed filter was built from it;
  // other outcomes wipe it.
  if (next != ZOR_STATE_MANAGED) {
    OPENSSL_cleanse(sess->sessionKey.data(), sess->sessionKey.size());
    return next;
  }
  proc.informTimeouts = 1;
  // The managed state is reported only once this first inform has been written; otherwise the
  // session goes to reset.
  const int r = _managed_writeInformReq(sess, kZorMngrIoSeconds);
  if (r != 0) {
    ZOR_ERR("inform failed\n\n\r");
    return ZOR_STATE_RESET;
  }
  return ZOR_STATE_MANAGED;
}

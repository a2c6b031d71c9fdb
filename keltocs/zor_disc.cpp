// Discovery rounds. Responses are untrusted datagrams: each is checked in a
// buffer of its own and either gives its source address or is logged and
// skipped; it never ends the round early.
#include "keltocs/zor_disc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "keltocs/zor_clock.h"
#include "keltocs/zor_dns.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_ops.h"

using namespace std::chrono_literals;

namespace {

// Emptied once a round's broadcast has gone out; a round that ends earlier leaves the previous
// list in place.
ZorResponderList g_responders;
std::string g_resolvPath = "/tmp/resolv.conf";
std::string g_acipPath = "/tmp/acip.txt";

// The address is stored in network order; host names and shortened forms fail.
bool dotted_addr(const char* text, uint32_t* addr_n) { return inet_pton(AF_INET, text, addr_n) == 1; }

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Refers to the live list, which the next round overwrites.
const ZorResponderList& zor_disc_responders() { return g_responders; }

// A null path restores that file's default.
void zor_disc_set_paths(const char* resolv, const char* acip) {
  g_resolvPath = resolv ? resolv : "/tmp/resolv.conf";
  g_acipPath = acip ? acip : "/tmp/acip.txt";
}

// The datagram is a big-endian length word and then that many bytes of JSON: 100 bytes in all must
// announce 96. The JSON needs a header with the response type and a body with "ip" and "mac".
int zor_disc_check_rsp(const uint8_t* data, size_t len, const std::array<uint8_t, 6>& ownMac) {
  const uint32_t word = len >= 4 ? be32(data) : 0;
  // The sizes are tested before the text is touched. Fewer than 4 bytes hold no length word and
  // are refused.
  if (len == 0 || len < 4 || len > kZorDiscRspMax || word != len - 4) {
    ZOR_ERR("recv err. ret=%d, buffer->hdr.len = %d\n\n\r", static_cast<int>(len), static_cast<int>(word));
    return -1;
  }
  const std::string text(reinterpret_cast<const char*>(data + 4), len - 4);
  ZorJson doc(cJSON_ParseWithLength(text.c_str(), text.size()));
  if (!doc) {
    ZOR_ERR("cJSON_Parse() fail!\n\n\r");
    return -1;
  }
  const cJSON* header = zor_member(doc.get(), "header");
  if (!header) {
    ZOR_ERR("GET CJSON OBJ ERR.\n\n\r");
    return -1;
  }
  const cJSON* type = zor_member(header, "type");
  if (!cJSON_IsNumber(type)) {
    ZOR_ERR("cJSON_GetObjectItem() fail.\n\n\r");
    return -1;
  }
  // Compared as a double, so a fractional type is not truncated into a match.
  if (type->valuedouble != static_cast<double>(ZOR_MSG_DISC_RSP)) {
    ZOR_ERR("REQ type is not disc rsp.\n\n\r");
    return -1;
  }
  const cJSON* body = zor_member(doc.get(), "body");
  if (!body) {
    ZOR_ERR("parse json err\n\n\r");
    return -1;
  }
  const char* ip = zor_member_text(body, "ip");
  if (!ip) {
    ZOR_ERR("cJSON_GetObjectItem() fail.\n\n\r");
    return -1;
  }
  uint32_t addr = 0;
  // The "ip" text just has to be a plausible address; the one used later is the datagram's source.
  // The all-ones address parses but is refused.
  if (!dotted_addr(ip, &addr) || addr == INADDR_BROADCAST) {
    ZOR_ERR("invalid ip = %s\n\n\r", ip);
    return -1;
  }
  const char* mac = zor_member_text(body, "mac");
  if (!mac) {
    ZOR_ERR("cJSON_GetObjectItem() fail.\n\n\r");
    return -1;
  }
  const auto own = zor_mac_text(ownMac);
  // Six two-digit pairs and five separators make 17 characters. This drops answers meant for
  // another access point.
  if (std::strncmp(mac, own.data(), 17) != 0) {
    ZOR_ERR("mac check failed, mac = %s, ethAddr = %s\n\n\r", mac, own.data());
    return -1;
  }
  return 0;
}

// Reads one datagram and sets *addr_n only when it passes the check.
int _readParseDiscRsp(ZorSession* sess, uint32_t* addr_n) {
  if (!sess || sess->discFd.get() < 0 || !addr_n) {
    ZOR_ERR("invalid parameters, sess = %p, SESS_DISC_FD(sess) = %d, pAddr_n = %p\n\n\r", static_cast<void*>(sess),
            sess ? sess->discFd.get() : -1, static_cast<void*>(addr_n));
    return -1;
  }
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kZorDiscRspMax]());
  if (!buf) {
    ZOR_ERR("malloc buffer failed, errno = %d\n\n\r", errno);
    return -1;
  }
  sockaddr_in from{};
  socklen_t fromLen = sizeof from;
  // MSG_TRUNC: a datagram over the buffer reports its whole size and is refused.
  const ssize_t n = recvfrom(sess->discFd.get(), buf.get(), kZorDiscRspMax, MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
  // An empty datagram is refused here together with receive errors.
  if (n <= 0) {
    ZOR_ERR("recv err. ret=%d, buffer->hdr.len = %d\n\n\r", static_cast<int>(n), 0);
    return -1;
  }
  // n can exceed the buffer: a 1500-byte datagram reports 1500 and is refused by its size before
  // its text is read.
  if (zor_disc_check_rsp(buf.get(), static_cast<size_t>(n), sess->ownMac) != 0) return -1;
  *addr_n = from.sin_addr.s_addr;
  return 0;
}

int _getControllerAddrByDns(uint32_t local_addr, uint32_t* addr_n) {
  std::array<char, kControllerIpRead + 1> text{};
  const int r = getControllerIp(text.data());
  if (r != 0) {
    ZOR_ERR("get controller url failed.\n\n\r");
    return r;
  }
  text[kControllerIpRead] = '\0';
  uint32_t addr = 0;
  if (dotted_addr(text.data(), &addr)) {
    *addr_n = addr;
    return addr == 0 ? -1 : 0;
  }
  return zor_getHostByName(g_resolvPath.c_str(), text.data(), local_addr, addr_n) == 0 ? 0 : -1;
}

int _getAddr(const char* path, uint32_t* addr_n) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ZorFd owner(fd);
  // The longest dotted address has 15 characters; the extra zero byte ends the text even when all
  // 15 are read.
  std::array<char, kZorAcipRead + 1> text{};
  if (read(fd, text.data(), kZorAcipRead) < 0) {
    ZOR_ERR("read file failed\n\n\r");
    return -1;
  }
  // Its writer may end the line; a text that is no address counts as none
  // (the all-ones failure value would otherwise be tried as the controller).
  for (size_t n = std::strlen(text.data()); n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]));) text[--n] = '\0';
  uint32_t addr = 0;
  if (!dotted_addr(text.data(), &addr)) return -1;
  *addr_n = addr;
  return 0;
}

// With A and B listed and B known, B is chosen if it was sent the message, otherwise A, the first
// that is not B. If no entry fits, the first to answer is taken.
uint32_t zor_disc_choose(const ZorResponderList& list, uint32_t known, bool unicastSent) {
  if (list.count == 0) return 0;
  uint32_t chosen = list.addrs[0];
  if (known == 0) return chosen;
  for (uint32_t i = 0; i < list.count; ++i) {
    if ((list.addrs[i] == known) == unicastSent) return list.addrs[i];
  }
  return chosen;
}

// Runs one round and returns the next state without storing it. ZOR_STATE_DISC asks for another
// round, and some failures sleep first to space the attempts.
ZorState do_disc_state(ZorSession* sess) {
  if (sess->state != ZOR_STATE_DISC) return sess->state;
  ZorProcess& proc = zor_process();
  // Kept for the comparison below: when the interface's address changes, the old socket is bound
  // to the wrong one.
  const uint32_t before = sess->localAddr.sin_addr.s_addr;
  if (zor_session_read_interface(sess) != 0) {
    ZOR_ERR("read interface failed, goto disc state still ....\n\n\r");
    zor_sleep(5s);
    return ZOR_STATE_DISC;
  }
  sess->ctrlAddr.sin_family = AF_INET;
  sess->ctrlAddr.sin_port = htons(kZorDiscPort);
  const uint32_t local = sess->localAddr.sin_addr.s_addr;
  // A new socket starts the count at 0 and the round raises it to 1, so it serves 24 rounds; the
  // 25th finds 24 > 23 and opens another.
  if (sess->discFd.get() < 0 || local != before || sess->discRounds > kZorDiscRoundsPerSocket - 1) {
    sess->discRounds = 0;
    sess->discFd.reset();
    const int fd = ZOR_open_udp_server(local);
    if (fd < 0) {
      ZOR_ERR("ZOR_open_udp_server() fail.\n\n\r");
      return ZOR_STATE_IDLE;
    }
    sess->discFd.reset(fd);
  }
  ++sess->discRounds;
  sockaddr_in name{};
  socklen_t nameLen = sizeof name;
  // The raw broadcast carries this port as its source, so that the answers arrive on discFd.
  if (getsockname(sess->discFd.get(), reinterpret_cast<sockaddr*>(&name), &nameLen) != 0) {
    ZOR_ERR("get discovery socket addr failed, errno = %d, goto idle state\n\n\r", errno);
    return ZOR_STATE_IDLE;
  }
  sess->localAddr.sin_port = name.sin_port;

  proc.ctrlIp = 0;
  uint32_t known = 0;
  // The configured controller comes first and the address file second; 0 means that neither gave
  // an address and no unicast is sent.
  if (_getControllerAddrByDns(local, &known) != 0 && _getAddr(g_acipPath.c_str(), &known) != 0) known = 0;
  proc.ctrlIp = known;

  // The flag tells whether a message from an earlier round exists.
  if (ZOR_build_disc_js(sess, sess->discJs ? 1 : 0) != 0) {
    zor_sleep(3s);
    return ZOR_STATE_DISC;
  }
  ZorJsonText text(cJSON_Print(sess->discJs.get()));
  if (!text || std::strcmp(text.get(), "false") == 0) return ZOR_STATE_DISC;
  const int size = zor_frame_put(&sess->pktBuf, text.get(), false);
  text.reset();
  if (size < 0) {
    ZOR_ERR("not enough space in pkt buf.\n\n\r");
    return ZOR_STATE_RESET;
  }
  static constexpr uint8_t kAllOnes[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const uint8_t* frame = sess->pktBuf.data.get();
  // The two senders report success differently: the raw one with a positive value, the UDP one
  // with 0.
  const bool broadcast = ZOR_send_udp_raw_packet(frame, size, local, sess->localAddr.sin_port, INADDR_BROADCAST,
                                                 sess->ctrlAddr.sin_port, kAllOnes, sess->ifIndex) > 0;
  // True means that the send call succeeded, not that the message arrived; zor_disc_choose depends
  // on it.
  bool unicastSent = false;
  if (proc.ctrlIp != 0)
    unicastSent = ZOR_send_udp_packet(sess->discFd.get(), frame, size, proc.ctrlIp, sess->ctrlAddr.sin_port) == 0;
  // The known controller has been sent the message by now, but without the broadcast the round
  // still ends, and its answers are not read.
  if (!broadcast) {
    ZOR_ERR("ZOR_send_udp_raw_packet() fail\n\n\r");
    zor_sleep(10s);
    return ZOR_STATE_DISC;
  }

  g_responders = {};
  // A time-out or a refused datagram uses up a wait too, so stray traffic cannot prolong the
  // round.
  for (int waits = 0; waits < kZorDiscWaits && g_responders.count < ZOR_DISC_RESPONDERS_MAX; ++waits) {
    const int w = ZOR_wait_to_recv(sess->discFd.get(), 1);
    if (w < 0) {
      ZOR_ERR("disc wait rsp error, tmo = %d secs\n\n\r", 1);
      return ZOR_STATE_DISC;
    }
    if (w == 0) continue;
    uint32_t from = 0;
    if (_readParseDiscRsp(sess, &from) != 0) {
      ZOR_ERR("read and parase discover response failed.\n\n\r");
      continue;
    }
    bool listed = false;
    // A controller reached by both broadcast and unicast may answer twice; it takes one place.
    for (uint32_t i = 0; i < g_responders.count; ++i) listed = listed || g_responders.addrs[i] == from;
    if (!listed) g_responders.addrs[g_responders.count++] = from;
  }
  if (g_responders.count == 0) return ZOR_STATE_DISC;
  // The configured address goes in as `known`, and the chosen one replaces it for adoption.
  proc.ctrlIp = zor_disc_choose(g_responders, proc.ctrlIp, unicastSent);
  return ZOR_STATE_ADOPTING;
}

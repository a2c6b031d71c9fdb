// The factory test protocol's socket, thread, dispatch and session. Version 1
// requests that change the device are served only in calibration mode;
// version 2 requests only to the session owner with the right key, which is
// never printed or logged.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/framework/config_file.h"
#include "core/framework/core_start.h"
#include "core/system/qorv_priv.h"
#include "core/system/sys_debug.h"
#include "core/system/system_start.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "common/logid.h"
#include "platform/rt/syslog.h"

namespace {

// Runs a UDP request and reply loop on one thread: swQorvdInit opens the socket, allocates two
// buffers and starts qorvEntry, which waits in select and lets serveOne handle each readable
// datagram. QorvPktInterfaceFunction branches on the first byte. Version 1 goes through a handler
// table straight into the send buffer; version 2 passes an owner check, is decoded into the send
// buffer, answered in the receive buffer and coded back. Owner and session times are shared under
// gSessionMutex, while the key and the buffers have no lock and rely on a single serving thread.
constexpr LogId kLogInitOk = 0x70500001;
constexpr LogId kLogSocketOk = 0x70500003;
constexpr LogId kLogSpecialCmd = 0x70510004;
constexpr LogId kLogV1Cmd = 0x70510005;
constexpr LogId kLogReplied = 0x70501006;
constexpr LogId kLogSocketFailed = 0x20501008;
constexpr LogId kLogThreadFailed = 0x20501009;
constexpr LogId kLogReplyFailed = 0x2050000a;
// Dotted IPv4 text needs at most 15 characters and a terminator, so an address is stored whole and
// the owner comparison never works on a cut one.
constexpr size_t kOwnerLen = 18;
constexpr size_t kThreadStack = 4096;
constexpr int kThreadPriority = 220;
constexpr int kSelectSeconds = 2;

int gSock = -1;
uint8_t* gRcvBuf = nullptr;
uint8_t* gSendBuf = nullptr;
// Stays 1 until qorvEndTestMode stores 0; from then on qorv_sysInit answers failed until
// swQorvdInit or qorv_test_reset sets it again.
std::atomic<int> gTestMode{1};
std::atomic<int> gUptimeOffset{0};
// A negative value means not pinned, so the system's uptime is read.
std::atomic<long> gUptimePinned{-1};

// The session, read and written by the protocol's thread; the cancel handler
// and the test hooks come from other threads in tests.
std::mutex gSessionMutex;
// Address of the peer holding the session. An empty string means free, so writing a terminator to
// the first byte is enough to release it.
char gOwner[kOwnerLen] = {};
long gStartTime = 0;
long gLastActivity = 0;

// Used by the protocol's thread only: the key and the account texts it was built from.
uint8_t gKey[8] = {};
char gAccount[2][QORV_ACCOUNT_MAX + 1] = {};

long uptimeNow() {
  long base = gUptimePinned.load();
  if (base < 0) {
    struct sysinfo info {};
    sysinfo(&info);
    base = info.uptime;
  }
  // The offset counts on top of a pinned uptime too: pinned at 100 and advanced by 60 gives 160.
  return base + gUptimeOffset.load();
}

// Frees a session idle for the limit; the caller holds gSessionMutex.
void expireIdleSession(long now) {
  // With the last activity at 100, the session is kept at 159 and freed at 160. Resetting
  // gLastActivity then starts a new period, so a free session is not cleared again on every pass.
  if (now - gLastActivity >= QORV_SESSION_IDLE_SECONDS) {
    gOwner[0] = '\0';
    gLastActivity = now;
  }
}

// Rebuilt only when the account text changed since the last datagram.
void ensureKey() {
  const char* account = getQorvAccount();
  // Both sides are compared over QORV_ACCOUNT_MAX characters, the same length the copies are cut
  // to, so a longer account text still matches its stored copy and does not rebuild the key each
  // time.
  if (std::strncmp(gAccount[0], account, QORV_ACCOUNT_MAX) == 0 &&
      std::strncmp(gAccount[1], account, QORV_ACCOUNT_MAX) == 0)
    return;
  for (char* held : gAccount) std::snprintf(held, QORV_ACCOUNT_MAX + 1, "%s", account);
  qorvKeyOf(account, gKey);
}

// With no account text no key exists: nothing decodes.
bool haveKey() { return gAccount[0][0] != '\0'; }

size_t replyLength(const uint8_t* reply, size_t headerLen) {
  // Summed in 64 bits because the length field can hold up to 0xFFFFFFFF and adding the header
  // could wrap a 32-bit size_t; the cap then keeps the result inside the buffer.
  const uint64_t n = headerLen + uint64_t(qorvGetLength(*reinterpret_cast<const QorvHeader*>(reply)));
  return static_cast<size_t>(std::min<uint64_t>(n, QORV_BUF_LEN));
}

// One version-1 command. changesDevice marks the rows that qorv_versionOneOpt refuses in normal
// mode, so a new handler that writes anything must set it.
struct V1Row {
  uint8_t type;
  QorvCmdHandler handler;
  bool changesDevice;
};
constexpr std::array<V1Row, 17> kV1Rows = {{
    {QORV_CMD_SET_MAC, testConfigMacAddr, true},
    {QORV_TYPE_CANCEL, qorv_cancelTest, true},
    {QORV_CMD_PRODUCT_ID, testGetProductId, false},
    {QORV_CMD_CLIENT_INIT, qorv_sysInit, false},
    {QORV_CMD_PIN, testConfigPin, false},
    {QORV_CMD_ERASE_CAL, qorv_eraseWlanCal, true},
    {QORV_CMD_ERASE_CAL_2, qorv_eraseWlanCal, true},
    {QORV_CMD_SET_REGION, qorv_set_region, true},
    {QORV_CMD_GET_REGION, qorv_get_region, false},
    {QORV_CMD_GET_DEVICE_ID, testGetDeviceID, false},
    {QORV_CMD_GET_DEVICE_ID_2, testGetDeviceID, false},
    {QORV_CMD_SET_DEVICE_ID, testConfigDeviceID, true},
    {QORV_CMD_SET_DEVICE_ID_2, testConfigDeviceID, true},
    {QORV_CMD_GET_MAC, testGetMacAddr, false},
    {QORV_CMD_TXBF_ON, qorv_setTxbfOn, true},
    {QORV_CMD_TXBF_OFF, qorv_setTxbfOff, true},
    {QORV_CMD_CTF_ON, qorv_enableCtf, true},
}};

// The row of a version-1 request; set and get pick theirs by sub-type.
// nullptr for a type without one, and for set or get of another sub-type.
const V1Row* v1RowOf(uint8_t type, uint8_t subType) {
  // For example, type 1 with sub-type 54 is looked up as 54 and finds testConfigDeviceID. For
  // types other than set and get the sub-type is ignored.
  if (type == QORV_TYPE_SET) {
    if (subType != QORV_CMD_SET_DEVICE_ID && subType != QORV_CMD_SET_MAC) return nullptr;
    type = subType;
  } else if (type == QORV_TYPE_GET) {
    if (subType != QORV_CMD_GET_DEVICE_ID && subType != QORV_CMD_GET_MAC) return nullptr;
    type = subType;
  }
  for (const V1Row& row : kV1Rows)
    if (row.type == type) return &row;
  return nullptr;
}

int qorv_versionOneOpt(const uint8_t* rcv, size_t rcvLen, uint8_t* reply) {
  // The reply starts as a copy of the request header, so version, type and sub-type are echoed
  // unless a handler changes them. The length field is also the request's until qorvAnswer
  // overwrites it.
  std::memcpy(reply, rcv, QORV_V1_HEADER_LEN);
  const QorvHeader& h = *reinterpret_cast<const QorvHeader*>(rcv);
  syslogAdd(kLogV1Cmd, int(h.type));
  const V1Row* row = v1RowOf(h.type, h.subType);
  if (!row) {
    // Set or get of another sub-type: the header and its length's worth of zeros.
    if (h.type == QORV_TYPE_SET || h.type == QORV_TYPE_GET) return static_cast<int>(replyLength(reply, QORV_V1_HEADER_LEN));
    QORV_DEBUG("QORV v1: Receive unknow packet, don't reply. %d\r\n\r\n", int(h.type));
    return 0;
  }
  // Version 1 has no credential: outside calibration mode it may only read.
  if (row->changesDevice && coreStartedInNormalMode()) {
    char line[96];
    std::snprintf(line, sizeof line, "QORV: v1 cmd %d refused in normal mode, use version 2.", int(h.type));
    qorvConsole(line);
    qorvAnswer(reply, QORV_STATUS_FAILED, 0);
    return static_cast<int>(QORV_V1_HEADER_LEN);
  }
  // The length field is the sender's claim, so it is cut to the bytes that arrived: a 20-byte
  // datagram claiming 100 yields a payload length of 8. Handlers can then rely on payloadLen.
  const size_t carried = rcvLen > QORV_V1_HEADER_LEN ? rcvLen - QORV_V1_HEADER_LEN : 0;
  const QorvRequest req{rcv, std::min<size_t>(qorvGetLength(h), carried)};
  qorvDumpPayload(qorvPayload(rcv), req.payloadLen);
  row->handler(req, reply);
  // Read after the handler, which states its payload size through the length field:
  // testGetProductId sets 4, giving a 16-byte reply.
  const size_t len = replyLength(reply, QORV_V1_HEADER_LEN);
  qorvDumpPayload(qorvPayload(reply), len - QORV_V1_HEADER_LEN);
  return static_cast<int>(len);
}

// The reply to a version-2 request is built in `rcv` (its request already
// decoded into `send`) and coded into `send`.
int specialCmdOpt(const QorvRequest& req, uint8_t* reply) {
  const QorvHeader& h = *reinterpret_cast<const QorvHeader*>(req.pkt);
  const QorvSpecialCmd* row = qorvFindSpecialCmd(h.subType);
  if (!row) {
    qorvAnswer(reply, QORV_STATUS_NO_HANDLER, 0);
    return 0;
  }
  syslogAdd(kLogSpecialCmd, int(h.subType));
  qorvDumpPayload(qorvPayload(req.pkt), req.payloadLen);
  row->handler(req, reply);
  // With a header length of 0, replyLength gives the payload size alone; the second limit stops
  // the dump from running past the space behind the 28-byte header.
  qorvDumpPayload(qorvPayload(reply), std::min(replyLength(reply, 0), QORV_V2_PAYLOAD_MAX));
  return 0;
}

int qorv_versionTwoOpt(uint8_t* rcv, size_t rcvLen, uint8_t* send, long now) {
  {
    // The lock is confined to this block because handlers called further down take the same
    // non-recursive mutex, through qorvEndTestMode and qorvSecondsSinceStart.
    std::lock_guard<std::mutex> lock(gSessionMutex);
    gLastActivity = now;
  }
  // haveKey comes first so that a datagram is not decoded with a key left from an empty account
  // text.
  if (!haveKey() || qorv_deCode(rcv, rcvLen, send, gKey) != 0) {
    QORV_DEBUG("Decode error.");
    qorvAnswer(rcv, QORV_STATUS_NOT_DECODED, 0);
    return qorv_enCode(rcv, send, gKey);
  }
  // The buffers swap roles here: the decoded request stays in `send`, and the receive buffer is
  // wiped to build the reply, keeping only the header so that type and sub-type are echoed.
  std::memset(rcv, 0, QORV_BUF_LEN);
  std::memcpy(rcv, send, QORV_V2_HEADER_LEN);
  const QorvHeader& h = *reinterpret_cast<const QorvHeader*>(send);
  if (h.type == QORV_TYPE_SPECIAL) {
    // The length can be used as it stands because qorv_deCode already rejected one beyond the
    // datagram or the buffer. The handler must be done with the request before qorv_enCode
    // overwrites `send`.
    specialCmdOpt(QorvRequest{send, qorvGetLength(h)}, rcv);
    return qorv_enCode(rcv, send, gKey);
  }
  if (h.type == QORV_TYPE_HEARTBEAT) {
    std::lock_guard<std::mutex> lock(gSessionMutex);
    gLastActivity = now;
  }
  // A heartbeat and types without a meaning in version 2 both end without a reply.
  return 0;
}

// The cancel's reply, the one reply after which the saved configuration goes.
bool isCancelDone(const uint8_t* reply) {
  // Works on the finished datagram of either version, because qorv_enCode encrypts the payload
  // only and leaves the header readable.
  const QorvHeader& h = *reinterpret_cast<const QorvHeader*>(reply);
  if (h.status != QORV_STATUS_DONE) return false;
  return (h.version == 1 && h.type == QORV_TYPE_CANCEL) ||
         (h.version == 2 && h.type == QORV_TYPE_SPECIAL && h.subType == QORV_CMD_CANCEL);
}

int createUdpSock() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(QORV_PORT);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const int on = 1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Both buffers start every datagram all zero. Only what the last one may have
// written is cleared: a version-1 request leaves the receive buffer alone and
// writes its reply and at most kV1ReplyScratch bytes of the send buffer;
// anything else may have written both whole.
constexpr size_t kV1ReplyScratch = QORV_V1_HEADER_LEN + 64;
// Bytes to clear before the next receive. The largest version-1 payload a handler writes is the
// device id with its terminator, 41 bytes, which fits the 64 counted in kV1ReplyScratch; a handler
// writing more without reporting it in the length field would need that constant raised.
size_t gRcvDirty = 0;
size_t gSendDirty = 0;

void serveOne() {
  std::memset(gRcvBuf, 0, gRcvDirty);
  std::memset(gSendBuf, 0, gSendDirty);
  gRcvDirty = gSendDirty = 0;
  sockaddr_in from{};
  socklen_t fromLen = sizeof from;
  const ssize_t n = recvfrom(gSock, gRcvBuf, QORV_BUF_LEN, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (n < 0) return;
  // Recorded before the early return below, so a datagram that is dropped there is still wiped by
  // the next call.
  gRcvDirty = static_cast<size_t>(n);
  if (fromLen == 0 || from.sin_family != AF_INET) return;
  char peer[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
  // Taken before the call, since version-2 handling reuses the receive buffer as scratch.
  const bool v1 = n > 0 && gRcvBuf[0] == 1;
  const int len = QorvPktInterfaceFunction(gRcvBuf, static_cast<int>(n), peer, gSendBuf);
  gRcvDirty = v1 ? static_cast<size_t>(n) : QORV_BUF_LEN;
  // A 12-byte refusal still marks 76 bytes, because a handler may have written payload and then
  // reported length 0; a 112-byte reply marks 112.
  gSendDirty = v1 ? std::max(static_cast<size_t>(std::max(len, 0)), kV1ReplyScratch) : QORV_BUF_LEN;
  if (len <= 0) return;
  const ssize_t sent = sendto(gSock, gSendBuf, static_cast<size_t>(len), MSG_NOSIGNAL,
                              reinterpret_cast<sockaddr*>(&from), fromLen);
  // Returning here also skips the cancel step below, so the configuration file is removed only
  // after the whole reply was handed to the socket.
  if (sent != len) {
    syslogAdd(kLogReplyFailed);
    QORV_DEBUG("send reply packet error!");
    return;
  }
  syslogAdd(kLogReplied);
  if (isCancelDone(gSendBuf)) {
    qorvConsole("*************qorv mock afterConfigMAC*****************");
    qorvConsole("=====>>>>> set mac successful, reset to factory!");
    // The next boot starts from factory settings.
    unlink(UC_CONFIG_FILE);
  }
}

void* qorvEntry(void*) {
  {
    std::lock_guard<std::mutex> lock(gSessionMutex);
    gOwner[0] = '\0';
    gStartTime = gLastActivity = uptimeNow();
  }
  // Empty copies make the first datagram with a non-empty account text build the key.
  std::memset(gAccount, 0, sizeof gAccount);
  while (true) {
    {
      std::lock_guard<std::mutex> lock(gSessionMutex);
      expireIdleSession(uptimeNow());
    }
    // The set and the timeout are rebuilt on each pass because select may modify both.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(gSock, &readable);
    // Waking every two seconds lets an idle session expire even when no datagram arrives.
    timeval timeout{kSelectSeconds, 0};
    const int r = select(gSock + 1, &readable, nullptr, nullptr, &timeout);
    if (r < 0 && errno == EINTR) continue;
    // Any error other than an interrupted call ends the thread and with it the protocol; gSock
    // goes back to -1 to show that no socket is open.
    if (r < 0) {
      std::printf("QORV: Select error, QORV quit. \n");
      shutdown(gSock, SHUT_RDWR);
      close(gSock);
      gSock = -1;
      return nullptr;
    }
    if (r > 0) serveOne();
  }
}

}  // namespace

int QorvPktInterfaceFunction(uint8_t* rcvBuf, int rcvLen, const char* peer, uint8_t* sendBuf) {
  if (!rcvBuf || !sendBuf || rcvLen < 0) return 0;
  const size_t len = std::min<size_t>(static_cast<size_t>(rcvLen), QORV_BUF_LEN);
  // An empty datagram reads as version 0, as the buffer is zeroed, and gets the bad-version reply.
  const uint8_t version = rcvBuf[0];
  if (version == 1) return qorv_versionOneOpt(rcvBuf, len, sendBuf);
  if (version != 2) {
    std::memset(sendBuf, 0, QORV_V1_HEADER_LEN);
    qorvHeaderOf(sendBuf).status = QORV_STATUS_BAD_VERSION;
    return static_cast<int>(QORV_V1_HEADER_LEN);
  }
  // Needed before the owner check, since the busy reply is coded with the key as well.
  ensureKey();
  const long now = uptimeNow();
  bool owner;
  {
    std::lock_guard<std::mutex> lock(gSessionMutex);
    // Expiry, claim and comparison share one lock, so a peer arriving 60 seconds after the owner's
    // last activity takes over the session with that same datagram.
    expireIdleSession(now);
    if (!gOwner[0]) std::snprintf(gOwner, sizeof gOwner, "%s", peer ? peer : "");
    owner = std::strncmp(gOwner, peer ? peer : "", sizeof gOwner) == 0;
  }
  if (!owner) {
    QORV_DEBUG("WARNING: Another user.");
    // Returns before gLastActivity is touched, so requests from other peers do not prolong the
    // owner's session.
    qorvAnswer(rcvBuf, QORV_STATUS_BUSY, 0);
    return qorv_enCode(rcvBuf, sendBuf, gKey);
  }
  return qorv_versionTwoOpt(rcvBuf, len, sendBuf, now);
}

int qorvTestMode() { return gTestMode.load(); }

// Takes gSessionMutex, so callers must not hold it. The session is freed at once, and the next
// version-2 peer can claim it.
void qorvEndTestMode() {
  gTestMode.store(0);
  std::lock_guard<std::mutex> lock(gSessionMutex);
  gOwner[0] = '\0';
}

long qorvSecondsSinceStart() {
  std::lock_guard<std::mutex> lock(gSessionMutex);
  return uptimeNow() - gStartTime;
}

void qorvDebug(const char* func, int line, const char* fmt, ...) {
  if (!sysDebugIsOn("Qorv")) return;
  // Longer messages are cut to 255 characters.
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::printf("<qorv>[debug]%s(): %d  -> %s\n", func, line, text);
}

void qorvDumpPayload(const uint8_t* payload, size_t len) {
  if (!len || !sysDebugIsOn("Qorv")) return;
  std::string out;
  out.reserve(len * 3 + len / 4 + 2);
  char hex[4];
  // Sixteen bytes a line with a wider gap after each eighth: 20 bytes print as one full line and
  // one of four.
  for (size_t i = 0; i < len; ++i) {
    std::snprintf(hex, sizeof hex, "%02x ", payload[i]);
    out += hex;
    if (i % 8 == 7) out += "  ";
    if (i % 16 == 15) out += '\n';
  }
  if (len % 16) out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void qorvConsole(const char* line) {
  // Off the device, or when the console cannot be opened, the line goes to standard output
  // instead. O_NOCTTY keeps the console from becoming the process's controlling terminal.
  const int fd = ap_in_device() ? open("/dev/console", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) {
    std::printf("%s\n", line);
    return;
  }
  writeAll(fd, std::string(line) + "\n");
  close(fd);
}

int swQorvdInit() {
  QORV_DEBUG("init qorv");
  gTestMode.store(1);
  gSock = createUdpSock();
  if (gSock < 0) {
    syslogAdd(kLogSocketFailed);
    return -1;
  }
  syslogAdd(kLogSocketOk);
  // Zeroed memory matches the dirty counts, which start at 0, so the first serveOne has nothing to
  // clear.
  gRcvBuf = static_cast<uint8_t*>(pal_calloc(1, QORV_BUF_LEN, "qorv"));
  gSendBuf = static_cast<uint8_t*>(pal_calloc(1, QORV_BUF_LEN, "qorv"));
  if (!gRcvBuf || !gSendBuf) {
    pal_free(gRcvBuf, "qorv");
    pal_free(gSendBuf, "qorv");
    gRcvBuf = gSendBuf = nullptr;
    close(gSock);
    gSock = -1;
    return -1;
  }
  // Started last because qorvEntry uses gSock and both buffers without checking them.
  if (pal_thread_create("qorv", kThreadStack, kThreadPriority, qorvEntry, nullptr) != 0) {
    syslogAdd(kLogThreadFailed);
    return -1;
  }
  syslogAdd(kLogInitOk);
  return 0;
}

void qorv_test_advanceUptime(int seconds) { gUptimeOffset.fetch_add(seconds); }
void qorv_test_pinUptime(long seconds) { gUptimePinned.store(seconds); }

// Leaves the start time, the key and any pinned or advanced uptime as they are.
void qorv_test_reset() {
  gTestMode.store(1);
  std::lock_guard<std::mutex> lock(gSessionMutex);
  gOwner[0] = '\0';
  gLastActivity = uptimeNow();
}

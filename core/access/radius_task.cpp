// The portal's RADIUS task: owns the system's one RADIUS client, takes server
// changes and access requests from queue 43, reads every waiting reply and
// retransmits on a 1-second tick, and keeps one outcome per client MAC until
// the portal collects it. No line of its own shows the password or the secret.
#include "core/access/radius_task.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/access/portal.h"
#include "core/access/radius/radius_client.h"
#include "core/access/radius/radius_clock.h"
#include "core/access/radius_task_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/timer.h"

// Carries a portal login to a RADIUS server and back without making the caller wait. The radiusApi
// functions pack their arguments into a fixed-size body and post it to the queue; the task thread
// takes the messages in order and, holding gMutex, switches the server, sends an Access-Request or
// reconnects the socket. A timer callback reads replies, resends and marks timeouts. Verdicts land
// in gPending, keyed by MAC, where radiusApiQueryResult polls them. radiusInit has to run first,
// and posting fails until the thread has stored the queue id.
#define RADIUS_DEBUG(fmt, ...) std::printf("<radius>[debug]%s(): %d  -> " fmt, __func__, __LINE__, ##__VA_ARGS__)
#define RADIUS_ERROR(fmt, ...) std::printf("<radius>[error]%s(): %d  -> " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

// Both strings are kept with a terminator: 15 characters hold the longest dotted IPv4 address, and
// the secret is cut at 32 bytes.
struct RadiusTaskSettings {
  char ip[16];
  uint16_t port;
  char secret[33];
};

struct RadiusPendingClient {
  uint8_t mac[6];
  // One of the RADIUS_PENDING_ values; it starts as WAITING and mark() moves it to a verdict.
  uint8_t status;
  long since;  // radiusNow() seconds of the request
};

// Everything below is guarded by gMutex (taken after "swPortal_mutex", before "ucPortal_mutex").
pal_mutex_t gMutex = nullptr;
// The last stored server settings as plain text fields; radius_apply_server_change rebuilds the
// old server from them.
RadiusTaskSettings gSettings{};
RadiusServerSet gLive;  // exactly one authentication server, so its address never moves
// Null until the thread has set it up, and again when creation fails, so users of it test it
// first.
RadiusClient* gClient = nullptr;
// Only the first gPendingCount slots are in use, without gaps and in no particular order.
RadiusPendingClient gPending[kRadiusPendingMax];
int gPendingCount = 0;
uint32_t gGateway = 0;
// Atomic because senders read it without taking gMutex; -1 means there is no queue yet.
std::atomic<int> gQueue{-1};

// The most datagrams one tick reads: only a guard against a flood.
constexpr int kMaxReadsPerTick = 256;

void macText(const uint8_t* mac, char* out, size_t size, const char* fmt) {
  std::snprintf(out, size, fmt, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

RadiusServer serverFrom(const char* ip, uint16_t port, const char* secret) {
  RadiusServer s;
  s.addr.family = AF_INET;
  if (inet_pton(AF_INET, ip, &s.addr.v4) != 1) s.addr.v4.s_addr = 0;
  s.port = port;
  s.sharedSecret.assign(secret, secret + strnlen(secret, 32));
  return s;
}

// Changes only an entry that already exists. A verdict for a MAC whose entry was collected or
// expired finds nothing and returns -1, so a late reply cannot create a result nobody asked for.
int mark(const uint8_t* mac, uint8_t status) {
  if (!mac) {
    std::printf("macaddr is NULL.\r");
    return -1;
  }
  for (int i = 0; i < gPendingCount; ++i) {
    if (std::memcmp(gPending[i].mac, mac, 6) == 0) {
      gPending[i].status = status;
      return 0;
    }
  }
  return -1;
}

int _radius_deal_access_accept(const uint8_t* mac) {
  if (mac)
    RADIUS_DEBUG("in _radius_deal_access_accept(), macaddr=%02x:%02x:%02x:%02x:%02x:%02x\r\n\r\n", mac[0], mac[1],
                 mac[2], mac[3], mac[4], mac[5]);
  return mark(mac, RADIUS_PENDING_ACCEPTED);
}
int _radius_deal_access_reject(const uint8_t* mac) { return mark(mac, RADIUS_PENDING_REJECTED); }
int _radius_deal_access_timeout(const uint8_t* mac) { return mark(mac, RADIUS_PENDING_TIMEOUT); }

// Routes authentication replies read by the client to radius_access_reply. A new client needs this
// once; a null one is ignored, so callers can pass a failed creation straight in.
void registerHandler(RadiusClient* c) {
  if (c) radius_client_add_handler(c, RADIUS_KIND_AUTH, radius_access_reply);
}

// Needs gMutex held and gSettings already filled, as the server is built from them.
void _radius_init() {
  RADIUS_DEBUG("Enter _radius_init.!!!!!!!!!\r\n");
  gLive = RadiusServerSet{};
  gLive.authServers.push_back(serverFrom(gSettings.ip, gSettings.port, gSettings.secret));
  // Points into the vector, so it is set after the push_back; adding another server later could
  // move the element and leave this pointer dangling.
  gLive.authServer = &gLive.authServers[0];
  gLive.msgDumps = 1;
  gClient = radius_client_create(&gLive);
  if (!gClient) RADIUS_ERROR("no RADIUS client: logins through RADIUS fail until the next server change.\r\n");
  registerHandler(gClient);
}

void radius_store_settings(const char* ip, uint16_t port, const char* secret) {
  // Clearing first leaves a zero after the copied secret, whatever its length. It also means the
  // arguments must not point into gSettings itself.
  std::memset(&gSettings, 0, sizeof gSettings);
  std::snprintf(gSettings.ip, sizeof gSettings.ip, "%s", ip);
  gSettings.port = port;
  std::memcpy(gSettings.secret, secret, strnlen(secret, 32));
}

void radius_apply_server_change(const RadiusTaskMsg& m) {
  // Body layout, matching radiusApiServerChange: address in bytes 0-15, port in 16-17 in host
  // order, secret in 18-49. The locals are one byte longer than what is copied, so both strings
  // end in a zero.
  char ip[16] = {};
  std::memcpy(ip, m.body, 15);
  uint16_t port;
  std::memcpy(&port, m.body + 16, 2);
  char secret[33] = {};
  std::memcpy(secret, m.body + 18, 32);

  // A separate copy, because the live entry is overwritten below and radius_client_reconfigure
  // takes both the old and the new set.
  RadiusServerSet old;
  old.authServers.push_back(serverFrom(gSettings.ip, gSettings.port, gSettings.secret));
  old.authServer = &old.authServers[0];
  old.msgDumps = 1;

  RadiusServer& live = gLive.authServers[0];
  const RadiusServer next = serverFrom(ip, port, secret);
  // The fields are assigned one by one into the existing element, so gLive and its authServer
  // pointer keep their addresses while the client is being reconfigured.
  live.addr = next.addr;
  live.port = next.port;
  live.sharedSecret = next.sharedSecret;
  gLive.authServer = &live;
  gLive.msgDumps = 1;

  RadiusClient* c = gClient ? radius_client_reconfigure(gClient, &old, &gLive) : radius_client_create(&gLive);
  // The handler is added only when a different client comes back; a client that was kept already
  // has it and would otherwise get it twice.
  if (c != gClient) registerHandler(c);
  gClient = c;
  if (!gClient) RADIUS_ERROR("no RADIUS client for the new server.\r\n");
  // Stored last, since the old server above was built from the previous gSettings.
  radius_store_settings(ip, port, secret);
}

// Connects the socket to the same server again after a gateway change. On a datagram socket this
// sends nothing, but the kernel looks up the route and picks the local address anew.
void radius_reconnect() {
  if (!gClient || !gLive.authServer || gLive.authServer->addr.v4.s_addr == 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = gLive.authServer->addr.v4;
  to.sin_port = htons(static_cast<uint16_t>(gLive.authServer->port));
  if (connect(gClient->authSock, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    std::fprintf(stderr, "connect[radius]: %s\n", std::strerror(errno));
}

// The body must not exceed kRadiusTaskBodyLen bytes; callers pass exactly that many. With no flags
// msgsnd blocks while the queue is full, so gMutex must not be held here: the thread needs it to
// drain the queue. A 0 means queued, not carried out.
int queueSend(long type, const void* body, size_t len) {
  const int q = gQueue.load();
  if (q < 0) return -1;
  RadiusTaskMsg m{};
  // System V queues accept only positive types, which is why the message kinds start at 1.
  m.mtype = type;
  std::memcpy(m.body, body, len);
  // The size counts the body without mtype, as msgsnd requires. A signal only restarts the wait.
  while (msgsnd(q, &m, sizeof m.body, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

void dispatch(const RadiusTaskMsg& m) {
  // Held for the whole message, so the tick and result queries never see a half-changed client or
  // table.
  PalMutexHold hold(gMutex);
  switch (m.mtype) {
    case RADIUS_TASK_SERVER_CHANGE: radius_apply_server_change(m); break;
    case RADIUS_TASK_ACCESS_REQUEST: radius_do_access_request(m); break;
    case RADIUS_TASK_RECONNECT: radius_reconnect(); break;
    default: break;
  }
}

int openQueue() {
  int q = msgget(kRadiusTaskQueueKey, IPC_CREAT | IPC_EXCL);
  if (q < 0 && errno == EEXIST) {
    // A queue left by an earlier run may hold stale requests: start empty.
    const int old = msgget(kRadiusTaskQueueKey, 0);
    // Removing the queue also discards the messages in it, and the next msgget makes an empty one
    // under the same key.
    if (old >= 0) msgctl(old, IPC_RMID, nullptr);
    q = msgget(kRadiusTaskQueueKey, IPC_CREAT);
  }
  return q;
}

void* _radius_entryThread(void*) {
  RADIUS_DEBUG("Enter _radius_entryThread.!!!!!!!!!\r\n");
  const int q = openQueue();
  if (q < 0) {
    RADIUS_ERROR("msgget failed: %s\r\n", std::strerror(errno));
    return nullptr;
  }
  // From here senders succeed. Messages posted while the settings are still loading wait in the
  // queue for the loop below.
  gQueue.store(q);
  {
    PalMutexHold hold(gMutex);
    char ip[16], secret[33];
    uint16_t port = 0;
    if (portal_api_getRadiusParas(ip, &port, secret) != 0) {
      RADIUS_ERROR("portal_api_getRadiusParas() failed.\r\n\r\n");
      return nullptr;
    }
    radius_store_settings(ip, port, secret);
    _radius_init();
  }
  const timer_period period{1, 0};
  // Started after the client is set up and after gMutex is released, since the tick takes that
  // mutex itself.
  add_timer(&period, [](void*) { radius_task_tick(); }, nullptr, -1);
  for (;;) {
    // Waits for the next message, so every request is taken as it comes.
    RadiusTaskMsg m{};
    // Type 0 takes the oldest message of any kind, so a server change posted before a login is
    // applied before that login is sent.
    if (msgrcv(q, &m, sizeof m.body, 0, 0) < 0) {
      // The half-second pause keeps a lasting error from turning this loop into a busy one.
      if (errno != EINTR) usleep(500 * 1000);
      continue;
    }
    RADIUS_DEBUG("Radius recv msg, radius_msg.mtype=%d.!!!!!!!!!\r\n", static_cast<int>(m.mtype));
    dispatch(m);
  }
  return nullptr;
}

}  // namespace

// ---- Pending table (under gMutex) --------------------------------------------

int radius_pending_add(const uint8_t mac[6]) {
  // A new attempt replaces the MAC's older one: its late reply must not decide this login.
  for (int i = 0; i < gPendingCount; ++i) {
    if (std::memcmp(gPending[i].mac, mac, 6) == 0) {
      gPending[i].status = RADIUS_PENDING_WAITING;
      // The age starts again with the new attempt, so the entry does not expire on the old one's
      // time.
      gPending[i].since = radiusNow().tv_sec;
      return 0;
    }
  }
  if (gPendingCount >= kRadiusPendingMax) return -1;
  RadiusPendingClient& p = gPending[gPendingCount++];
  std::memcpy(p.mac, mac, 6);
  p.status = RADIUS_PENDING_WAITING;
  p.since = radiusNow().tv_sec;
  return 0;
}

// Fills the hole with the last entry: with 3 entries, removing index 0 moves entry 2 there, clears
// slot 2 and leaves a count of 2. Indexes held from before the call may then name another client.
int radius_pending_remove(int index) {
  if (index < 0 || index >= gPendingCount) return -1;
  gPending[index] = gPending[--gPendingCount];
  std::memset(&gPending[gPendingCount], 0, sizeof gPending[gPendingCount]);
  return 0;
}

void radius_pending_expire(long now) {
  // Runs backwards because removal moves the last entry into the hole, and that one has been
  // checked already. The limit itself is kept: an entry from second 100 survives at 160 and goes
  // at 161.
  for (int i = gPendingCount - 1; i >= 0; --i)
    if (now - gPending[i].since > kRadiusPendingMaxAge) radius_pending_remove(i);
}

int radius_pending_count() { return gPendingCount; }

// A verdict can be collected once: reading it removes the entry, and asking again returns -1. A
// waiting entry stays, so the caller can keep polling. On -1 *result is left untouched.
int radius_query_access_result(const uint8_t* mac, int* result) {
  for (int i = 0; i < gPendingCount; ++i) {
    if (std::memcmp(gPending[i].mac, mac, 6) != 0) continue;
    switch (gPending[i].status) {
      case RADIUS_PENDING_WAITING: *result = -2; return 0;
      case RADIUS_PENDING_ACCEPTED: *result = 0; break;
      case RADIUS_PENDING_TIMEOUT: *result = -3; break;
      default: *result = -1; break;
    }
    radius_pending_remove(i);
    return 0;
  }
  return -1;
}

// ---- The client's work (under gMutex) ------------------------------------------

RadiusRxResult radius_access_reply(RadiusMsg* reply, RadiusMsg* req, const uint8_t* secret, size_t secretLen,
                                   RadiusRetransmitEntry* entry) {
  // The Response Authenticator, and a Message-Authenticator whenever the reply has one.
  if (radius_msg_verify_reply(reply, secret, secretLen, req) != 0) return RADIUS_REPLY_BAD_AUTH;
  // Without an entry there is no MAC to credit; mark() then refuses the null and no login changes.
  const uint8_t* mac = entry ? entry->addr : nullptr;
  switch (reply->hdr->code) {
    case RADIUS_CODE_ACCESS_ACCEPT: _radius_deal_access_accept(mac); return RADIUS_REPLY_DONE;
    case RADIUS_CODE_ACCESS_REJECT: _radius_deal_access_reject(mac); return RADIUS_REPLY_DONE;
    default:
      std::printf("Unknown RADIUS message code %d to radius access query\n", reply->hdr->code);
      return RADIUS_REPLY_NOT_MINE;
  }
}

// Body layout, matching radiusApiSendAccessRequest: MAC in bytes 0-5, user in 6-37, password in
// 38-69. The texts may fill their 32 bytes with no terminator, so every read of them is bounded by
// strnlen.
int radius_do_access_request(const RadiusTaskMsg& m) {
  const uint8_t* mac = m.body;
  const char* user = reinterpret_cast<const char*>(m.body + 6);
  const char* password = reinterpret_cast<const char*>(m.body + 38);
  if (!gClient || !gLive.authServer) {
    RADIUS_ERROR("no RADIUS client, request dropped.\r\n");
    return -1;
  }
  // Retransmissions of an earlier attempt of this client end here (its pending entry is replaced below).
  radius_client_clear_station(gClient, mac);
  RadiusMsg* msg = radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, radius_client_next_id(gClient));
  if (!msg) {
    std::printf("Could not create net RADIUS packet\n");
    return -1;
  }
  // Has to precede the User-Password attribute, because RADIUS hides the password with the shared
  // secret and this authenticator.
  radius_msg_new_authenticator(msg, mac, 6);
  const RadiusBytes& secret = gLive.authServer->sharedSecret;
  // Six pairs of digits and five dashes make 17 characters, plus the terminator; the attribute is
  // sent without the terminator.
  char station[18];
  macText(mac, station, sizeof station, "%02X-%02X-%02X-%02X-%02X-%02X");
  const char* failed = nullptr;
  if (!radius_msg_add_attr(msg, RADIUS_ATTR_USER_NAME, reinterpret_cast<const uint8_t*>(user), strnlen(user, 32)))
    failed = "Could not add User-Name";
  else if (!radius_msg_put_user_password(msg, reinterpret_cast<const uint8_t*>(password), strnlen(password, 32),
                                         secret.data(), secret.size()))
    failed = "Could not add User-Password";
  else if (!radius_msg_add_attr(msg, RADIUS_ATTR_CALLING_STATION_ID, reinterpret_cast<const uint8_t*>(station), 17))
    failed = "Could not add Calling-Station-Id";
  else if (!radius_msg_put_u32(msg, RADIUS_ATTR_NAS_PORT_TYPE, 19))
    failed = "Could not add NAS-Port-Type";
  if (failed) {
    std::printf("%s\n", failed);
    // Up to this point the message belongs to this function, so a failed attribute frees it here.
    // Once passed to radius_client_transmit it is no longer freed here.
    radius_msg_free(msg);
    return -1;
  }
  const int sent = radius_client_transmit(gClient, msg, RADIUS_KIND_AUTH, mac);
  // Entered even when the transmit reports failure, so a poll sees "waiting" until a reply, a
  // timeout or the age limit settles it.
  radius_pending_add(mac);
  return sent < 0 ? -1 : 0;
}

// Reads before resending, so a request whose answer has already arrived is not sent again. Takes
// gMutex itself and must not be called with it held.
void radius_task_tick() {
  PalMutexHold hold(gMutex);
  const long now = radiusNow().tv_sec;
  radius_pending_expire(now);
  if (!gClient || gClient->msgs.empty()) return;
  for (int i = 0; i < kMaxReadsPerTick && gClient->authSock >= 0; ++i) {
    pollfd p{gClient->authSock, POLLIN, 0};
    // A zero timeout makes this a mere check; waiting here would hold gMutex and stall the thread
    // and the pollers.
    if (poll(&p, 1, 0) != 1) break;
    radius_client_read(gClient->authSock, gClient, RADIUS_KIND_AUTH);
  }
  for (auto it = gClient->msgs.begin(); it != gClient->msgs.end();) {
    if (it->nextTry > now) {
      ++it;
      continue;
    }
    // A 1 means the client has given up on this request. The timeout is marked before the erase
    // because the MAC lives inside the entry, and erase supplies the next valid iterator.
    if (radius_client_resend(gClient, &*it, now) == 1) {
      _radius_deal_access_timeout(it->addr);
      it = gClient->msgs.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- Interfaces ------------------------------------------------------------------

int radiusInit() {
  // A second call changes nothing, so a running task keeps its table and client.
  if (gMutex) return 0;
  gMutex = pal_mutex_create("radiusTask_mutex");
  if (!gMutex) return -1;
  std::memset(&gSettings, 0, sizeof gSettings);
  gClient = nullptr;
  std::memset(gPending, 0, sizeof gPending);
  gPendingCount = 0;
  gGateway = 0;
  pal_thread_create("radiusTask", 4096, 220, _radius_entryThread, nullptr);
  return 0;
}

bool radiusTaskReady() { return gQueue.load() >= 0; }

int radiusApiServerChange(const char* ip, uint16_t port, const char* secret) {
  if (!ip || !secret) return -1;
  uint8_t body[kRadiusTaskBodyLen] = {};
  // At most 15 characters go into the 16-byte field of a zeroed body, so the address stays
  // terminated.
  std::memcpy(body, ip, strnlen(ip, 15));
  std::memcpy(body + 16, &port, 2);
  std::memcpy(body + 18, secret, strnlen(secret, 32));
  RADIUS_DEBUG("server %s port %d\r\n", printable(std::string_view(ip, strnlen(ip, 15))).c_str(), port);
  return queueSend(RADIUS_TASK_SERVER_CHANGE, body, sizeof body);
}

int radiusApiSendAccessRequest(const uint8_t mac[6], const char* user, const char* password) {
  if (!mac || !user || !password) return -1;
  uint8_t body[kRadiusTaskBodyLen] = {};
  std::memcpy(body, mac, 6);
  // A longer name is cut: of 40 characters the first 32 are sent. The password is treated the same
  // way.
  std::memcpy(body + 6, user, strnlen(user, 32));
  std::memcpy(body + 38, password, strnlen(password, 32));
  RADIUS_DEBUG("user %s\r\n", printable(std::string_view(user, strnlen(user, 32))).c_str());
  return queueSend(RADIUS_TASK_ACCESS_REQUEST, body, sizeof body);
}

// Reads the table directly instead of going through the queue, so it can wait briefly while a
// message or a tick is being handled.
int radiusApiQueryResult(const uint8_t mac[6], int* result) {
  if (!mac || !result || !gMutex) return -1;
  PalMutexHold hold(gMutex);
  return radius_query_access_result(mac, result);
}

int radiusApiGatewayChange(uint32_t gateway) {
  if (!gMutex) return -1;
  {
    PalMutexHold hold(gMutex);
    // An unchanged gateway needs no new route, so nothing is posted.
    if (gateway == gGateway) return 0;
    gGateway = gateway;
    char ip[16], secret[33];
    uint16_t port = 0;
    if (portal_api_getRadiusParas(ip, &port, secret) != 0) {
      RADIUS_ERROR("portal_api_getRadiusParas() failed.\r\n\r\n");
      return -1;
    }
    radius_store_settings(ip, port, secret);
    if (gSettings.ip[0] == '\0' || std::strcmp(gSettings.ip, "0.0.0.0") == 0) return 0;
  }
  // Never sent under the mutex: the queue may be full.
  const uint8_t body[kRadiusTaskBodyLen] = {};
  // The reconnect step reads nothing from the body; zeros only fill the fixed size.
  return queueSend(RADIUS_TASK_RECONNECT, body, sizeof body);
}

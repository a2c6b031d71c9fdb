// The RADIUS client: one connected UDP socket per side, a retransmit list of
// at most 30 messages and the reply handlers of its user. A reply that fails
// the authenticator check is discarded and its request stays pending, so a
// forged datagram cannot cancel a real request.
#include "core/access/radius/radius_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/access/radius/eloop.h"
#include "core/access/radius/radius_clock.h"

namespace {

// Interim updates share the accounting server, socket and handlers, so a test against
// RADIUS_KIND_ACCT alone would miss them.
bool isAcct(int kind) { return kind == RADIUS_KIND_ACCT || kind == RADIUS_KIND_ACCT_INTERIM; }

void printErrno(const char* what, int err) { fprintf(stderr, "%s: %s\n", what, strerror(err)); }

// The event loop calls these with the client as its context value.
void readHandler(int sock, void* ctx, void* user) {
  // The user value is the kind that openSide packed into a pointer. Only AUTH and ACCT are
  // registered, so replies to interim updates arrive here as ACCT.
  radius_client_read(sock, static_cast<RadiusClient*>(ctx), static_cast<int>(reinterpret_cast<intptr_t>(user)));
}
void retryHandler(void* ctx, void*) { radius_client_retry_timer(static_cast<RadiusClient*>(ctx)); }
void primaryHandler(void* ctx, void*) { radius_client_primary_timer(static_cast<RadiusClient*>(ctx)); }

// The handler and the client together select this client's retry time-out and leave its primary
// timer in place.
void cancelRetry(RadiusClient* radius) { eloop_remove_timeouts(retryHandler, radius, ELOOP_ALL); }

// A null address compares as six zero bytes, which is also what listAdd leaves in an entry queued
// without an address, so null finds exactly such entries.
bool sameMac(const RadiusRetransmitEntry& e, const uint8_t* addr) {
  static const uint8_t none[6] = {};
  return std::memcmp(e.addr, addr ? addr : none, sizeof e.addr) == 0;
}

template <class Pred>
void removeEntries(RadiusClient* radius, Pred pred) {
  radius->msgs.remove_if(pred);
}

// New entries go in at the front, so the back is the oldest. With 31 entries one is dropped and 30
// stay.
void dropOldest(RadiusClient* radius) {
  while (radius->msgs.size() > RADIUS_CLIENT_MAX_ENTRIES) {
    printf("Removing the oldest un-ACKed RADIUS packet due to retransmit list limits.\n");
    radius->msgs.pop_back();
  }
}

void listAdd(RadiusClient* radius, RadiusMsgPtr msg, int kind, const uint8_t* addr, const RadiusServer* server) {
  // With the loop stopped nothing is queued: msg is freed on return, and the message gets no
  // retransmission.
  if (eloop_stopped()) return;
  const timeval now = radiusNow();
  try {
    // If this allocation throws, msg has not been moved yet and is freed with the parameter, and
    // the list is unchanged.
    RadiusRetransmitEntry& e = radius->msgs.emplace_front();
    if (addr) std::memcpy(e.addr, addr, sizeof e.addr);
    e.msg = std::move(msg);
    e.kind = kind;
    // Only a pointer into the server record is kept. The record and its secret must therefore stay
    // unchanged in memory while the entry is pending, or be replaced through
    // radius_client_resign_acct.
    e.sharedSecret = server->sharedSecret.data();
    e.sharedSecretLen = server->sharedSecret.size();
    e.lastAttempt = now;
    e.firstTry = now.tv_sec;
    e.nextTry = e.firstTry + RADIUS_CLIENT_FIRST_WAIT;
    // The caller has already sent the message once. Sent at second 100, it counts one attempt and
    // is due again at 103.
    e.attempts = 1;
    e.nextWait = RADIUS_CLIENT_FIRST_WAIT;
    e.seq = radius->nextSeq++;
  } catch (const std::bad_alloc&) {
    printf("Failed to add RADIUS packet into retransmit list\n");
    return;
  }
  radius_client_rearm(radius);
  dropOldest(radius);
}

// A request whose reply was discarded goes back to the place of its age.
void putBack(RadiusClient* radius, std::list<RadiusRetransmitEntry>& taken) {
  const uint64_t seq = taken.front().seq;
  // Sequence numbers fall from front to back, so the first smaller one marks the place: with 9, 7,
  // 4 in the list, 6 goes in before 4.
  auto at = std::find_if(radius->msgs.begin(), radius->msgs.end(),
                         [&](const RadiusRetransmitEntry& e) { return e.seq < seq; });
  radius->msgs.splice(at, taken, taken.begin());
  // A handler may have queued more messages while this one was unlinked, so the limit has to be
  // applied again.
  dropOldest(radius);
}

// Connects the socket to the server and selects it for the side.
int connectSide(RadiusClient* radius, const RadiusServer* server, int sock, bool auth) {
  // Another address family fails before the side's send socket is touched.
  if (server->addr.family != AF_INET) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(server->port));
  sa.sin_addr = server->addr.v4;
  // Connecting a UDP socket fixes the peer for send() and makes the kernel pass on only datagrams
  // from that address and port. Connecting it again simply changes the peer.
  if (connect(sock, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) {
    printErrno("connect[radius]", errno);
    return -1;
  }
  (auth ? radius->authSock : radius->acctSock) = sock;
  return 0;
}

// A side's socket, opened afresh or, after a failed send, reopened to the same
// server: then the pending messages keep their secret and their attempts.
int openSide(RadiusClient* radius, bool auth, bool repair) {
  const int s = socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    printErrno("socket[PF_INET,SOCK_DGRAM]", errno);
    return -1;
  }
  (auth ? radius->authServSock : radius->acctServSock) = s;
  RadiusServerSet& conf = *radius->conf;
  RadiusServer* server = auth ? conf.authServer : conf.acctServer;
  // radius_client_use_server without an old server counts as a change of secret and would drop
  // pending authentication requests, so a repair only connects the new socket. Neither path's
  // result is checked: a failed connect does not fail the opening.
  if (repair && server)
    connectSide(radius, server, s, auth);
  else
    radius_client_use_server(radius, server, nullptr, s, auth);
  const auto kind = reinterpret_cast<void*>(static_cast<intptr_t>(auth ? RADIUS_KIND_AUTH : RADIUS_KIND_ACCT));
  // On failure the socket stays recorded in the side's servSock, where closeSide finds it.
  if (eloop_add_reader(s, readHandler, radius, kind) < 0) {
    printf("Could not register read socket for %s server\n", auth ? "authentication" : "accounting");
    return -1;
  }
  return 0;
}

void closeSide(RadiusClient* radius, bool auth) {
  int& servSock = auth ? radius->authServSock : radius->acctServSock;
  if (servSock >= 0) {
    // Unregister before closing: the system may give the same descriptor number to the next
    // socket, which would then be matched by the stale reader entry.
    eloop_remove_reader(servSock);
    close(servSock);
  }
  servSock = -1;
  (auth ? radius->authSock : radius->acctSock) = -1;
}

// Moves a side to its next server after a failing request.
void failover(RadiusClient* radius, bool auth) {
  RadiusServerSet& conf = *radius->conf;
  std::vector<RadiusServer>& servers = auth ? conf.authServers : conf.acctServers;
  RadiusServer*& current = auth ? conf.authServer : conf.acctServer;
  // With a single server there is nowhere to move to, and the pending requests go on with their
  // counts unchanged.
  if (servers.size() <= 1 || !current) return;
  for (const RadiusRetransmitEntry& e : radius->msgs)
    if (isAcct(e.kind) != auth) current->counters.timeouts++;
  RadiusServer* old = current;
  // The current pointer must point into the vector for this subtraction. The order is circular: of
  // three servers, index 2 gives next 3, which wraps to 0.
  const size_t next = static_cast<size_t>(old - servers.data()) + 1;
  current = &servers[next < servers.size() ? next : 0];
  // The old server is passed along so that the secrets can be compared and pending messages
  // dropped or signed again only when they differ.
  radius_client_use_server(radius, current, old, auth ? radius->authServSock : radius->acctServSock, auth);
}

// Switches without asking whether the first server answers. If it does not, the retry timer's
// failover moves the side on again.
void returnToPrimary(RadiusClient* radius, bool auth) {
  RadiusServerSet& conf = *radius->conf;
  std::vector<RadiusServer>& servers = auth ? conf.authServers : conf.acctServers;
  RadiusServer*& current = auth ? conf.authServer : conf.acctServer;
  const int sock = auth ? radius->authServSock : radius->acctServSock;
  if (sock < 0 || servers.empty() || !current || current == &servers[0]) return;
  RadiusServer* old = current;
  current = &servers[0];
  radius_client_use_server(radius, current, old, sock, auth);
}

// Appends to a bounded text; stops at the end of the buffer.
struct TextOut {
  char* buf;
  size_t size;
  size_t pos = 0;
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // At least one character must fit besides the terminating zero.
    if (pos + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf + pos, size - pos, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote, so pos is capped at the
    // terminator: size 10, pos 6 and a text of 8 would give 14, and 9 is stored.
    if (n > 0) pos = std::min(pos + static_cast<size_t>(n), size - 1);
  }
};

}  // namespace

// Opens only the sides that have a current server in conf. If either fails, destroy closes what
// was opened and null is returned. conf is kept by pointer, not copied.
RadiusClient* radius_client_create(RadiusServerSet* conf) {
  auto* radius = new (std::nothrow) RadiusClient;
  if (!radius) return nullptr;
  radius->conf = conf;
  if ((conf->authServer && radius_client_open_auth(radius) < 0) ||
      (conf->acctServer && radius_client_open_acct(radius) < 0)) {
    radius_client_destroy(radius);
    return nullptr;
  }
  if (conf->retryPrimaryInterval > 0)
    eloop_add_timeout(static_cast<unsigned>(conf->retryPrimaryInterval), 0, primaryHandler, radius, nullptr);
  return radius;
}

// Readers and time-outs hold the client as their raw context pointer, so all of them must be gone
// from the loop before the delete. Null is accepted.
void radius_client_destroy(RadiusClient* radius) {
  if (!radius) return;
  closeSide(radius, true);
  closeSide(radius, false);
  eloop_remove_timeouts(primaryHandler, radius, ELOOP_ALL);
  radius_client_clear(radius, 0);
  cancelRetry(radius);
  delete radius;
}

// Handlers are asked in the order they were added, until one claims the reply.
int radius_client_add_handler(RadiusClient* radius, int kind, RadiusReplyHandler handler) {
  try {
    (kind == RADIUS_KIND_ACCT ? radius->acctHandlers : radius->authHandlers).push_back(std::move(handler));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

uint8_t radius_client_next_id(RadiusClient* radius) {
  // One 8-bit counter serves authentication and accounting alike and wraps from 255 to 0, so with
  // 256 further requests an identifier comes round again.
  const uint8_t id = radius->nextRadiusIdentifier++;
  // A late reply to an older request with this identifier must not pass for the new one's.
  removeEntries(radius, [&](const RadiusRetransmitEntry& e) { return e.msg->hdr->identifier == id; });
  return id;
}

int radius_client_transmit(RadiusClient* radius, RadiusMsg* msg, int kind, const uint8_t* addr) {
  // Ownership passes here at once: msg is freed on every early return, and the caller must not use
  // or free it after the call, even on -1.
  RadiusMsgPtr owned(msg);
  // A newer interim update replaces a pending one for the same address. This happens before the
  // server check, so the old one goes even if the new one cannot be sent.
  if (kind == RADIUS_KIND_ACCT_INTERIM) radius_client_drop_interim(radius, addr);
  const bool acct = isAcct(kind);
  RadiusServer* server = acct ? radius->conf->acctServer : radius->conf->authServer;
  if (!server) return -1;
  const uint8_t* secret = server->sharedSecret.data();
  const size_t secretLen = server->sharedSecret.size();
  // Sealing depends on the server's secret and on the finished contents, so it comes last before
  // the send. The buffer must not change afterwards, as retransmissions send the same bytes.
  if (acct) {
    radius_msg_seal_acct(msg, secret, secretLen);
  } else if (radius_msg_seal(msg, secret, secretLen) < 0) {
    // Every Access-Request carries a Message-Authenticator, against forged replies.
    return -1;
  }
  const int sock = acct ? radius->acctSock : radius->authSock;
  server->counters.requests++;
  if (radius->conf->msgDumps) radius_msg_print(msg);
  const ssize_t res = send(sock, msg->buf, msg->used, 0);
  // Must directly follow the send, because the callee reads errno.
  if (res < 0) radius_client_send_failed(radius, sock, kind);
  // Queued even when the send failed: -1 at this point still leaves the message to the retry
  // timer, unlike the early returns above.
  listAdd(radius, std::move(owned), kind, addr, server);
  return res < 0 ? -1 : static_cast<int>(res);
}

void radius_client_read(int sock, RadiusClient* radius, int kind) {
  const bool acct = kind == RADIUS_KIND_ACCT;
  std::vector<RadiusReplyHandler>& handlers = acct ? radius->acctHandlers : radius->authHandlers;
  RadiusServer* server = acct ? radius->conf->acctServer : radius->conf->authServer;
  uint8_t buf[RADIUS_CLIENT_RX_BUF];
  const ssize_t len = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
  if (len < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) printErrno("recv[RADIUS]", errno);
    return;
  }
  // recv cuts a longer datagram to the buffer without telling, so a full buffer is ambiguous; the
  // longest frame accepted is 2999 bytes.
  if (static_cast<size_t>(len) == sizeof buf) {
    printf("Possibly too long UDP frame for our buffer - dropping it\n");
    return;
  }
  RadiusMsgPtr reply(radius_msg_decode(buf, static_cast<size_t>(len)));
  if (!reply) {
    printf("Parsing incoming RADIUS frame failed\n");
    if (server) server->counters.malformedResponses++;
    return;
  }
  if (radius->conf->msgDumps) radius_msg_print(reply.get());
  // Counted by code as soon as the frame parses, before it is matched to a request or checked by a
  // handler.
  if (server) {
    switch (reply->hdr->code) {
      case RADIUS_CODE_ACCESS_ACCEPT: server->counters.accessAccepts++; break;
      case RADIUS_CODE_ACCESS_REJECT: server->counters.accessRejects++; break;
      case RADIUS_CODE_ACCESS_CHALLENGE: server->counters.accessChallenges++; break;
      case RADIUS_CODE_ACCOUNTING_RESPONSE: server->counters.responses++; break;
      default: break;
    }
  }
  auto it = std::find_if(radius->msgs.begin(), radius->msgs.end(), [&](const RadiusRetransmitEntry& e) {
    // Identifiers are compared only within a side, and interim entries are matched by accounting
    // replies.
    const bool kindMatches = e.kind == kind || (kind == RADIUS_KIND_ACCT && e.kind == RADIUS_KIND_ACCT_INTERIM);
    return kindMatches && e.msg->hdr->identifier == reply->hdr->identifier;
  });
  // A second reply to a request already answered ends here, since its entry has left the list.
  if (it == radius->msgs.end()) return;
  const timeval now = radiusNow();
  // Hundredths of a second since the latest attempt, not the first. Sent at 10.70 s and answered
  // at 12.20 s: 2 * 100 + (200000 - 700000) / 10000 = 150.
  const int rtt = static_cast<int>((now.tv_sec - it->lastAttempt.tv_sec) * 100 +
                                   (now.tv_usec - it->lastAttempt.tv_usec) / 10000);
  // Unlinked before any handler runs: a handler may send or clear freely.
  std::list<RadiusRetransmitEntry> taken;
  // Splicing moves the node itself, so the entry keeps its address, and it is freed with the local
  // list on return unless putBack returns it.
  taken.splice(taken.begin(), radius->msgs, it);
  RadiusRetransmitEntry& entry = taken.front();
  bool badAuth = false;
  for (size_t i = 0; i < handlers.size(); i++) {
    // The entry and the request are valid only during the call when the handler claims the reply,
    // because both are freed on return.
    switch (handlers[i](reply.get(), entry.msg.get(), entry.sharedSecret, entry.sharedSecretLen, &entry)) {
      case RADIUS_REPLY_DONE:
        if (server) server->roundTripTime = rtt;
        return;
      case RADIUS_REPLY_KEPT:
        if (server) server->roundTripTime = rtt;
        (void)reply.release();  // the handler owns it now
        return;
      // Not final: a later handler may still claim the reply, and only if none does is it treated
      // as badly authenticated.
      case RADIUS_REPLY_BAD_AUTH: badAuth = true; break;
      case RADIUS_REPLY_NOT_MINE: break;
    }
  }
  if (badAuth) {
    // An invalid response is silently discarded: its request waits for the real one.
    if (server) server->counters.badAuthenticators++;
    putBack(radius, taken);
    return;
  }
  // No handler claimed the reply and none objected to its authenticator. The request is not put
  // back, so it will not be sent again.
  if (server) {
    server->roundTripTime = rtt;
    server->counters.unknownTypes++;
  }
}

int radius_client_resend(RadiusClient* radius, RadiusRetransmitEntry* entry, long now) {
  const bool acct = isAcct(entry->kind);
  const int sock = acct ? radius->acctSock : radius->authSock;
  RadiusServer* server = acct ? radius->conf->acctServer : radius->conf->authServer;
  if (server) {
    // Zero attempts means radius_client_use_server has reset the entry: for the new server this is
    // a first request, not a retransmission.
    if (entry->attempts == 0) {
      server->counters.requests++;
    } else {
      server->counters.timeouts++;
      server->counters.retransmissions++;
    }
  }
  entry->attempts++;
  entry->lastAttempt = radiusNow();
  if (send(sock, entry->msg->buf, entry->msg->used, 0) < 0) radius_client_send_failed(radius, sock, entry->kind);
  entry->nextTry = now + entry->nextWait;
  // The wait stays at its first value; the cap only bounds it.
  entry->nextWait = std::min(RADIUS_CLIENT_FIRST_WAIT, RADIUS_CLIENT_MAX_WAIT);
  // A message queued by transmit starts at 1, so its ninth resend reaches 10 and returns 1. After
  // a reset to 0 it takes ten. The entry is not removed here; that is the caller's part.
  if (entry->attempts >= RADIUS_CLIENT_MAX_ATTEMPTS) {
    printf("Removing un-ACKed RADIUS message due to too many failed retransmit attempts\n");
    return 1;
  }
  return 0;
}

int radius_client_resend_due(RadiusClient* radius, long now, bool* authFailed, bool* acctFailed) {
  int removed = 0;
  for (auto it = radius->msgs.begin(); it != radius->msgs.end();) {
    if (it->nextTry > now) {
      ++it;
      continue;
    }
    // The resend may reopen the side's socket, but such a repair leaves the list alone, so the
    // iterator remains valid.
    const int done = radius_client_resend(radius, &*it, now);
    // Read before the entry may be erased. Starting from 1, the fourth resend makes it 5, the
    // first value above 4, and marks the side.
    if (it->attempts > RADIUS_CLIENT_FAILOVER_ATTEMPTS) {
      bool* failed = isAcct(it->kind) ? acctFailed : authFailed;
      if (failed) *failed = true;
    }
    removed += done;
    it = done ? radius->msgs.erase(it) : std::next(it);
  }
  return removed;
}

void radius_client_clear(RadiusClient* radius, int onlyAuth) {
  if (!radius) return;
  removeEntries(radius, [&](const RadiusRetransmitEntry& e) { return !onlyAuth || e.kind == RADIUS_KIND_AUTH; });
  // While accounting entries remain after an authentication-only clear, the timer must keep
  // running for them.
  if (radius->msgs.empty()) cancelRetry(radius);
}

// Accounting messages of the station stay queued.
void radius_client_clear_station(RadiusClient* radius, const uint8_t* addr) {
  removeEntries(radius,
                [&](const RadiusRetransmitEntry& e) { return e.kind == RADIUS_KIND_AUTH && sameMac(e, addr); });
}

void radius_client_drop_interim(RadiusClient* radius, const uint8_t* addr) {
  removeEntries(radius, [&](const RadiusRetransmitEntry& e) {
    return e.kind == RADIUS_KIND_ACCT_INTERIM && sameMac(e, addr);
  });
}

int radius_client_use_server(RadiusClient* radius, RadiusServer* nserv, RadiusServer* oserv, int sock, int auth) {
  if (!nserv) return -1;
  // Without an old server the secret counts as changed. Authentication requests sealed with the
  // old secret are dropped, while accounting messages can be signed again and are kept.
  if (!oserv || oserv->sharedSecret != nserv->sharedSecret) {
    if (auth)
      removeEntries(radius, [](const RadiusRetransmitEntry& e) { return e.kind == RADIUS_KIND_AUTH; });
    else
      radius_client_resign_acct(radius, nserv->sharedSecret.data(), nserv->sharedSecret.size());
  }
  for (RadiusRetransmitEntry& e : radius->msgs) {
    if (e.kind != (auth ? RADIUS_KIND_AUTH : RADIUS_KIND_ACCT)) continue;
    // Counted from the first try, so for an older message this lies in the past and it goes out at
    // the next timer run. Zero attempts gives the new server a full set of tries.
    e.nextTry = e.firstTry + RADIUS_CLIENT_FIRST_WAIT;
    e.attempts = 0;
    e.nextWait = RADIUS_CLIENT_FIRST_WAIT;
  }
  if (!radius->msgs.empty()) {
    // Replaces any earlier time-out, so the new server gets its first resend 3 seconds from now.
    cancelRetry(radius);
    eloop_add_timeout(RADIUS_CLIENT_FIRST_WAIT, 0, retryHandler, radius, nullptr);
  }
  return connectSide(radius, nserv, sock, auth);
}

int radius_client_open_auth(RadiusClient* radius) { return openSide(radius, true, false); }

int radius_client_open_acct(RadiusClient* radius) { return openSide(radius, false, false); }

void radius_client_send_failed(RadiusClient* radius, int sock, int kind) {
  // Saved first, since the printing below may change errno.
  const int err = errno;
  printErrno("send[RADIUS]", err);
  // Only these errors mean that the socket itself is unusable or has no peer. After others, such
  // as an unreachable network, the same socket is kept for the next attempt.
  if (err != EBADF && err != EINVAL && err != EDESTADDRREQ && err != ENOTCONN) return;
  const bool auth = !isAcct(kind);
  // Closes the side only if its current socket is the one that failed. A side without a socket is
  // then opened in repair mode, so pending messages keep their attempts.
  if (sock == (auth ? radius->authServSock : radius->acctServSock)) closeSide(radius, auth);
  if ((auth ? radius->authServSock : radius->acctServSock) < 0) openSide(radius, auth, true);
}

void radius_client_resign_acct(RadiusClient* radius, const uint8_t* secret, size_t secretLen) {
  // Interim messages go to the same server as the others: they take the new secret too.
  for (RadiusRetransmitEntry& e : radius->msgs) {
    if (!isAcct(e.kind)) continue;
    // The pointer is stored, not the bytes, so the secret must outlive the entries. Signing again
    // changes the message in place, and the next resend carries it.
    e.sharedSecret = secret;
    e.sharedSecretLen = secretLen;
    radius_msg_seal_acct(e.msg.get(), secret, secretLen);
  }
}

RadiusClient* radius_client_reconfigure(RadiusClient* old, RadiusServerSet* oldconf, RadiusServerSet* newconf) {
  // Comes first because pending entries point at secrets inside the old set, which may be freed
  // after this call.
  radius_client_clear(old, 0);
  // The sizes are compared before the contents, so that radius_client_same_servers never reads
  // past the shorter vector. The interval counts too, because the running primary timer was set
  // with it.
  if (old && oldconf->retryPrimaryInterval == newconf->retryPrimaryInterval &&
      oldconf->authServers.size() == newconf->authServers.size() &&
      oldconf->acctServers.size() == newconf->acctServers.size() &&
      radius_client_same_servers(newconf->authServers.data(), oldconf->authServers.data(),
                                 static_cast<int>(newconf->authServers.size())) == 0 &&
      radius_client_same_servers(newconf->acctServers.data(), oldconf->acctServers.data(),
                                 static_cast<int>(newconf->acctServers.size())) == 0) {
    // The old set may go away: the client follows the new one.
    old->conf = newconf;
    return old;
  }
  // The old client is gone before the new one is made: on failure the caller gets null and has
  // neither. A new client starts without handlers, so they must be added again.
  radius_client_destroy(old);
  return radius_client_create(newconf);
}

// Returns 0 for equal lists, also for num 0, and 1 at the first difference. Order matters, while
// index, round-trip time and counters are ignored. Both arrays need at least num records.
int radius_client_same_servers(const RadiusServer* nserv, const RadiusServer* oserv, int num) {
  for (int i = 0; i < num; i++) {
    if (ip_addr_differs(&nserv[i].addr, &oserv[i].addr) || nserv[i].port != oserv[i].port ||
        nserv[i].sharedSecret != oserv[i].sharedSecret)
      return 1;
  }
  return 0;
}

// Returns the length written without the terminating zero. A text too long for the buffer is cut,
// not reported.
int radius_client_counters_text(const RadiusClient* radius, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = '\0';
  TextOut out{buf, size};
  const RadiusServerSet& conf = *radius->conf;
  // Pending requests are counted per side, not per server, so the number is shown only for the
  // side's current server and the others print 0.
  auto pending = [&](bool acct) {
    uint32_t n = 0;
    for (const RadiusRetransmitEntry& e : radius->msgs)
      if (isAcct(e.kind) == acct) n++;
    return n;
  };
  char addr[INET_ADDRSTRLEN];
  // Iterating by reference is essential: the current server is recognised by its address, which a
  // copy would not have.
  for (const RadiusServer& s : conf.authServers) {
    const RadiusServerCounters& c = s.counters;
    out.put("radiusAuthServerIndex=%d\nradiusAuthServerAddress=%s\nradiusAuthClientServerPortNumber=%d\n"
            "radiusAuthClientRoundTripTime=%d\n",
            s.index, ip_addr_text(&s.addr, addr, sizeof addr), s.port, s.roundTripTime);
    out.put("radiusAuthClientAccessRequests=%u\nradiusAuthClientAccessRetransmissions=%u\n"
            "radiusAuthClientAccessAccepts=%u\nradiusAuthClientAccessRejects=%u\n"
            "radiusAuthClientAccessChallenges=%u\nradiusAuthClientMalformedAccessResponses=%u\n"
            "radiusAuthClientBadAuthenticators=%u\nradiusAuthClientPendingRequests=%u\n"
            "radiusAuthClientTimeouts=%u\nradiusAuthClientUnknownTypes=%u\nradiusAuthClientPacketsDropped=%u\n",
            c.requests, c.retransmissions, c.accessAccepts, c.accessRejects, c.accessChallenges,
            c.malformedResponses, c.badAuthenticators, &s == conf.authServer ? pending(false) : 0, c.timeouts,
            c.unknownTypes, c.packetsDropped);
  }
  for (const RadiusServer& s : conf.acctServers) {
    const RadiusServerCounters& c = s.counters;
    out.put("radiusAccServerIndex=%d\nradiusAccServerAddress=%s\nradiusAccClientServerPortNumber=%d\n"
            "radiusAccClientRoundTripTime=%d\n",
            s.index, ip_addr_text(&s.addr, addr, sizeof addr), s.port, s.roundTripTime);
    out.put("radiusAccClientRequests=%u\nradiusAccClientRetransmissions=%u\nradiusAccClientResponses=%u\n"
            "radiusAccClientMalformedResponses=%u\nradiusAccClientBadAuthenticators=%u\n"
            "radiusAccClientPendingRequests=%u\nradiusAccClientTimeouts=%u\nradiusAccClientUnknownTypes=%u\n"
            "radiusAccClientPacketsDropped=%u\n",
            c.requests, c.retransmissions, c.responses, c.malformedResponses, c.badAuthenticators,
            &s == conf.acctServer ? pending(true) : 0, c.timeouts, c.unknownTypes, c.packetsDropped);
  }
  return static_cast<int>(out.pos);
}

void radius_client_rearm(RadiusClient* radius) {
  // Cancelling first leaves at most one retry time-out per client.
  cancelRetry(radius);
  if (radius->msgs.empty()) return;
  const long now = radiusNow().tv_sec;
  long first = radius->msgs.front().nextTry;
  // The list is ordered by age, not by due time, so every entry has to be looked at.
  for (const RadiusRetransmitEntry& e : radius->msgs) first = std::min(first, e.nextTry);
  // The clamp keeps an overdue entry from becoming a huge unsigned delay: due at 95 with now 100
  // gives 0, due at 103 gives 3.
  eloop_add_timeout(static_cast<unsigned>(std::max(first, now) - now), 0, retryHandler, radius, nullptr);
}

void radius_client_retry_timer(RadiusClient* radius) {
  bool authFailed = false, acctFailed = false;
  radius_client_resend_due(radius, radiusNow().tv_sec, &authFailed, &acctFailed);
  // Must come before the failover, which sets its own 3-second time-out. Rearming afterwards would
  // see the reset due times, often already past, and resend without that wait.
  radius_client_rearm(radius);
  if (authFailed) failover(radius, true);
  if (acctFailed) failover(radius, false);
}

void radius_client_primary_timer(RadiusClient* radius) {
  returnToPrimary(radius, true);
  returnToPrimary(radius, false);
  // A time-out holds a single due time, so the timer registers itself again. An interval of 0 ends
  // the cycle.
  if (radius->conf->retryPrimaryInterval > 0)
    eloop_add_timeout(static_cast<unsigned>(radius->conf->retryPrimaryInterval), 0, primaryHandler, radius, nullptr);
}

// Two nulls are equal, and one null differs from any address. Outside IPv4 only the family is
// compared, as no other address is stored.
int ip_addr_differs(const RadiusAddr* a, const RadiusAddr* b) {
  if (!a && !b) return 0;
  if (!a || !b || a->family != b->family) return 1;
  if (a->family != AF_INET) return 0;
  return a->v4.s_addr != b->v4.s_addr;
}

// Gives an empty text for null or a family other than IPv4, so the result can be printed directly.
// Only a size of 0 returns null.
const char* ip_addr_text(const RadiusAddr* addr, char* buf, size_t size) {
  if (size == 0) return nullptr;
  buf[0] = '\0';
  if (addr && addr->family == AF_INET) inet_ntop(AF_INET, &addr->v4, buf, static_cast<socklen_t>(size));
  return buf;
}

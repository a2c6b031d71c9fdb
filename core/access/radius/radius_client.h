// The device's RADIUS client: sends messages to the configured server over a
// connected UDP socket, keeps each in a retransmit list until its reply comes
// or its attempts run out, and hands matched replies to the user's handlers.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "core/access/radius/radius_msg.h"

enum RadiusKind { RADIUS_KIND_AUTH = 0, RADIUS_KIND_ACCT = 1, RADIUS_KIND_ACCT_INTERIM = 2 };

enum RadiusRxResult {
  RADIUS_REPLY_DONE = 0,
  RADIUS_REPLY_KEPT = 1,
  RADIUS_REPLY_NOT_MINE = 2,
  RADIUS_REPLY_BAD_AUTH = 3,
};

constexpr size_t RADIUS_CLIENT_RX_BUF = 3000;
constexpr int RADIUS_CLIENT_FIRST_WAIT = 3;
constexpr int RADIUS_CLIENT_MAX_WAIT = 120;
constexpr int RADIUS_CLIENT_MAX_ATTEMPTS = 10;
constexpr size_t RADIUS_CLIENT_MAX_ENTRIES = 30;
constexpr int RADIUS_CLIENT_FAILOVER_ATTEMPTS = 4;

struct RadiusAddr {
  int family = AF_INET;  // only IPv4 is served
  struct in_addr v4 {};
};

struct RadiusServerCounters {
  uint32_t requests = 0;
  uint32_t retransmissions = 0;
  uint32_t accessAccepts = 0;
  uint32_t accessRejects = 0;
  uint32_t accessChallenges = 0;
  uint32_t responses = 0;
  uint32_t malformedResponses = 0;
  uint32_t badAuthenticators = 0;
  uint32_t timeouts = 0;
  uint32_t unknownTypes = 0;
  uint32_t packetsDropped = 0;
};

struct RadiusServer {
  RadiusAddr addr;
  int port = 0;
  RadiusBytes sharedSecret;
  int index = 0;
  int roundTripTime = 0;  // hundredths of a second, of the last matched reply
  RadiusServerCounters counters;
};

// The servers a client uses; owned by the client's user and outliving it.
struct RadiusServerSet {
  std::vector<RadiusServer> authServers;
  RadiusServer* authServer = nullptr;
  std::vector<RadiusServer> acctServers;
  RadiusServer* acctServer = nullptr;
  int retryPrimaryInterval = 0;  // seconds, 0 = off
  int msgDumps = 0;              // 1: print every message sent and received
};

struct RadiusRetransmitEntry {
  uint8_t addr[6] = {};
  RadiusMsgPtr msg;
  int kind = RADIUS_KIND_AUTH;
  long firstTry = 0;
  long nextTry = 0;
  int attempts = 0;
  int nextWait = 0;
  struct timeval lastAttempt {};
  const uint8_t* sharedSecret = nullptr;  // the server record's bytes
  size_t sharedSecretLen = 0;
  uint64_t seq = 0;  // order of queueing: an entry put back keeps its place
};

using RadiusReplyHandler = std::function<RadiusRxResult(RadiusMsg* reply, RadiusMsg* req, const uint8_t* secret,
                                                        size_t secretLen, RadiusRetransmitEntry* entry)>;

struct RadiusClient {
  RadiusServerSet* conf = nullptr;
  int authServSock = -1;
  int acctServSock = -1;
  int authSock = -1;
  int acctSock = -1;
  std::vector<RadiusReplyHandler> authHandlers;
  std::vector<RadiusReplyHandler> acctHandlers;
  std::list<RadiusRetransmitEntry> msgs;  // newest first, at most 30
  uint8_t nextRadiusIdentifier = 0;
  uint64_t nextSeq = 0;
};

RadiusClient* radius_client_create(RadiusServerSet* conf);
void radius_client_destroy(RadiusClient* radius);
int radius_client_add_handler(RadiusClient* radius, int kind, RadiusReplyHandler handler);
uint8_t radius_client_next_id(RadiusClient* radius);
int radius_client_transmit(RadiusClient* radius, RadiusMsg* msg, int kind, const uint8_t* addr);
void radius_client_read(int sock, RadiusClient* radius, int kind);
int radius_client_resend(RadiusClient* radius, RadiusRetransmitEntry* entry, long now);
// Resends every entry due by `now` and removes those out of attempts (the
// number removed); marks the sides that had a request past the failover count.
int radius_client_resend_due(RadiusClient* radius, long now, bool* authFailed = nullptr, bool* acctFailed = nullptr);
void radius_client_clear(RadiusClient* radius, int onlyAuth);
void radius_client_clear_station(RadiusClient* radius, const uint8_t* addr);
void radius_client_drop_interim(RadiusClient* radius, const uint8_t* addr);
int radius_client_use_server(RadiusClient* radius, RadiusServer* nserv, RadiusServer* oserv, int sock, int auth);
int radius_client_open_auth(RadiusClient* radius);
int radius_client_open_acct(RadiusClient* radius);
void radius_client_send_failed(RadiusClient* radius, int sock, int kind);
void radius_client_resign_acct(RadiusClient* radius, const uint8_t* secret, size_t secretLen);
RadiusClient* radius_client_reconfigure(RadiusClient* old, RadiusServerSet* oldconf, RadiusServerSet* newconf);
int radius_client_same_servers(const RadiusServer* nserv, const RadiusServer* oserv, int num);
int radius_client_counters_text(const RadiusClient* radius, char* buf, size_t size);
// Event-loop timers: registered with the loop, which nothing in the system runs.
void radius_client_retry_timer(RadiusClient* radius);
void radius_client_rearm(RadiusClient* radius);
void radius_client_primary_timer(RadiusClient* radius);

int ip_addr_differs(const RadiusAddr* a, const RadiusAddr* b);
const char* ip_addr_text(const RadiusAddr* addr, char* buf, size_t size);

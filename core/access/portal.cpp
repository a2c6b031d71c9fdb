// The portal core "swPortal": the portal SSIDs, the client table (pool, list
// and hash of 200 entries) with its 5-second ageing, the device values the
// kernel module redirects with, and the logins. Every change of a client or a
// rule is mirrored to the kernel module; no line shows a password or secret.
#include "core/access/portal.h"
#include "core/access/portal_cli.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <openssl/crypto.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/config_result.h"
#include "common/notify_events.h"
#include "core/access/portal_containers.h"
#include "core/access/portal_priv.h"
#include "core/access/radius_task.h"
#include "core/monitoring/monitoring.h"
#include "core/system/sys_manage.h"
#include "core/system/sys_time.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"
#include "platform/rt/timer.h"

namespace {

// Decides which wireless clients pass the portal and keeps the kernel module in step. A login asks
// monitoring for the client's SSID, checks the credentials by the configured method and ends in
// _portal_addAuthedUser, which updates the table and sends the kernel message. Each client sits in
// a pool block that is both linked in gClients and indexed in gHash, and has to enter and leave
// them together. Notifications change the SSID rules and device values, and a timer ages the
// clients. gMutex guards this state; swPortalInit creates it all and swPortalDeinit takes it down.
constexpr const char* kTag = "portal";
constexpr uint32_t kClientMax = 200;
constexpr uint32_t kSsidRuleMax = 16;
// One poll a second, so a login waits about six seconds for the RADIUS outcome.
constexpr int kRadiusPolls = 6;

// ssid has room for 32 characters and a terminator. ifName may use all 16 bytes without one, so it
// is compared with a limit of 16 and not read as a plain string.
struct PortalSsidRule {
  char ssid[33];
  char ifName[16];
  uint32_t band;  // 0: 2.4 GHz, 1: another band
};
// The rules in use are the first count entries, without gaps; the searches rely on it.
struct PortalSsidRuleList {
  uint32_t count;
  uint32_t capacity;
  PortalSsidRule rule[kSsidRuleMax];
};

// A pool block: the list node, then the entry the hash indexes.
struct ClientBlock {
  // Must stay the first member: entryOf casts a node pointer straight to its block.
  PortalListNode node;
  PortalAuthedClient client;
};

// Re-entrant: operations call each other while holding it. Taken before the
// RADIUS task's mutex, the store's and the pool's, never after them.
pal_mutex_t gMutex = nullptr;
PortalSsidRuleList* gRules = nullptr;
PortalPool* gPool = nullptr;
PortalListNode gClients{};
PortalHash* gHash = nullptr;
int gAgeingTimer = -1;
// Starts as 0 so that the first real port counts as a change and is sent to the kernel module.
uint16_t gHttpPort = 0;
// Held in host byte order, as is gCtrlIp: the top byte is the first number of the address.
uint32_t gDevIp = 0;
uint32_t gCtrlIp = 0;
uint16_t gCtrlPort = 0;
uint16_t gManageMode = 0;

PortalAuthedClient* entryOf(PortalListNode* node) { return &reinterpret_cast<ClientBlock*>(node)->client; }
// Valid only for a client that lives in a pool block. On a record built on the stack it would
// point outside the object.
ClientBlock* blockOf(PortalAuthedClient* c) {
  return reinterpret_cast<ClientBlock*>(reinterpret_cast<char*>(c) - offsetof(ClientBlock, client));
}

// Hashes the MAC and the whole name field, including bytes behind the name. Two records of one
// client get the same hash only if the rest of the field is zero, which strncpy into ifName
// ensures.
uint32_t hashClient(const void* item) {
  const auto* c = static_cast<const PortalAuthedClient*>(item);
  return portal_hash_bytes(c->ifName, sizeof c->ifName, portal_hash_bytes(c->mac, sizeof c->mac, 0));
}
int matchClient(const void* item, const void* key) {
  const auto* a = static_cast<const PortalAuthedClient*>(item);
  const auto* b = static_cast<const PortalAuthedClient*>(key);
  return std::memcmp(a->mac, b->mac, 6) == 0 && std::strncmp(a->ifName, b->ifName, sizeof a->ifName) == 0;
}

// A zero-filled key: the hash covers all 16 bytes of the name field.
PortalAuthedClient keyOf(const uint8_t* mac, const char* ifName) {
  PortalAuthedClient k{};
  std::memcpy(k.mac, mac, 6);
  // Pads short names with zeros; a name of 16 characters fills the field without a terminator.
  std::strncpy(k.ifName, ifName, sizeof k.ifName);
  return k;
}

// The caller holds gMutex. The pointer is good only until the entry is removed, because its block
// then goes back to the pool.
PortalAuthedClient* findClient(const uint8_t* mac, const char* ifName) {
  if (!gHash) return nullptr;
  const PortalAuthedClient k = keyOf(mac, ifName);
  return static_cast<PortalAuthedClient*>(portal_hash_find(gHash, &k));
}

// Writes 17 characters and the terminator into the caller's buffer and returns it, so it can stand
// directly in a call's arguments.
const char* macText(const uint8_t* mac, char (&buf)[18]) {
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return buf;
}

// Removes the entry with the record's key; the kernel message's result, or 0 when there was none.
int removeClient(const PortalAuthedClient& given) {
  PalMutexHold hold(gMutex);
  PortalAuthedClient* e = findClient(given.mac, given.ifName);
  if (!e) return 0;
  const PortalAuthedClient sent = given;  // `given` may be the entry itself
  // The entry leaves the list and the hash before its block is released, since both still use
  // memory inside the block.
  portal_list_unlink(&blockOf(e)->node);
  portal_hash_remove(gHash, e);
  portal_mempool_release(gPool, blockOf(e));
  char mac[18];
  // The message is built from the copy, as the entry is gone. If sending fails the client stays
  // removed, and only the log and the result show it.
  const int rc = portal_notifyDelUser(&sent);
  syslogAdd(rc == 0 ? 0x60610014u : 0x20610023u, macText(sent.mac, mac));
  return rc;
}

// Needs gRules and the mutex held. A later deletion moves the rules, so the pointer must not be
// kept across one.
PortalSsidRule* findRule(const char* ssid, const char* ifName) {
  for (uint32_t i = 0; i < gRules->count; ++i) {
    PortalSsidRule& r = gRules->rule[i];
    if (std::strncmp(r.ssid, ssid, 32) == 0 && std::strncmp(r.ifName, ifName, 16) == 0) return &r;
  }
  return nullptr;
}

// Looks at most one character past the limit: an SSID of 32 passes, one of 33 is refused, and null
// is refused too.
bool textFits(const char* text, size_t max) { return text && strnlen(text, max + 1) <= max; }

// An event's text field as a terminated text.
template <size_t N>
void eventText(const char (&field)[N], char (&out)[N + 1]) {
  const size_t n = strnlen(field, N);
  std::memcpy(out, field, n);
  out[n] = '\0';
}

void onWebServerChange(void* payload, int len) {
  // A payload shorter than the structure is dropped, so the copy below cannot read past its end.
  if (!payload || len < static_cast<int>(sizeof(WebServerCtlCfg))) return;
  WebServerCtlCfg cfg;
  std::memcpy(&cfg, payload, sizeof cfg);
  PalMutexHold hold(gMutex);
  swPortalSetHttpPort(cfg.httpPort);
}

bool ssidEvent(void* payload, int len, WlanSsidEvent* ev) {
  if (!payload || len < static_cast<int>(sizeof(WlanSsidEvent))) return false;
  std::memcpy(ev, payload, sizeof *ev);
  return true;
}

void onSsidPortal(void* payload, int len) {
  WlanSsidEvent ev;
  if (!ssidEvent(payload, len, &ev)) return;
  // eventText wants an output one longer than the event's field, so these sizes are tied to fields
  // of 33 and 16 characters.
  char ssid[34], bss[17];
  eventText(ev.essid, ssid);
  eventText(ev.bssif, bss);
  if (ev.type == NOTIFY_WLAN_SSID_PORTAL_ENABLE) portal_api_addRule(ssid, bss, ev.radioID);
  else if (ev.type == NOTIFY_WLAN_SSID_PORTAL_DISABLE) portal_api_delRule(ssid, bss);
}

void onSsidChange(void* payload, int len) {
  WlanSsidEvent ev;
  if (!ssidEvent(payload, len, &ev)) return;
  char ssid[34], old[34], bss[17];
  eventText(ev.essid, ssid);
  eventText(ev.oldEssid, old);
  eventText(ev.bssif, bss);
  if (ev.type == NOTIFY_WLAN_SSID_CHANGE && swPortalIsPortalSsid(old, bss)) {
    // A renamed SSID keeps its portal only if the old name had one. Deleting first frees a slot in
    // a full rule list, and it also drops the clients of the old name, who have to log in again.
    portal_api_delRule(old, bss);
    portal_api_addRule(ssid, bss, ev.radioID);
  } else if (ev.type == NOTIFY_WLAN_SSID_DELETE && swPortalIsPortalSsid(ssid, bss)) {
    portal_api_delRule(ssid, bss);
  }
}

// Arrives under the "netif" semaphore: only stores and sends, no interface call.
void onMngIpChange(void* payload, int len) {
  if (!payload || len < static_cast<int>(sizeof(uint32_t))) return;
  uint32_t ip;
  std::memcpy(&ip, payload, sizeof ip);
  char text[16];
  // The address is in host order, so 0xC0A80001 prints as 192.168.0.1.
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip >> 24, ip >> 16 & 0xff, ip >> 8 & 0xff, ip & 0xff);
  syslogAdd(swPortalSetDevIp(ip) == 0 ? 0x60610017u : 0x20610024u, text);
}

void ageingTimer(void*) { portal_ageingRun(); }

// Once a process: the IMI table outlives a stop and a new start of the portal.
void registerHandlers() {
  static bool registered = false;
  // exchange returns the previous value: false on the first call, which goes on to register, and
  // true on later ones.
  if (std::exchange(registered, true)) return;
  portalCliHandlersRegister();
  portalWebHandlersRegister();
  portalKeltocsHandlersRegister();
  portalKeltocsProcHandlersRegister();
}

}  // namespace

// ---- Start ------------------------------------------------------------------

int swPortalInit() {
  // The mutex also serves as the mark that the portal is up, so another call changes nothing until
  // swPortalDeinit has cleared it.
  if (gMutex) return 0;
  gMutex = pal_mutex_create("swPortal_mutex");
  if (!gMutex) return -1;
  ucPortalInit();
  registerHandlers();
  portal_netlinkOpen();
  notify_reg(NOTIFY_WEB_SERVER_CHANGE, onWebServerChange, 10);
  notify_reg(NOTIFY_WLAN_SSID_PORTAL, onSsidPortal, 10);
  notify_reg(NOTIFY_WLAN_SSID, onSsidChange, 10);
  notify_reg(NOTIFY_MNG_IP_CHANGE, onMngIpChange, 10);
  // gHttpPort is still 0 here, so port 80 is sent at start and holds until a web server event
  // brings another.
  swPortalSetHttpPort(80);
  swPortalSetDevMac();
  gPool = portal_mempool_new("authedPool", sizeof(ClientBlock), kClientMax);
  if (!gPool) {
    PORTAL_LOG_ERROR("creat authed mem pool fail\r\n");
    syslogAdd(0x20601002u);
    return -1;
  }
  portal_list_init(&gClients);
  gHash = portal_hash_create(hashClient, hashClient, matchClient);
  if (!gHash) {
    PORTAL_LOG_ERROR("create authed hash fail.\r\n");
    syslogAdd(0x20601002u);
    return -1;
  }
  // Five seconds, the same step portal_ageingRun adds to each client. Changing one without the
  // other makes the timeouts run at the wrong speed.
  const timer_period period{5, 0};
  gAgeingTimer = add_timer(&period, ageingTimer, nullptr, -1);
  // Without a timer the start goes on; the failure is only logged, and clients then do not age.
  syslogAdd(gAgeingTimer > 0 ? 0x70600003u : 0x20601018u);
  gRules = static_cast<PortalSsidRuleList*>(pal_calloc(1, sizeof(PortalSsidRuleList), kTag));
  if (!gRules) {
    PORTAL_LOG_ERROR("create authed hash fail.\r\n");
    syslogAdd(0x20601002u);
    return -1;
  }
  gRules->capacity = kSsidRuleMax;
  syslogAdd(0x70600001u);
  return 0;
}

void swPortalDeinit() {
  if (!gMutex) return;
  // The timer goes first, before the table its callback walks through is freed.
  if (gAgeingTimer > 0) del_timer(gAgeingTimer);
  gAgeingTimer = -1;
  ucPortalDeinit();
  // The hash is freed before the pool that holds its entries.
  portal_hash_free(gHash);
  gHash = nullptr;
  portal_mempool_free(gPool);
  gPool = nullptr;
  pal_free(gRules, kTag);
  gRules = nullptr;
  gHttpPort = 0;
  gDevIp = gCtrlIp = 0;
  gCtrlPort = gManageMode = 0;
  pal_mutex_destroy(gMutex);
  gMutex = nullptr;
}

int portalAgeingTimerId() { return gAgeingTimer; }

// ---- Device values -------------------------------------------------------------

int swPortalSetHttpPort(uint16_t port) {
  PalMutexHold hold(gMutex);
  // An unchanged port sends no message, so web server events about other settings cause no kernel
  // traffic.
  if (port == gHttpPort) return 0;
  gHttpPort = port;
  const int rc = portal_notifySetHttpPort(port);
  syslogAdd(rc == 0 ? 0x60610005u : 0x20600004u, static_cast<int>(port));
  return rc == 0 ? 0 : -1;
}

int swPortalGetHttpPort(uint16_t* port) {
  if (!port) return -1;
  PalMutexHold hold(gMutex);
  *port = gHttpPort;
  return 0;
}

// Sends the address in two different messages; the result tells only about the second.
int swPortalSetDevIp(uint32_t ip) {
  PalMutexHold hold(gMutex);
  gDevIp = ip;
  portal_notifySetPortalDevIp(ip);
  return portal_notifySetIp(ip);
}

int swPortalGetDevIp(uint32_t* ip) {
  if (!ip) return -1;
  PalMutexHold hold(gMutex);
  *ip = gDevIp;
  return 0;
}

int swPortalSetDevMac() {
  unsigned char mac[6];
  if (!configResultIsSuccess(swSysGetDefaultMac(mac))) return -1;
  return portal_notifySetDevMac(mac);
}

// Stores the address like swPortalSetDevIp but sends just the one message.
int swPortalSetIfIp(uint32_t ip) {
  PalMutexHold hold(gMutex);
  gDevIp = ip;
  return portal_notifySetIp(ip);
}

// Reads the IPv4 address of br1. If the socket or the query fails, ip stays 0, and that 0 is
// stored and sent.
int swPortalSyncIfIp() {
  uint32_t ip = 0;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    ifreq req{};
    std::strncpy(req.ifr_name, "br1", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFADDR, &req) == 0)
      ip = ntohl(reinterpret_cast<const sockaddr_in*>(&req.ifr_addr)->sin_addr.s_addr);
    close(fd);
  }
  return swPortalSetIfIp(ip);
}

int swPortalSetCtrlIp(int32_t netOrderIp) {
  PalMutexHold hold(gMutex);
  gCtrlIp = ntohl(static_cast<uint32_t>(netOrderIp));
  return 0;
}

int swPortalSetCtrlPort(int port) {
  PalMutexHold hold(gMutex);
  gCtrlPort = static_cast<uint16_t>(port);
  return 0;
}

int swPortalSetManageMode(int mode) {
  PalMutexHold hold(gMutex);
  gManageMode = static_cast<uint16_t>(mode);
  return 0;
}

int swPortalGetCtrlInfo(int32_t* mode, uint32_t* ctrlIp, uint16_t* ctrlPort) {
  if (!mode || !ctrlIp || !ctrlPort) return -1;
  PalMutexHold hold(gMutex);
  *mode = gManageMode;
  *ctrlIp = gCtrlIp;
  *ctrlPort = gCtrlPort;
  return 0;
}

// ---- SSID rules ------------------------------------------------------------------

int portal_api_addRule(const char* ssid, const char* ifName, uint8_t radioId) {
  if (!textFits(ssid, 32) || !textFits(ifName, 16) || !gRules) return -1;
  // Only the upper four bits of the radio id count: 0x21 gives 2 and so band 0, 0x51 gives 5 and
  // so band 1.
  const uint32_t band = (radioId >> 4) == 2 ? 0 : 1;
  PalMutexHold hold(gMutex);
  // An SSID already behind the portal is no new rule, even in a full list.
  if (findRule(ssid, ifName)) {
    syslogAdd(0x50610009u, ssid);
    return 0;
  }
  if (gRules->count >= kSsidRuleMax) {
    PORTAL_LOG_ERROR("rule list is full, add fail\r\n");
    syslogAdd(0x50600008u);
    return -1;
  }
  // The new rule goes behind the last one in use; the test above guarantees the slot exists.
  PortalSsidRule& r = gRules->rule[gRules->count++];
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.ssid, ssid, 32);
  std::strncpy(r.ifName, ifName, sizeof r.ifName);
  r.band = band;
  portal_notifyAddRule(ssid, ifName, band);
  syslogAdd(0x60610006u, ssid);
  return 0;
}

int portal_api_delRule(const char* ssid, const char* ifName) {
  if (!textFits(ssid, 32) || !textFits(ifName, 16) || !gRules) return -1;
  PalMutexHold hold(gMutex);
  PortalSsidRule* r = findRule(ssid, ifName);
  if (!r) return 0;
  const uint32_t at = static_cast<uint32_t>(r - gRules->rule);
  // Closes the gap and keeps the order. With four rules and the second deleted, the third and
  // fourth move up one place and the freed last slot is cleared.
  for (uint32_t i = at + 1; i < gRules->count; ++i) gRules->rule[i - 1] = gRules->rule[i];
  --gRules->count;
  std::memset(&gRules->rule[gRules->count], 0, sizeof(PortalSsidRule));
  portal_notifyDelRule(ssid, ifName);
  // Clients let in through this rule go with it. The call takes gMutex again, which works because
  // the mutex is re-entrant.
  swPortalDelSsidClients(ssid, ifName);
  syslogAdd(0x60610007u, ssid);
  return 0;
}

int swPortalIsPortalSsid(const char* ssid, const char* ifName) {
  if (!ssid || !ifName || !gRules) return 0;
  PalMutexHold hold(gMutex);
  return findRule(ssid, ifName) ? 1 : 0;
}

int swPortalGetSsidBand(const char* ifName, uint32_t* band) {
  // A name of fewer than two characters is refused without a search.
  if (!ifName || !band || strnlen(ifName, 2) < 2 || !gRules) return -1;
  PalMutexHold hold(gMutex);
  for (uint32_t i = 0; i < gRules->count; ++i) {
    // Several SSIDs may name one interface; the first rule found gives the band.
    if (std::strncmp(gRules->rule[i].ifName, ifName, 16) == 0) {
      *band = gRules->rule[i].band;
      return 0;
    }
  }
  return -1;
}

int swPortalShowSsidList(imi_conn_env* env) {
  if (!gRules) return -1;
  PalMutexHold hold(gMutex);
  for (uint32_t i = 0; i < gRules->count; ++i) imi_printf(env, "\t%s\r\n", gRules->rule[i].ssid);
  return 0;
}

// ---- Clients -----------------------------------------------------------------------

int swPortalClientNeedAuth(const char* text, int* need) {
  uint8_t mac[6];
  if (!text || !need || str2ether(text, mac) != 0) return -1;
  char ssid[33] = {}, ifName[17] = {};
  // Monitoring takes its own lock first: never asked under this mutex.
  if (sw_get_SSID(mac, ssid, ifName) != 0) return -1;
  ssid[32] = '\0';
  PalMutexHold hold(gMutex);
  *need = 0;
  // No rule for the SSID means no login is needed. Behind the portal, only an authorised entry
  // lifts the need; a waiting or unauthorised client still has to log in.
  if (findRule(ssid, ifName)) {
    const PortalAuthedClient* e = findClient(mac, ifName);
    *need = e && e->status == PORTAL_CLIENT_AUTHED ? 0 : 1;
  }
  return 0;
}

namespace {

// The local password, compared without a timing that tells how much matched.
bool localPasswordMatches(const char* given, const char* stored) {
  // Anything over 32 characters is refused outright, so a long input is not cut down to a match.
  if (!given || strnlen(given, 33) > 32) return false;
  // Both texts go into zero-filled buffers of equal size and all 33 bytes are compared, so a
  // difference in length counts like one in content.
  char a[33] = {}, b[33] = {};
  std::memcpy(a, given, std::strlen(given));
  std::memcpy(b, stored, strnlen(stored, 32));
  // An empty password does not pass, even when the stored one is empty too.
  return CRYPTO_memcmp(a, b, sizeof a) == 0 && given[0] != '\0';
}

// Polls the task for the outcome, sleeping without the portal's mutex; the result word.
int radiusOutcome(const uint8_t* mac, int* result) {
  *result = -2;
  // The sleep is why the caller must not hold gMutex here: ageing and other logins would wait as
  // well. If the task still answers -2 after six rounds, the function returns 0 with *result at
  // -2.
  for (int round = 0; round < kRadiusPolls; ++round) {
    sleep(1);
    int outcome = 0;
    // A failed query returns -1 with *result still -2; the caller then sets it to -1.
    if (radiusApiQueryResult(mac, &outcome) != 0) return -1;
    switch (outcome) {
      case 0: *result = 0; return 0;
      case -1: *result = -1; return 0;
      case -2: continue;
      case -3: *result = -3; return 0;
      default: return -1;
    }
  }
  return 0;
}

}  // namespace

// Two answers: the return value is -1 when the login could not be carried out, and *result holds
// the verdict. 0 is let in and -1 refused; -2 means no RADIUS outcome in time, and -3 is passed on
// from the task.
int swPortalAuthClient(const char* user, const char* password, const char* text, int* result) {
  if (!result) return -1;
  *result = -1;
  int need = 0;
  if (swPortalClientNeedAuth(text, &need) != 0) return -1;
  // Already authorised, or not behind the portal: success without looking at the credentials.
  if (need == 0) {
    *result = 0;
    return 0;
  }
  PortalAuthedClient rec{};
  char ssid[33] = {}, ifName[17] = {};
  if (str2ether(text, rec.mac) != 0 || sw_get_SSID(rec.mac, ssid, ifName) != 0) return -1;
  std::strncpy(rec.ssid, ssid, 32);
  std::strncpy(rec.ifName, ifName, sizeof rec.ifName);
  PortalCfg cfg;
  if (swPortalGetCfg(&cfg) != 0) return -1;
  bool passed = false;
  switch (cfg.authType) {
    case PORTAL_AUTH_NONE: passed = true; break;
    case PORTAL_AUTH_LOCAL: passed = localPasswordMatches(password, cfg.password); break;
    case PORTAL_AUTH_RADIUS: {
      if (radiusApiSendAccessRequest(rec.mac, user ? user : "", password ? password : "") != 0) return -1;
      if (radiusOutcome(rec.mac, result) != 0) {
        *result = -1;
        return -1;
      }
      passed = *result == 0;
      break;
    }
    // An unknown authentication type lets nobody in.
    default: break;
  }
  // A refusal is a completed login: it returns 0 and leaves the verdict in *result.
  if (!passed) return 0;
  *result = -1;
  // Taken only now, after the monitoring call and the RADIUS wait. Rules may have changed
  // meanwhile, so the band lookup below fails the login if the interface no longer has one.
  PalMutexHold hold(gMutex);
  uint32_t band = 0;
  if (swPortalGetSsidBand(rec.ifName, &band) != 0) return -1;
  rec.radioId = band;
  rec.status = PORTAL_CLIENT_AUTHED;
  rec.timeout = ucPortalGetTimeoutSecs();
  rec.elapsed = 0;
  // Marks the client for keltocsShowUserList, which reports it once.
  rec.reportPending = 1;
  if (_portal_addAuthedUser(&rec) != 0) return -1;
  *result = 0;
  return 0;
}

// Updates the entry with the same MAC and interface, or creates one, and sends it to the kernel
// module in both cases.
int _portal_addAuthedUser(const PortalAuthedClient* given) {
  if (!given || !gHash) return -1;
  PalMutexHold hold(gMutex);
  PortalAuthedClient* e = findClient(given->mac, given->ifName);
  char mac[18];
  if (e) {
    if (e != given) {  // the ageing hands the entry itself
      e->status = given->status;
      e->timeout = given->timeout;
      e->elapsed = given->elapsed;
      e->reportPending = given->reportPending;
      e->radioId = given->radioId;
      std::memmove(e->ssid, given->ssid, sizeof e->ssid);
      e->ssid[32] = '\0';
    }
    portal_notifyAddUser(e);
    return 0;
  }
  // The pool holds 200 blocks, so it also sets the limit on clients.
  auto* block = static_cast<ClientBlock*>(portal_mempool_alloc(gPool));
  if (!block) {
    syslogAdd(0x20610022u, macText(given->mac, mac));
    PORTAL_LOG_ERROR("portal_app_mem_alloc(): authedPool fail\r\n");
    return -1;
  }
  // Pool blocks are reused, and leftover bytes behind a short interface name would change its
  // hash.
  std::memset(block, 0, sizeof *block);
  PortalAuthedClient& c = block->client;
  std::memcpy(c.mac, given->mac, 6);
  std::strncpy(c.ssid, given->ssid, 32);
  std::strncpy(c.ifName, given->ifName, sizeof c.ifName);
  c.radioId = given->radioId;
  c.status = given->status;
  // A controller's authorisation brings its own end; a local one takes the store's.
  if (given->timeout != 0) {
    c.timeout = given->timeout;
    c.elapsed = given->elapsed;
  } else {
    c.timeout = ucPortalGetTimeoutSecs();
    c.elapsed = 0;
  }
  // Waiting clients relayed from the kernel are not reported as authorised.
  c.reportPending = given->reportPending;
  if (portal_hash_insert(gHash, &c) != 0) {
    // The block is not yet on the list, so giving it back undoes everything.
    portal_mempool_release(gPool, block);
    syslogAdd(0x20610022u, macText(given->mac, mac));
    return -1;
  }
  portal_list_pushBack(&gClients, &block->node);
  const int rc = portal_notifyAddUser(&c);
  // If the kernel message fails, the client still stays in the table and the call returns 0; only
  // the log shows the failure.
  syslogAdd(rc == 0 ? 0x60610013u : 0x20610022u, macText(c.mac, mac));
  return 0;
}

// A client that is not in the table is no error, and the kernel message's result is not passed on.
int _portal_delAuthedUser(const PortalAuthedClient* given) {
  if (given && gHash) removeClient(*given);
  return 0;
}

int swPortalUnauthClientByMac(const uint8_t mac[6]) {
  if (!mac) return -1;
  char ssid[33] = {}, ifName[17] = {};
  if (sw_get_SSID(mac, ssid, ifName) != 0) return -1;
  PortalAuthedClient rec = keyOf(mac, ifName);
  std::strncpy(rec.ssid, ssid, 32);
  // Removal finds the entry by MAC and interface alone; the SSID and this status serve the record
  // sent to the kernel module.
  rec.status = PORTAL_CLIENT_UNAUTHED;
  return _portal_delAuthedUser(&rec);
}

// The interface is given, so monitoring is not asked and the SSID in the message stays empty.
int swPortalDelAuthedUserForKeltocs(const uint8_t mac[6], const char* ifName) {
  if (!mac || !ifName) return -1;
  PortalAuthedClient rec = keyOf(mac, ifName);
  rec.status = PORTAL_CLIENT_UNAUTHED;
  return _portal_delAuthedUser(&rec);
}

int swPortalDelSsidClients(const char* ssid, const char* ifName) {
  if (!ssid || !ifName || !gHash) return 0;
  PalMutexHold hold(gMutex);
  for (PortalListNode* n = portal_list_first(&gClients); n;) {
    // Fetched first, because removeClient may release the block n lies in.
    PortalListNode* next = portal_list_next(n);
    PortalAuthedClient* e = entryOf(n);
    if (std::strncmp(e->ssid, ssid, 32) == 0 && std::strncmp(e->ifName, ifName, 16) == 0) removeClient(*e);
    n = next;
  }
  return 0;
}

// Replaces the whole table with the given list; a count of 0 empties it. The list must not point
// into the table itself, whose entries are released before it is read.
int _portal_coverAuthedList(int count, const PortalAuthedClient* clients) {
  if (count < 0 || (count > 0 && !clients) || !gHash) return -1;
  // Checked before anything is removed, so a list that is too long leaves the table as it was.
  if (count > static_cast<int>(kClientMax)) {
    PORTAL_LOG_ERROR("the authedEntry is too many: rmtCnt(%d), localMaxCnt(%d)\r\n", count,
                     static_cast<int>(kClientMax));
    return -1;
  }
  PalMutexHold hold(gMutex);
  for (PortalListNode* n = portal_list_first(&gClients); n;) {
    PortalListNode* next = portal_list_next(n);
    removeClient(*entryOf(n));
    n = next;
  }
  // A client that cannot be added is skipped and the rest still go in.
  for (int i = 0; i < count; ++i) _portal_addAuthedUser(&clients[i]);
  return 0;
}

// ssid has to be given but is not compared: MAC and interface alone identify a client.
int swPortalIsClientAuthed(const uint8_t mac[6], const char* ssid, const char* ifName) {
  if (!mac || !ssid || !ifName || !gHash) return 0;
  PalMutexHold hold(gMutex);
  const PortalAuthedClient* e = findClient(mac, ifName);
  return e && e->status == PORTAL_CLIENT_AUTHED ? 1 : 0;
}

int swPortalGetClientAuthTime(const uint8_t mac[6], const char* ssid, const char* ifName, uint32_t* seconds) {
  if (!mac || !ssid || !ifName || !seconds || !gHash) return -1;
  PalMutexHold hold(gMutex);
  const PortalAuthedClient* e = findClient(mac, ifName);
  if (!e) return -1;
  *seconds = e->elapsed;
  return 0;
}

void portal_ageingRun() {
  if (!gHash) return;
  PalMutexHold hold(gMutex);
  for (PortalListNode* n = portal_list_first(&gClients); n;) {
    // The successor first: the entry may leave the list.
    PortalListNode* next = portal_list_next(n);
    PortalAuthedClient* e = entryOf(n);
    switch (e->status) {
      case PORTAL_CLIENT_WAITING:
        // Starting from 0, twelve runs bring a waiting client to 60, and the thirteenth makes it
        // unauthorised.
        if (e->elapsed <= 59) {
          e->elapsed += 5;
        } else {
          e->status = PORTAL_CLIENT_UNAUTHED;
          // Passing the entry itself changes no field; it only sends the new status to the kernel
          // module.
          _portal_addAuthedUser(e);
        }
        break;
      case PORTAL_CLIENT_UNAUTHED:
        // elapsed is not reset on the way here, so a client coming from 60 reaches 300 after 48
        // more runs and is removed on the next.
        if (e->elapsed <= 299) e->elapsed += 5;
        else removeClient(*e);
        break;
      default: {
        // For authorised clients the step is added before the test: a timeout of 3600 seconds
        // removes a client that started at 0 on run 720.
        e->elapsed += 5;
        if (e->elapsed >= e->timeout) {
          char mac[18];
          // Written out before the removal, because the entry cannot be read afterwards.
          macText(e->mac, mac);
          syslogAdd(removeClient(*e) == 0 ? 0x60600015u : 0x50600016u, mac);
        }
        break;
      }
    }
    n = next;
  }
}

int keltocsShowUserList(imi_conn_env* env) {
  cJSON* list = cJSON_CreateArray();
  if (!list) return -1;
  uint32_t now = 0;
  {
    PalMutexHold hold(gMutex);
    if (!configResultIsSuccess(swSysTimeGetUtcSeconds(&now))) {
      if (sysDebugIsOn("portal"))
        std::printf("<portal>[cs debug]%s(): %d  -> get current time error\r\n", __func__, __LINE__);
      cJSON_Delete(list);
      return -1;
    }
    for (PortalListNode* n = gHash ? portal_list_first(&gClients) : nullptr; n; n = portal_list_next(n)) {
      PortalAuthedClient* e = entryOf(n);
      // Reports authorised clients that are still marked, and the mark is cleared below. Calling
      // this therefore changes state: a second call leaves out those already shown.
      if (e->reportPending != 1 || e->status != PORTAL_CLIENT_AUTHED) continue;
      char mac[18];
      cJSON* o = cJSON_CreateObject();
      cJSON_AddStringToObject(o, "clientMac", macText(e->mac, mac));
      cJSON_AddStringToObject(o, "ssid", e->ssid);
      cJSON_AddNumberToObject(o, "radioId", e->radioId);
      // Start and end are worked out from the elapsed time: at 10000 with 300 elapsed and a
      // timeout of 3600 they are 9700 and 13300. The cast to double keeps the subtraction from
      // wrapping as unsigned.
      cJSON_AddNumberToObject(o, "startTime", static_cast<double>(now) - e->elapsed);
      cJSON_AddNumberToObject(o, "endTime", static_cast<double>(now) - e->elapsed + e->timeout);
      cJSON_AddItemToArray(list, o);
      e->reportPending = 0;
    }
  }
  // Printed after the mutex is released, so a slow session does not hold up the portal.
  imi_printJson(env, list);
  cJSON_Delete(list);
  return 0;
}

int swPortalShowUserList(imi_conn_env* env) {
  if (!gHash) return -1;
  PalMutexHold hold(gMutex);
  for (PortalListNode* n = portal_list_first(&gClients); n; n = portal_list_next(n)) {
    const PortalAuthedClient* e = entryOf(n);
    const char* state = e->status == PORTAL_CLIENT_AUTHED     ? " Authed "
                        : e->status == PORTAL_CLIENT_UNAUTHED ? "Unauthed"
                                                              : "Waiting ";
    // Split into days, hours, minutes and seconds: 93784 prints as 01, 02, 03 and 04.
    const uint32_t s = e->elapsed;
    imi_printf(env, "\t%02x:%02x:%02x:%02x:%02x:%02x\t%s\t\tstatus(%s)\t%02d Days %02d Hours %02d Minutes %02d Seconds\r\n",
               e->mac[0], e->mac[1], e->mac[2], e->mac[3], e->mac[4], e->mac[5], e->ssid, state,
               static_cast<int>(s / 86400), static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60),
               static_cast<int>(s % 60));
  }
  return 0;
}

int pPortal_getMacByIp(const char* ip, uint8_t mac[6]) {
  if (!ip || !mac) return -1;
  FILE* f = std::fopen("/proc/net/arp", "r");
  if (!f) {
    PORTAL_LOG_ERROR("open /proc/net/arp fail\r\n");
    return -1;
  }
  char line[256];
  int rc = -1;
  // The first line of the ARP table is its heading and is read only to skip it.
  if (std::fgets(line, sizeof line, f)) {
    while (rc != 0 && std::fgets(line, sizeof line, f)) {
      char addr[64], type[16], flags[16], hw[64];
      unsigned v[6];
      // The widths are one less than the buffers, leaving room for the terminators.
      if (std::sscanf(line, "%63s %15s %15s %63s", addr, type, flags, hw) != 4) continue;
      if (std::strncmp(addr, ip, 16) != 0) continue;
      if (std::sscanf(hw, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) continue;
      // Written only after all six parts were read, so mac is untouched when no line fits.
      for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(v[i]);
      PORTAL_LOG_DEBUG("ip(%s) map mac(%02x-%02x-%02x-%02x-%02x-%02x)\r\n", printable(ip).c_str(), mac[0], mac[1],
                       mac[2], mac[3], mac[4], mac[5]);
      rc = 0;
    }
  }
  std::fclose(f);
  return rc;
}

int swPortalClearFreeRules() {
  PalMutexHold hold(gMutex);
  auto* copy = static_cast<PortalFreeRuleTable*>(pal_alloc(ucPortalFreeRuleTableSize(), kTag));
  if (!copy) return -1;
  // Works from a copy, since each deletion changes the table the ids come from. If the copy cannot
  // be read, nothing is deleted.
  int rc = ucGetPortalFreeRuleTable(copy);
  if (rc == 0)
    for (uint32_t i = 0; i < copy->count; ++i) ucDelPortalFreeRuleEntry(copy->rule[i].id);
  pal_free(copy, kTag);
  return rc == 0 ? 0 : -1;
}

// ---- The store under the core's names --------------------------------------------------

int swPortalGetCfg(PortalCfg* out) { return ucGetPortalEntry(out); }
// Like its neighbours, passes straight to the store without taking gMutex and returns the store's
// own result.
int swSetPortalEntry(PortalCfg* cfg) { return ucSetPortalEntry(cfg); }
int swPortalGetFreeRuleTable(PortalFreeRuleTable* out) { return ucGetPortalFreeRuleTable(out); }
uint32_t swPortalGetFreeRuleTableSize() { return ucPortalFreeRuleTableSize(); }
int swPortalGetFreeRuleByName(PortalFreeRule* out, const char* name) { return ucGetPortalFreeRuleByName(out, name); }
int swPortalGetFreeRuleById(PortalFreeRule* out, uint32_t id) { return ucGetPortalFreeRuleById(out, id); }
int swAddPortaFreeRuleEntry(PortalFreeRule* rule) { return ucAddPortalFreeRuleEntry(rule); }
int swPortalUpdateFreeRule(PortalFreeRule* rule) { return ucUpdatePortalFreeRuleEntry(rule); }
int swPortalDelFreeRule(uint32_t id) { return ucDelPortalFreeRuleEntry(id); }
int swPortalDelFreeRuleByName(const char* name) { return ucRemovePortaFreeRuleByName(name); }
int swPortalFreeRuleNameExists(const char* name, uint32_t id) { return ucPortalFreeRuleNameExists(name, id); }

// The portal store "ucPortal": the settings and the 16 free rules under
// "ucPortal_mutex", normalised instead of refused, with the kernel module's copy
// of the enabled rules kept in step. No line it prints shows the password or the secret.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/access/portal.h"
#include "core/access/portal_priv.h"
#include "core/access/radius_task.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"

namespace {

constexpr const char* kTag = "portal";

struct PortalStoreBlock {
  PortalCfg cfg;
  PortalFreeRuleTable table;
};

// The mutex and the block are created and destroyed together, and a null gStore means the store is
// not running. Public functions test gStore before they lock, while the helpers in this namespace
// that touch the table expect the mutex to be held already.
pal_mutex_t gMutex = nullptr;
PortalStoreBlock* gStore = nullptr;
// The next id to try. It moves on after each allocation, so the id of a removed rule is not handed
// out again until the range wraps.
uint32_t gNextId = kPortalFreeRuleFirstId;

template <size_t N>
bool textEmpty(const char (&field)[N]) {
  return field[0] == '\0';
}
template <size_t N>
void terminate(char (&field)[N]) {
  // Overwrites the last byte, so a text that filled its field loses its final character.
  field[N - 1] = '\0';
}

bool sameName(const PortalFreeRule& r, const char* name) { return std::strncmp(r.name, name, sizeof r.name) == 0; }

// The pointer leads into the table itself. Use it only under the mutex and before any removal,
// because removeAt shifts the later rules down.
PortalFreeRule* findById(uint32_t id) {
  for (uint32_t i = 0; i < gStore->table.count; ++i)
    if (gStore->table.rule[i].id == id) return &gStore->table.rule[i];
  return nullptr;
}

// Another rule than the one with `id` carries `name`.
bool nameTaken(const char* name, uint32_t id) {
  // The rule with this id is skipped so that an update may keep its own name. An add passes
  // UINT32_MAX, which no stored rule has, so every rule is compared.
  for (uint32_t i = 0; i < gStore->table.count; ++i)
    if (gStore->table.rule[i].id != id && sameName(gStore->table.rule[i], name)) return true;
  return false;
}

uint32_t allocateId() {
  for (uint32_t tries = 0; tries <= kPortalFreeRuleLastId; ++tries) {
    // The wrap is checked before the id is used, so a counter that ran past the last id starts
    // again at the first. Ids still in the table are skipped by the loop.
    if (gNextId > kPortalFreeRuleLastId || gNextId < kPortalFreeRuleFirstId) gNextId = kPortalFreeRuleFirstId;
    const uint32_t id = gNextId++;
    if (!findById(id)) return id;
  }
  return 0;  // never: at most 16 ids are taken
}

// One side of a rule: address text and prefix.
template <size_t N>
void normaliseSide(char (&text)[N], uint32_t& prefix) {
  terminate(text);
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1 || a.s_addr == 0) {
    std::memset(text, 0, N);
    prefix = 0;
    return;
  }
  // A prefix above 32 counts as 0, and prefix 0 then clears the address too. After this function
  // an address text is present exactly when its prefix is 1 to 32.
  if (prefix > 32) prefix = 0;
  if (prefix == 0) {
    std::memset(text, 0, N);
    return;
  }
  const uint32_t host = ntohl(a.s_addr) & (prefix == 32 ? 0xffffffffu : ~(0xffffffffu >> prefix));
  char buf[16];
  std::memset(text, 0, N);
  std::snprintf(text, N, "%s", IpInt2Str(host, buf));
}

void debugRule(const char* what, const char* func, int line, const PortalFreeRule& r) {
  if (!sysDebugIsOn("portal")) return;
  std::printf(
      "<portal>[debug]%s(): %d  -> %s free rule:id(%d) name(%s) sIp(%s) sMask(%d) dIp(%s) dMask(%d) sMac(%s) "
      "port(%d) status(%d)\r\n",
      func, line, what, static_cast<int>(r.id), printable(r.name).c_str(), r.srcIp, static_cast<int>(r.srcPrefix),
      r.dstIp, static_cast<int>(r.dstPrefix), r.srcMac, static_cast<int>(r.dstPort), static_cast<int>(r.status));
}

void removeAt(uint32_t index) {
  PortalFreeRuleTable& t = gStore->table;
  // Copied first, because the shift below overwrites this slot while the kernel message still
  // needs the rule's id and status.
  const PortalFreeRule gone = t.rule[index];
  debugRule("remove free rule by id:", __func__, __LINE__, gone);
  // Later rules move down one place and keep their order: removing index 1 of 4 moves 2 to 1 and 3
  // to 2. The freed last slot is then zeroed, so copies of the table carry no remains of it.
  for (uint32_t i = index + 1; i < t.count; ++i) t.rule[i - 1] = t.rule[i];
  --t.count;
  std::memset(&t.rule[t.count], 0, sizeof t.rule[t.count]);
  // Only enabled rules were sent to the kernel module, so only those are withdrawn.
  if (gone.status == 1) portal_notifyDelFreeAuth(&gone);
}

// The text as the CLI reads it back; a text too long for the buffer prints empty.
std::string cliText(const char* text, size_t field) {
  std::string out(field * 4 + 3, '\0');
  const int n = conv2CliStr(text, static_cast<int>(strnlen(text, field)), out.data(), static_cast<int>(out.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  // A failed conversion gives a pair of quotes rather than nothing, so the argument keeps its
  // place in the command line.
  return n < 0 ? std::string("\"\"") : out;
}

void factory(PortalCfg* cfg) {
  std::memset(cfg, 0, sizeof *cfg);
  cfg->authType = PORTAL_AUTH_NONE;
  cfg->timeoutType = PORTAL_TIMEOUT_8H;
  cfg->serverType = PORTAL_SERVER_LOCAL;
  portalCfgNormalise(cfg);
}

}  // namespace

// The order matters. Texts are terminated before they are tested for being empty, and the
// authentication type is settled before the server type that depends on it. RADIUS with port 0
// falls back to none, and an external server then falls back to local.
void portalCfgNormalise(PortalCfg* c) {
  terminate(c->password);
  terminate(c->radiusSecret);
  terminate(c->redirectUrl);
  terminate(c->title);
  terminate(c->useTerm);
  terminate(c->externalUrl);
  if (c->authType == PORTAL_AUTH_LOCAL && textEmpty(c->password)) c->authType = PORTAL_AUTH_NONE;
  if (c->authType == PORTAL_AUTH_RADIUS &&
      (c->radiusServerIp == 0 || textEmpty(c->radiusSecret) || c->radiusPort == 0)) {
    c->authType = PORTAL_AUTH_NONE;
    std::memset(c->externalUrl, 0, 256);
  }
  // A custom time-out of zero length becomes one hour, the same value portalTimeoutSecs gives for
  // a zero sum.
  if (c->timeoutType == PORTAL_TIMEOUT_CUSTOM && c->timeoutDays == 0 && c->timeoutHours == 0 &&
      c->timeoutMinutes == 0)
    c->timeoutType = PORTAL_TIMEOUT_1H;
  if (c->redirect == 1 && textEmpty(c->redirectUrl)) c->redirect = 0;
  if (c->serverType == PORTAL_SERVER_EXTERNAL && (textEmpty(c->externalUrl) || c->authType != PORTAL_AUTH_RADIUS))
    c->serverType = PORTAL_SERVER_LOCAL;
}

uint32_t portalTimeoutSecs(const PortalCfg& c) {
  switch (c.timeoutType) {
    case PORTAL_TIMEOUT_8H: return 28800;
    case PORTAL_TIMEOUT_24H: return 86400;
    case PORTAL_TIMEOUT_7D: return 604800;
    // One day, 2 hours and 30 minutes give 86400 + 7200 + 1800 = 95400 seconds. The ull factors
    // make the sum 64 bits wide before it is cut to the largest 32-bit value.
    case PORTAL_TIMEOUT_CUSTOM: {
      // 65535 days do not fit 32 bits: such a time-out lasts as long as the counter can.
      const uint64_t s = c.timeoutDays * 86400ull + c.timeoutHours * 3600ull + c.timeoutMinutes * 60ull;
      return s == 0 ? 3600 : static_cast<uint32_t>(std::min<uint64_t>(s, UINT32_MAX));
    }
    default: return 3600;
  }
}

void portalFreeRuleNormalise(PortalFreeRule* r) {
  normaliseSide(r->srcIp, r->srcPrefix);
  normaliseSide(r->dstIp, r->dstPrefix);
  // An unterminated field is no MAC text (18 characters do not fit it).
  if (strnlen(r->srcMac, sizeof r->srcMac) == sizeof r->srcMac) std::memset(r->srcMac, 0, sizeof r->srcMac);
  // The kernel reads six hexadecimal pairs; anything else would print as a
  // line the replay refuses, so it means any source, as an empty text does.
  uint8_t mac[6];
  // Both tests are needed, since macFromText accepts any separators and keeps the pairs it read
  // before a bad one. Without them a half-readable text would reach the kernel as a partly filled
  // MAC.
  if (r->srcMac[0] && (std::strlen(r->srcMac) != 17 || str2ether(r->srcMac, mac) != 0))
    std::memset(r->srcMac, 0, sizeof r->srcMac);
  if (r->status != 1) r->status = 0;
}

int ucPortalInit() {
  if (gStore) return 0;
  gMutex = pal_mutex_create("ucPortal_mutex");
  if (!gMutex) return -1;
  gStore = static_cast<PortalStoreBlock*>(pal_calloc(1, sizeof(PortalStoreBlock), kTag));
  // The mutex is given back on this path, so a failed start leaves nothing behind and a later call
  // can begin afresh.
  if (!gStore) {
    pal_mutex_destroy(gMutex);
    gMutex = nullptr;
    return -1;
  }
  factory(&gStore->cfg);
  gStore->table.capacity = kPortalFreeRuleMax;
  gNextId = kPortalFreeRuleFirstId;
  return 0;
}

void ucPortalDeinit() {
  // Both pointers are cleared, so later getters and setters report failure and ucPortalInit can
  // run again. No other thread may still be inside the store at this point, because the mutex
  // itself is destroyed.
  if (!gStore) return;
  pal_free(gStore, kTag);
  gStore = nullptr;
  pal_mutex_destroy(gMutex);
  gMutex = nullptr;
}

int ucGetPortalEntry(PortalCfg* out) {
  if (!out || !gStore) return -1;
  PalMutexHold hold(gMutex);
  *out = gStore->cfg;
  return 0;
}

int ucSetPortalEntry(PortalCfg* cfg) {
  if (!cfg || !gStore) return -1;
  PalMutexHold hold(gMutex);
  // The caller's structure is normalised in place, so after the call it shows what was really
  // stored.
  portalCfgNormalise(cfg);
  gStore->cfg = *cfg;
  // Tested after normalising, so the RADIUS task only hears of a server that has an address, a
  // port and a secret.
  if (cfg->authType == PORTAL_AUTH_RADIUS) {
    char ip[16];
    // Only queues to the task: the lock order allows it under this mutex.
    radiusApiServerChange(IpInt2Str(cfg->radiusServerIp, ip), static_cast<uint16_t>(cfg->radiusPort),
                          cfg->radiusSecret);
  }
  return 0;
}

// The caller provides at least 16 bytes for the address text and 33 for the secret, whose last
// byte is always set to the terminator.
int portal_api_getRadiusParas(char* ip, uint16_t* port, char* secret) {
  if (!ip || !port || !secret || !gStore) return -1;
  PalMutexHold hold(gMutex);
  IpInt2Str(gStore->cfg.radiusServerIp, ip);
  *port = static_cast<uint16_t>(gStore->cfg.radiusPort);
  std::memcpy(secret, gStore->cfg.radiusSecret, 32);
  secret[32] = '\0';
  return 0;
}

uint32_t ucPortalGetTimeoutSecs() {
  // 0 can only mean that the store is not running, since portalTimeoutSecs never returns 0.
  if (!gStore) return 0;
  PalMutexHold hold(gMutex);
  return portalTimeoutSecs(gStore->cfg);
}

int ucGetPortalFreeRuleTable(PortalFreeRuleTable* out) {
  if (!out || !gStore) return -1;
  PalMutexHold hold(gMutex);
  *out = gStore->table;
  return 0;
}

uint32_t ucPortalFreeRuleTableSize() { return sizeof(PortalFreeRuleTable); }

int ucGetPortalFreeRuleByName(PortalFreeRule* out, const char* name) {
  if (!out || !name || !gStore || std::strlen(name) > 32) return -1;
  PalMutexHold hold(gMutex);
  for (uint32_t i = 0; i < gStore->table.count; ++i) {
    // Comparing 32 characters covers a whole name, because stored names have at most 32 and longer
    // requests were refused above.
    if (std::strncmp(gStore->table.rule[i].name, name, 32) == 0) {
      *out = gStore->table.rule[i];
      return 0;
    }
  }
  return -1;
}

int ucGetPortalFreeRuleById(PortalFreeRule* out, uint32_t id) {
  if (!out || !gStore) return -1;
  PalMutexHold hold(gMutex);
  const PortalFreeRule* r = findById(id);
  if (!r) return -1;
  *out = *r;
  return 0;
}

int ucAddPortalFreeRuleEntry(PortalFreeRule* rule) {
  if (!rule || !gStore) return -1;
  PalMutexHold hold(gMutex);
  // A name that fills its field without a terminator is no name this store can print.
  if (rule->name[0] == '\0' || rule->name[32] != '\0' || nameTaken(rule->name, UINT32_MAX)) return -1;
  // Works on the caller's rule, which can therefore be changed even when the add is refused
  // further down.
  portalFreeRuleNormalise(rule);
  // Id 0 asks for a free id, which is written back to the caller. Any other id is kept if it is in
  // range and unused. The table is checked for room before allocateId, so a full table uses up no
  // id.
  if (rule->id == 0) {
    if (gStore->table.count >= kPortalFreeRuleMax) return -1;
    rule->id = allocateId();
  } else if (findById(rule->id) || rule->id < kPortalFreeRuleFirstId || rule->id > kPortalFreeRuleLastId) {
    return -1;
  }
  PortalFreeRuleTable& t = gStore->table;
  if (t.count >= kPortalFreeRuleMax) return -1;
  t.rule[t.count++] = *rule;
  if (rule->status == 1) portal_notifyAddFreeAuth(rule);
  debugRule("add", __func__, __LINE__, *rule);
  return 0;
}

int ucUpdatePortalFreeRuleEntry(PortalFreeRule* rule) {
  if (!rule || !gStore) return -1;
  PalMutexHold hold(gMutex);
  if (rule->name[0] == '\0' || rule->name[32] != '\0' || nameTaken(rule->name, rule->id)) return -1;
  portalFreeRuleNormalise(rule);
  PortalFreeRule* slot = findById(rule->id);
  if (!slot) return -1;
  const uint32_t was = slot->status;
  // The old rule is kept because the next line overwrites the slot it is read from.
  const PortalFreeRule old = *slot;
  *slot = *rule;
  debugRule("update", __func__, __LINE__, *rule);
  // The deletion must go first. It carries only the id, which both versions share, so sent after
  // the add it would name the new entry as well. A rule going from enabled to disabled sends just
  // the deletion, and the reverse just the add.
  if (was == 1) portal_notifyDelFreeAuth(&old);
  if (rule->status == 1) portal_notifyAddFreeAuth(rule);
  return 0;
}

int ucDelPortalFreeRuleEntry(uint32_t id) {
  if (!gStore) return -1;
  PalMutexHold hold(gMutex);
  for (uint32_t i = 0; i < gStore->table.count; ++i) {
    if (gStore->table.rule[i].id == id) {
      removeAt(i);
      return 0;
    }
  }
  return -1;
}

int ucRemovePortaFreeRuleByName(const char* name) {
  if (!name || !gStore) return -1;
  PalMutexHold hold(gMutex);
  for (uint32_t i = 0; i < gStore->table.count; ++i) {
    if (sameName(gStore->table.rule[i], name)) {
      removeAt(i);
      return 0;
    }
  }
  return -1;
}

int ucPortalFreeRuleNameExists(const char* name, uint32_t id) {
  // A missing name or a stopped store answers 1, so the caller sees the name as unavailable.
  if (!name || !gStore) return 1;
  PalMutexHold hold(gMutex);
  return nameTaken(name, id) ? 1 : 0;
}

int ucPortal_setCfg(imi_conn_env* env) {
  if (!gStore) return -1;
  PalMutexHold hold(gMutex);
  const PortalCfg& c = gStore->cfg;
  char ip[16];
  // Values that match the factory state print no line: no authentication here, and the 8-hour
  // time-out through the default branch below.
  switch (c.authType) {
    case PORTAL_AUTH_NONE: break;
    case PORTAL_AUTH_LOCAL:
      imi_printf(env, "portal auth-type local-account %s", cliText(c.password, sizeof c.password).c_str());
      break;
    case PORTAL_AUTH_RADIUS:
      if (c.serverType == PORTAL_SERVER_EXTERNAL)
        imi_printf(env, "portal auth-type radius %s %d %s %s", IpInt2Str(c.radiusServerIp, ip),
                   static_cast<int>(c.radiusPort), cliText(c.radiusSecret, sizeof c.radiusSecret).c_str(),
                   cliText(c.externalUrl, sizeof c.externalUrl).c_str());
      else
        imi_printf(env, "portal auth-type radius %s %d %s", IpInt2Str(c.radiusServerIp, ip),
                   static_cast<int>(c.radiusPort), cliText(c.radiusSecret, sizeof c.radiusSecret).c_str());
      break;
    default: imi_printf(env, "portal auth-type controller %d", static_cast<int>(c.authType)); break;
  }
  switch (c.timeoutType) {
    case PORTAL_TIMEOUT_1H: imi_print(env, "portal time-out predefined 1HOUR"); break;
    case PORTAL_TIMEOUT_24H: imi_print(env, "portal time-out predefined 24HOURS"); break;
    case PORTAL_TIMEOUT_7D: imi_print(env, "portal time-out predefined 7DAYS"); break;
    case PORTAL_TIMEOUT_CUSTOM:
      imi_printf(env, "portal time-out custom %02d/%02d/%02d", c.timeoutDays, c.timeoutHours, c.timeoutMinutes);
      break;
    default: break;
  }
  if (c.redirect == 1) imi_printf(env, "portal redirect %s", cliText(c.redirectUrl, sizeof c.redirectUrl).c_str());
  // The title, terms and acceptance switch belong to the local pages, so they are left out when an
  // external RADIUS portal is in use.
  if (!(c.authType == PORTAL_AUTH_RADIUS && c.serverType == PORTAL_SERVER_EXTERNAL)) {
    if (!textEmpty(c.title)) imi_printf(env, "portal local-web title %s", cliText(c.title, sizeof c.title).c_str());
    if (!textEmpty(c.useTerm))
      imi_printf(env, "portal local-web term %s", cliText(c.useTerm, sizeof c.useTerm).c_str());
    if (c.acceptTerm != 0) imi_print(env, "portal local-web acceptterm enable");
  }
  return 0;
}

int ucPortal_setFreeRuleCfg(imi_conn_env* env) {
  if (!gStore) return -1;
  PalMutexHold hold(gMutex);
  for (uint32_t i = 0; i < gStore->table.count; ++i) {
    const PortalFreeRule& r = gStore->table.rule[i];
    std::string line = "portal free-rule " + cliText(r.name, sizeof r.name);
    if (r.srcIp[0]) {
      line += " src-ip " + std::string(r.srcIp, strnlen(r.srcIp, sizeof r.srcIp));
      if (r.srcPrefix) line += " src-mask " + std::to_string(r.srcPrefix);
    }
    if (r.dstIp[0]) {
      line += " dst-ip " + std::string(r.dstIp, strnlen(r.dstIp, sizeof r.dstIp));
      if (r.dstPrefix) line += " dst-mask " + std::to_string(r.dstPrefix);
    }
    if (r.srcMac[0]) line += " src-mac " + std::string(r.srcMac);
    if (r.dstPort) line += " dst-port " + std::to_string(r.dstPort);
    if (r.status == 1) line += " status enable";
    imi_printf(env, "%s", line.c_str());
  }
  return 0;
}

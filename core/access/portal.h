// The captive portal: its store (settings and free rules, "ucPortal") and its
// core (SSID rules, the client table, device values, authentication, "swPortal").
// The handlers of the CLI, the web and the controller go through the sw* names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/access/portal_netlink.h"

struct imi_conn_env;

enum : uint32_t {
  PORTAL_AUTH_NONE = 1,
  PORTAL_AUTH_LOCAL = 2,
  PORTAL_AUTH_RADIUS = 3,
  PORTAL_AUTH_HOTSPOT = 4,
  PORTAL_AUTH_EXTERNAL = 5,
};
enum : uint32_t {
  PORTAL_TIMEOUT_1H = 1,
  PORTAL_TIMEOUT_8H = 2,
  PORTAL_TIMEOUT_24H = 3,
  PORTAL_TIMEOUT_7D = 4,
  PORTAL_TIMEOUT_CUSTOM = 5,
};
enum : uint32_t { PORTAL_SERVER_LOCAL = 1, PORTAL_SERVER_EXTERNAL = 2 };
enum : uint32_t { PORTAL_CLIENT_WAITING = 0, PORTAL_CLIENT_AUTHED = 1, PORTAL_CLIENT_UNAUTHED = 2 };

// Texts are zero-terminated and zero padded.
struct PortalCfg {
  uint32_t authType;
  char password[33];
  uint32_t radiusServerIp;  // host order
  uint32_t radiusPort;
  char radiusSecret[33];
  uint32_t timeoutType;
  uint16_t timeoutDays;
  uint16_t timeoutHours;
  uint16_t timeoutMinutes;
  uint32_t redirect;
  char redirectUrl[257];
  uint32_t serverType;
  char title[33];
  char useTerm[1025];
  uint32_t acceptTerm;
  char externalUrl[257];
};
static_assert(sizeof(PortalCfg) == 1688);

constexpr uint32_t kPortalFreeRuleMax = 16;
constexpr uint32_t kPortalFreeRuleFirstId = 10;
constexpr uint32_t kPortalFreeRuleLastId = 65535;

struct PortalFreeRuleTable {
  uint32_t count;
  uint32_t capacity;  // always 16
  PortalFreeRule rule[kPortalFreeRuleMax];
};
static_assert(sizeof(PortalFreeRuleTable) == 8 + 16 * 112);

// ---- Store ----------------------------------------------------------------
int ucPortalInit();
void ucPortalDeinit();
int ucGetPortalEntry(PortalCfg* out);
// Normalises `cfg` in place, then stores it.
int ucSetPortalEntry(PortalCfg* cfg);
// Dotted address (16 bytes), port and at most 32 bytes of the secret (33 bytes).
int portal_api_getRadiusParas(char* ip, uint16_t* port, char* secret);
uint32_t ucPortalGetTimeoutSecs();
int ucGetPortalFreeRuleTable(PortalFreeRuleTable* out);
uint32_t ucPortalFreeRuleTableSize();
int ucGetPortalFreeRuleByName(PortalFreeRule* out, const char* name);
int ucGetPortalFreeRuleById(PortalFreeRule* out, uint32_t id);
// Add and update normalise `rule` in place; add writes back the id it got.
int ucAddPortalFreeRuleEntry(PortalFreeRule* rule);
int ucUpdatePortalFreeRuleEntry(PortalFreeRule* rule);
int ucDelPortalFreeRuleEntry(uint32_t id);
int ucRemovePortaFreeRuleByName(const char* name);
int ucPortalFreeRuleNameExists(const char* name, uint32_t id);
int ucPortal_setCfg(imi_conn_env* env);
int ucPortal_setFreeRuleCfg(imi_conn_env* env);

// The store's rules, without the store (for its tests and the handlers' checks).
void portalCfgNormalise(PortalCfg* cfg);
uint32_t portalTimeoutSecs(const PortalCfg& cfg);
void portalFreeRuleNormalise(PortalFreeRule* rule);

// ---- Core -----------------------------------------------------------------
int swPortalInit();
void swPortalDeinit();
int swPortalSetHttpPort(uint16_t port);
int swPortalGetHttpPort(uint16_t* port);
int swPortalSetDevIp(uint32_t hostOrderIp);
int swPortalGetDevIp(uint32_t* hostOrderIp);
int swPortalSetDevMac();
int swPortalSetIfIp(uint32_t hostOrderIp);
int swPortalSyncIfIp();
int swPortalSetCtrlIp(int32_t netOrderIp);
int swPortalSetCtrlPort(int port);
int swPortalSetManageMode(int mode);
int swPortalGetCtrlInfo(int32_t* mode, uint32_t* ctrlIp, uint16_t* ctrlPort);

int portal_api_addRule(const char* ssid, const char* ifName, uint8_t radioId);
int portal_api_delRule(const char* ssid, const char* ifName);
int swPortalIsPortalSsid(const char* ssid, const char* ifName);
int swPortalGetSsidBand(const char* ifName, uint32_t* band);
int swPortalShowSsidList(imi_conn_env* env);

int swPortalClientNeedAuth(const char* macText, int* need);
// `result`: 0 passed, -1 refused, -2 no RADIUS answer in time, -3 the RADIUS task timed out.
int swPortalAuthClient(const char* user, const char* password, const char* macText, int* result);
int _portal_addAuthedUser(const PortalAuthedClient* client);
int _portal_delAuthedUser(const PortalAuthedClient* client);
int swPortalUnauthClientByMac(const uint8_t mac[6]);
int swPortalDelAuthedUserForKeltocs(const uint8_t mac[6], const char* ifName);
int swPortalDelSsidClients(const char* ssid, const char* ifName);
int _portal_coverAuthedList(int count, const PortalAuthedClient* clients);
int swPortalIsClientAuthed(const uint8_t mac[6], const char* ssid, const char* ifName);
int swPortalGetClientAuthTime(const uint8_t mac[6], const char* ssid, const char* ifName, uint32_t* seconds);
int keltocsShowUserList(imi_conn_env* env);
int swPortalShowUserList(imi_conn_env* env);
int pPortal_getMacByIp(const char* ip, uint8_t mac[6]);
int swPortalClearFreeRules();

// The store under the core's names.
int swPortalGetCfg(PortalCfg* out);
int swSetPortalEntry(PortalCfg* cfg);
int swPortalGetFreeRuleTable(PortalFreeRuleTable* out);
uint32_t swPortalGetFreeRuleTableSize();
int swPortalGetFreeRuleByName(PortalFreeRule* out, const char* name);
int swPortalGetFreeRuleById(PortalFreeRule* out, uint32_t id);
int swAddPortaFreeRuleEntry(PortalFreeRule* rule);
int swPortalUpdateFreeRule(PortalFreeRule* rule);
int swPortalDelFreeRule(uint32_t id);
int swPortalDelFreeRuleByName(const char* name);
int swPortalFreeRuleNameExists(const char* name, uint32_t id);


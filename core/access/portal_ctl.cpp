// The portal's controller names: the settings, free rules and clients that
// keltocs passes as JSON, and the three values the kernel module needs to
// reach the controller. Every key is checked before the store is touched;
// values the replay would refuse (URL, title, ports, masks) are refused here.
#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "core/access/portal.h"
#include "core/access/portal_cli.h"
#include "core/monitoring/monitoring.h"
#include "core/system/sys_debug.h"
#include "core/system/sys_time.h"
#include "core/wireless/mssid.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"

// No debug line carries a value of the request: a settings text holds the
// password and the RADIUS secret.
#define PORTAL_CS_DEBUG(fmt, ...)                                                                    \
  (sysDebugIsOn("portal") ? (void)std::printf("<portal>[cs debug]%s(): %d  -> " fmt "\n", __func__, __LINE__, \
                                              ##__VA_ARGS__)                                               \
                          : (void)0)

namespace {

// Turns what the controller passes into records for the portal's store and into values for the
// kernel module. JSON requests go through parseParam, then through typed readers that fill a
// zeroed record, and the finished record goes to a store call; the remaining requests read plain
// parameters. Client requests are also compared with the client's present association before
// anything is recorded. The handlers keep no state between calls and become callable through the
// two register functions at the end.
constexpr int kGroup = 1;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The JSON object of a text parameter, or null (with its debug line).
Json parseParam(const imi_param_t* p, const char* name) {
  const char* text = nullptr;
  if (!p || imi_param_get_ptr(p, name, &text) != 0 || !text) {
    PORTAL_CS_DEBUG("get param %s fail", name);
    return Json(nullptr, cJSON_Delete);
  }
  Json j(cJSON_Parse(text), cJSON_Delete);
  // An array or a bare value is refused too, since the readers below look up named keys.
  if (!j || !cJSON_IsObject(j.get())) {
    PORTAL_CS_DEBUG("parse buf to json fail: %zu bytes", std::strlen(text));
    return Json(nullptr, cJSON_Delete);
  }
  return j;
}

// A missing key gives null, which cJSON's type checks answer with false, so the readers treat it
// like a value of the wrong type.
const cJSON* key(const cJSON* obj, const char* name) { return cJSON_GetObjectItemCaseSensitive(obj, name); }

// A whole number in [lo, hi].
bool number(const cJSON* obj, const char* name, double lo, double hi, double* out) {
  const cJSON* v = key(obj, name);
  // 3.0 passes and 3.5 does not. NaN fails the comparison with itself, and an infinity fails the
  // range.
  if (!cJSON_IsNumber(v) || std::floor(v->valuedouble) != v->valuedouble || v->valuedouble < lo ||
      v->valuedouble > hi)
    return false;
  *out = v->valuedouble;
  return true;
}
template <typename T>
bool numberAs(const cJSON* obj, const char* name, double lo, double hi, T* out) {
  // The caller's range must fit T, as the cast is not checked. On a refusal the target keeps its
  // value, which is how optional keys stay 0 in a zeroed record.
  double d = 0;
  if (!number(obj, name, lo, hi, &d)) return false;
  *out = static_cast<T>(d);
  return true;
}
bool boolean(const cJSON* obj, const char* name, uint32_t* out) {
  const cJSON* v = key(obj, name);
  // Only JSON true and false count; the number 1 or the string "true" is refused.
  if (!cJSON_IsBool(v)) return false;
  *out = cJSON_IsTrue(v) ? 1 : 0;
  return true;
}
// A string of at most `maxChars` characters (and at least `minChars`).
bool text(const cJSON* obj, const char* name, size_t maxChars, std::string_view* out, size_t minChars = 0) {
  const cJSON* v = key(obj, name);
  if (!cJSON_IsString(v) || !v->valuestring) return false;
  // The length is in bytes, so a UTF-8 letter may use up several. The view handed out points into
  // the JSON tree and is valid only while that tree lives.
  const size_t n = std::strlen(v->valuestring);
  if (n > maxChars || n < minChars) return false;
  *out = std::string_view(v->valuestring, n);
  return true;
}
template <size_t N>
bool textInto(const cJSON* obj, const char* name, char (&field)[N]) {
  std::string_view t;
  if (!text(obj, name, N - 2, &t)) return false;  // the replay's limits: one less than the field's room
  portalCopyText(field, t);
  return true;
}
bool dotted(std::string_view t, uint32_t* hostOrder) {
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string s(t);
  in_addr a{};
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  *hostOrder = ntohl(a.s_addr);
  return true;
}

// The local-page keys of settings; `required` refuses a missing one.
bool localPage(const cJSON* j, PortalCfg* c, bool required) {
  // The three reads are separate statements so that each valid key is stored even when an earlier
  // one is missing; joined by && they would stop at the first failure.
  const bool title = textInto(j, "portalTitle", c->title);
  const bool term = textInto(j, "portalUseTerm", c->useTerm);
  const bool accept = boolean(j, "portalAccept", &c->acceptTerm);
  return !required || (title && term && accept);
}

}  // namespace

// The settings object into a zeroed record; -1 on the first refused key.
int l_CsJson2PortalCfg(const cJSON* j, PortalCfg* c) {
  // After a -1 the record holds the keys read so far, so the caller must drop it.
  std::memset(c, 0, sizeof *c);
  uint32_t type = 0;
  if (!numberAs(j, "authType", 0, 4, &type)) {
    PORTAL_CS_DEBUG("authType is error");
    return -1;
  }
  // The controller counts from 0 and the record from 1: a sent 0 is stored as 1 and a sent 4 as 5.
  // The time-out and the server type below are shifted the same way.
  c->authType = type + 1;
  std::string_view t;
  if (c->authType == PORTAL_AUTH_LOCAL) {
    // The comma operator runs the debug line and then yields -1 as the return value; the other
    // refusals use the same form.
    if (!text(j, "password", 31, &t)) return PORTAL_CS_DEBUG("password is error"), -1;
    portalCopyText(c->password, t);
  } else if (c->authType == PORTAL_AUTH_RADIUS) {
    // 15 characters are the longest dotted address, 255.255.255.255.
    if (!text(j, "radiusServer", 15, &t) || !dotted(t, &c->radiusServerIp))
      return PORTAL_CS_DEBUG("radiusServer is error"), -1;
    if (!numberAs(j, "radiusPort", 0, 65535, &c->radiusPort)) return PORTAL_CS_DEBUG("radiusPort is error"), -1;
    if (!text(j, "radiusPassword", 31, &t)) return PORTAL_CS_DEBUG("radiusPassword is error"), -1;
    portalCopyText(c->radiusSecret, t);
  }
  if (c->authType >= PORTAL_AUTH_HOTSPOT) {
    // The controller's own modes: what is there and valid, nothing required.
    if (boolean(j, "redirect", &c->redirect) && c->redirect == 1) textInto(j, "redirectUrl", c->redirectUrl);
    localPage(j, c, false);
    // The controller's time-out and server keys are not read in these modes, so the server type
    // stays 0.
    c->timeoutType = PORTAL_TIMEOUT_1H;
    return 0;
  }
  if (!numberAs(j, "authTimeout", 0, 4, &c->timeoutType)) return PORTAL_CS_DEBUG("authTimeout is error"), -1;
  c->timeoutType += 1;
  // Only the custom choice reads days, hours and minutes, and it needs all three; otherwise they
  // stay 0.
  if (c->timeoutType == PORTAL_TIMEOUT_CUSTOM &&
      (!numberAs(j, "portalDay", 0, 29, &c->timeoutDays) || !numberAs(j, "portalHour", 0, 23, &c->timeoutHours) ||
       !numberAs(j, "portalMin", 0, 59, &c->timeoutMinutes)))
    return PORTAL_CS_DEBUG("custom time-out is error"), -1;
  if (!boolean(j, "redirect", &c->redirect)) return PORTAL_CS_DEBUG("redirect is error"), -1;
  // The address is required only when redirection is on; with it off, a sent one is not stored.
  if (c->redirect == 1 && !textInto(j, "redirectUrl", c->redirectUrl))
    return PORTAL_CS_DEBUG("redirectUrl is error"), -1;
  if (!numberAs(j, "authServerType", 0, 1, &c->serverType)) return PORTAL_CS_DEBUG("authServerType is error"), -1;
  c->serverType += 1;
  // The server type decides which keys are required: the title, terms and accept flag of the local
  // page, or the external address.
  if (c->serverType == PORTAL_SERVER_LOCAL && !localPage(j, c, true))
    return PORTAL_CS_DEBUG("local page is error"), -1;
  if (c->serverType == PORTAL_SERVER_EXTERNAL && !textInto(j, "extAuthServer", c->externalUrl))
    return PORTAL_CS_DEBUG("extAuthServer is error"), -1;
  return 0;
}

// The rule of a free-rule object into a zeroed record; false without "id" or a valid "name".
bool l_portal_buildFreeAuthEntry(const cJSON* j, PortalFreeRule* r) {
  std::memset(r, 0, sizeof *r);
  std::string_view t;
  if (!numberAs(j, "id", 0, UINT32_MAX, &r->id) || !text(j, "name", 31, &t, 1)) return false;
  portalCopyText(r->name, t);
  // An address that is missing, empty or too long leaves its field empty, and the rule is still
  // built.
  if (text(j, "srcIp", 15, &t, 1)) portalCopyText(r->srcIp, t);
  if (text(j, "dstIp", 15, &t, 1)) portalCopyText(r->dstIp, t);
  uint8_t mac[6];
  if (text(j, "srcMac", 17, &t, 17) && portalMacTextParse(t, mac)) {
    portalCopyText(r->srcMac, t);
    // Both separators are accepted but only ':' is stored: 00-11-22-33-44-55 becomes
    // 00:11:22:33:44:55. The case of the digits is kept.
    for (size_t i : {2, 5, 8, 11, 14}) r->srcMac[i] = ':';
  }
  // Numbers beyond what a configuration line can carry are refused, not dropped.
  for (auto [name, field, hi] : {std::tuple{"srcMask", &r->srcPrefix, 32.0}, std::tuple{"dstMask", &r->dstPrefix, 32.0},
                                 std::tuple{"dstPort", &r->dstPort, 65535.0}}) {
    if (!key(j, name)) continue;
    if (!cJSON_IsNumber(key(j, name))) continue;  // another type: left zero
    // A mask of 24 is stored and a missing one stays 0, while 33 or 24.5 refuses the whole rule.
    if (!numberAs(j, name, 0, hi, field)) return false;
  }
  // The answer is ignored on purpose of the zeroed record: without a valid "enable" the status
  // stays 0.
  boolean(j, "enable", &r->status);
  return true;
}

int l_handlePortalFreeRuleOneItem(const cJSON* j) {
  int op = 0;
  // 1 adds a rule, 2 deletes one by name and 3 updates one. The rule is built before the choice,
  // so a deletion also needs a valid "id".
  if (!numberAs(j, "operation", 1, 3, &op)) return PORTAL_CS_DEBUG("get param operation fail"), -1;
  PortalFreeRule r{};
  if (!l_portal_buildFreeAuthEntry(j, &r)) return PORTAL_CS_DEBUG("build free rule fail"), -1;
  if (op == 1) {
    // The controller's id is not passed on for a new rule.
    r.id = 0;
    if (swAddPortaFreeRuleEntry(&r) != 0) return PORTAL_CS_DEBUG("swAddPortaFreeRuleEntry(): fail"), -1;
    return 0;
  }
  if (op == 2) {
    if (swPortalDelFreeRuleByName(r.name) != 0) return PORTAL_CS_DEBUG("ucRemovePortaFreeRuleByName(): fail"), -1;
    return 0;
  }
  std::string_view old;
  if (!text(j, "oldName", 32, &old)) return PORTAL_CS_DEBUG("get oldName: fail"), -1;
  PortalFreeRule stored{};
  if (swPortalGetFreeRuleByName(&stored, std::string(old).c_str()) != 0)
    return PORTAL_CS_DEBUG("ucRemovePortaFreeRuleByName(): fail"), -1;
  // The rule is found by its old name and keeps its stored id, which allows a rename: oldName
  // "guest" with name "lobby" updates the stored "guest" entry under the same id.
  r.id = stored.id;
  if (swPortalUpdateFreeRule(&r) != 0) return PORTAL_CS_DEBUG("ucRemovePortaFreeRuleByName(): fail"), -1;
  return 0;
}

namespace {

// The client of a 17-character MAC text and the SSID and interface it is associated with.
bool associatedClient(std::string_view macText, PortalAuthedClient* c) {
  if (!portalMacTextParse(macText, c->mac)) return PORTAL_CS_DEBUG("param clientMac fail"), false;
  // The buffers start zeroed, and the bounded lengths below keep the copies inside them even if no
  // terminator was written.
  char ssid[33] = {}, ifName[16] = {};
  if (sw_get_SSID(c->mac, ssid, ifName) != 0) return PORTAL_CS_DEBUG("sw_get_SSID fail"), false;
  portalCopyText(c->ssid, std::string_view(ssid, strnlen(ssid, 32)));
  portalCopyText(c->ifName, std::string_view(ifName, strnlen(ifName, 15)));
  return true;
}

}  // namespace

int l_handlePortalUserOneItem(const cJSON* j) {
  PortalAuthedClient c{};
  std::string_view mac, ssid;
  uint32_t result = 0;
  if (!text(j, "clientMac", 17, &mac, 17) || !associatedClient(mac, &c)) return -1;
  if (!numberAs(j, "authedResult", 0, 1, &result)) return PORTAL_CS_DEBUG("authedResult is error"), -1;
  // The decision must name the SSID the client is on now; one made for another network is refused.
  if (!text(j, "ssid", 32, &ssid) || ssid != std::string_view(c.ssid, strnlen(c.ssid, 32)))
    return PORTAL_CS_DEBUG("strncmp fail"), -1;
  if (!numberAs(j, "radioId", 0, 1, &c.radioId)) return PORTAL_CS_DEBUG("radioId is error"), -1;
  // A refusal needs no times: the client is recorded as unauthenticated with time-out and elapsed
  // time 0.
  if (result == 0) {
    c.status = PORTAL_CLIENT_UNAUTHED;
    return _portal_addAuthedUser(&c);
  }
  uint32_t start = 0, end = 0, now = 0;
  if (!numberAs(j, "startTime", 0, UINT32_MAX, &start) || !numberAs(j, "endTime", 0, UINT32_MAX, &end))
    return PORTAL_CS_DEBUG("start or end time is error"), -1;
  // This also keeps end - start below from wrapping or being 0.
  if (start >= end) return PORTAL_CS_DEBUG("startTime later then endtime"), -1;
  // With the clock at 1000, a start of 1005 passes and 1006 does not; an end of 1001 passes and
  // 1000 counts as over. The sum is taken in 64 bits so that it cannot wrap.
  if (!configResultIsSuccess(swSysTimeGetUtcSeconds(&now))) return -1;
  // A start up to 5 s ahead of the device clock is accepted.
  if (static_cast<uint64_t>(now) + 5 < start || now >= end) {
    PORTAL_CS_DEBUG("current time early then starttime or later then endtime startTime=%u endTime=%u now=%u", start,
                    end, now);
    return -1;
  }
  // The time-out is the whole window, not what is left of it: start 1000, end 4600 and now 1600
  // give a time-out of 3600 with 600 elapsed. A start slightly ahead of the clock counts as 0
  // elapsed, where the unsigned difference would wrap.
  c.timeout = end - start;
  c.elapsed = now > start ? now - start : 0;
  c.status = PORTAL_CLIENT_AUTHED;
  return _portal_addAuthedUser(&c);
}

namespace {

int fixme(const char* name) {
  std::printf("%s ***************FIXME*****************\n", name);
  return -1;
}

// Sends the four bytes in the machine's own order and reduces the answer to 0 or -1, so callers
// can combine results with |.
int sendValue(uint16_t type, uint32_t value) { return portal_notifyToKernel(&value, sizeof value, type) == 0 ? 0 : -1; }

}  // namespace

int imi_keltocs_PortalGet(imi_conn_env*, imi_param_t*) { return fixme(__func__); }
int imi_keltocs_PortalFreeRulesGet(imi_conn_env*, imi_param_t*) { return fixme(__func__); }

int imi_keltocs_PortalSet(imi_conn_env*, imi_param_t* p) {
  Json j = parseParam(p, "portalConfig");
  if (!j) return -1;
  PortalCfg c{};
  if (l_CsJson2PortalCfg(j.get(), &c) != 0) return PORTAL_CS_DEBUG("l_CsJson2PortalCfg item is error"), -1;
  if (swSetPortalEntry(&c) != 0) return PORTAL_CS_DEBUG("swSetPortalEntry is error"), -1;
  return 0;
}

int imi_keltocs_PortalFreeRulesSet(imi_conn_env*, imi_param_t* p) {
  Json j = parseParam(p, "portalFreePolicyItem");
  // The tree lives until the handler has returned, which keeps the views into its strings valid.
  return j ? l_handlePortalFreeRuleOneItem(j.get()) : -1;
}

int imi_keltocs_PortalSetWaitAuthClient(imi_conn_env*, imi_param_t* p) {
  std::string_view mac, ifName;
  PortalAuthedClient c{};
  // portalTextParam sets only an upper limit, hence the separate test for exactly 17 characters.
  if (!portalTextParam(p, "clientMac", 17, &mac) || mac.size() != 17 || !portalTextParam(p, "ifName", 15, &ifName) ||
      !associatedClient(mac, &c))
    return -1;
  // The named interface must be the one the client is associated through, or the waiting state is
  // not recorded.
  if (ifName != std::string_view(c.ifName)) {
    std::printf("[%s] error, ifName %s %s not the same\n", __func__, std::string(ifName).c_str(), c.ifName);
    return -1;
  }
  c.status = PORTAL_CLIENT_WAITING;
  return _portal_addAuthedUser(&c);
}

int imi_keltocs_PortalSetUser(imi_conn_env*, imi_param_t* p) {
  Json j = parseParam(p, "keltocsAuthedUser");
  return j ? l_handlePortalUserOneItem(j.get()) : -1;
}

int imi_keltocs_PortalGetUsers(imi_conn_env* env, imi_param_t*) { return keltocsShowUserList(env); }

int imi_keltocs_PortalUnauthClient(imi_conn_env*, imi_param_t* p) {
  std::string_view macText, ssid;
  int32_t radio = 0;
  uint8_t mac[6];
  if (!portalTextParam(p, "clientMac", 17, &macText) || !portalMacTextParse(macText, mac) ||
      !portalTextParam(p, "ssid", 32, &ssid) || imi_param_get_int(p, "radioId", &radio) != 0)
    return -1;
  const int n2g = getRadioNum2g(), n = getRadioNum();
  if (radio < 0 || radio >= n) return 0;  // matches no SSID
  MssidConfig cfg{};
  // The 2.4 GHz radios come first, and each band numbers its own from its base: with two of them,
  // radio 1 gives 0x21 and radio 2 gives 0x50.
  cfg.radioID = static_cast<uint8_t>(radio < n2g ? 0x20 + radio : 0x50 + (radio - n2g));
  portalCopyText(cfg.essid, ssid);
  // The radio and name set above select the entry, and the call supplies the bssif used for the
  // deletion. An SSID that is not found leaves nothing to delete and counts as success.
  if (swMssidGetConfigByEssid(&cfg) != 0) {
    PORTAL_CS_DEBUG("failed to get ssid config by essid");
    return 0;
  }
  swPortalDelAuthedUserForKeltocs(mac, cfg.bssif);
  return 0;
}

int imi_keltocs_PortalSetKeltocsPid(imi_conn_env*, imi_param_t* p) {
  int32_t pid = 0;
  // Without a parameter list the value stays 0, and that 0 is still sent.
  if (p) imi_param_get_int(p, "keltocsPid", &pid);
  return sendValue(PORTAL_KMSG_KELTOCS_PID, static_cast<uint32_t>(pid));
}

int imi_keltocs_PortalSetKeltocsManageMode(imi_conn_env*, imi_param_t* p) {
  int32_t mode = 0;
  if (p) imi_param_get_int(p, "keltocsManageMode", &mode);
  const int a = swPortalSetManageMode(static_cast<int16_t>(mode)) == 0 ? 0 : -1;
  // The kernel is told even when the store refused the mode; -1 from either step makes the result
  // -1.
  return a | sendValue(PORTAL_KMSG_MANAGE_MODE, static_cast<uint32_t>(mode));
}

int imi_keltocs_PortalSetKeltocsIpPort(imi_conn_env*, imi_param_t* p) {
  int32_t ip = 0, port = 0;
  if (p) {
    imi_param_get_int(p, "keltocsIp", &ip);
    imi_param_get_int(p, "keltocsHttpPort", &port);
  }
  // All four steps run whatever the earlier ones return, and rc keeps any -1. An address with its
  // top bit set arrives as a negative number, and the cast to uint32_t keeps its bits.
  int rc = swPortalSetCtrlIp(ip) == 0 ? 0 : -1;
  rc |= sendValue(PORTAL_KMSG_CONTROLLER_IP, static_cast<uint32_t>(ip));
  rc |= swPortalSetCtrlPort(static_cast<uint16_t>(port)) == 0 ? 0 : -1;
  rc |= sendValue(PORTAL_KMSG_CONTROLLER_PORT, static_cast<uint32_t>(port));
  return rc;
}

void portalKeltocsHandlersRegister() {
  // A handler is reachable by name only through an entry in this table or the one below, so a new
  // one must be added to either.
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_keltocs_PortalGet", imi_keltocs_PortalGet},
      {"imi_keltocs_PortalSet", imi_keltocs_PortalSet},
      {"imi_keltocs_PortalFreeRulesGet", imi_keltocs_PortalFreeRulesGet},
      {"imi_keltocs_PortalFreeRulesSet", imi_keltocs_PortalFreeRulesSet},
      {"imi_keltocs_PortalSetWaitAuthClient", imi_keltocs_PortalSetWaitAuthClient},
      {"imi_keltocs_PortalSetUser", imi_keltocs_PortalSetUser},
      {"imi_keltocs_PortalGetUsers", imi_keltocs_PortalGetUsers},
      {"imi_keltocs_PortalUnauthClient", imi_keltocs_PortalUnauthClient}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
}

void portalKeltocsProcHandlersRegister() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_keltocs_PortalSetKeltocsPid", imi_keltocs_PortalSetKeltocsPid},
      {"imi_keltocs_PortalSetKeltocsManageMode", imi_keltocs_PortalSetKeltocsManageMode},
      {"imi_keltocs_PortalSetKeltocsIpPort", imi_keltocs_PortalSetKeltocsIpPort}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
}

// The portal's web names: the administrator's settings and free rules, and the
// pages that send a wireless client to its login, welcome, controller or
// external page. A client acts only on its own MAC (the one the ARP table
// gives for the address it comes from), and no value reaches a page's script
// unescaped.
#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "core/access/portal.h"
#include "core/access/portal_cli.h"
#include "core/access/portal_web.h"
#include "core/monitoring/monitoring.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"
#include "platform/webserver/web_file.h"

namespace {

// Answers the portal's web requests in two groups: administrator calls that read or change
// settings and free rules as JSON, and client calls that log a station in, drop it, or send it on
// to its next page. Administrator handlers check the form values, hand them to the portal
// functions, then print the resulting settings or a freshly read rule table. Client actions first
// pass through requester, which ties the claimed MAC to the asking host. answerPage then picks the
// next page from the station's login need, the controller mode and the stored settings. The
// handlers become reachable once portalWebHandlersRegister has run.
constexpr int kGroup = 1;
// Returned by the administrator handlers after a change was stored; reads, refused input and
// failed stores return 0 instead.
constexpr int kChanged = 17893;
constexpr const char* kWelcomePage = "/pages/userrpm/portal_welcome.html";
constexpr const char* kErrorPage = "/pages/userrpm/portal_error.html";

// Held as a pointer so that the lookup can be swapped. It must return 0 when it has filled in the
// MAC; requester takes any other value as an unknown host.
int (*gMacOfHost)(const char* ip, uint8_t mac[6]) = pPortal_getMacByIp;

// The length is bounded by the field size because a full field may have no terminator; the copy
// into a string adds the one cJSON needs.
void addText(cJSON* obj, const char* key, const char* text, size_t field) {
  cJSON_AddStringToObject(obj, key, std::string(text, strnlen(text, field)).c_str());
}
// A number, or an empty text for 0.
void addNumberOrEmpty(cJSON* obj, const char* key, uint32_t v) {
  if (v)
    cJSON_AddNumberToObject(obj, key, v);
  else
    cJSON_AddStringToObject(obj, key, "");
}
// Pads with a zero, so 7 goes out as the text "07" and 0 as "00".
void addTwoDigits(cJSON* obj, const char* key, unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02u", v);
  cJSON_AddStringToObject(obj, key, t);
}
// Takes ownership of the tree: it is freed here, so a caller must not touch root afterwards.
void print(imi_conn_env* env, cJSON* root) {
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The reverse of takeSettings: the choices are stored from 1 but travel from 0, so they are
// lowered by one here. Success is the caller's verdict and says nothing about the values, which
// are sent either way.
void settingsReply(imi_conn_env* env, const PortalCfg& c, bool success) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddBoolToObject(root, "success", success);
  cJSON_AddNumberToObject(root, "errorcode", 0);
  cJSON* d = cJSON_AddObjectToObject(root, "data");
  if (d) {
    // A stored 3 goes out as 2. A stored value outside 1 to 3, such as the 0 of a zeroed
    // configuration, goes out as 0, so the form still gets a valid choice.
    cJSON_AddNumberToObject(d, "authType", c.authType >= 1 && c.authType <= 3 ? c.authType - 1 : 0);
    addText(d, "password", c.password, sizeof c.password);
    if (c.radiusServerIp) {
      char ip[16];
      // The address is kept in host byte order, and ip gives the text its room: 15 characters for
      // the longest dotted address plus the terminator.
      cJSON_AddStringToObject(d, "radiusServerIp", IpInt2Str(c.radiusServerIp, ip));
    } else {
      cJSON_AddStringToObject(d, "radiusServerIp", "");
    }
    addNumberOrEmpty(d, "radiusPort", c.radiusPort);
    addText(d, "radiusPwd", c.radiusSecret, sizeof c.radiusSecret);
    cJSON_AddNumberToObject(d, "authTimeout", c.timeoutType >= 1 && c.timeoutType <= 5 ? c.timeoutType - 1 : 0);
    addTwoDigits(d, "portal_day", c.timeoutDays);
    addTwoDigits(d, "portal_hour", c.timeoutHours);
    addTwoDigits(d, "portal_min", c.timeoutMinutes);
    cJSON_AddBoolToObject(d, "redir", c.redirect != 0);
    addText(d, "redirUrl", c.redirectUrl, sizeof c.redirectUrl);
    cJSON_AddNumberToObject(d, "serverType", c.serverType == 1 || c.serverType == 2 ? c.serverType - 1 : 0);
    addText(d, "rmtPortalUrl", c.externalUrl, sizeof c.externalUrl);
    addText(d, "portal_title", c.title, sizeof c.title);
    addText(d, "portal_useTerm", c.useTerm, sizeof c.useTerm);
    cJSON_AddBoolToObject(d, "portal_accept", c.acceptTerm != 0);
  }
  print(env, root);
}

// Reads the table anew, so a reply after an insert, update or removal shows what is stored now. If
// the read fails, the array stays empty while success still carries the caller's verdict.
void ruleTableReply(imi_conn_env* env, bool success) {
  PortalFreeRuleTable t{};
  const bool read = swPortalGetFreeRuleTable(&t) == 0;
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddBoolToObject(root, "success", success);
  cJSON_AddNumberToObject(root, "errorcode", 0);
  cJSON* data = cJSON_AddArrayToObject(root, "data");
  // The count is checked against both the table's own capacity and the array's fixed size before
  // it is used as an index. A count above the capacity lists no rules at all.
  for (uint32_t i = 0; read && data && t.count <= t.capacity && i < t.count && i < kPortalFreeRuleMax; ++i) {
    const PortalFreeRule& r = t.rule[i];
    cJSON* o = cJSON_CreateObject();
    if (!o) break;
    cJSON_AddNumberToObject(o, "key", r.id);
    addText(o, "portal_policyName", r.name, sizeof r.name);
    addText(o, "portal_sIp", r.srcIp, sizeof r.srcIp);
    // A prefix of 0 is shown as an empty text, which portalWebRuleParse reads back as 0.
    addNumberOrEmpty(o, "portal_sMask", r.srcPrefix);
    addText(o, "portal_dIp", r.dstIp, sizeof r.dstIp);
    addNumberOrEmpty(o, "portal_dMask", r.dstPrefix);
    std::string mac(r.srcMac, strnlen(r.srcMac, sizeof r.srcMac));
    // Rules are stored with colons and shown with dashes: "00:11:22:33:44:55" goes out as
    // "00-11-22-33-44-55". The size test leaves an empty MAC empty.
    for (size_t at : {2, 5, 8, 11, 14})
      if (at < mac.size()) mac[at] = '-';
    cJSON_AddStringToObject(o, "portal_sMac", mac.c_str());
    addNumberOrEmpty(o, "portal_port", r.dstPort);
    cJSON_AddBoolToObject(o, "portal_status", r.status == 1);
    cJSON_AddItemToArray(data, o);
  }
  if (cJSON* others = cJSON_AddObjectToObject(root, "others")) cJSON_AddNumberToObject(others, "max_rules", 16);
  print(env, root);
}

// Both bounds are inclusive, and out is written only on success, so a caller's earlier value
// survives a missing or out-of-range parameter.
bool intParam(const imi_param_t* p, const char* name, int32_t lo, int32_t hi, int32_t* out) {
  int32_t v = 0;
  if (!p || imi_param_get_int(p, name, &v) != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}
// N comes from the array itself, so the length limit follows the field's declared size. This works
// for real arrays, not for a pointer to a buffer.
template <size_t N>
bool textParam(const imi_param_t* p, const char* name, char (&field)[N]) {
  std::string_view t;
  if (!portalTextParam(p, name, N - 2, &t)) return false;  // the replay's limit: one less than the field's room
  portalCopyText(field, t);
  return true;
}

// The settings form into `c`, in the form's order; false at the first
// missing or refused value (`c` then holds what was taken).
bool takeSettings(const imi_param_t* p, PortalCfg* c) {
  // Values that the chosen modes don't use are skipped, not cleared. As the caller fills c from
  // the stored settings first, switching from a local password to RADIUS keeps the old password
  // for a later switch back.
  int32_t v = 0;
  if (!intParam(p, "authType", 0, 2, &v)) return false;
  // The form counts from 0 and the stored value from 1, so a form value of 2 is stored as 3. The
  // comparisons below need the stored form.
  c->authType = static_cast<uint32_t>(v) + 1;
  if (c->authType == PORTAL_AUTH_LOCAL && !textParam(p, "password", c->password)) return false;
  if (c->authType == PORTAL_AUTH_RADIUS) {
    std::string_view ip;
    in_addr a{};
    // inet_pton wants four full decimal parts, so an empty text or a short form such as "10.1" is
    // refused. It also needs a terminated string, hence the copy of the view.
    if (!portalTextParam(p, "radiusServerIp", 15, &ip) || inet_pton(AF_INET, std::string(ip).c_str(), &a) != 1)
      return false;
    c->radiusServerIp = ntohl(a.s_addr);
    if (!intParam(p, "radiusPort", 0, 65535, &v)) return false;
    c->radiusPort = static_cast<uint32_t>(v);
    if (!textParam(p, "radiusPwd", c->radiusSecret)) return false;
  }
  if (!intParam(p, "authTimeout", 0, 4, &v)) return false;
  c->timeoutType = static_cast<uint32_t>(v) + 1;
  if (c->timeoutType == PORTAL_TIMEOUT_CUSTOM) {
    int32_t d = 0, h = 0, m = 0;
    // The three parts are or-ed together so that a custom time of 0 days, 0 hours and 0 minutes is
    // refused, while a single non-zero part is enough. The longest time taken is 29 days, 23 hours
    // and 59 minutes.
    if (!intParam(p, "portal_day", 0, 29, &d) || !intParam(p, "portal_hour", 0, 23, &h) ||
        !intParam(p, "portal_min", 0, 59, &m) || (d | h | m) == 0)
      return false;
    c->timeoutDays = static_cast<uint16_t>(d), c->timeoutHours = static_cast<uint16_t>(h);
    c->timeoutMinutes = static_cast<uint16_t>(m);
  }
  if (!intParam(p, "redir", 0, 1, &v)) return false;
  c->redirect = static_cast<uint32_t>(v);
  if (c->redirect == 1 && !textParam(p, "redirUrl", c->redirectUrl)) return false;
  if (!intParam(p, "serverType", 0, 1, &v)) return false;
  c->serverType = static_cast<uint32_t>(v) + 1;
  // The two server types take different fields: a local page needs its title, terms and accept
  // flag, an external one just its URL.
  if (c->serverType == PORTAL_SERVER_LOCAL) {
    if (!textParam(p, "portal_title", c->title) || !textParam(p, "portal_useTerm", c->useTerm) ||
        !intParam(p, "portal_accept", 0, 1, &v))
      return false;
    c->acceptTerm = static_cast<uint32_t>(v);
  } else if (!textParam(p, "rmtPortalUrl", c->externalUrl)) {
    return false;
  }
  return true;
}

// A decimal text of at most `hi`; an empty text is 0.
bool decimal(std::string_view t, uint32_t hi, uint32_t* out) {
  uint64_t v = 0;
  // Ten digits are enough for the largest 32-bit value, and 9999999999 still fits the 64-bit sum.
  // So the sum can't wrap before it is compared with hi: "4294967296" is refused even when hi is
  // UINT32_MAX.
  if (t.size() > 10) return false;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (v > hi) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Every value a page's script gets goes through here: a JavaScript string
// cannot be left, and no tag can be closed, whatever the text holds.
std::string jsEscape(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(t[i]);
    // The UTF-8 bytes e2 80 a8 and e2 80 a9 are the line and paragraph separators, which older
    // JavaScript engines treat as line ends inside a string. They are matched as a group of three
    // because e2 also starts many ordinary characters.
    if (ch == 0xe2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(t[i + 2]) == 0xa8 || static_cast<unsigned char>(t[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(t[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      // Two bytes are skipped here and the loop's own step skips the third.
      i += 2;
      continue;
    }
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\x27"; break;
      // Without this a text holding "</script>" would end the script element, since the HTML
      // parser looks for that tag without regard to JavaScript quotes. It goes out as
      // "\x3c/script\x3e".
      case '<': out += "\\x3c"; break;
      case '>': out += "\\x3e"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        // Other control bytes become a two-digit escape, so 0x1b turns into "\x1b". Bytes from
        // 0x80 up pass unchanged, which keeps UTF-8 text whole.
        if (ch < 0x20 || ch == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", ch);
          out += hex;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out;
}

// The statement goes into the page as it stands, so callers must pass free text through jsEscape
// before they build it.
void redirectPage(imi_conn_env* env, const std::string& statement) {
  const std::string page =
      "<html>\n<head></head>\n<body><script language=\"javaScript\">" + statement + "</script>\n</body></html>\n";
  imi_print(env, page.c_str());
}

std::string dotted(uint32_t hostOrder) {
  char ip[16];
  return IpInt2Str(hostOrder, ip);
}

// Yields 17 characters plus the terminator, which fills t exactly. The result holds just hex
// digits and colons, so it can stand in a script string without escaping.
std::string macText(const uint8_t mac[6], bool upper) {
  char t[18];
  std::snprintf(t, sizeof t, upper ? "%02X:%02X:%02X:%02X:%02X:%02X" : "%02x:%02x:%02x:%02x:%02x:%02x", mac[0],
                mac[1], mac[2], mac[3], mac[4], mac[5]);
  return t;
}

// The client of a page request: "clientMAC" as a MAC, and it is the MAC of
// the host the request came from. Anything else is treated as a station the
// device does not know.
bool requester(const imi_param_t* p, const char* macName, uint8_t mac[6]) {
  // macName is a parameter because the callers' pages spell it differently: "clientMAC" for login
  // and redirects, "clientMac" for logging out. On false, mac may already hold the parsed address,
  // so the return value decides whether it may be used.
  std::string_view text, host;
  uint8_t own[6];
  if (!portalTextParam(p, macName, 17, &text) || !portalMacTextParse(text, mac)) return false;
  if (!portalTextParam(p, "hostip", 15, &host)) return false;
  const std::string hostText(host);
  // own is compared only after the lookup returned 0, since it has no defined content before that.
  return gMacOfHost(hostText.c_str(), own) == 0 && std::memcmp(own, mac, 6) == 0;
}

// Decides in a fixed order. A station that needs no login goes to the configured redirect URL,
// else to the controller's success page, else to the local welcome page. One that does goes to the
// controller's entry page in controller mode, else to the external or the local login page.
int answerPage(imi_conn_env* env, const imi_param_t* p) {
  uint8_t mac[6];
  PortalCfg c{};
  int need = 0;
  int32_t mode = 0;
  uint32_t ctrlIp = 0;
  uint16_t ctrlPort = 0;
  if (!requester(p, "clientMAC", mac)) {
    imi_httpRpmFsA(env, kErrorPage);
    return -1;
  }
  const std::string client = macText(mac, false);
  if (swPortalGetCfg(&c) != 0 || swPortalClientNeedAuth(client.c_str(), &need) != 0 ||
      swPortalGetCtrlInfo(&mode, &ctrlIp, &ctrlPort) != 0) {
    imi_httpRpmFsA(env, kErrorPage);
    return -1;
  }
  const std::string ctrl = "http://" + dotted(ctrlIp) + ":" + std::to_string(ctrlPort);
  if (need == 0) {
    // The administrator's redirect is tested before the mode, so it also wins over the
    // controller's success page.
    if (c.redirect == 1) {
      redirectPage(env, "window.location.href=\"" + jsEscape(c.redirectUrl) + "\";");
      return 0;
    }
    if (mode == 1) {
      redirectPage(env, "window.location.href=\"" + ctrl + "/portal/success\";");
      return 0;
    }
    return imi_httpRpmFsA(env, kWelcomePage) == 0 ? 0 : -1;
  }
  if (mode == 1) {
    unsigned char dev[6];
    char ssid[33] = {}, ifName[16] = {};
    uint32_t band = 0;
    if (!configResultIsSuccess(swSysGetDefaultMac(dev)) || sw_get_SSID(mac, ssid, ifName) != 0 ||
        swPortalGetSsidBand(ifName, &band) != 0)
      return -1;
    // The SSID is percent-encoded first and script-escaped second. The first step covers the
    // characters that would break the query; the second catches what it leaves, such as "<" and
    // control bytes. In the reverse order the backslashes of the escapes would themselves be
    // percent-encoded.
    const std::string statement = "window.location.href=\"" + ctrl + "/portal/entry?cid=" + client +
                                  "&ap=" + macText(dev, true) +
                                  "&ssid=" + jsEscape(portalSsidEncode(std::string_view(ssid, strnlen(ssid, 32)))) +
                                  "&t=" + std::to_string(static_cast<uint32_t>(std::time(nullptr))) +
                                  "&rid=" + std::to_string(static_cast<int>(band)) + "\";";
    redirectPage(env, statement);
    return 0;
  }
  uint16_t port = 0;
  uint32_t devIp = 0;
  if (swPortalGetHttpPort(&port) != 0 || swPortalGetDevIp(&devIp) != 0) {
    imi_httpRpmFsA(env, kErrorPage);
    return -1;
  }
  const std::string target = dotted(devIp) + ":" + std::to_string(port);
  // The external page is used only when RADIUS and an external server are both set. It gets this
  // device's address and port as target. Both branches set top.location, which replaces the
  // outermost window even if the page sits in a frame.
  if (c.authType == PORTAL_AUTH_RADIUS && c.serverType == PORTAL_SERVER_EXTERNAL)
    redirectPage(env, "top.location.href=\"" + jsEscape(c.externalUrl) + "?target=" + target + "&clientMAC=" + client +
                          "\";");
  else
    redirectPage(env, "top.location.href=\"http://" + target + "/pages/userrpm/portal_login.html?clientMAC=" + client +
                          "\";");
  return 0;
}

// Carries just what the login page shows, so no password, RADIUS secret or server address is put
// in. A zeroed configuration gives an authType of 0, the same as a stored 1.
void loginReply(imi_conn_env* env, bool success, int errCode, const PortalCfg& c) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddBoolToObject(root, "success", success);
  cJSON_AddNumberToObject(root, "errCode", errCode);
  if (cJSON* d = cJSON_AddObjectToObject(root, "data")) {
    cJSON_AddNumberToObject(d, "portal_authType", c.authType ? c.authType - 1 : 0);
    addText(d, "portal_title", c.title, sizeof c.title);
    addText(d, "portal_useTerm", c.useTerm, sizeof c.useTerm);
    cJSON_AddBoolToObject(d, "portal_accept", c.acceptTerm != 0);
  }
  print(env, root);
}

// swPortalAuthClient for the requester's own MAC; its return, `result` its outcome.
int authenticate(const imi_param_t* p, int* result) {
  uint8_t mac[6];
  *result = -1;
  // The result is set to -1 beforehand, so a refused station leaves a defined value. Callers tell
  // this case from a failed login by the return value, which is -1 here.
  if (!requester(p, "clientMAC", mac)) return -1;
  const char* user = nullptr;
  const char* pwd = nullptr;
  // The return values are ignored on purpose of the null defaults: a name or password that isn't
  // found stays null and is passed on as an empty text.
  imi_param_get_ptr(p, "username", &user);
  imi_param_get_ptr(p, "password", &pwd);
  return swPortalAuthClient(user ? user : "", pwd ? pwd : "", macText(mac, false).c_str(), result);
}

}  // namespace

// Works in two passes: every check runs first in one short-circuit chain, then the texts are
// copied. The views point into the parsed JSON, so the copies must be made before the tree is
// deleted.
bool portalWebRuleParse(const char* text, PortalFreeRule* r) {
  std::memset(r, 0, sizeof *r);
  if (!text) return false;
  cJSON* j = cJSON_Parse(text);
  const auto str = [&](const char* key, size_t maxChars, std::string_view* out) {
    // Malformed JSON leaves j null, but the chain tests cJSON_IsObject(j) before it calls this, so
    // lookups run on a real object. A JSON number or boolean is refused: the port must come as
    // "80", not 80.
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(j, key);
    if (!cJSON_IsString(v) || !v->valuestring || std::strlen(v->valuestring) > maxChars) return false;
    *out = v->valuestring;
    return true;
  };
  std::string_view name, sIp, sMask, dIp, dMask, sMac, port, status;
  uint8_t mac[6];
  // mac serves only to check the text; the rule keeps the MAC as text. The numbers go straight
  // into the rule, which is why a failure further along has to zero it again at the end.
  bool ok = cJSON_IsObject(j) && str("portal_policyName", 32, &name) && !name.empty() && str("portal_sIp", 15, &sIp) &&
            str("portal_sMask", 10, &sMask) && str("portal_dIp", 15, &dIp) && str("portal_dMask", 10, &dMask) &&
            str("portal_sMac", 17, &sMac) && str("portal_port", 10, &port) && str("portal_status", 5, &status) &&
            decimal(sMask, UINT32_MAX, &r->srcPrefix) && decimal(dMask, UINT32_MAX, &r->dstPrefix) &&
            decimal(port, 65535, &r->dstPort) && (sMac.empty() || portalMacTextParse(sMac, mac));
  // A mask of 33 or more refuses a rule that has an address; without one the mask means nothing.
  if (ok && ((!sIp.empty() && r->srcPrefix > 32) || (!dIp.empty() && r->dstPrefix > 32))) ok = false;
  if (ok) {
    portalCopyText(r->name, name);
    portalCopyText(r->srcIp, sIp);
    portalCopyText(r->dstIp, dIp);
    if (sIp.empty()) r->srcPrefix = 0;
    if (dIp.empty()) r->dstPrefix = 0;
    portalCopyText(r->srcMac, sMac);
    if (!sMac.empty())
      for (size_t i : {2, 5, 8, 11, 14}) r->srcMac[i] = ':';
    r->status = status == "true" ? 1 : 0;
  }
  cJSON_Delete(j);
  if (!ok) std::memset(r, 0, sizeof *r);
  return ok;
}

// The percent sign is itself encoded, so the result can be decoded without doubt: "My Net" becomes
// "My%20Net" and "50%" becomes "50%25".
std::string portalSsidEncode(std::string_view ssid) {
  static constexpr std::string_view kEncoded = "\"\\ +/?%#&=";
  std::string out;
  for (char ch : ssid) {
    if (kEncoded.find(ch) == std::string_view::npos) {
      out += ch;
      continue;
    }
    char t[4];
    std::snprintf(t, sizeof t, "%%%02X", static_cast<unsigned char>(ch));
    out += t;
  }
  return out;
}

std::string portalJsEscape(std::string_view text) { return jsEscape(text); }

// The pointer is shared by the whole process and set without a lock; a replacement stays in force
// for later requests until it is set again.
void portalWebSetHostLookupForTest(int (*lookup)(const char* ip, uint8_t mac[6])) {
  gMacOfHost = lookup ? lookup : pPortal_getMacByIp;
}

// ---- Settings and free rules (administrator) ------------------------------------------

int imi_http_PortalCfgRpmHtmGet(imi_conn_env* env, imi_param_t*) {
  PortalCfg c{};
  const bool read = swPortalGetCfg(&c) == 0;
  // A failed read may have filled part of c, so it is zeroed to keep half-read settings out of the
  // reply.
  if (!read) c = PortalCfg{};
  settingsReply(env, c, read);
  return 0;
}

int imi_http_PortalCfgRpmHtmSet(imi_conn_env* env, imi_param_t* p) {
  PortalCfg c{};
  // The stored settings are read before the form is applied, so that fields the form leaves out
  // keep their values. On a refused form the reply shows c with the values taken so far, though
  // nothing was stored.
  if (swPortalGetCfg(&c) != 0 || !takeSettings(p, &c)) {
    settingsReply(env, c, false);
    return 0;
  }
  const bool stored = swSetPortalEntry(&c) == 0;
  settingsReply(env, c, stored);
  return stored ? kChanged : 0;
}

int imi_http_PortalFreeRuleRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  ruleTableReply(env, true);
  return 0;
}

int imi_http_PortalFreeRuleRpmHtmInsert(imi_conn_env* env, imi_param_t* p) {
  const char* text = nullptr;
  PortalFreeRule r{};
  if (!p || imi_param_get_ptr(p, "new", &text) != 0 || !portalWebRuleParse(text, &r)) {
    ruleTableReply(env, false);
    return 0;
  }
  // The name is made ready for the log before the add, which gets a pointer to r; the log line
  // then doesn't depend on what that call does with the rule.
  const std::string name = printable(r.name);
  const bool added = swAddPortaFreeRuleEntry(&r) == 0;
  syslogAdd(added ? 0x60610010u : 0x2061001fu, name.c_str());
  ruleTableReply(env, added);
  return added ? kChanged : 0;
}

int imi_http_PortalFreeRuleRpmHtmRemove(imi_conn_env* env, imi_param_t* p) {
  int32_t key = 0;
  if (!p || imi_param_get_int(p, "key", &key) != 0) {
    ruleTableReply(env, false);
    return 0;
  }
  const bool removed = swPortalDelFreeRule(static_cast<uint32_t>(key)) == 0;
  // The room is ample: "key=" and the longest 32-bit number, -2147483648, take 15 characters and
  // the terminator.
  char arg[32];
  std::snprintf(arg, sizeof arg, "key=%ld", static_cast<long>(key));
  syslogAdd(removed ? 0x60610011u : 0x20610020u, arg);
  ruleTableReply(env, removed);
  return removed ? kChanged : 0;
}

int imi_http_PortalFreeRuleRpmHtmUpdate(imi_conn_env* env, imi_param_t* p) {
  int32_t key = 0;
  const char* text = nullptr;
  PortalFreeRule r{};
  if (!p || imi_param_get_int(p, "key", &key) != 0 || imi_param_get_ptr(p, "new", &text) != 0 ||
      !portalWebRuleParse(text, &r)) {
    ruleTableReply(env, false);
    return 0;
  }
  // Set after the parse, because portalWebRuleParse zeroes the whole rule, its id included.
  r.id = static_cast<uint32_t>(key);
  const std::string name = printable(r.name);
  const bool replaced = swPortalUpdateFreeRule(&r) == 0;
  syslogAdd(replaced ? 0x60610012u : 0x20610021u, name.c_str());
  ruleTableReply(env, replaced);
  return replaced ? kChanged : 0;
}

// ---- Client pages (anyone) ------------------------------------------------------------------

int imi_http_PortalEntryRpmHtmGet(imi_conn_env* env, imi_param_t*) {
  PortalCfg c{};
  const bool read = swPortalGetCfg(&c) == 0;
  if (!read) c = PortalCfg{};
  loginReply(env, read, 0, c);
  return 0;
}

int imi_http_PortalEntryRpmHtmLogin(imi_conn_env* env, imi_param_t* p) {
  int result = -1;
  const int rc = authenticate(p, &result);
  PortalCfg c{};
  // The settings are read only after authentication returned 0, so a request refused earlier gets
  // a zeroed configuration in its reply.
  const bool read = rc == 0 && swPortalGetCfg(&c) == 0;
  if (!read) c = PortalCfg{};
  if (read && result == 0) {
    loginReply(env, true, 0, c);
    return 0;
  }
  // Outcomes -2 and -3 share error 2. Outcome -1 is error 1 only if the call itself returned 0; a
  // refused station also has result -1, but with a return of -1, and so gets 0.
  const int errCode = result == -2 || result == -3 ? 2 : result == -1 && rc == 0 ? 1 : 0;
  loginReply(env, false, errCode, c);
  return 0;
}

int imi_http_PortalAuthRpmHtmLogin(imi_conn_env* env, imi_param_t* p) {
  int result = -1;
  // The outcome isn't examined here: answerPage asks anew whether the station needs a login, so a
  // failed attempt leads back to the login page and a successful one onwards.
  authenticate(p, &result);
  return answerPage(env, p);
}

int imi_http_PortalEntryRpmHtm(imi_conn_env* env, imi_param_t* p) { return answerPage(env, p); }

int imi_http_portalUserUnauthRpmHtm(imi_conn_env* env, imi_param_t* p) {
  std::string_view text;
  uint8_t mac[6];
  // A MAC that can't be read ends the request with -1 and no JSON. A readable one that belongs to
  // another host gets a normal reply with success false.
  if (!portalTextParam(p, "clientMac", 17, &text) || !portalMacTextParse(text, mac)) return -1;
  const bool own = requester(p, "clientMac", mac);
  // The removal runs only for the station's own MAC, as the right side of && is skipped otherwise.
  const bool removed = own && swPortalUnauthClientByMac(mac) == 0;
  cJSON* root = cJSON_CreateObject();
  if (!root) return 0;
  cJSON_AddBoolToObject(root, "success", removed);
  cJSON_AddBoolToObject(root, "timeout", false);
  print(env, root);
  return 0;
}

void portalWebHandlersRegister() {
  // The table is static and its names are literals, so the pointers passed on stay valid for the
  // life of the process. A new handler needs its entry here to be registered.
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_http_PortalCfgRpmHtmGet", imi_http_PortalCfgRpmHtmGet},
      {"imi_http_PortalCfgRpmHtmSet", imi_http_PortalCfgRpmHtmSet},
      {"imi_http_PortalFreeRuleRpmHtmLoad", imi_http_PortalFreeRuleRpmHtmLoad},
      {"imi_http_PortalFreeRuleRpmHtmInsert", imi_http_PortalFreeRuleRpmHtmInsert},
      {"imi_http_PortalFreeRuleRpmHtmRemove", imi_http_PortalFreeRuleRpmHtmRemove},
      {"imi_http_PortalFreeRuleRpmHtmUpdate", imi_http_PortalFreeRuleRpmHtmUpdate},
      {"imi_http_PortalEntryRpmHtmGet", imi_http_PortalEntryRpmHtmGet},
      {"imi_http_PortalEntryRpmHtmLogin", imi_http_PortalEntryRpmHtmLogin},
      {"imi_http_PortalAuthRpmHtmLogin", imi_http_PortalAuthRpmHtmLogin},
      {"imi_http_PortalEntryRpmHtm", imi_http_PortalEntryRpmHtm},
      {"imi_http_portalUserUnauthRpmHtm", imi_http_portalUserUnauthRpmHtm}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
}

// The portal's CLI names and its running-configuration producer. A setting
// command changes a copy of the stored settings and stores it whole; a value
// the replay would refuse is refused here, so every stored line survives a
// reboot. The shows print six asterisks, never the password or the secret.
#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include "core/access/portal.h"
#include "core/access/portal_cli.h"
#include "core/framework/running_config.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"

namespace {

// Two registration groups are used: the commands and shows go in under kGroup, the
// running-configuration producer under kProducerGroup.
constexpr int kGroup = 1;
constexpr int kProducerGroup = 37, kProducerModule = 37, kProducerPriority = 50;

// The widest line the producer prints (the term of use, every byte as "\xHH")
// still fits one replayed command.
static_assert(sizeof "portal local-web term " + 4 * 1023 + 2 < IMI_JUMBO_STR_MAX);

// Log pairs of the setting commands: success, failure.
struct LogPair {
  // Order matters, because the constants below are filled by position: the success id comes first,
  // the failure id second.
  uint32_t ok, fail;
};
constexpr LogPair kAuthLog{0x5061000au, 0x20610019u};
constexpr LogPair kTimeoutLog{0x6061000bu, 0x2061001au};
constexpr LogPair kRedirLog{0x6061000eu, 0x2061001du};
constexpr LogPair kTitleLog{0x6060000cu, 0x2060001bu};
constexpr LogPair kTermLog{0x6060000du, 0x2060001cu};
constexpr LogPair kAcceptLog{0x6061000fu, 0x2061001eu};

// Reads the settings, lets `edit` change them (false: a refused parameter,
// nothing stored, no log), stores them and logs the pair with `arg`.
template <typename Edit>
int changeCfg(const LogPair& log, const char* arg, Edit edit) {
  // The edit runs on this local copy, so a false return leaves the stored settings as they were.
  // Reading first is what keeps the fields a command doesn't touch, since the whole struct is
  // written back.
  PortalCfg cfg{};
  if (swPortalGetCfg(&cfg) != 0) return -1;
  if (!edit(cfg)) return -1;
  // The store's result is folded to 0 or -1 here, and that one value picks the log id and becomes
  // the command's result. A failed read or a refused edit has already returned without a log line.
  const int rc = swSetPortalEntry(&cfg) == 0 ? 0 : -1;
  // A null `arg` means the message takes no argument. The title and term commands use this form,
  // so their texts stay out of the log.
  if (arg)
    syslogAdd(rc == 0 ? log.ok : log.fail, arg);
  else
    syslogAdd(rc == 0 ? log.ok : log.fail);
  return rc;
}

// False covers a null parameter list as well as a value that can't be read, so callers can't tell
// the two apart. Optional parameters are therefore skipped on false, and required ones make the
// command fail.
bool intParam(const imi_param_t* p, const char* name, int32_t* out) {
  return p && imi_param_get_int(p, name, out) == 0;
}

void printFreeRule(imi_conn_env* env, const PortalFreeRule& r) {
  imi_printf(env, "\tID:\t\t\t%d\r\n", static_cast<int>(r.id));
  imi_printf(env, "\tPolicy Name:\t\t%s\r\n", r.name);
  // The prefix is printed only along with an address. A rule with an empty srcIp shows the bare
  // label even if srcPrefix is not zero, and dstIp below works the same way.
  if (r.srcIp[0])
    imi_printf(env, "\tSource IP Range:\t%s/%d\r\n", r.srcIp, static_cast<int>(r.srcPrefix));
  else
    imi_print(env, "\tSource IP Range:\r\n");
  if (r.dstIp[0])
    imi_printf(env, "\tDestination IP Range:\t%s/%d\r\n", r.dstIp, static_cast<int>(r.dstPrefix));
  else
    imi_print(env, "\tDestination IP Range:\r\n");
  if (r.srcMac[0])
    imi_printf(env, "\tSource MAC:\t\t%s\r\n", r.srcMac);
  else
    imi_print(env, "\tSource MAC:\r\n");
  imi_printf(env, "\tDestination Port:\t%d\r\n", static_cast<int>(r.dstPort));
  imi_printf(env, "\tStatus:\t\t\t%s\r\n", r.status == 1 ? "Enable" : "Disable");
  imi_print(env, "\r\n");
}

// Copies a text parameter into a rule field when present; false when it is
// present and does not fit (a longer value is refused, never cut).
template <size_t N>
bool ruleText(const imi_param_t* p, const char* name, char (&field)[N], size_t maxChars) {
  const char* v = nullptr;
  // An absent parameter counts as success and leaves `field` alone. This lets an update that names
  // only some parameters keep the rest of the stored rule.
  if (imi_param_get_ptr(p, name, &v) != 0 || !v) return true;
  std::string_view text;
  if (!portalTextParam(p, name, maxChars, &text)) return false;
  portalCopyText(field, text);
  return true;
}

}  // namespace

// The view points into the parameter's own storage, so it is good only as long as `params` is. An
// empty text is accepted with length 0; a caller that needs at least one character must check that
// itself.
bool portalTextParam(const imi_param_t* params, const char* name, size_t maxChars, std::string_view* out) {
  const char* v = nullptr;
  if (!params || imi_param_get_ptr(params, name, &v) != 0 || !v) return false;
  // Looking one character past the limit is enough to tell "fits" from "too long" without scanning
  // the rest. With maxChars 31, a text of 31 gives 31 and passes, while one of 32 or 200 gives 32
  // and is refused.
  const size_t n = strnlen(v, maxChars + 1);
  if (n > maxChars) return false;
  *out = std::string_view(v, n);
  return true;
}

// Takes exactly "DD/HH/MM": "01/12/30" gives 1 day, 12 hours and 30 minutes, while "1/12/30" fails
// on its length. The outputs are written before the range check, so they mean nothing when the
// result is false.
bool portalCustomTimeoutParse(std::string_view t, uint16_t* d, uint16_t* h, uint16_t* m) {
  if (t.size() != 8 || t[2] != '/' || t[5] != '/') return false;
  // The digits must be checked before `two` runs, because it subtracts '0' without looking at what
  // it was given.
  for (size_t i : {0, 1, 3, 4, 6, 7})
    if (t[i] < '0' || t[i] > '9') return false;
  const auto two = [&](size_t i) { return static_cast<uint16_t>((t[i] - '0') * 10 + (t[i + 1] - '0')); };
  *d = two(0), *h = two(3), *m = two(6);
  // The longest time is 29 days, 23 hours and 59 minutes. OR-ing the three parts gives zero only
  // when all are zero, so "00/00/00" is refused and "00/00/01" passes.
  return *d <= 29 && *h <= 23 && *m <= 59 && (*d | *h | *m) != 0;
}

// Seventeen characters are six pairs of hex digits and five separators. Either case is taken, and
// ':' and '-' may be mixed. On false, `mac` may already hold the first few bytes, so it must not
// be used.
bool portalMacTextParse(std::string_view t, uint8_t mac[6]) {
  if (t.size() != 17) return false;
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  // Byte i starts at character 3 * i, with its separator at 3 * i + 2. The last byte has no
  // separator, and the i < 5 test also keeps the index from reaching 17, one past the text. The
  // pair "aF" gives 10 << 4 | 15, which is 175.
  for (size_t i = 0; i < 6; ++i) {
    const int hi = hex(t[3 * i]), lo = hex(t[3 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    if (i < 5 && t[3 * i + 2] != ':' && t[3 * i + 2] != '-') return false;
    mac[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// ---- Setting commands ----------------------------------------------------------

int imi_cli_portalAuthTypeNoAuth(imi_conn_env*, imi_param_t*) {
  return changeCfg(kAuthLog, "no auth", [](PortalCfg& c) {
    c.authType = PORTAL_AUTH_NONE;
    return true;
  });
}

int imi_cli_portalAuthTypeLocalAccount(imi_conn_env*, imi_param_t* p) {
  std::string_view pwd;
  // The limit of 31 is below the 33 bytes of the field. The view is captured by reference below,
  // which works because changeCfg calls the edit before it returns.
  if (!portalTextParam(p, "password", 31, &pwd)) return -1;
  return changeCfg(kAuthLog, "local account", [&](PortalCfg& c) {
    c.authType = PORTAL_AUTH_LOCAL;
    portalCopyText(c.password, pwd);
    return true;
  });
}

int imi_cli_portalAuthTypeRadius(imi_conn_env*, imi_param_t* p) {
  std::string_view ip, secret, external;
  int32_t port = 0;
  if (!portalTextParam(p, "ip", 15, &ip) || !intParam(p, "port", &port) ||
      !portalTextParam(p, "password", 31, &secret))
    return -1;
  // inet_pton needs a zero-terminated text, which a string_view doesn't promise, hence the copy.
  const std::string ipText(ip);
  in_addr a{};
  if (inet_pton(AF_INET, ipText.c_str(), &a) != 1 || port < 0 || port > 65535) return -1;
  const char* ext = nullptr;
  // The external address is optional, but one that is present and longer than 255 characters fails
  // the whole command instead of being ignored.
  const bool hasExternal = imi_param_get_ptr(p, "externAddr", &ext) == 0 && ext;
  if (hasExternal && !portalTextParam(p, "externAddr", 255, &external)) return -1;
  return changeCfg(kAuthLog, "remote radius auth", [&](PortalCfg& c) {
    c.authType = PORTAL_AUTH_RADIUS;
    // inet_pton delivers network order while the settings keep the address in host order. The show
    // passes the stored value on without another swap.
    c.radiusServerIp = ntohl(a.s_addr);
    c.radiusPort = static_cast<uint32_t>(port);
    portalCopyText(c.radiusSecret, secret);
    // Without externAddr, serverType and externalUrl keep their stored values.
    if (hasExternal) {
      c.serverType = PORTAL_SERVER_EXTERNAL;
      portalCopyText(c.externalUrl, external);
    }
    return true;
  });
}

int imi_cli_portalAuthTypeController(imi_conn_env*, imi_param_t* p) {
  int32_t type = 0;
  if (!intParam(p, "type", &type)) return -1;
  return changeCfg(kAuthLog, "controller portal Authtype", [&](PortalCfg& c) {
    c.authType = static_cast<uint32_t>(type);
    return true;
  });
}

int imi_cli_portalTimeoutPre(imi_conn_env*, imi_param_t* p) {
  static constexpr const char* kNames[] = {"1 hour", "8 hours", "1 day", "7 days"};
  int32_t mode = 0;
  // The accepted modes 1 to 4 equal PORTAL_TIMEOUT_1H to PORTAL_TIMEOUT_7D, so the number is
  // stored as it is. The check must come before kNames is indexed: mode 3 picks kNames[2], "1
  // day".
  if (!intParam(p, "premode", &mode) || mode < 1 || mode > 4) return -1;
  return changeCfg(kTimeoutLog, kNames[mode - 1], [&](PortalCfg& c) {
    c.timeoutType = static_cast<uint32_t>(mode);
    return true;
  });
}

int imi_cli_portalTimeoutCustom(imi_conn_env*, imi_param_t* p) {
  std::string_view text;
  uint16_t d = 0, h = 0, m = 0;
  if (!portalTextParam(p, "custom", 8, &text) || !portalCustomTimeoutParse(text, &d, &h, &m)) return -1;
  char arg[48];
  std::snprintf(arg, sizeof arg, "%d days %d hours %d mins", d, h, m);
  return changeCfg(kTimeoutLog, arg, [&](PortalCfg& c) {
    // The three parts are stored together with the type. The preset command changes only the type,
    // so its edit leaves them in place.
    c.timeoutType = PORTAL_TIMEOUT_CUSTOM;
    c.timeoutDays = d, c.timeoutHours = h, c.timeoutMinutes = m;
    return true;
  });
}

int imi_cli_portalRedirUrl(imi_conn_env*, imi_param_t* p) {
  std::string_view url;
  if (!portalTextParam(p, "url", 255, &url)) return -1;
  // Only the log gets the printable form; the text handed to the settings is the one that was
  // given. The string must outlive the changeCfg call, which uses its pointer.
  const std::string arg = printable(url);
  return changeCfg(kRedirLog, arg.c_str(), [&](PortalCfg& c) {
    c.redirect = 1;
    portalCopyText(c.redirectUrl, url);
    return true;
  });
}

int imi_cli_portalNoRedir(imi_conn_env*, imi_param_t*) {
  return changeCfg(kRedirLog, "none", [](PortalCfg& c) {
    // Only the switch is cleared, and this edit leaves redirectUrl as it was.
    c.redirect = 0;
    return true;
  });
}

int imi_cli_portalLocalWebTitle(imi_conn_env*, imi_param_t* p) {
  std::string_view title;
  if (!portalTextParam(p, "title", 31, &title)) return -1;
  return changeCfg(kTitleLog, nullptr, [&](PortalCfg& c) {
    portalCopyText(c.title, title);
    return true;
  });
}

int imi_cli_portalLocalWebTerm(imi_conn_env*, imi_param_t* p) {
  std::string_view term;
  if (!portalTextParam(p, "term", 1023, &term)) return -1;
  return changeCfg(kTermLog, nullptr, [&](PortalCfg& c) {
    portalCopyText(c.useTerm, term);
    return true;
  });
}

int imi_cli_portalLocalWebAcceptUserTerm(imi_conn_env*, imi_param_t* p) {
  int32_t v = 0;
  if (!intParam(p, "acceptUseTerm", &v) || (v != 0 && v != 1)) return -1;
  return changeCfg(kAcceptLog, v ? "TRUE" : "FALSE", [&](PortalCfg& c) {
    c.acceptTerm = static_cast<uint32_t>(v);
    return true;
  });
}

// ---- Free rules and clients ----------------------------------------------------

int imi_cli_portalFreeRuleSetAdd(imi_conn_env*, imi_param_t* p) {
  std::string_view name;
  if (!portalTextParam(p, "name", 32, &name) || name.empty()) return -1;
  const std::string nameText(name);
  PortalFreeRule rule{};
  // The name decides between add and update. When it is found, the lookup fills `rule`, so
  // parameters the command leaves out keep their stored values. Otherwise the rule starts zeroed
  // and gets its name here.
  const bool update = swPortalGetFreeRuleByName(&rule, nameText.c_str()) == 0;
  if (!update) portalCopyText(rule.name, name);
  // The fields' widths (18, 19 and 17 characters) bound what is taken.
  if (!ruleText(p, "sIpRange", rule.srcIp, 18) || !ruleText(p, "dIpRange", rule.dstIp, 19)) return -1;
  const char* mac = nullptr;
  if (imi_param_get_ptr(p, "sMac", &mac) == 0 && mac) {
    std::string_view text;
    uint8_t bytes[6];
    if (!portalTextParam(p, "sMac", 17, &text) || !portalMacTextParse(text, bytes)) return -1;
    portalCopyText(rule.srcMac, text);
    // The parser accepts '-' too, but the rule keeps colons: "00-11-22-33-44-55" becomes
    // "00:11:22:33:44:55". The five positions are the separators at 3 * i + 2, and this must
    // follow the copy, which would bring the dashes back.
    for (size_t i : {2, 5, 8, 11, 14}) rule.srcMac[i] = ':';
  }
  int32_t v = 0;
  if (intParam(p, "sMask", &v)) rule.srcPrefix = static_cast<uint32_t>(v);
  if (intParam(p, "dMask", &v)) rule.dstPrefix = static_cast<uint32_t>(v);
  if (intParam(p, "dPort", &v)) rule.dstPort = static_cast<uint32_t>(v);
  // The parameter uses 1 for on and 2 for off, while the rule stores 1 and 0. Another value is
  // ignored, not refused, and leaves the status as it was.
  if (intParam(p, "enable", &v) && (v == 1 || v == 2)) rule.status = v == 1 ? 1 : 0;
  const int rc = (update ? swPortalUpdateFreeRule(&rule) : swAddPortaFreeRuleEntry(&rule)) == 0 ? 0 : -1;
  const std::string arg = printable(nameText);
  // Adding and updating have separate log pairs, so the id depends on both the path taken and its
  // result.
  syslogAdd(update ? (rc == 0 ? 0x60610012u : 0x20610021u) : (rc == 0 ? 0x60610010u : 0x2061001fu), arg.c_str());
  return rc;
}

int imi_cli_portalFreeRuleDel(imi_conn_env*, imi_param_t* p) {
  std::string_view name;
  if (!portalTextParam(p, "name", 32, &name)) return -1;
  const std::string nameText(name);
  const int rc = swPortalDelFreeRuleByName(nameText.c_str()) == 0 ? 0 : -1;
  // The temporary string from printable lives until the end of this statement, so its pointer
  // holds for the whole syslogAdd call.
  syslogAdd(rc == 0 ? 0x60610011u : 0x20610020u, printable(nameText).c_str());
  return rc;
}

int imi_cli_portalDelAuthedUser(imi_conn_env*, imi_param_t* p) {
  uint8_t mac[6];
  // This parameter is read as six raw bytes, not as text, so portalMacTextParse has no part here.
  if (!p || imi_param_get(p, "mac", mac, sizeof mac) != 0) return -1;
  return swPortalUnauthClientByMac(mac) == 0 ? 0 : -1;
}

// ---- Shows ---------------------------------------------------------------------------

int imi_cli_showPortalCfg(imi_conn_env* env, imi_param_t*) {
  static constexpr const char* kAuth[] = {"No Authentication", "Local Password", "External Radius Server", "Hotspot",
                                          "Extern Portal Server"};
  static constexpr const char* kTimeout[] = {"1 Hours", "8 Hours", "24 Hours", "7 Days"};
  PortalCfg c{};
  // Both types are checked before they index the name tables, and before the first line is
  // printed, so a refusal gives no partial output. A redirect that is on with an empty URL is
  // refused as well.
  if (swPortalGetCfg(&c) != 0 || c.authType < 1 || c.authType > 5 || c.timeoutType < 1 || c.timeoutType > 5 ||
      (c.redirect && !c.redirectUrl[0]))
    return -1;
  imi_printf(env, "\tAuthentication Type:\t%s\r\n", kAuth[c.authType - 1]);
  // Type 5 passes the check above but has no entry in kTimeout, so it must be handled before the
  // table is used.
  if (c.timeoutType == PORTAL_TIMEOUT_CUSTOM)
    imi_printf(env, "\tAuthentication Timeout:\tCustom %02uD %02uH %02uM\r\n", unsigned{c.timeoutDays},
               unsigned{c.timeoutHours}, unsigned{c.timeoutMinutes});
  else
    imi_printf(env, "\tAuthentication Timeout:\t%s\r\n", kTimeout[c.timeoutType - 1]);
  imi_printf(env, "\tRedirect:\t\t%s\r\n", c.redirect ? "Enable" : "Disable");
  if (c.redirect) imi_printf(env, "\tRedirect URL:\t\t%s\r\n", c.redirectUrl);
  return 0;
}

int imi_cli_showPortalTimeout(imi_conn_env* env, imi_param_t*) {
  static constexpr const char* kPre[] = {"1 Hour", "8 Hour", "1 Day", "7 Days"};
  PortalCfg c{};
  if (swPortalGetCfg(&c) != 0) return -1;
  // Unlike imi_cli_showPortalCfg, an unknown type here prints an error line and still returns 0.
  if (c.timeoutType >= 1 && c.timeoutType <= 4)
    imi_printf(env, "\tPremode:\t%s\r\n", kPre[c.timeoutType - 1]);
  else if (c.timeoutType == PORTAL_TIMEOUT_CUSTOM)
    imi_printf(env, "\tCustom:\t%02dDays %02dHour %02dMinute\r\n", c.timeoutDays, c.timeoutHours, c.timeoutMinutes);
  else
    imi_print(env, "\ttimeout error\r\n");
  return 0;
}

int imi_cli_showPortalLocalAccount(imi_conn_env* env, imi_param_t*) {
  PortalCfg c{};
  if (swPortalGetCfg(&c) != 0) return -1;
  if (c.authType == PORTAL_AUTH_LOCAL)
    imi_print(env, "\tPassword:\t\t******\r\n");
  else
    imi_print(env, "\tLocal Password Authentication not enable\r\n");
  return 0;
}

int imi_cli_showPortalRadius(imi_conn_env* env, imi_param_t*) {
  PortalCfg c{};
  if (swPortalGetCfg(&c) != 0) return -1;
  // A different authentication type is an answer, not a failure: the command says so and returns
  // 0. The local account show does the same.
  if (c.authType != PORTAL_AUTH_RADIUS) {
    imi_print(env, "\tExternal Radius Server Authentication not enable\r\n");
    return 0;
  }
  char ip[16];
  imi_printf(env, "\tRadius Server IP:\t%s\r\n", IpInt2Str(c.radiusServerIp, ip));
  imi_printf(env, "\tPort:\t\t\t%d\r\n", static_cast<int>(c.radiusPort));
  imi_print(env, "\tRadius Password:\t******\r\n");
  imi_printf(env, "\tWeb Portal:\t\t%s\r\n",
             c.serverType == PORTAL_SERVER_LOCAL ? "Local Web Portal" : "External Web Portal");
  if (c.serverType == PORTAL_SERVER_EXTERNAL) imi_printf(env, "\tExternal Web Portal URL:%s\r\n", c.externalUrl);
  return 0;
}

int imi_cli_showPortalLocalWeb(imi_conn_env* env, imi_param_t*) {
  PortalCfg c{};
  if (swPortalGetCfg(&c) != 0) return -1;
  // The local page counts as off only when RADIUS is combined with an external server. With other
  // authentication types serverType is not looked at, and the title and term are shown.
  if (c.authType == PORTAL_AUTH_RADIUS && c.serverType == PORTAL_SERVER_EXTERNAL) {
    imi_print(env, "\tLocal Web Portal not enable\r\n");
    return 0;
  }
  imi_printf(env, "\tTitle:\t\t\t%s\r\n", c.title);
  imi_printf(env, "\tTerm of Use:\t\t%s\r\n", c.useTerm);
  imi_printf(env, "\tDefault of accept:\t%s\r\n", c.acceptTerm == 1 ? "Accept" : "Not accept");
  return 0;
}

int imi_cli_showPortalUserList(imi_conn_env* env, imi_param_t*) {
  imi_print(env, "\r\nAuthed User List\r\n");
  return swPortalShowUserList(env);
}

int imi_cli_showPortalSSID(imi_conn_env* env, imi_param_t*) {
  imi_print(env, "\r\nPortal wireless SSID\r\n");
  return swPortalShowSsidList(env);
}

int imi_cli_showPortalFreeRule(imi_conn_env* env, imi_param_t* p) {
  PortalFreeRuleTable t{};
  if (swPortalGetFreeRuleTable(&t) != 0) return -1;
  imi_print(env, "\r\n");
  int32_t id = 0;
  // Without an id every rule is listed and an empty table is still a success. With an id, finding
  // no match returns -1, after the blank line has been printed.
  const bool one = intParam(p, "id", &id);
  bool found = false;
  // The second bound keeps the index inside the array whatever `count` holds.
  for (uint32_t i = 0; i < t.count && i < kPortalFreeRuleMax; ++i) {
    if (one && t.rule[i].id != static_cast<uint32_t>(id)) continue;
    printFreeRule(env, t.rule[i]);
    found = true;
  }
  return !one || found ? 0 : -1;
}

int imi_cli_showPortalFreeRuleRange(imi_conn_env* env, imi_param_t* p) {
  int32_t from = 0, to = 0;
  if (!intParam(p, "idFrom", &from) || !intParam(p, "idTo", &to)) return -1;
  uint32_t lo = static_cast<uint32_t>(from), hi = static_cast<uint32_t>(to);
  // The ends may come in either order and both are included: from 20 to 10 lists ids 10 through
  // 20. A range that matches nothing returns 0, unlike the single-id show.
  if (lo > hi) std::swap(lo, hi);
  PortalFreeRuleTable t{};
  if (swPortalGetFreeRuleTable(&t) != 0) return -1;
  imi_print(env, "\r\n");
  for (uint32_t i = 0; i < t.count && i < kPortalFreeRuleMax; ++i)
    if (t.rule[i].id >= lo && t.rule[i].id <= hi) printFreeRule(env, t.rule[i]);
  return 0;
}

// ---- Running configuration -------------------------------------------------------

int imi_portal_config_get(imi_conn_env* env, imi_param_t* p) {
  int32_t type = 0;
  // Requests for another configuration type are turned down before anything is printed.
  if (!intParam(p, "config_type", &type) || type != RUN_CFG_MAIN) return -1;
  // Settings are written ahead of the free rules. The results of both calls are dropped, so this
  // returns 1 whatever they report.
  ucPortal_setCfg(env);
  ucPortal_setFreeRuleCfg(env);
  return 1;
}

void portalCliHandlersRegister() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_portalAuthTypeNoAuth", imi_cli_portalAuthTypeNoAuth},
      {"imi_cli_portalAuthTypeLocalAccount", imi_cli_portalAuthTypeLocalAccount},
      {"imi_cli_portalAuthTypeRadius", imi_cli_portalAuthTypeRadius},
      {"imi_cli_portalAuthTypeController", imi_cli_portalAuthTypeController},
      {"imi_cli_portalTimeoutPre", imi_cli_portalTimeoutPre},
      {"imi_cli_portalTimeoutCustom", imi_cli_portalTimeoutCustom},
      {"imi_cli_portalRedirUrl", imi_cli_portalRedirUrl},
      {"imi_cli_portalNoRedir", imi_cli_portalNoRedir},
      {"imi_cli_portalLocalWebTitle", imi_cli_portalLocalWebTitle},
      {"imi_cli_portalLocalWebTerm", imi_cli_portalLocalWebTerm},
      {"imi_cli_portalLocalWebAcceptUserTerm", imi_cli_portalLocalWebAcceptUserTerm},
      {"imi_cli_portalFreeRuleSetAdd", imi_cli_portalFreeRuleSetAdd},
      {"imi_cli_portalFreeRuleDel", imi_cli_portalFreeRuleDel},
      {"imi_cli_portalDelAuthedUser", imi_cli_portalDelAuthedUser},
      {"imi_cli_showPortalCfg", imi_cli_showPortalCfg},
      {"imi_cli_showPortalTimeout", imi_cli_showPortalTimeout},
      {"imi_cli_showPortalLocalAccount", imi_cli_showPortalLocalAccount},
      {"imi_cli_showPortalRadius", imi_cli_showPortalRadius},
      {"imi_cli_showPortalLocalWeb", imi_cli_showPortalLocalWeb},
      {"imi_cli_showPortalUserList", imi_cli_showPortalUserList},
      {"imi_cli_showPortalSSID", imi_cli_showPortalSSID},
      {"imi_cli_showPortalFreeRule", imi_cli_showPortalFreeRule},
      {"imi_cli_showPortalFreeRuleRange", imi_cli_showPortalFreeRuleRange}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  imi_function_register(kProducerGroup, "imi_portal_config_get", imi_portal_config_get);
  // The producer is referred to by name, so this text must match the one registered on the line
  // above.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_portal_config_get", kProducerPriority);
}

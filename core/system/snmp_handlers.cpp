// The SNMP agent's CLI and web names and its running-configuration producer:
// parameters in, swSnmpSetCfg, the reply out.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/imi_ids.h"
#include "core/framework/running_config.h"
#include "core/system/snmp.h"
#include "platform/imi/imi.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int kImiGroup = 1;
constexpr int kProducerModule = 25;
constexpr int kProducerPriority = 50;
// Returned by imi_http_snmpSet only after a set was stored; a failed or unchanged request returns
// 0, and its outcome stands in the reply's errCode.
constexpr int kWebApplied = 17893;

constexpr uint32_t LOG_SNMP_ENABLED = 0x51300003;
constexpr uint32_t LOG_SNMP_DISABLED = 0x51300004;
constexpr uint32_t LOG_SNMP_SET_OK = 0x61300005;
constexpr uint32_t LOG_SNMP_SET_FAILED = 0x31300006;

using TextField = char (SnmpCfg::*)[SNMP_TEXT_MAX + 1];

// Ties a web parameter to its field. The same name is the key in the JSON reply, so a change here
// alters both the request and the answer.
struct WebText {
  const char* param;
  TextField field;
};
constexpr WebText kWebTexts[] = {
    {"sysContact", &SnmpCfg::sysContact},     {"sysName", &SnmpCfg::sysName},
    {"sysLocation", &SnmpCfg::sysLocation},   {"getCommunity", &SnmpCfg::getCommunity},
    {"getSource", &SnmpCfg::getSource},       {"setCommunity", &SnmpCfg::setCommunity},
    {"setSource", &SnmpCfg::setSource},
};

// The text into the field; false when it does not fit (the field untouched).
bool putText(SnmpCfg& cfg, TextField field, const char* text) {
  // Checked before the field is cleared, so a refused text leaves the old one whole: 64 characters
  // fit beside the terminator, 65 do not.
  if (std::strlen(text) > SNMP_TEXT_MAX) return false;
  // The tail must be zero as well: imi_http_snmpSet compares whole records byte by byte, and
  // remains of a longer text would make equal settings look different.
  std::memset(cfg.*field, 0, sizeof(cfg.*field));
  std::strcpy(cfg.*field, text);
  return true;
}

int cliFailed(imi_conn_env* env) {
  imi_print(env, " Set snmp config failed.\r\n");
  syslogAdd(LOG_SNMP_SET_FAILED);
  return -1;
}

int cliSetText(imi_conn_env* env, imi_param_t* params, const char* param, TextField field) {
  const char* text = "";
  if (params) imi_param_get_ptr(params, param, &text);
  SnmpCfg cfg{};
  if (swSnmpGetCfg(&cfg) != 0) return cliFailed(env);
  // An unchanged text ends here with no log entry, because swSnmpSetCfg would restart the agent
  // even for equal settings.
  if (std::strcmp(cfg.*field, text) == 0) return 0;
  // Success means the record was stored; swSnmpSetCfg does not pass on whether the agent came up
  // again.
  if (!putText(cfg, field, text) || swSnmpSetCfg(&cfg) != 0) return cliFailed(env);
  syslogAdd(LOG_SNMP_SET_OK);
  return 0;
}

// Sends the result together with a full record, so callers pass the settings that are in force
// after the request. An rc of -1 gives errCode -1 and success false.
void webReply(imi_conn_env* env, const SnmpCfg& cfg, int rc) {
  cJSON* root = cJSON_CreateObject();
  if (!root) {
    std::printf("[%s:%d]root is NULL.\r\n", __func__, __LINE__);
    return;
  }
  cJSON_AddNumberToObject(root, "errCode", rc);
  cJSON_AddBoolToObject(root, "success", rc == 0);
  cJSON* data = cJSON_AddObjectToObject(root, "data");
  if (!data) {
    std::printf("[%s:%d]data is NULL.\r\n", __func__, __LINE__);
    // data belongs to root once added, so deleting root frees the whole tree, here and after the
    // reply is printed.
    cJSON_Delete(root);
    return;
  }
  cJSON_AddBoolToObject(data, "snmpEnable", cfg.snmpEnable != 0);
  cJSON_AddBoolToObject(data, "remoteEnable", cfg.remoteEnable != 0);
  for (const WebText& t : kWebTexts) cJSON_AddStringToObject(data, t.param, cfg.*t.field);
  imi_printJson(env, root);
  cJSON_Delete(root);
}

}  // namespace

int imi_cli_snmpEnable(imi_conn_env* env, imi_param_t* params) {
  // Starts outside the valid 0 and 1, so a call without parameters is refused instead of switching
  // the agent off.
  uint32_t on = 2;
  if (params) imi_param_get_uint(params, "snmp-enable", &on);
  if (on >= 2) {
    imi_print(env, " Invalid snmp state.\r\n");
    return -1;
  }
  SnmpCfg cfg{};
  if (swSnmpGetCfg(&cfg) != 0) return cliFailed(env);
  if (cfg.snmpEnable == on) return 0;
  cfg.snmpEnable = on;
  if (swSnmpSetCfg(&cfg) != 0) return cliFailed(env);
  syslogAdd(on ? LOG_SNMP_ENABLED : LOG_SNMP_DISABLED);
  return 0;
}

// The text commands differ only in parameter name and field; cliSetText does the work and
// swSnmpSetCfg checks the form.
int imi_cli_snmpSysContact(imi_conn_env* env, imi_param_t* p) {
  return cliSetText(env, p, "sys-contact", &SnmpCfg::sysContact);
}
int imi_cli_snmpSysName(imi_conn_env* env, imi_param_t* p) { return cliSetText(env, p, "sys-name", &SnmpCfg::sysName); }
int imi_cli_snmpSysLocation(imi_conn_env* env, imi_param_t* p) {
  return cliSetText(env, p, "sys-location", &SnmpCfg::sysLocation);
}
int imi_cli_snmpGetCommunity(imi_conn_env* env, imi_param_t* p) {
  return cliSetText(env, p, "get-community", &SnmpCfg::getCommunity);
}
int imi_cli_snmpGetSource(imi_conn_env* env, imi_param_t* p) {
  return cliSetText(env, p, "get-source", &SnmpCfg::getSource);
}
int imi_cli_snmpSetCommunity(imi_conn_env* env, imi_param_t* p) {
  return cliSetText(env, p, "set-community", &SnmpCfg::setCommunity);
}
int imi_cli_snmpSetSource(imi_conn_env* env, imi_param_t* p) {
  return cliSetText(env, p, "set-source", &SnmpCfg::setSource);
}

int imi_cli_showSnmp(imi_conn_env* env, imi_param_t*) {
  SnmpCfg cfg{};
  // The result is not needed: if the store cannot be read, cfg stays zeroed and the table shows
  // Disabled with empty values.
  swSnmpGetCfg(&cfg);
  const std::pair<const char*, const char*> rows[] = {
      {"SNMP Agent: ", cfg.snmpEnable ? "Enabled" : "Disabled"},
      {"SysContact: ", cfg.sysContact},
      {"SysName: ", cfg.sysName},
      {"SysLocation: ", cfg.sysLocation},
      {"Get Community: ", cfg.getCommunity},
      {"Get Source: ", cfg.getSource},
      {"Set Community: ", cfg.setCommunity},
      {"Set Source: ", cfg.setSource},
  };
  imi_print(env, "\r\n");
  for (const auto& [label, value] : rows) imi_printf(env, " %-25s%s\r\n", label, value);
  imi_print(env, "\r\n");
  return 0;
}

int imi_cli_snmp_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // Answers only for the main configuration; any other type, or none, gets -1 and prints nothing.
  if (!params || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  SnmpCfg cfg{};
  if (swSnmpGetCfg(&cfg) != 0) return -1;
  for (const std::string& l : snmpConfigLines(cfg)) imi_print(env, l.c_str());
  return 0;
}

// Enabling takes every setting from the request, disabling takes only the switch. Both paths meet
// at the common store step below.
int imi_http_snmpSet(imi_conn_env* env, imi_param_t* params) {
  SnmpCfg cur{};
  if (const int rc = swSnmpGetCfg(&cur); rc != 0) {
    webReply(env, cur, rc);
    return 0;
  }
  // Built from zero, not from the current record, so when enabling, a text left empty in the
  // request replaces the stored one.
  SnmpCfg next{};
  if (params) imi_param_get_uint(params, "snmpEnable", &next.snmpEnable);
  bool fits = true;
  uint32_t logId = LOG_SNMP_SET_OK;
  if (next.snmpEnable) {
    if (params) imi_param_get_uint(params, "remoteEnable", &next.remoteEnable);
    for (const WebText& t : kWebTexts) {
      const char* text = "";
      if (params) imi_param_get_ptr(params, t.param, &text);
      // putText stands first so that it runs for each field even after one failed; a single text
      // that is too long keeps fits false to the end.
      fits = putText(next, t.field, text) && fits;
    }
    // As swSnmpSetCfg completes them: an empty source is any source.
    for (TextField f : {&SnmpCfg::getSource, &SnmpCfg::setSource})
      if (!(next.*f)[0]) putText(next, f, SNMP_ANY_SOURCE);
    if (fits && std::memcmp(&next, &cur, sizeof next) == 0) {
      webReply(env, cur, 0);
      return 0;
    }
  } else {
    if (!cur.snmpEnable) {
      webReply(env, cur, 0);
      return 0;
    }
    // Keeps the stored texts and ignores those in the request, so switching off loses no settings.
    next = cur;
    next.snmpEnable = 0;
    logId = LOG_SNMP_DISABLED;
  }
  if (!fits || swSnmpSetCfg(&next) != 0) {
    webReply(env, cur, -1);  // nothing stored
    return 0;
  }
  syslogAdd(logId);
  // next already has its sources completed, so the page sees the values that were stored.
  webReply(env, next, 0);
  return kWebApplied;
}

int imi_http_snmpGet(imi_conn_env* env, imi_param_t*) {
  SnmpCfg cfg{};
  const int rc = swSnmpGetCfg(&cfg);
  webReply(env, cfg, rc);
  return 0;
}

// Run by swSnmpInit even when the store failed to start; the handlers then get -1 from
// swSnmpGetCfg.
void swSnmpImiRegister() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_snmpEnable", imi_cli_snmpEnable},
      {"imi_cli_snmpSysContact", imi_cli_snmpSysContact},
      {"imi_cli_snmpSysName", imi_cli_snmpSysName},
      {"imi_cli_snmpSysLocation", imi_cli_snmpSysLocation},
      {"imi_cli_snmpGetCommunity", imi_cli_snmpGetCommunity},
      {"imi_cli_snmpGetSource", imi_cli_snmpGetSource},
      {"imi_cli_snmpSetCommunity", imi_cli_snmpSetCommunity},
      {"imi_cli_snmpSetSource", imi_cli_snmpSetSource},
      {"imi_cli_showSnmp", imi_cli_showSnmp},
      {"imi_cli_snmp_config_get", imi_cli_snmp_config_get},
      {"imi_http_snmpSet", imi_http_snmpSet},
      {"imi_http_snmpGet", imi_http_snmpGet},
  };
  for (const auto& [name, fn] : kNames) imi_function_register(kImiGroup, name, fn);
  // The producer is given by name, so this string must match its row in kNames.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_snmp_config_get", kProducerPriority);
}

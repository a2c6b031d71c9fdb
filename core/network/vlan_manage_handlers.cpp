// The management VLAN's CLI, web and controller names and its producer.
#include <cjson/cJSON.h>

#include <cstdio>
#include <utility>

#include "core/framework/running_config.h"
#include "core/network/vlan_manage.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int kGroup = 1;
constexpr int kProducerModule = 46;
constexpr int kProducerPriority = 50;
constexpr int kWebApplied = 17893;
constexpr uint32_t kLogVidChanged = 0x6a200005;
constexpr uint32_t kVidMax = 4094;

#define VM_ERR(fmt, ...) printf("[%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__)

// Without an env there is nobody to answer, so it only prints to stdout. The enable and vid come
// from the caller's record, also when the code reports a failure.
void webReply(imi_conn_env* env, ConfigResultCode code, const VlanManageCfg& c) {
  if (env == nullptr) {
    VM_ERR("parameters error.\r\n");
    return;
  }
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) {
    VM_ERR("root is NULL.\r\n");
    return;
  }
  cJSON* data = cJSON_CreateObject();
  if (data == nullptr) {
    VM_ERR("data is NULL.\r\n");
    cJSON_Delete(root);
    return;
  }
  cJSON_AddNumberToObject(root, "errCode", code);
  cJSON_AddBoolToObject(root, "success", code == 0);
  cJSON_AddBoolToObject(data, "ManagementVlanEnable", c.enable == 1);
  cJSON_AddNumberToObject(data, "ManagementVlanID", c.vid);
  cJSON_AddItemToObject(root, "data", data);
  // The text belongs to this function and is freed with cJSON_free. If it cannot be made, only the
  // trace line is lost and the reply still goes out.
  if (char* text = cJSON_PrintUnformatted(root)) {
    printf("[%s:%d]vlanManage Json: %s\n", __func__, __LINE__, text);
    cJSON_free(text);
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The CLI's set of one field: `change` returns false when nothing is to be done.
template <class Change>
int cliSet(imi_conn_env* env, Change change) {
  VlanManageCfg c{};
  // Starts from the stored record, so a command for one field keeps the other. A failure of the
  // read or of the set is reported through imi_cli_error with -1.
  ConfigResultCode code = swVlanManageConfigGet(&c);
  if (code != 0) return imi_cli_error(env, code, -1);
  // Nothing to change counts as success and skips the set, so no address is moved.
  if (!change(c)) return 0;
  code = swVlanManageConfigSet(&c);
  return code == 0 ? 0 : imi_cli_error(env, code, -1);
}

}  // namespace

int imi_cli_vlanManageEnable(imi_conn_env* env, imi_param_t* params) {
  // Starts outside the valid range of 0 and 1. A refused value returns 1, whereas a failed read or
  // set goes through imi_cli_error.
  uint32_t v = 2;
  if (params == nullptr || imi_param_get_uint(params, "vlanManage-enable", &v) != 0 || v > 1) {
    imi_print(env, " Invalid VlanManage state.\r\n");
    return 1;
  }
  return cliSet(env, [v](VlanManageCfg& c) {
    // Enabling twice ends here. The stored enable is always 0 or 1, so the plain comparison is
    // enough.
    if (c.enable == static_cast<int32_t>(v)) return false;
    c.enable = static_cast<int32_t>(v);
    return true;
  });
}

int imi_cli_vlanManageVid(imi_conn_env* env, imi_param_t* params) {
  uint32_t v = 0;
  // The value is unsigned, so only 0 and numbers above 4094 need refusing. The test also makes the
  // later cast to int32_t lossless.
  if (params == nullptr || imi_param_get_uint(params, "vlanManage-vid", &v) != 0 || v == 0 || v > kVidMax) {
    imi_print(env, " Invalid VLAN id. It should be 1-4094.\r\n");
    return 1;
  }
  return cliSet(env, [v](VlanManageCfg& c) {
    if (c.vid == static_cast<int32_t>(v)) return false;
    c.vid = static_cast<int32_t>(v);
    // A changed vid is logged here and not in swVlanManageConfigSet, which logs only a change of
    // enable. The web handler therefore writes no such entry.
    syslogAdd(kLogVidChanged, c.vid);
    return true;
  });
}

// Shows the stored vid even while the feature is off. The id actually in use is then 1, which is
// what imi_cli_VlanMamage_VidGet reports.
int imi_cli_showVlanManage(imi_conn_env* env, imi_param_t*) {
  VlanManageCfg c{};
  const ConfigResultCode code = swVlanManageConfigGet(&c);
  if (code != 0) return imi_cli_error(env, code, -1);
  imi_print(env, "\r\n");
  imi_printf(env, " %-20s%s\r\n", "VlanManage Enable: ", c.enable == 1 ? "Enabled" : "Disabled");
  imi_printf(env, " %-20s%d\r\n", "VlanManage VID: ", c.vid);
  imi_print(env, "\r\n");
  return 0;
}

int imi_cli_VlanMamage_VidGet(imi_conn_env* env, imi_param_t*) {
  if (env == nullptr) return 0;
  VlanManageCfg c{};
  const ConfigResultCode code = swVlanManageConfigGet(&c);
  if (code != 0) return imi_cli_error(env, code, -1);
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) return -1;
  // Gives the id in effect, not the stored one: a record with enable 0 and vid 20 yields 1, with
  // enable 1 it yields 20.
  cJSON_AddNumberToObject(root, "vlanId", c.enable == 1 ? c.vid : 1);
  imi_printJson(env, root);
  cJSON_Delete(root);
  return 0;
}

int imi_cli_vlanManage_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // Only the main section is answered, and -1 marks a call that is not for this producer. A failed
  // read below returns 0 instead, the same as nothing printed.
  if (params == nullptr || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  VlanManageCfg c{};
  if (swVlanManageConfigGet(&c) != 0) {
    printf("%s:%d pucVlanManage failed.\r\n", __func__, __LINE__);
    return 0;
  }
  int printed = 0;
  // The comma keeps the print and the flag under one condition. The factory record (0, 1) prints
  // nothing and returns 0. A record (1, 20) prints the vid, then the enable, and returns 1. With
  // the vid first, replaying the lines in order stores 20 while the feature is off and moves the
  // address once.
  if (c.vid != 1) imi_printf(env, "%s %d", "vlan-manage vid", c.vid), printed = 1;
  if (c.enable == 1) imi_print(env, "vlan-manage enable"), printed = 1;
  return printed;
}

int imi_http_vlanManageSet(imi_conn_env* env, imi_param_t* params) {
  uint32_t enable = 0, vid = 0;
  // With no parameters both values stay 0, and the vid test below refuses the request.
  if (params != nullptr) {
    imi_param_get_uint(params, "ManagementVlanEnable", &enable);
    imi_param_get_uint(params, "ManagementVlanID", &vid);
  }
  // Prints the values as received, before the range test, so refused requests show up on stdout
  // too.
  VM_ERR("vlan-enable: %u, vlan-id:%u\n", enable, vid);
  if (vid == 0 || vid > kVidMax) {
    VM_ERR("parameters error.\r\n");
    return -1;
  }
  // Any enable other than 1 is stored as off, so 2 turns the feature off and is not refused.
  VlanManageCfg c{static_cast<int32_t>(enable == 1 ? 1 : 0), static_cast<int32_t>(vid)};
  // The address move runs inside this call, so the reply is only sent after it.
  const ConfigResultCode code = swVlanManageConfigSet(&c);
  webReply(env, code, c);
  // Returned whether or not the set succeeded; the result itself travels in errCode.
  return kWebApplied;
}

int imi_http_vlanManageGet(imi_conn_env* env, imi_param_t*) {
  // Zeroed so that a failed read has defined values to send: the reply then shows the feature off
  // and an ID of 0, next to the error code.
  VlanManageCfg c{};
  const ConfigResultCode code = swVlanManageConfigGet(&c);
  webReply(env, code, c);
  return 0;
}

// Called from swVlanManageInit once the record exists, and declared there by hand, since the
// header does not list it.
void swVlanManageRegisterNames() {
  static constexpr std::pair<const char*, imi_handler_t> kWeb[] = {
      {"imi_http_vlanManageSet", imi_http_vlanManageSet}, {"imi_http_vlanManageGet", imi_http_vlanManageGet}};
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_vlanManageEnable", imi_cli_vlanManageEnable},
      {"imi_cli_vlanManageVid", imi_cli_vlanManageVid},
      {"imi_cli_showVlanManage", imi_cli_showVlanManage},
      {"imi_cli_VlanMamage_VidGet", imi_cli_VlanMamage_VidGet},
      {"imi_cli_vlanManage_config_get", imi_cli_vlanManage_config_get}};
  for (const auto& [name, fn] : kWeb) imi_function_register(kGroup, name, fn);
  for (const auto& [name, fn] : kCli) imi_function_register(kGroup, name, fn);
  // The producer is named by string, which must equal the name registered for its handler in the
  // CLI table.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_vlanManage_config_get", kProducerPriority);
}

// The CLI, web and controller names of the Ethernet ports and the trunk, and
// the trunk's running-configuration producer. Handlers parse, call the apply
// side and reply; a refused value changes nothing.
#include <cjson/cJSON.h>

#include <utility>

#include "core/framework/running_config.h"
#include "core/network/switch_handlers.h"
#include "core/network/switch_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int kGroup = 1;
constexpr int kProducerModule = 36;
constexpr int kProducerPriority = 50;
constexpr int kWebApplied = 17893;

constexpr uint32_t kLogTrunkSet = 0x61610001;
constexpr uint32_t kLogTrunkFailed = 0x21610002;

// With null params the lookup is skipped and `out` keeps the value the caller gave it, so a
// caller's initial value doubles as its default.
bool intParam(const imi_param_t* params, const char* name, int32_t* out) {
  return params && imi_param_get_int(params, name, out) == 0;
}
bool uintParam(const imi_param_t* params, const char* name, uint32_t* out) {
  return params && imi_param_get_uint(params, name, out) == 0;
}

// Always sends the record to the apply even when the command left it as it was. WhenChanged skips
// the apply if the three settings equal the stored ones.
enum class Apply { Always, WhenChanged };

// The port handlers' common road: the addressed port's stored record, one
// field changed by `change`, then the apply. -1 only for a refused user port
// (or a record that cannot be read); an apply that fails still answers 0.
template <typename Change>
int changePort(const imi_param_t* params, Apply when, Change change) {
  // The number is checked before any record is read. On a two-port board user port 2 becomes
  // switch port 1, while 0 and 3 come back as -1 and end the command.
  int32_t user = 0;
  intParam(params, "userPort", &user);  // missing: 0, refused below
  const int port = cliPort2swPort(user);
  if (port < 0) return -1;
  SwitchPortCfg cfg{};
  // The getter finds the record by `port`, so it must be set before the call.
  cfg.port = static_cast<uint8_t>(port);
  if (swSwitchGetPortConfig(&cfg) != 0) return -1;
  // The whole record goes back to the apply, so the change starts from the stored copy. Starting
  // from zeros would shut the port down and turn flow control off along with the one field meant.
  const SwitchPortCfg before = cfg;
  if (!change(cfg)) return -1;
  // `port` is not compared, because the change functions only touch the other three fields.
  const bool changed =
      cfg.portState != before.portState || cfg.flowCtrl != before.flowCtrl || cfg.ngMode != before.ngMode;
  if (when == Apply::Always || changed) swSwitchSetPortConfig(&cfg);
  return 0;
}

// Field and value are template arguments, so each instantiation is a plain function whose address
// fits the handler table. The lambda needs no capture, and a constant value cannot be refused, so
// it returns true.
template <uint32_t SwitchPortCfg::*Field, uint32_t Value>
int setField(imi_conn_env*, imi_param_t* params) {
  return changePort(params, Apply::WhenChanged, [](SwitchPortCfg& c) {
    c.*Field = Value;
    return true;
  });
}

// Answers 0 without reading the parameters or changing a setting. The access, allowed-VLAN and
// PVID names in the table below share it.
int accepted(imi_conn_env*, imi_param_t*) { return 0; }

// One port's live state; a failed read shows as down.
SwitchPortState readState(int swPort) {
  // The state getter expects a zeroed struct with `port` filled in. On failure the state is forced
  // to 0, which the table prints as "Down", so one unreadable port does not stop the display of
  // the others.
  SwitchPortState st{};
  st.port = static_cast<uint8_t>(swPort);
  if (swSwitchGetPortState(&st) != 0) st.state = 0;
  return st;
}

// The heading and all rows go out as one text, so the rows must be complete before this is called.
void printStatus(imi_conn_env* env, const std::vector<SwitchStatusRow>& rows) {
  imi_print(env, "\r\n");
  imi_print(env, switchStatusText(rows).c_str());
}

// The web reply of the trunk; nothing is printed when it cannot be made.
void imi_http_switch_trunk_print(imi_conn_env* env, int code, uint32_t enable, uint32_t mode) {
  if (env == nullptr) {
    SWITCH_ERR("parameters error.\r\n");
    return;
  }
  // Until it is attached, `data` is separate from `root`, so a failure between the two creations
  // has only `root` to free. After the attach, deleting `root` frees both.
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) {
    SWITCH_ERR("root is NULL.\r\n");
    return;
  }
  cJSON* data = cJSON_CreateObject();
  if (data == nullptr) {
    SWITCH_ERR("data is NULL.\r\n");
    cJSON_Delete(root);
    return;
  }
  cJSON_AddNumberToObject(root, "errCode", code);
  cJSON_AddBoolToObject(root, "success", code == 0);
  cJSON_AddBoolToObject(data, "trunkEnable", enable != 0);
  cJSON_AddNumberToObject(data, "trunkMode", mode);
  cJSON_AddItemToObject(root, "data", data);
  imi_printJson(env, root);
  cJSON_Delete(root);
}

}  // namespace

int imi_cli_duplex(imi_conn_env*, imi_param_t* params) {
  // -1 stands for a missing value. switchNgModeWithDuplex refuses it like any number other than 0
  // and 1, so the command then prints the error and stores nothing.
  int32_t duplex = -1;
  intParam(params, "duplex", &duplex);
  return changePort(params, Apply::Always, [duplex](SwitchPortCfg& c) {
    if (switchNgModeWithDuplex(c.ngMode, duplex, &c.ngMode)) return true;
    SWITCH_ERR("Error duplex: %d\r\n", duplex);
    return false;
  });
}

// Duplex 0 is full, so 100 half (3) becomes 100 full (4), while auto and 1000 full stay as they
// are. The value 0 is never refused.
int imi_cli_noDuplex(imi_conn_env*, imi_param_t* params) {
  return changePort(params, Apply::Always,
                    [](SwitchPortCfg& c) { return switchNgModeWithDuplex(c.ngMode, 0, &c.ngMode); });
}

int imi_cli_speed(imi_conn_env*, imi_param_t* params) {
  // A missing speed stays -1, which switchNgModeWithSpeed answers with the unchanged mode. The
  // command then applies the stored record again and returns 0.
  int32_t speed = -1;
  intParam(params, "speed", &speed);
  return changePort(params, Apply::Always, [speed](SwitchPortCfg& c) {
    c.ngMode = switchNgModeWithSpeed(c.ngMode, speed);
    return true;
  });
}

int imi_cli_showPortStatus(imi_conn_env* env, imi_param_t* params) {
  int32_t user = 0;
  intParam(params, "userPort", &user);
  // Uses the numbering of the displays, not that of the configuration commands. The row still
  // carries the user's number.
  const int port = showPort2swPort(user);
  if (port < 0) return -1;
  printStatus(env, {{user, readState(port)}});
  return 0;
}

int imi_cli_showAllPortStatus(imi_conn_env* env, imi_param_t*) {
  std::vector<SwitchStatusRow> rows;
  // Walks user ports, not switch ports, so the rows come out in ascending user order. On a
  // two-port board that reads switch port 1 first, then 0.
  for (int user = 1; user <= switchPortCount(); ++user) rows.push_back({user, readState(showPort2swPort(user))});
  printStatus(env, rows);
  return 0;
}

int imi_cli_trunkEnable(imi_conn_env*, imi_param_t* params) {
  uint32_t enable = 0, stored = 0, mode = 0;
  // The setter takes both trunk values, so the stored mode is read first and handed back
  // unchanged.
  if (!uintParam(params, "trunk-enable", &enable) || swSwitchGetTrunk(&stored, &mode) != 0) return -1;
  if (enable == stored) return 0;
  return swSwitchSetTrunk(enable, mode) == 0 ? 0 : -1;
}

int imi_cli_trunkMode(imi_conn_env*, imi_param_t* params) {
  // Read as signed so that a missing value (-1) and a negative one fail the same range test. The
  // test must come before the casts to uint32_t below, where -1 would turn into 4294967295.
  int32_t mode = -1;
  intParam(params, "trunk-mode", &mode);
  if (mode < 0 || mode > 2) {
    SWITCH_ERR("Error trunk mode: %d\r\n", mode);
    return -1;
  }
  uint32_t enable = 0, stored = 0;
  if (swSwitchGetTrunk(&enable, &stored) != 0) return -1;
  // An unchanged mode is a success without an apply.
  if (uint32_t(mode) == stored) return 0;
  // With the trunk off the chip keeps it off; the new mode is only stored.
  return swSwitchSetTrunk(enable, uint32_t(mode)) == 0 ? 0 : -1;
}

int imi_cli_showTrunk(imi_conn_env* env, imi_param_t*) {
  uint32_t enable = 0, mode = 0;
  if (swSwitchGetTrunk(&enable, &mode) != 0) return -1;
  imi_print(env, switchTrunkText(enable, mode).c_str());
  return 0;
}

int imi_cli_switch_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // Only the main section belongs to this producer. A missing or different "config_type" is
  // refused before the trunk is read.
  if (!intParam(params, "config_type", &type) || type != RUN_CFG_MAIN) return -1;
  uint32_t enable = 0, mode = 0;
  if (swSwitchGetTrunk(&enable, &mode) != 0) {
    imi_print(env, " Get trunk config failed.\r\n");
    return -1;
  }
  // With the trunk off the list is empty, so nothing is printed and the answer is still 0.
  for (const std::string& line : switchTrunkConfigLines(enable, mode)) imi_print(env, line.c_str());
  return 0;
}

int imi_http_switchTrunkSet(imi_conn_env* env, imi_param_t* params) {
  uint32_t enable = 0, mode = 0;
  // Both values are required, and the range tests run only after both reads succeeded. Being
  // unsigned, they need just an upper bound: 0 or 1 for enable, 0 to 2 for mode.
  if (!uintParam(params, "trunk-enable", &enable) || !uintParam(params, "trunk-mode", &mode) || enable >= 2 ||
      mode > 2) {
    SWITCH_ERR("parameters error.\r\n");
    return -1;
  }
  // The stored settings are not compared first, so sending the same values again applies them
  // again. The reply repeats the values asked for and carries the apply's result as errCode. The
  // return value is the same constant for success and failure.
  const int rc = swSwitchSetTrunk(enable, mode);
  imi_http_switch_trunk_print(env, rc, enable, mode);
  return kWebApplied;
}

int imi_http_switchTrunkGet(imi_conn_env* env, imi_param_t*) {
  uint32_t enable = 0, mode = 0;
  // A failed read is answered too: errCode takes the result and "success" turns false, while the
  // handler itself returns 0.
  const int rc = swSwitchGetTrunk(&enable, &mode);
  imi_http_switch_trunk_print(env, rc, enable, mode);
  return 0;
}

int imi_http_portNumGet(imi_conn_env* env, imi_param_t*) {
  // Each step depends on the one before, so a null `data` covers a null env and both failed
  // creations. cJSON_Delete accepts null, which lets one exit serve all three.
  cJSON* root = env ? cJSON_CreateObject() : nullptr;
  cJSON* data = root ? cJSON_CreateObject() : nullptr;
  if (data == nullptr) {
    cJSON_Delete(root);
    return -1;
  }
  cJSON_AddNumberToObject(root, "errCode", 0);
  cJSON_AddBoolToObject(root, "success", true);
  cJSON_AddNumberToObject(data, "num", switchPortCount());
  cJSON_AddItemToObject(root, "data", data);
  imi_printJson(env, root);
  cJSON_Delete(root);
  return 0;
}

// Takes the same ranges as the web handler under different parameter names, but sends no JSON. The
// outcome shows in the return value and in one of two syslog entries. Refused parameters write no
// entry.
int imi_keltocs_switchTrunkSet(imi_conn_env*, imi_param_t* params) {
  uint32_t enable = 0, mode = 0;
  if (!uintParam(params, "trunkEnable", &enable) || !uintParam(params, "trunkMode", &mode) || enable >= 2 ||
      mode >= 3) {
    SWITCH_ERR("parameters error.\r\n");
    return -1;
  }
  if (swSwitchSetTrunk(enable, mode) != 0) {
    syslogAdd(kLogTrunkFailed);
    return -1;
  }
  syslogAdd(kLogTrunkSet, enable ? "enable" : "disable", int(mode));
  return 0;
}

void swSwitchRegisterHandlers() {
  // The strings are the names under which the handlers are found, so they must match the callers'
  // spelling exactly. The producer registered below refers to its handler by the same string as in
  // this table.
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_duplex", imi_cli_duplex},
      {"imi_cli_noDuplex", imi_cli_noDuplex},
      {"imi_cli_speed", imi_cli_speed},
      {"imi_cli_noSpeed", setField<&SwitchPortCfg::ngMode, SW_NG_AUTO>},
      {"imi_cli_flowControl", setField<&SwitchPortCfg::flowCtrl, 1>},
      {"imi_cli_noFlowControl", setField<&SwitchPortCfg::flowCtrl, 0>},
      {"imi_cli_shutdown", setField<&SwitchPortCfg::portState, 0>},
      {"imi_cli_noShutdown", setField<&SwitchPortCfg::portState, 1>},
      {"imi_cli_accessVlan", accepted},
      {"imi_cli_noAccessVlan", accepted},
      {"imi_cli_setAccessMode", accepted},
      {"imi_cli_setTrunkMode", accepted},
      {"imi_cli_switchportPvid", accepted},
      {"imi_cli_trunkAllowedVlan", accepted},
      {"imi_cli_noTrunkAllowedVlan", accepted},
      {"imi_cli_showPortStatus", imi_cli_showPortStatus},
      {"imi_cli_showAllPortStatus", imi_cli_showAllPortStatus},
      {"imi_cli_trunkEnable", imi_cli_trunkEnable},
      {"imi_cli_trunkMode", imi_cli_trunkMode},
      {"imi_cli_showTrunk", imi_cli_showTrunk},
      {"imi_cli_switch_config_get", imi_cli_switch_config_get},
      {"imi_http_switchTrunkSet", imi_http_switchTrunkSet},
      {"imi_http_switchTrunkGet", imi_http_switchTrunkGet},
      {"imi_http_portNumGet", imi_http_portNumGet},
      {"imi_keltocs_switchTrunkSet", imi_keltocs_switchTrunkSet},
  };
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_switch_config_get", kProducerPriority);
}

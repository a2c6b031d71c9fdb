// The RSSI filter names of the CLI and the controller, and the running-
// configuration producer, which prints each radio's block with its own header
// and "#". A refused value reaches neither the driver nor the store.
#include <utility>

#include "common/logid.h"
#include "common/radio_id.h"
#include "core/framework/core_start.h"
#include "core/framework/running_config.h"
#include "core/wireless/rssi_filter.h"
#include "core/wireless/wireless_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Reads and changes the radios' filter records for the command line and the controller, and turns
// the records back into commands for the saved configuration. The two typed setters find the radio
// from the interface, read its record, change one field and hand the whole record to
// swRssiFilterSetCfg(), so the other field survives. The controller's setter builds the record
// from its parameters alone. rssiFilterRegisterNames() makes the handlers callable by name.
constexpr int kGroup = 1;
constexpr int kProducerModule = 44;
constexpr int kProducerPriority = 50;

constexpr LogId LOG_ENABLED = 0x51410003, LOG_DISABLED = 0x51410004;
constexpr LogId LOG_SET_OK = 0x61410005, LOG_SET_FAILED = 0x31410006;

}  // namespace

int imi_cli_rssiFilter_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1;
  imi_param_get_int(params, "config_type", &type);
  if (type != RUN_CFG_MAIN) return -1;
  for (int i = 0; i < getRadioNum(); ++i) {
    RssiFilterCfg c{};
    c.radio = static_cast<uint32_t>(i);
    if (swRssiFilterGetCfg(&c) != 0) {
      imi_print(env, " Get rssiFilter config failed.\r\n");
      return -1;
    }
    // A filter that is off saves nothing: its threshold comes back as the factory one.
    if (c.enable == 0) continue;
    char port[16];
    // This is the reverse of the mapping in wl::radioOfPort(), with the same 2.4 GHz radio count,
    // so the printed interface line leads back to radio i when it is replayed.
    radioIdToPortText(static_cast<uint32_t>(radioNumToRadioId(i, getRadioNum2g())), port, sizeof port);
    imi_printf(env, "interface dot11radio %s", port);
    // On replay the enable line runs with the threshold the record holds at that moment, and the
    // next line then sets the saved one. A saved -120 gets through because the threshold check
    // goes down to -200 during the replay.
    imi_print(env, "rssi-filter enable");
    imi_printf(env, "rssi-filter threshold %d", c.threshold);
    imi_print(env, "#");
  }
  return 0;  // each block ends with its own "#"
}

int imi_cli_rssiFilterEnable(imi_conn_env* env, imi_param_t* params) {
  RssiFilterCfg c{};
  if (!wl::radioOfPort(env, params, &c.radio)) return -1;
  uint32_t enable = 0;
  imi_param_get_uint(params, "rssiFilter-enable", &enable);
  // c.radio selects the record, so it has to be filled by radioOfPort() before this read. The read
  // brings in the current threshold, which the set below writes back unchanged.
  if (swRssiFilterGetCfg(&c) != 0) {
    imi_print(env, " Set rssiFilter failed.\r\n");
    return -1;
  }
  // An unchanged switch counts as success without a driver command or a log entry.
  if (c.enable == enable) return 0;
  c.enable = enable;
  if (swRssiFilterSetCfg(&c) != 0) {
    imi_print(env, " Set rssiFilter failed.\r\n");
    return -1;
  }
  syslogAdd(enable != 0 ? LOG_ENABLED : LOG_DISABLED, c.radio);
  return 0;
}

int imi_cli_rssiFilterThreshold(imi_conn_env* env, imi_param_t* params) {
  RssiFilterCfg c{};
  if (!wl::radioOfPort(env, params, &c.radio)) return -1;
  int32_t threshold = 1;  // absent: refused
  imi_param_get_int(params, "threshold", &threshold);
  // The range depends on who is typing: -120 is refused at the prompt but accepted while the saved
  // configuration is replayed.
  if (!rssiFilterCliThresholdOk(threshold, coreIsConfigRestored() == 1)) {
    imi_print(env, " Invalid threshold.\r\n");
    return -1;
  }
  if (swRssiFilterGetCfg(&c) != 0) {
    imi_print(env, " Set rssiFilter threshold failed.\r\n");
    return -1;
  }
  if (c.threshold == threshold) return 0;
  c.threshold = threshold;
  if (swRssiFilterSetCfg(&c) != 0) {
    imi_print(env, " Set rssiFilter threshold failed.\r\n");
    syslogAdd(LOG_SET_FAILED, c.radio);
    return -1;
  }
  syslogAdd(LOG_SET_OK, c.radio);
  return 0;
}

int imi_cli_showRssiFilter(imi_conn_env* env, imi_param_t*) {
  for (int i = 0; i < getRadioNum(); ++i) {
    RssiFilterCfg c{};
    c.radio = static_cast<uint32_t>(i);
    if (swRssiFilterGetCfg(&c) != 0) continue;
    imi_print(env, "\r\n");
    // Labels are padded to 20 columns so the values line up: "interface: " has 11 characters and
    // gets 9 spaces.
    imi_printf(env, " %-20s1/%d/1\r\n", "interface: ", i);
    imi_printf(env, " %-20s%s\r\n", "RSSI Filter: ", c.enable == 0 ? "Disabled" : "Enabled");
    imi_printf(env, " %-20s%d\r\n", "threshold: ", c.threshold);
    imi_print(env, "\r\n");
  }
  return 0;
}

// Unlike the typed setters it neither reads the old record nor applies the -95 limit. With the
// filter on, the driver step's -200..0 decides, so -120 is accepted here.
int imi_keltocs_rssiFilterSet(imi_conn_env*, imi_param_t* params) {
  // Missing parameters count as 0; every call sends the driver commands again.
  RssiFilterCfg c{};
  imi_param_get_uint(params, "radioId", &c.radio);
  imi_param_get_uint(params, "enable", &c.enable);
  imi_param_get_int(params, "threshold", &c.threshold);
  const int rc = swRssiFilterSetCfg(&c);
  syslogAdd(rc == 0 ? LOG_SET_OK : LOG_SET_FAILED, c.radio);
  return rc == 0 ? 0 : -1;
}

int rssiFilterRegisterNames() {
  int rc = imi_function_register(kGroup, "imi_keltocs_rssiFilterSet", imi_keltocs_rssiFilterSet);
  rc |= imi_function_register(kGroup, "imi_cli_rssiFilter_config_get", imi_cli_rssiFilter_config_get);
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_rssiFilterEnable", imi_cli_rssiFilterEnable},
      {"imi_cli_rssiFilterThreshold", imi_cli_rssiFilterThreshold},
      {"imi_cli_showRssiFilter", imi_cli_showRssiFilter},
  };
  for (const auto& [name, fn] : kCli) rc |= imi_function_register(kGroup, name, fn);
  // The producer is found by its text name, so this string must stay the same as the one
  // registered above. Results are ORed: one failure gives -1, but the remaining names are still
  // tried.
  rc |= cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_rssiFilter_config_get", kProducerPriority);
  return rc != 0 ? -1 : 0;
}

// The band-steering names of the CLI and the controller, and the running-
// configuration producer. A number is checked whole before it becomes a byte:
// 258 is refused, never stored as 2.
#include <cjson/cJSON.h>

#include <cstdio>
#include <optional>

#include "core/framework/running_config.h"
#include "core/wireless/bandsteer.h"
#include "core/wireless/wireless_priv.h"
#include "platform/imi/imi.h"

namespace {

// Answers the band-steering calls by changing a copy of the one stored record and handing the
// whole copy back. The CLI setters go through cliSet, which reads the record, lets a small edit
// change one field and calls swBandSteerSetConfig, where the ranges are checked and the driver is
// told. The controller's setter merges several parameters into one copy and answers with the
// result as JSON. The two registration functions bind the handlers to their names.
constexpr int kGroup = 1;
constexpr int kProducerModule = 45;
constexpr int kProducerPriority = 50;

#define BANDSTEER_ERROR(fmt, ...) wl::line("bandsteer", "error", adwlan::Where::here(), fmt, ##__VA_ARGS__)

std::optional<int32_t> intParam(const imi_param_t* params, const char* name) {
  int32_t v = 0;
  if (imi_param_get_int(params, name, &v) != 0) return std::nullopt;
  return v;
}

// The byte of a value of 0..255; nothing for any other value.
std::optional<uint8_t> byteOf(int32_t v) {
  // Only the width of a byte is tested here; the narrower ranges are left to swBandSteerSetConfig,
  // so a threshold of 41 passes here and is refused there.
  if (v < 0 || v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

// Reads the record, lets `edit` change it (false: refused, true with
// *unchanged: nothing to do) and sets it. 0 or -1, as the CLI setters answer.
template <typename Edit>
int cliSet(Edit edit) {
  ucBandSteerCfg c{};
  if (swBandSteerGetConfig(&c) != 0) {
    BANDSTEER_ERROR("fail to get config");
    return -1;
  }
  bool unchanged = false;
  // The edit works on a copy, so a refusal here leaves the stored record and the driver as they
  // were.
  if (!edit(c, unchanged)) return -1;
  if (unchanged) return 0;
  if (swBandSteerSetConfig(&c) != 0) {
    BANDSTEER_ERROR("fail to set config");
    return -1;
  }
  return 0;
}

// A byte field from `param`; `always` passes an equal value on as well.
int cliSetByte(const imi_param_t* params, const char* param, uint8_t ucBandSteerCfg::*field, bool always) {
  return cliSet([&](ucBandSteerCfg& c, bool& unchanged) {
    const auto v = intParam(params, param);
    const auto b = v ? byteOf(*v) : std::nullopt;
    if (!b) return false;
    // Compared before the assignment below, which would make the two equal every time.
    unchanged = !always && c.*field == *b;
    c.*field = *b;
    return true;
  });
}

// A byte field back to its factory value.
int cliResetByte(uint8_t ucBandSteerCfg::*field) {
  return cliSet([&](ucBandSteerCfg& c, bool& unchanged) {
    // The member pointer picks the same field from both records: a stored threshold of 25 becomes
    // 20, while a stored 20 ends the call without a set.
    unchanged = c.*field == kBandSteerFactory.*field;
    c.*field = kBandSteerFactory.*field;
    return true;
  });
}

// The caller owns the object. Its keys differ from the parameter names read by
// imi_zor_bandsteer_set: gap goes out as differenceThreshold and maxReject as maxFailures.
cJSON* settingsObject(const ucBandSteerCfg* c) {
  cJSON* root = cJSON_CreateObject();
  if (root != nullptr && c != nullptr) {
    cJSON_AddBoolToObject(root, "enable", c->enable != 0);
    cJSON_AddNumberToObject(root, "connectionThreshold", c->threshold);
    cJSON_AddNumberToObject(root, "differenceThreshold", c->gap);
    cJSON_AddNumberToObject(root, "maxFailures", c->maxReject);
  }
  return root;
}

// The settings object of `c`, or {} for none.
void printSettings(imi_conn_env* env, const ucBandSteerCfg* c) {
  cJSON* root = settingsObject(c);
  imi_printJson(env, root);
  cJSON_Delete(root);
}

}  // namespace

int imi_cli_bandsteer_config_get(imi_conn_env* env, imi_param_t* params) {
  const auto type = intParam(params, "config_type");
  if (!type || *type != RUN_CFG_MAIN) return -1;
  ucBandSteer_setCfg(env);
  return 1;  // the builder ends the lines with "#"
}

int imi_cli_bandsteer_enable(imi_conn_env*, imi_param_t* params) {
  return cliSet([&](ucBandSteerCfg& c, bool& unchanged) {
    const auto status = intParam(params, "status");
    if (!status) return false;
    // Folded to 0 or 1 before comparing, so status 5 on a stored 1 is no change; a 2 stored by the
    // controller does count as one and becomes 1.
    const uint32_t v = *status != 0 ? 1 : 0;
    unchanged = c.enable == v;
    c.enable = v;
    return true;
  });
}

int imi_cli_bandsteer_threshold(imi_conn_env*, imi_param_t* params) {
  return cliSetByte(params, "threshold", &ucBandSteerCfg::threshold, false);
}
int imi_cli_bandsteer_noThreshold(imi_conn_env*, imi_param_t*) { return cliResetByte(&ucBandSteerCfg::threshold); }
int imi_cli_bandsteer_gap(imi_conn_env*, imi_param_t* params) {
  // A repeated gap still reaches swBandSteerSetConfig and is range-checked and stored there, but
  // goes to the driver only if the record differs.
  return cliSetByte(params, "gap", &ucBandSteerCfg::gap, true);
}
int imi_cli_bandsteer_noGap(imi_conn_env*, imi_param_t*) { return cliResetByte(&ucBandSteerCfg::gap); }
int imi_cli_bandsteer_maxreject(imi_conn_env*, imi_param_t* params) {
  return cliSetByte(params, "maxreject", &ucBandSteerCfg::maxReject, false);
}
int imi_cli_bandsteer_noMaxreject(imi_conn_env*, imi_param_t*) { return cliResetByte(&ucBandSteerCfg::maxReject); }

int imi_cli_bandsteer_show(imi_conn_env* env, imi_param_t*) {
  ucBandSteerCfg c{};
  if (swBandSteerGetConfig(&c) != 0) return -1;
  imi_printf(env, "status: %s\n", c.enable != 0 ? "enable" : "disable");
  imi_printf(env, "connection threshold: %d\n", c.threshold);
  imi_printf(env, "difference threshold: %d\n", c.gap);
  imi_printf(env, "max reject: %d\n", c.maxReject);
  imi_print(env, "\n");
  return 0;
}

int imi_zor_bandsteer_get(imi_conn_env* env, imi_param_t*) {
  ucBandSteerCfg c{};
  printSettings(env, swBandSteerGetConfig(&c) == 0 ? &c : nullptr);
  return 0;
}

int imi_zor_bandsteer_set(imi_conn_env* env, imi_param_t* params) {
  ucBandSteerCfg c{};
  if (swBandSteerGetConfig(&c) != 0) return -1;
  // "status" is stored as sent; with 0 the stored thresholds stay.
  if (const auto status = intParam(params, "status")) c.enable = static_cast<uint32_t>(*status);
  bool ok = true;
  // Tests the merged value: without a status parameter the stored one decides, so a lone gap is
  // taken while steering is on.
  if (c.enable != 0) {
    for (auto [name, field] : {std::pair{"threshold", &ucBandSteerCfg::threshold},
                               std::pair{"gap", &ucBandSteerCfg::gap},
                               std::pair{"maxreject", &ucBandSteerCfg::maxReject}}) {
      const auto v = intParam(params, name);
      if (!v) continue;
      const auto b = byteOf(*v);
      // One bad number refuses the whole request, though the loop runs on: with threshold 30 and
      // gap 300 the copy takes the 30, ok turns false and nothing is stored.
      ok = ok && b.has_value();
      if (b) c.*field = *b;
    }
  }
  ok = ok && swBandSteerSetConfig(&c) == 0;
  // A refusal shows only in the body, as {}; the return value is 0 either way.
  printSettings(env, ok ? &c : nullptr);
  return 0;
}

int bandSteerRegisterCliNames() {
  int rc = imi_function_register(kGroup, "imi_cli_bandsteer_config_get", imi_cli_bandsteer_config_get);
  // The producer is given by its name, so this string must stay the same as the one registered
  // above.
  rc |= cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_bandsteer_config_get", kProducerPriority);
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_bandsteer_enable", imi_cli_bandsteer_enable},
      {"imi_cli_bandsteer_threshold", imi_cli_bandsteer_threshold},
      {"imi_cli_bandsteer_noThreshold", imi_cli_bandsteer_noThreshold},
      {"imi_cli_bandsteer_gap", imi_cli_bandsteer_gap},
      {"imi_cli_bandsteer_noGap", imi_cli_bandsteer_noGap},
      {"imi_cli_bandsteer_maxreject", imi_cli_bandsteer_maxreject},
      {"imi_cli_bandsteer_noMaxreject", imi_cli_bandsteer_noMaxreject},
      {"imi_cli_bandsteer_show", imi_cli_bandsteer_show},
  };
  for (const auto& [name, fn] : kCli) rc |= imi_function_register(kGroup, name, fn);
  return rc != 0 ? -1 : 0;
}

int bandSteerRegisterZorNames() {
  int rc = imi_function_register(kGroup, "imi_zor_bandsteer_get", imi_zor_bandsteer_get);
  rc |= imi_function_register(kGroup, "imi_zor_bandsteer_set", imi_zor_bandsteer_set);
  return rc != 0 ? -1 : 0;
}

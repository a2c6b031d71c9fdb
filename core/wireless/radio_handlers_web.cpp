// The radio's web and controller names: three groups of settings (basic,
// advanced, load balance), each read whole or merged into the stored record.
// Every value is checked whole before it is narrowed, so a refused request
// reaches neither the driver nor the store.
#include <cjson/cJSON.h>

#include <utility>

#include "common/radio_id.h"
#include "core/wireless/radio.h"
#include "core/wireless/radio_handlers.h"
#include "core/wireless/region.h"
#include "core/wireless/wireless_priv.h"
#include "platform/imi/imi.h"

namespace {

// Serves radio settings to two kinds of client through one shared path. A request's "radioID"
// selects the stored record, the group's parameters are merged into a copy of it, and the whole
// record goes to swRadioSetConfig, so the settings of the other groups survive a change to one.
// The answer is then built as JSON from the same record. The web and controller entry points
// differ in how they read some values, in the shape of the answer and in how they report failure.
// Handlers keep no state between requests; the two init functions register them by name.
constexpr int kGroup = 1;
// What a set handler returns after a successful change, apart from the controller's basic and load
// balance sets, which return 0. Failures never return it.
constexpr int kWebApplied = 17893;

using adwlan::Where;

// Selects the case in merge, addWebData and addZorObject. None of those switches has a default, so
// a new group needs a case in all three.
enum class Group { Basic, Advance, Lb };
// Matters only inside merge: it decides whether "channel" is a channel number or a table position,
// and whether "frag" and "maxsta" have a value meaning "keep".
enum class Road { Web, Zor };

// The parameter `name` when the request carries it and it lies in lo..hi.
bool param(const imi_param_t* params, const char* name, int64_t lo, int64_t hi, int32_t* v) {
  // The range is tested only after a successful read. An out-of-range value has already been
  // written to *v by then, so callers may use *v only when this returns true.
  return imi_param_get_int(params, name, v) == 0 && *v >= lo && *v <= hi;
}

// A switch of the pages and the controller: 0 or 1 only, since a stored 2
// would mean off to the driver but replay as on.
bool switchParam(const imi_param_t* params, const char* name, uint32_t* out) {
  int32_t v = 0;
  // Reading into a local leaves *out as it was when the parameter is missing or is, say, 2.
  if (!param(params, name, 0, 1, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The record of "radioID": its low byte, the band check, then the store. The
// record keeps the radio id alone when it cannot be read.
bool readRecord(const imi_param_t* params, RadioConfig* r, Where at = Where::here()) {
  int32_t id = 0;
  imi_param_get_int(params, "radioID", &id);
  *r = RadioConfig{};
  // The id has to be in the record before swRadioGetConfig, which takes the same struct as its
  // input and its output.
  r->radioID = static_cast<uint8_t>(id);
  const int band = radioIdBand(r->radioID);
  if (band != RADIO_BAND_2G && band != RADIO_BAND_5G) {
    // Logs the number as it was sent, not the low byte that was checked.
    wl::line("radio", "error", at, "invalid radio ID: %x", static_cast<unsigned>(id));
    return false;
  }
  if (swRadioGetConfig(r) != 0) {
    wl::line("radio", "error", at, "failed to get radio config");
    *r = RadioConfig{};
    // Cleared again so that nothing from a failed read shows up in the answer webGet and webSet
    // still print.
    r->radioID = static_cast<uint8_t>(id);
    return false;
  }
  return true;
}

// The controller names a channel by its position in the band's region table:
// 0 automatic, n the entry n - 1. False for a position outside the table.
bool channelOfPosition(uint8_t radioID, int32_t position, uint8_t* channel) {
  if (position == 0) {
    *channel = 0;
    return true;
  }
  // Positions count from 1 and table indexes from 0: position 3 asks for index 2.
  const int c = swRegionGetChannelByIndex(radioIdBand(radioID), position - 1);
  // A result of 0 is refused too, because a stored 0 means automatic and would hide the failed
  // lookup. Above 255 the cast would store a different channel.
  if (c <= 0 || c > UINT8_MAX) {
    wl::line("radio", "error", Where::here(), "failed to get channel for radio: %x", radioID);
    return false;
  }
  *channel = static_cast<uint8_t>(c);
  return true;
}

// Merges the group's parameters into `r`; false (r untouched) when one is
// missing or out of range.
bool merge(const imi_param_t* params, Group group, Road road, RadioConfig* r) {
  // All changes go to this copy, which is why switchParam may write straight into it: a later
  // refusal simply drops it.
  RadioConfig m = *r;
  int32_t v[4] = {};
  switch (group) {
    case Group::Basic:
      // The order counts: param proves mode is 0 to 255 before the cast to unsigned and the band
      // check. Mode 3 passes on a 2.4 GHz radio and is refused on a 5 GHz one.
      if (!param(params, "mode", 0, UINT8_MAX, &v[0]) || !radioModeFitsBand(m.radioID, static_cast<uint32_t>(v[0])) ||
          !param(params, "channel", 0, UINT8_MAX, &v[1]) || !param(params, "chanwidth", 0, UINT8_MAX, &v[2]) ||
          !param(params, "power", 0, UINT8_MAX, &v[3]) || !switchParam(params, "enable", &m.enable))
        return false;
      m.mode = static_cast<uint8_t>(v[0]);
      if (road == Road::Zor) {
        // Can still refuse the request after mode has been set in the copy; the caller's record is
        // not touched.
        if (!channelOfPosition(m.radioID, v[1], &m.channel)) return false;
      } else {
        m.channel = static_cast<uint8_t>(v[1]);
      }
      m.chanWidth = static_cast<uint8_t>(v[2]);
      m.txPower = static_cast<uint8_t>(v[3]);
      break;
    case Group::Advance:
      // With negative values refused for beacon, dtim and rts, their casts to unsigned below keep
      // the number. For "frag" only its presence is tested here, since its meaning depends on the
      // road.
      if (!param(params, "beacon", 0, INT32_MAX, &v[0]) || !param(params, "dtim", 0, INT32_MAX, &v[1]) ||
          !param(params, "rts", 0, INT32_MAX, &v[2]) || imi_param_get_int(params, "frag", &v[3]) != 0 ||
          !switchParam(params, "atf", &m.atf))
        return false;
      m.beacon = static_cast<uint32_t>(v[0]);
      m.dtim = static_cast<uint32_t>(v[1]);
      m.rts = static_cast<uint32_t>(v[2]);
      // The pages send 0 for "keep"; the controller's 0 is refused by validation.
      if (road == Road::Zor || v[3] > 0) m.frag = static_cast<uint32_t>(v[3]);
      break;
    case Group::Lb:
      // "maxsta" must be present even when the page wants to keep the stored limit.
      if (!switchParam(params, "enable", &m.loadBalance) || imi_param_get_int(params, "maxsta", &v[0]) != 0) return false;
      // The pages send -1 for "keep"; other negative limits are refused.
      if (road == Road::Zor || v[0] >= 0) {
        // Tested before the cast, which would turn -1 into 4294967295 stations.
        if (v[0] < 0) return false;
        m.maxStations = static_cast<uint32_t>(v[0]);
      }
      break;
  }
  *r = m;
  return true;
}

// Only 1 reads as "on"; any other stored value reads as "off".
const char* onOff(uint32_t v) { return v == 1 ? "on" : "off"; }

// The "data" object of the pages.
void addWebData(cJSON* data, Group group, const RadioConfig& r) {
  switch (group) {
    case Group::Basic: {
      cJSON_AddStringToObject(data, "status", onOff(r.enable));
      cJSON_AddNumberToObject(data, "wirelessmode", r.mode);
      cJSON_AddNumberToObject(data, "chwidth", r.chanWidth);
      cJSON_AddNumberToObject(data, "channel", r.channel);
      cJSON_AddNumberToObject(data, "txpower", r.txPower);
      // The factory region, not the current one: the pages show what the device was made for.
      const uint16_t code = defaultRegionCode();
      cJSON_AddNumberToObject(data, "regionCode", code);
      const int band = radioIdBand(r.radioID);
      // Start at zero because the result of the lookup is not checked: if it writes nothing, the
      // page gets a minimum of 1 and a maximum of 0.
      int32_t power = 0, offsetA = 0, offsetB = 0;
      swRadioGetRegionPowerLimit(code, band, &power, &offsetA, &offsetB);
      // The lowest power offered. With offsetA 3 and offsetB 2 it is 4, or 6 for region code 276,
      // the one code that adds the second offset.
      const int32_t min = offsetA + 1 + (code == 276 ? offsetB : 0);
      // Picks the key names; any band other than 2.4 GHz, including that of a refused radio id,
      // uses the 5G keys.
      const bool is2g = band == RADIO_BAND_2G;
      cJSON_AddNumberToObject(data, is2g ? "minPower2G" : "minPower5G", min);
      cJSON_AddNumberToObject(data, is2g ? "maxPower2G" : "maxPower5G", power);
      break;
    }
    case Group::Advance:
      cJSON_AddNumberToObject(data, "beaconinter", r.beacon);
      cJSON_AddNumberToObject(data, "dtimperiod", r.dtim);
      cJSON_AddNumberToObject(data, "rtsshreshold", r.rts);
      cJSON_AddNumberToObject(data, "fragshreshold", r.frag);
      cJSON_AddStringToObject(data, "atf", onOff(r.atf));
      break;
    case Group::Lb:
      cJSON_AddStringToObject(data, "lb_enable", onOff(r.loadBalance));
      cJSON_AddNumberToObject(data, "max_client", r.maxStations);
      break;
  }
}

// The controller's answer is flat, with no "data" object, and gives switches as JSON booleans
// where the pages get "on" and "off".
void addZorObject(cJSON* root, Group group, const RadioConfig& r) {
  switch (group) {
    case Group::Basic:
      cJSON_AddNumberToObject(root, "radioId", r.radioID);
      cJSON_AddBoolToObject(root, "radioEnable", r.enable != 0);
      cJSON_AddNumberToObject(root, "wirelessMode", r.mode);
      cJSON_AddNumberToObject(root, "chanWidth", r.chanWidth);
      cJSON_AddNumberToObject(root, "channel", r.channel);
      cJSON_AddNumberToObject(root, "txPower", r.txPower);
      break;
    case Group::Advance:
      cJSON_AddNumberToObject(root, "beaconinter", r.beacon);
      cJSON_AddNumberToObject(root, "dtimperiod", r.dtim);
      cJSON_AddNumberToObject(root, "rtsshreshold", r.rts);
      cJSON_AddNumberToObject(root, "fragshreshold", r.frag);
      cJSON_AddBoolToObject(root, "airtimeFairness", r.atf == 1);
      break;
    case Group::Lb:
      // The key is "radioID" here but "radioId" in the basic group, and the advanced group carries
      // no id. Clients that match names exactly depend on this.
      cJSON_AddNumberToObject(root, "radioID", r.radioID);
      cJSON_AddBoolToObject(root, "enable", r.loadBalance != 0);
      cJSON_AddNumberToObject(root, "maxAssocClient", r.maxStations);
      break;
  }
}

// Prints for failed requests as well, with whatever `r` holds. If the root or the "data" object
// cannot be created, nothing is printed.
void printWeb(imi_conn_env* env, Group group, bool success, const RadioConfig& r) {
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) return;
  cJSON_AddBoolToObject(root, "success", success);
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddNumberToObject(root, "error", success ? 1 : 0);
  if (cJSON* data = cJSON_AddObjectToObject(root, "data")) {
    addWebData(data, group, r);
    imi_printJson(env, root);
  }
  // Frees "data" as well, since the root owns it.
  cJSON_Delete(root);
}

void printZor(imi_conn_env* env, Group group, const RadioConfig& r) {
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) return;
  addZorObject(root, group, r);
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// Returns 0 even when the record cannot be read; the page learns of it from "success" being false,
// next to a record that is zero but for its id.
int webGet(imi_conn_env* env, const imi_param_t* params, Group group) {
  RadioConfig r{};
  const bool ok = readRecord(params, &r);
  printWeb(env, group, ok, r);
  return 0;
}

int webSet(imi_conn_env* env, const imi_param_t* params, Group group, Where at = Where::here()) {
  RadioConfig r{};
  // `at` is passed on so that readRecord logs the same place as this function. If merge refuses,
  // `r` is still the stored record and the answer shows the settings in force.
  bool ok = readRecord(params, &r, at) && merge(params, group, Road::Web, &r);
  if (ok && swRadioSetConfig(&r) != 0) {
    wl::line("radio", "error", at, "failed to set radio config");
    ok = false;
  }
  // After a failed swRadioSetConfig, `r` holds the requested values, not the stored ones.
  printWeb(env, group, ok, r);
  return ok ? kWebApplied : 0;
}

// Unlike webGet, a failure prints nothing and is reported by the -1 alone.
int zorGet(imi_conn_env* env, const imi_param_t* params, Group group) {
  RadioConfig r{};
  if (!readRecord(params, &r)) return -1;
  printZor(env, group, r);
  return 0;
}

// `result` is the value returned on success, chosen by each entry point. The answer is printed
// only once the change has been accepted.
int zorSet(imi_conn_env* env, const imi_param_t* params, Group group, int result, Where at = Where::here()) {
  RadioConfig r{};
  if (!readRecord(params, &r, at) || !merge(params, group, Road::Zor, &r)) return -1;
  if (swRadioSetConfig(&r) != 0) {
    wl::line("radio", "error", at, "failed to set radio config");
    return -1;
  }
  printZor(env, group, r);
  return result;
}

}  // namespace

// The registry takes handlers with just these two parameters, so each entry point exists to fix
// the group.
int imi_http_radio_get_basic(imi_conn_env* env, imi_param_t* params) { return webGet(env, params, Group::Basic); }
int imi_http_radio_set_basic(imi_conn_env* env, imi_param_t* params) { return webSet(env, params, Group::Basic); }
int imi_http_radio_get_advance(imi_conn_env* env, imi_param_t* params) { return webGet(env, params, Group::Advance); }
int imi_http_radio_set_advance(imi_conn_env* env, imi_param_t* params) { return webSet(env, params, Group::Advance); }
int imi_http_radio_get_lb(imi_conn_env* env, imi_param_t* params) { return webGet(env, params, Group::Lb); }
int imi_http_radio_set_lb(imi_conn_env* env, imi_param_t* params) { return webSet(env, params, Group::Lb); }

int imi_zor_radio_get_basic(imi_conn_env* env, imi_param_t* params) { return zorGet(env, params, Group::Basic); }
int imi_zor_radio_set_basic(imi_conn_env* env, imi_param_t* params) { return zorSet(env, params, Group::Basic, 0); }
int imi_zor_radio_get_advance(imi_conn_env* env, imi_param_t* params) { return zorGet(env, params, Group::Advance); }
int imi_zor_radio_set_advance(imi_conn_env* env, imi_param_t* params) {
  // The only controller set that returns kWebApplied, as the web sets do.
  return zorSet(env, params, Group::Advance, kWebApplied);
}
int imi_zor_radio_get_lb(imi_conn_env* env, imi_param_t* params) { return zorGet(env, params, Group::Lb); }
int imi_zor_radio_set_lb(imi_conn_env* env, imi_param_t* params) { return zorSet(env, params, Group::Lb, 0); }

// The strings are the names handlers are looked up by, so renaming a function here must leave its
// string alone unless the callers change too.
int imiHttpRadioInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_http_radio_get_basic", imi_http_radio_get_basic},
      {"imi_http_radio_set_basic", imi_http_radio_set_basic},
      {"imi_http_radio_get_advance", imi_http_radio_get_advance},
      {"imi_http_radio_set_advance", imi_http_radio_set_advance},
      {"imi_http_radio_get_lb", imi_http_radio_get_lb},
      {"imi_http_radio_set_lb", imi_http_radio_set_lb},
  };
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  return 0;
}

// Registers in the same group as the web names; the "zor" in each name keeps the two sets apart.
int imiZorRadioInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_zor_radio_get_basic", imi_zor_radio_get_basic},
      {"imi_zor_radio_set_basic", imi_zor_radio_set_basic},
      {"imi_zor_radio_get_advance", imi_zor_radio_get_advance},
      {"imi_zor_radio_set_advance", imi_zor_radio_set_advance},
      {"imi_zor_radio_get_lb", imi_zor_radio_get_lb},
      {"imi_zor_radio_set_lb", imi_zor_radio_set_lb},
  };
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  return 0;
}

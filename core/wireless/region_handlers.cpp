// The region's names for the CLI, the web server and the controller, and its
// running-configuration producer. A fixed region is changed only by the boot
// replay and the controller; the web and typed commands leave it alone.
#include <cjson/cJSON.h>

#include <utility>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>

#include "common/logid.h"
#include "common/radio_id.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/framework/core_start.h"
#include "core/framework/running_config.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "core/wireless/wireless_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"

namespace {

// Answers region requests that arrive by handler name from the command line, the web server and
// the controller, and registers those names at start. The set handlers reduce their input to a
// 16-bit code and leave the change itself to swRegionSetCode: web and controller share
// setFromRequest, while the command line goes through codeOfWord and cliMayChange. The web list
// handlers copy the stored region through bandRequest, filter by the requested mode or width and
// pass a JSON array to printWebList. No region state is kept here, so the answers reflect the
// store at the moment of the call.
constexpr int kGroup = 1;
constexpr int kProducerModule = 39;
constexpr int kProducerPriority = 50;
constexpr int kWebApplied = 17893;
constexpr LogId LOG_REGION_SET_FAILED = 0x20B10004;

#define REGION_DEBUG(fmt, ...) wl::line("region", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)

// Ignored once the saved configuration has been replayed: only the replay may
// put a saved region onto a fixed one.
bool cliMayChange() { return !(regionIsFixed() && coreIsConfigRestored() == 1); }

// The region code of the CLI's word: a number, or an alpha-2 code of the
// country table. 0 for a word the table does not know.
int codeOfWord(const char* word) {
  // Null and empty words end here because the next test reads the first character.
  if (word == nullptr || *word == '\0') return 0;
  if (std::isdigit(static_cast<unsigned char>(*word))) {
    // The number must run to the last character and fit 16 bits: "276" gives 276, while "276x",
    // "0" and "70000" give 0.
    int n = 0;
    const char* end = word + strlen(word);
    const auto [at, ec] = std::from_chars(word, end, n);
    return ec == std::errc() && at == end && n > 0 && n <= UINT16_MAX ? n : 0;
  }
  // Upper-cased before the lookup, so "de" and "DE" find the same row.
  std::string upper(word);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return adWlanCountryCodeToNum(upper.c_str());
}

// The band of a web request and the table it lists: 5 GHz for any band but 2.
struct BandRequest {
  // Cleared by a bad band or a failed store read. It only becomes the "success" field of the
  // answer; the handlers still build and send their list.
  bool success;
  int band;
  // Owned by the request: the reference from table() is valid only while this BandRequest lives.
  std::unique_ptr<RegionInfo> region;
  const RegionBand& table() const { return band == RADIO_BAND_2G ? region->band2g : region->band5g; }
};

BandRequest bandRequest(const imi_param_t* params) {
  int32_t radioID = 0;
  imi_param_get_int(params, "radioID", &radioID);
  BandRequest r{true, radioIdBand(static_cast<uint32_t>(radioID)), std::make_unique<RegionInfo>()};
  if (r.band != RADIO_BAND_2G && r.band != RADIO_BAND_5G) r.success = false;
  if (swRegionGetConfig(r.region.get()) != 0) r.success = false;
  // Done after the validity test above; done earlier, it would turn an unknown band into 5 GHz and
  // hide the error.
  if (r.band != RADIO_BAND_2G) r.band = RADIO_BAND_5G;
  return r;
}

// Takes ownership of data on every path: once added to root it is freed with root, and when either
// object is missing it is freed directly and nothing is printed.
void printWebList(imi_conn_env* env, bool success, cJSON* data) {
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr || data == nullptr) {
    cJSON_Delete(root);
    cJSON_Delete(data);
    return;
  }
  cJSON_AddBoolToObject(root, "success", success);
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddItemToObject(root, "data", data);
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// {"success", "timeout", "error", "data": {"region"}}; "error" is success as a number.
void printWebCode(imi_conn_env* env, bool success, int code) {
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) return;
  cJSON_AddBoolToObject(root, "success", success);
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddNumberToObject(root, "error", success ? 1 : 0);
  cJSON* data = cJSON_AddObjectToObject(root, "data");
  // The answer is sent only when the data object could be made, so a client never receives one
  // without "data". The object belongs to root and is freed with it.
  if (data != nullptr) {
    cJSON_AddNumberToObject(data, "region", code);
    imi_printJson(env, root);
  }
  cJSON_Delete(root);
}

void printZorCode(imi_conn_env* env, int code) {
  cJSON* root = cJSON_CreateObject();
  if (root == nullptr) return;
  cJSON_AddNumberToObject(root, "region", code);
  // This text exists for the debug line alone and must be released with cJSON_free; the answer is
  // printed from root even when it could not be made.
  if (char* text = cJSON_Print(root)) {
    REGION_DEBUG("gen json string: %s", text);
    cJSON_free(text);
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// Sets the region for the web and the controller; false with the log line.
bool setFromRequest(const imi_param_t* params, uint32_t* code) {
  *code = 0;
  // The caller gets the requested code back even on failure, since both set handlers echo it in
  // their answer.
  imi_param_get_uint(params, "regionCode", code);
  // The range test has to precede the cast: 65812 would be cut to 276 and select a region that was
  // not asked for.
  if (*code <= UINT16_MAX && swRegionSetCode(static_cast<uint16_t>(*code)) == 0) return true;
  const char* name = *code <= UINT16_MAX ? swRegionGetCountryName(static_cast<uint16_t>(*code)) : nullptr;
  syslogAdd(LOG_REGION_SET_FAILED, name ? name : "");
  return false;
}

}  // namespace

// Produces the region's part of the main running configuration only. The status of ucRegion_setCfg
// is dropped, so the result is 1 even when the region is the factory one and no line is printed.
int imi_cli_region_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1;
  imi_param_get_int(params, "config_type", &type);
  if (type != RUN_CFG_MAIN) return -1;
  ucRegion_setCfg(env);
  return 1;
}

int imi_cli_region_setcode(imi_conn_env* env, imi_param_t* params) {
  int32_t code = 0;
  // A numeric "code" wins; "country" is read only when that parameter cannot be had. An unknown
  // word is reported here, before the fixed-region check, so the message appears on a fixed region
  // too.
  if (imi_param_get_int(params, "code", &code) != 0) {
    const char* word = nullptr;
    imi_param_get_ptr(params, "country", &word);
    code = codeOfWord(word);
    if (code == 0) {
      imi_print(env, " Unknown country code.\r\n");
      return -1;
    }
  }
  // A change that is not allowed ends with 0, the same result as a successful one, and prints
  // nothing.
  if (!cliMayChange()) return 0;
  // Checks the numeric path, which has not been bounded yet; codeOfWord already limits typed
  // numbers.
  if (code <= 0 || code > UINT16_MAX) return -1;
  return swRegionSetCode(static_cast<uint16_t>(code));
}

// Goes back to the flash code, else the product code, else 276, through the same swRegionSetCode
// path as any other change.
int imi_cli_region_resetcode(imi_conn_env*, imi_param_t*) {
  if (!cliMayChange()) return 0;
  return swRegionSetCode(defaultRegionCode());
}

int imi_http_region_get_chanwidth(imi_conn_env* env, imi_param_t* params) {
  const BandRequest r = bandRequest(params);
  uint32_t mode = 0;
  imi_param_get_uint(params, "mode", &mode);
  // The B, G, BG and A modes never get 40 MHz, whatever the radio supports; 80 MHz further needs
  // one of the three AC modes.
  const bool ht40 = !(mode == RADIO_MODE_B || mode == RADIO_MODE_G || mode == RADIO_MODE_BG || mode == RADIO_MODE_A) &&
                    swRadioIsHT40Supported(r.band) != 0;
  bool ht80 = (mode == RADIO_MODE_AC || mode == RADIO_MODE_NAC || mode == RADIO_MODE_ANAC) &&
              swRadioIsHT80Supported(r.band) != 0;
  // In these countries 80 MHz is withdrawn whatever the mode and radio allow. Clearing ht80 also
  // brings in the 20/40MHz row, which is shown only without it.
  if (const char* alpha2 = swRegionGetCountryCode(r.region->regionCode)) {
    const std::string a(alpha2);
    if (a.starts_with("RU") || a.starts_with("UA") || a.starts_with("ID")) ht80 = false;
  }
  struct Candidate {
    const char* name;
    uint8_t width;
    bool shown;
  };
  // Row order is the order of the answer. With ht40 and ht80 both set the list is 20/40/80, 20,
  // 40, 80; with ht40 alone it is 20/40, 20, 40; with neither, just 20MHz.
  const Candidate candidates[] = {
      {"20/40/80MHz", RADIO_WIDTH_20_40_80, ht80}, {"20/40MHz", RADIO_WIDTH_20_40, ht40 && !ht80},
      {"20MHz", RADIO_WIDTH_20, true},            {"40MHz", RADIO_WIDTH_40, ht40},
      {"80MHz", RADIO_WIDTH_80, ht80},
  };
  cJSON* data = cJSON_CreateArray();
  for (const Candidate& c : candidates) {
    if (!c.shown || data == nullptr) continue;
    cJSON* item = cJSON_CreateObject();
    if (item == nullptr) continue;
    cJSON_AddStringToObject(item, "name", c.name);
    cJSON_AddNumberToObject(item, "value", c.width);
    cJSON_AddItemToArray(data, item);
  }
  printWebList(env, r.success, data);
  return 0;
}

int imi_http_region_get_channel(imi_conn_env* env, imi_param_t* params) {
  const BandRequest r = bandRequest(params);
  uint32_t width = 0;
  imi_param_get_uint(params, "chanwidth", &width);
  const RegionBand& t = r.table();
  // Bounds the stored count by the array size, so a count that is too large cannot lead the loops
  // past the table.
  const int count = std::min<int>(t.chanNum, REGION_BAND_CHANNELS);
  int32_t autoPower = 0;
  // The "Auto" entry carries the highest power of the whole band table, including channels the
  // filters below leave out; an empty table gives 0.
  for (int i = 0; i < count; ++i) autoPower = std::max(autoPower, t.chan[i].maxPower);
  cJSON* data = cJSON_CreateArray();
  const auto add = [&](const char* name, int value, int power) {
    cJSON* item = data ? cJSON_CreateObject() : nullptr;
    if (item == nullptr) return;
    cJSON_AddStringToObject(item, "name", name);
    cJSON_AddNumberToObject(item, "value", value);
    cJSON_AddNumberToObject(item, "txPower", power);
    cJSON_AddItemToArray(data, item);
  };
  add("Auto", 0, autoPower);
  for (int i = 0; i < count; ++i) {
    const RegionChannel& c = t.chan[i];
    if (width == RADIO_WIDTH_20 && !(c.flags & REGION_CHAN_20)) continue;
    // Wider requests need a 40 MHz flag, lower or upper. The same test serves 80 MHz, which has no
    // check of its own here.
    if (width > RADIO_WIDTH_20 && !(c.flags & (REGION_CHAN_40_LOWER | REGION_CHAN_40_UPPER))) continue;
    if (c.flags2 & REGION_CHAN_DFS) continue;
    char name[20];
    // The channel is padded to three places to align the list: channel 6 at 2437 MHz reads "6   /
    // 2437MHz".
    snprintf(name, sizeof name, "%-3d / %dMHz%s", c.channel, static_cast<int>(c.freq), "");
    add(name, c.channel, c.maxPower);
  }
  printWebList(env, r.success, data);
  return 0;
}

int imi_http_region_get_code(imi_conn_env* env, imi_param_t*) {
  RegionInfo region{};
  const bool ok = swRegionGetConfig(&region) == 0;
  printWebCode(env, ok, ok ? region.regionCode : 0);
  return 0;
}

int imi_http_region_set_code(imi_conn_env* env, imi_param_t* params) {
  if (regionIsFixed()) return 0;  // no answer at all, as the pages expect
  uint32_t code = 0;
  // The answer carries the requested code, not one read back from the store.
  const bool ok = setFromRequest(params, &code);
  printWebCode(env, ok, static_cast<int>(code));
  return ok ? kWebApplied : 0;
}

int imi_zor_region_get_code(imi_conn_env* env, imi_param_t*) {
  RegionInfo region{};
  printZorCode(env, swRegionGetConfig(&region) == 0 ? region.regionCode : 0);
  return 0;
}

// No fixed-region check: the adopted controller decides the region.
int imi_zor_region_set_code(imi_conn_env* env, imi_param_t* params) {
  uint32_t code = 0;
  const bool ok = setFromRequest(params, &code);
  printZorCode(env, static_cast<int>(code));
  return ok ? kWebApplied : 0;
}

int imiCliRegionInit() {
  imi_function_register(kGroup, "imi_cli_region_config_get", imi_cli_region_config_get);
  // The producer is tied to its handler by this string alone, so it must stay identical to the
  // name registered just above.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_region_config_get", kProducerPriority);
  imi_function_register(kGroup, "imi_cli_region_setcode", imi_cli_region_setcode);
  imi_function_register(kGroup, "imi_cli_region_resetcode", imi_cli_region_resetcode);
  return 0;
}

int imiHttpRegionInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_http_region_get_channel", imi_http_region_get_channel},
      {"imi_http_region_get_chanwidth", imi_http_region_get_chanwidth},
      {"imi_http_region_get_code", imi_http_region_get_code},
      {"imi_http_region_set_code", imi_http_region_set_code},
  };
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  return 0;
}

int imiZorRegionInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_zor_region_get_code", imi_zor_region_get_code},
      {"imi_zor_region_set_code", imi_zor_region_set_code},
  };
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  return 0;
}

// The radio's CLI names: one setter family that reads the whole record,
// changes one setting and hands it back to swRadioSetConfig, the show text,
// the keyword help and the running-configuration producer.
#include <array>
#include <cstring>
#include <iterator>

#include "common/radio_id.h"
#include "core/framework/core_start.h"
#include "core/framework/running_config.h"
#include "core/wireless/qos.h"
#include "core/wireless/radio.h"
#include "core/wireless/radio_handlers.h"
#include "core/wireless/wireless_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"

namespace {

// Used for every registration in imiCliRadioInit, so the producer and the command handlers share
// one group.
constexpr int kGroup = 1;
constexpr int kProducerModule = 39;
constexpr int kProducerPriority = 50;

using adwlan::Where;

// A macro rather than a function, so that Where::here() is evaluated at the line that reports the
// error. The ## drops the comma when a message has no arguments.
#define RADIO_ERROR(fmt, ...) wl::line("radio", "error", Where::here(), fmt, ##__VA_ARGS__)

// What a setter's own check and no-change test decided.
enum class Step { Refuse, Same, Apply };

// The family: read the radio of "radioPort", let `change` check and change one
// setting, then store the whole record. `at` names the handler in debug lines;
// a refusal tells the user that nothing changed.
template <class Change>
int setRadio(imi_conn_env* env, const imi_param_t* params, Change&& change, Where at = Where::here()) {
  // A command without "radioPort" leaves 0 here. A radioID carries band 2 or 5 in its high nibble,
  // so 0 names no radio and the read below fails.
  int32_t port = 0;
  imi_param_get_int(params, "radioPort", &port);
  RadioConfig r{};
  r.radioID = static_cast<uint8_t>(port);
  // The range test must come before the read: port 288 (0x120) narrows to 0x20, and without the
  // test the command would change the first 2.4 GHz radio instead of being refused.
  if (port < 0 || port > UINT8_MAX || swRadioGetConfig(&r) != 0) {
    wl::line("radio", "error", at, "fail to get config");
    imi_print(env, " Invalid radio port.\r\n");
    return -1;
  }
  // `change` works on the local copy only, so Refuse and Same leave the store and the driver
  // untouched. Same counts as success: repeating a command that is already in effect returns 0
  // without going through swRadioSetConfig.
  switch (change(r)) {
    case Step::Refuse: imi_print(env, " Invalid value, the radio is unchanged.\r\n"); return -1;
    case Step::Same: return 0;
    case Step::Apply: break;
  }
  // The whole record goes back, so settings the command did not name keep the values just read.
  // swRadioSetConfig checks the record as a whole, for instance mode against width, so a value
  // that passed the setter's own range can still be refused here. It may also adjust the copy,
  // which is then dropped.
  if (swRadioSetConfig(&r) != 0) {
    wl::line("radio", "error", at, "fail to set config");
    imi_print(env, " The radio refused the setting, nothing changed.\r\n");
    return -1;
  }
  return 0;
}

// The value parameter `name` when the command carries it within lo..hi.
bool intParam(const imi_param_t* params, const char* name, int32_t lo, int32_t hi, int32_t* v) {
  // The lookup comes first, so *v is compared only after it was filled. On false *v may hold an
  // out-of-range number, and callers must go by the result and not by *v.
  return imi_param_get_int(params, name, v) == 0 && *v >= lo && *v <= hi;
}

// T is deduced from both arguments, so the target must have exactly the field's type. That is why
// callers write 0u, uint8_t{0} or a static_cast; a plain 0 would not compile against a uint8_t
// field.
template <class T>
Step replace(T& field, T target) {
  if (field == target) return Step::Same;
  field = target;
  return Step::Apply;
}

// A setting from the value parameter `name`, checked whole within lo..hi
// before it is narrowed to the field.
template <class Field>
int setNumber(imi_conn_env* env, const imi_param_t* params, const char* name, Field RadioConfig::*field, int32_t lo,
              int32_t hi, Where at = Where::here()) {
  int32_t v = 0;
  // Read before the radio but judged inside the lambda, so a bad port is reported ahead of a bad
  // value. The cast to Field is reached only when the value lies within lo..hi, which makes it the
  // caller's duty to pass a hi that fits the field.
  const bool ok = intParam(params, name, lo, hi, &v);
  return setRadio(env, params, [&](RadioConfig& r) { return ok ? replace(r.*field, static_cast<Field>(v)) : Step::Refuse; },
                  at);
}

// Backs the "no" form of a command: the value comes from the caller, and the only parameter read
// is the port. A field already at its default ends as Same.
template <class Field>
int resetNumber(imi_conn_env* env, const imi_param_t* params, Field RadioConfig::*field, Field target,
                Where at = Where::here()) {
  return setRadio(env, params, [&](RadioConfig& r) { return replace(r.*field, target); }, at);
}

// The 802.11n / 802.11ac modes need WMM; the refusal text of each, or nullptr.
const char* wmmRefusal(uint32_t mode) {
  switch (mode) {
    case RADIO_MODE_N: return " 802.11n only mode can't be set when WMM is disabled, please enable WMM first.\r\n";
    case RADIO_MODE_AC:
    case RADIO_MODE_NAC:
      return " 802.11ac only and 802.11n.ac mixed mode can't be set when WMM is disabled, please enable WMM first.\r\n";
    // No text means no objection: a mode not listed above, b/g/n for example, is accepted with WMM
    // off.
    default: return nullptr;
  }
}

// ---- Show ------------------------------------------------------------------------

const char* modeName(uint8_t mode) {
  // Indexed by the mode value, so the order is fixed. Value 6 is no mode and holds nullptr to keep
  // 7 to 10 in place; it prints "unknown", as does anything above 10.
  static constexpr std::array<const char*, 11> kNames = {
      "802.11b only",      "802.11g only", "802.11n only",  "802.11b/g mixed",  "802.11b/g/n mixed", "802.11a only",
      nullptr,             "802.11n/a mixed", "802.11ac only", "802.11n/ac mixed", "802.11a/n/ac mixed"};
  return mode < kNames.size() && kNames[mode] ? kNames[mode] : "unknown";
}

const char* widthName(uint8_t width) {
  switch (width) {
    case RADIO_WIDTH_20: return "20MHz";
    case RADIO_WIDTH_40: return "40MHz";
    case RADIO_WIDTH_20_40: return "20/40MHz";
    case RADIO_WIDTH_80: return "80MHz";
    case RADIO_WIDTH_20_40_80: return "20/40/80MHz";
    default: return "Unknown";
  }
}

// Prints one radio from its stored record. Nothing is printed when the radioID has no record,
// because the read comes before the first line of output.
int showOne(imi_conn_env* env, uint8_t radioID) {
  RadioConfig r{};
  r.radioID = radioID;
  if (swRadioGetConfig(&r) != 0) return -1;
  const bool is2g = radioIdBand(radioID) == RADIO_BAND_2G;
  WmmCfg wmm{};
  // WMM settings are keyed by radio number, counted with the 2.4 GHz radios first, and not by
  // radioID, hence the conversion. A failed read is shown as WMM off.
  wmm.radioIdx = static_cast<uint32_t>(radioIdToRadioNum(radioID, getRadioNum2g()));
  if (swQosGetWmmCfg(&wmm) != 0) wmm.wmm = 0;
  // The middle figure is 0 for 2.4 GHz and 1 for 5 GHz, and the last one counts from 1: radioID
  // 0x51 has index 1 and prints as 1/1/2.
  imi_printf(env, "interface: dot11radio 1/%d/%d\n", is2g ? 0 : 1, radioIdIndex(radioID) + 1);
  imi_printf(env, "band: %s\n", is2g ? "2.4G" : "5G");
  imi_printf(env, "status: %s\n", r.enable != 0 ? "enable" : "disable");
  imi_printf(env, "radio mode: %s\n", modeName(r.mode));
  if (r.channel == 0)
    imi_print(env, "channel: auto\n");
  else
    imi_printf(env, "channel: %d\n", r.channel);
  imi_printf(env, "channel width: %s\n", widthName(r.chanWidth));
  imi_printf(env, "transmit power: %d dBm\n", r.txPower);
  imi_printf(env, "beacon period: %u ms\n", r.beacon);
  imi_printf(env, "dtim period: %u\n", r.dtim);
  imi_printf(env, "rts threshold: %u\n", r.rts);
  imi_printf(env, "frag threshold: %u\n", r.frag);
  imi_printf(env, "airtime fairness: %s\n", r.atf != 0 ? "enable" : "disable");
  // A stored 0 means no limit of its own, so the general maximum from getRadioMaxSta is shown
  // instead. The load balance state is printed alongside because maxStations applies only while
  // loadBalance is 1.
  imi_printf(env, "max stations: %d(load balance %s)\n",
             r.maxStations == 0 ? getRadioMaxSta() : static_cast<int>(r.maxStations), r.loadBalance == 1 ? "on" : "off");
  imi_printf(env, "wmm: %s\n", wmm.wmm != 0 ? "on" : "off");
  imi_print(env, "\n");
  return 0;
}

// For the help handlers, which need the band but no record. A missing port is passed on as 0,
// which carries neither band.
int bandOfPort(const imi_param_t* params) {
  int32_t port = 0;
  imi_param_get_int(params, "radioPort", &port);
  return radioIdBand(static_cast<uint32_t>(port));
}

}  // namespace

// Answers only requests for the radio section and returns -1 for other types. radioIndex is a
// radio number, not a radioID. Once the type matches the result is 1, whatever ucRadio_setCfg
// returns.
int imi_cli_radio_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1, index = -1;
  imi_param_get_int(params, "config_type", &type);
  if (type != RUN_CFG_RADIO) return -1;
  imi_param_get_int(params, "radioIndex", &index);
  ucRadio_setCfg(env, index);
  return 1;
}

int imi_cli_radio_shutdown(imi_conn_env* env, imi_param_t* params) {
  // Only a radio that is on gets changed; a second shutdown returns 0 and does not restart
  // anything.
  return setRadio(env, params, [](RadioConfig& r) { return r.enable != 1 ? Step::Same : replace(r.enable, 0u); });
}

int imi_cli_radio_noshutdown(imi_conn_env* env, imi_param_t* params) {
  return setRadio(env, params, [](RadioConfig& r) { return r.enable != 0 ? Step::Same : replace(r.enable, 1u); });
}

int imi_cli_radio_dtim_period(imi_conn_env* env, imi_param_t* params) {
  int32_t v = 0;
  // Adds a debug line only. setNumber repeats the same check and does the refusing, so the two
  // ranges have to stay equal.
  if (!intParam(params, "dtimPeriod", 1, 255, &v)) RADIO_ERROR("dtim invalid");
  return setNumber(env, params, "dtimPeriod", &RadioConfig::dtim, 1, 255);
}

int imi_cli_radio_nodtim_period(imi_conn_env* env, imi_param_t* params) {
  // The default is fetched at each call and cast because resetNumber wants the field's exact type.
  return resetNumber(env, params, &RadioConfig::dtim, static_cast<uint32_t>(getRadioDtimPeriod()));
}

int imi_cli_radio_beacon_period(imi_conn_env* env, imi_param_t* params) {
  return setNumber(env, params, "beaconPeriod", &RadioConfig::beacon, 40, 1000);
}

int imi_cli_radio_nobeacon_period(imi_conn_env* env, imi_param_t* params) {
  return resetNumber(env, params, &RadioConfig::beacon, static_cast<uint32_t>(getRadioBcnPeriod()));
}

// Checked whole before the low byte is taken: 276 is refused, not stored as 20.
int imi_cli_radio_channel(imi_conn_env* env, imi_param_t* params) {
  return setNumber(env, params, "channel", &RadioConfig::channel, 0, UINT8_MAX);
}

// Channel 0 is automatic selection, so removing the setting hands the choice back to the radio.
int imi_cli_radio_nochannel(imi_conn_env* env, imi_param_t* params) {
  return resetNumber(env, params, &RadioConfig::channel, uint8_t{0});
}

// Value 0 asks for the band's factory width, which is known only once the record is read, so the
// target is worked out inside the lambda. Other values up to 255 pass this check, and
// swRadioSetConfig decides whether the width is valid for the mode.
int imi_cli_radio_channel_width(imi_conn_env* env, imi_param_t* params) {
  int32_t v = 0;
  const bool ok = intParam(params, "channelWidth", 0, UINT8_MAX, &v);
  return setRadio(env, params, [&](RadioConfig& r) {
    if (!ok) return Step::Refuse;
    const uint8_t target = v == 0 ? radioFactoryWidth(radioIdBand(r.radioID)) : static_cast<uint8_t>(v);
    return replace(r.chanWidth, target);
  });
}

int imi_cli_radio_nochannel_width(imi_conn_env* env, imi_param_t* params) {
  return setRadio(env, params, [](RadioConfig& r) { return replace(r.chanWidth, radioFactoryWidth(radioIdBand(r.radioID))); });
}

int imi_cli_radio_description(imi_conn_env* env, imi_param_t* params) {
  // One byte is held back for the terminator: a 40-character description is cut to its first 32
  // characters. The zero fill keeps the text terminated in that case.
  char text[sizeof RadioConfig::description] = {};
  const char* in = nullptr;
  const bool ok = imi_param_get_ptr(params, "description", &in) == 0 && in != nullptr;
  if (ok) strncpy(text, in, sizeof text - 1);
  return setRadio(env, params, [&](RadioConfig& r) {
    if (!ok) return Step::Refuse;
    // Compares the shortened text, so repeating an overlong description is still recognised as no
    // change.
    if (strncmp(r.description, text, sizeof text - 1) == 0) return Step::Same;
    // Copies the whole array, zeros behind the text included. Records compare array element by
    // element, so leftovers of a longer old description would make equal texts count as different.
    memcpy(r.description, text, sizeof text);
    return Step::Apply;
  });
}

// Applies without a no-change test; swRadioSetConfig works out what differs from the stored
// record.
int imi_cli_radio_nodescription(imi_conn_env* env, imi_param_t* params) {
  return setRadio(env, params, [](RadioConfig& r) {
    memset(r.description, 0, sizeof r.description);
    return Step::Apply;
  });
}

int imi_cli_radio_frag_threshold(imi_conn_env* env, imi_param_t* params) {
  return setNumber(env, params, "fragThreshold", &RadioConfig::frag, 0, INT32_MAX);
}

int imi_cli_radio_nofrag_threshold(imi_conn_env* env, imi_param_t* params) {
  return resetNumber(env, params, &RadioConfig::frag, static_cast<uint32_t>(getRadioFragThr()));
}

int imi_cli_radio_max_station(imi_conn_env* env, imi_param_t* params) {
  int32_t v = 0;
  const bool ok = intParam(params, "maxStation", 0, INT32_MAX, &v);
  return setRadio(env, params, [&](RadioConfig& r) {
    if (!ok) return Step::Refuse;
    // Both fields must match, since a limit counts only with loadBalance at 1. With 0 stored and
    // load balance off, the value 0 is still a change: it switches load balance on.
    if (r.loadBalance == 1 && r.maxStations == static_cast<uint32_t>(v)) return Step::Same;
    r.maxStations = static_cast<uint32_t>(v);
    r.loadBalance = 1;
    return Step::Apply;
  });
}

// Clears the limit and the switch together, the reverse of imi_cli_radio_max_station, which sets
// both.
int imi_cli_radio_nomax_station(imi_conn_env* env, imi_param_t* params) {
  return setRadio(env, params, [](RadioConfig& r) {
    r.maxStations = 0;
    r.loadBalance = 0;
    return Step::Apply;
  });
}

int imi_cli_radio_txpower(imi_conn_env* env, imi_param_t* params) {
  // The bounds only protect the narrowing to one byte. The 1..30 dBm range belongs to the record's
  // validation, so 40 gets past this point and is left to swRadioSetConfig.
  return setNumber(env, params, "txpower", &RadioConfig::txPower, 0, UINT8_MAX);
}

int imi_cli_radio_notxpower(imi_conn_env* env, imi_param_t* params) {
  // A literal 20 dBm, unlike the thresholds and periods, whose defaults come from getters.
  return resetNumber(env, params, &RadioConfig::txPower, uint8_t{20});
}

int imi_cli_radio_mode(imi_conn_env* env, imi_param_t* params) {
  int32_t v = 0;
  const bool ok = imi_param_get_int(params, "mode", &v) == 0;
  // Taken outside the lambda so that the debug line names this handler and not the lambda.
  const Where at = Where::here();
  return setRadio(env, params, [&](RadioConfig& r) {
    // The band decides which modes are allowed, so this check has to wait for the record.
    if (!ok || !radioModeFitsBand(r.radioID, static_cast<uint32_t>(v))) {
      wl::line("radio", "error", at, "radio mode not supported");
      return Step::Refuse;
    }
    // Comes before the WMM test, so entering the current mode again succeeds quietly even while
    // WMM is off.
    if (r.mode == v) return Step::Same;
    // The boot replay restores what was saved: the web may have stored such a
    // mode with WMM off, and the WMM lines replay before the radio's.
    if (coreIsConfigRestored() == 1) {
      WmmCfg wmm{};
      wmm.radioIdx = static_cast<uint32_t>(radioIdToRadioNum(r.radioID, getRadioNum2g()));
      // Settings that cannot be read count as WMM off, so the modes that need WMM are refused in
      // that case.
      if (swQosGetWmmCfg(&wmm) != 0) wmm.wmm = 0;
      if (wmm.wmm == 0) {
        if (const char* refusal = wmmRefusal(static_cast<uint32_t>(v))) {
          imi_print(env, refusal);
          // Same and not Refuse, because the specific text has already been printed and Refuse
          // would add the general "Invalid value" line. The mode stays as it was and the command
          // returns 0.
          return Step::Same;
        }
      }
    }
    r.mode = static_cast<uint8_t>(v);
    return Step::Apply;
  });
}

int imi_cli_radio_nomode(imi_conn_env* env, imi_param_t* params) {
  // The factory mode depends on the band, so it is looked up from the record's own radioID.
  return setRadio(env, params, [](RadioConfig& r) { return replace(r.mode, radioFactoryMode(radioIdBand(r.radioID))); });
}

int imi_cli_radio_rts_threshold(imi_conn_env* env, imi_param_t* params) {
  // The name is a lookup key and must match the command's parameter letter for letter. If it is
  // not found, the command is refused as an invalid value.
  return setNumber(env, params, "rtsTreshold", &RadioConfig::rts, 0, INT32_MAX);
}

int imi_cli_radio_norts_threshold(imi_conn_env* env, imi_param_t* params) {
  return resetNumber(env, params, &RadioConfig::rts, static_cast<uint32_t>(getRadioRtsThr()));
}

int imi_cli_radio_atf(imi_conn_env* env, imi_param_t* params) {
  return setNumber(env, params, "status", &RadioConfig::atf, 0, 1);
}

// Port 0, or no port at all, shows every radio in radio number order, 2.4 GHz first. The first
// radio that cannot be read ends the listing with -1.
int imi_cli_radio_show(imi_conn_env* env, imi_param_t* params) {
  int32_t port = 0;
  imi_param_get_int(params, "radioPort", &port);
  if (port != 0) return showOne(env, static_cast<uint8_t>(port));
  const int num2g = getRadioNum2g();
  for (int i = 0; i < getRadioNum(); ++i)
    if (showOne(env, static_cast<uint8_t>(radioNumToRadioId(i, num2g))) != 0) return -1;
  return 0;
}

int imi_cli_helpChannel(imi_conn_env* env, imi_param_t* params) {
  const int band = bandOfPort(params);
  if (band != RADIO_BAND_2G && band != RADIO_BAND_5G) {
    imi_print(env, "Ivalid radio port\n");
    return -1;
  }
  // The lists are fixed per band and do not follow the region. A listed channel that the region
  // lacks comes back from swRadioSetConfig as 0, automatic.
  imi_HELP_PrintHelpHandler(env, "INTEGER",
                            band == RADIO_BAND_2G
                                ? "Legal channels: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ,11, 12, 13"
                                : "Legal channels: 36, 40, 44, 48, 52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, "
                                  "128, 132, 136, 140, 149, 153, 157, 161, 184, 188, 192, 196, 200, 204, 208, 212, 216");
  imi_HELP_PrintHelpHandler(env, "auto", "Automatic channel selection (Default)");
  return 0;
}

int imi_cli_helpChannelWidth(imi_conn_env* env, imi_param_t* params) {
  const int band = bandOfPort(params);
  // Follows the module's copy of the region, so the keywords offered can change with it. 20 MHz is
  // offered regardless.
  const bool ht40 = swRadioIsHT40Supported(band) != 0, ht80 = swRadioIsHT80Supported(band) != 0;
  imi_HELP_PrintHelpHandler(env, "ht20", "Specify the BandWidth Mode as 20M");
  if (ht40) imi_HELP_PrintHelpHandler(env, "ht40", "Specify the BandWidth Mode as 40M");
  if (ht80) imi_HELP_PrintHelpHandler(env, "ht80", "Specify the BandWidth Mode as 80M");
  // Automatic width makes sense only when there is something wider than 20 MHz to choose.
  if (ht40 || ht80) imi_HELP_PrintHelpHandler(env, "auto", "Specify the BandWidth Mode as auto");
  return 0;
}

// Offers only some of the modes a record can hold: 802.11b only and 802.11a only, for instance,
// have no keyword here, though the show text can name them.
int imi_cli_helpRadioMode(imi_conn_env* env, imi_param_t* params) {
  const int band = bandOfPort(params);
  if (band == RADIO_BAND_2G) {
    imi_HELP_PrintHelpHandler(env, "dot11n", "Specify radio mode as 11n");
    imi_HELP_PrintHelpHandler(env, "dot11bg", "Specify radio mode as 11bg");
    imi_HELP_PrintHelpHandler(env, "dot11bgn", "Specify radio mode as 11bgn (Default)");
  } else if (band == RADIO_BAND_5G) {
    imi_HELP_PrintHelpHandler(env, "dot11ac", "Specify radio mode as 11ac");
    imi_HELP_PrintHelpHandler(env, "dot11nac", "Specify radio mode as 11nac");
    imi_HELP_PrintHelpHandler(env, "dot11naac", "Specify radio mode as 11naac (Default)");
  } else {
    imi_print(env, "Ivalid radio port\n");
    return -1;
  }
  return 0;
}

int imiCliRadioInit() {
  imi_function_register(kGroup, "imi_cli_radio_config_get", imi_cli_radio_config_get);
  // The producer is passed by name, so this string must stay equal to the one registered just
  // above.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_radio_config_get", kProducerPriority);
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_radio_shutdown", imi_cli_radio_shutdown},
      {"imi_cli_radio_noshutdown", imi_cli_radio_noshutdown},
      {"imi_cli_radio_dtim_period", imi_cli_radio_dtim_period},
      {"imi_cli_radio_nodtim_period", imi_cli_radio_nodtim_period},
      {"imi_cli_radio_beacon_period", imi_cli_radio_beacon_period},
      {"imi_cli_radio_nobeacon_period", imi_cli_radio_nobeacon_period},
      {"imi_cli_radio_channel", imi_cli_radio_channel},
      {"imi_cli_radio_nochannel", imi_cli_radio_nochannel},
      {"imi_cli_radio_channel_width", imi_cli_radio_channel_width},
      {"imi_cli_radio_nochannel_width", imi_cli_radio_nochannel_width},
      {"imi_cli_radio_description", imi_cli_radio_description},
      {"imi_cli_radio_nodescription", imi_cli_radio_nodescription},
      {"imi_cli_radio_frag_threshold", imi_cli_radio_frag_threshold},
      {"imi_cli_radio_nofrag_threshold", imi_cli_radio_nofrag_threshold},
      {"imi_cli_radio_max_station", imi_cli_radio_max_station},
      {"imi_cli_radio_nomax_station", imi_cli_radio_nomax_station},
      {"imi_cli_radio_txpower", imi_cli_radio_txpower},
      {"imi_cli_radio_notxpower", imi_cli_radio_notxpower},
      {"imi_cli_radio_mode", imi_cli_radio_mode},
      {"imi_cli_radio_nomode", imi_cli_radio_nomode},
      {"imi_cli_radio_rts_threshold", imi_cli_radio_rts_threshold},
      {"imi_cli_radio_norts_threshold", imi_cli_radio_norts_threshold},
      {"imi_cli_radio_atf", imi_cli_radio_atf},
      {"imi_cli_radio_show", imi_cli_radio_show},
      {"imi_cli_helpChannel", imi_cli_helpChannel},
      {"imi_cli_helpChannelWidth", imi_cli_helpChannelWidth},
      {"imi_cli_helpRadioMode", imi_cli_helpRadioMode},
  };
  // Handlers are registered under these strings, so a new command needs its row in the table.
  // Results of the registrations are not checked, and the function returns 0 in every case.
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  return 0;
}

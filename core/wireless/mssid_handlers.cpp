// The SSID module's CLI names: the SSID mode's setters (each on a working copy
// of the stored SSID, handed whole to swMssidCliSetConfig), the status and
// delete commands, the show text and the running-configuration producer.
// No key, pass phrase or secret ever reaches a message, a debug line or the show.
#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include "common/radio_id.h"
#include "core/access/access_ctrl_entry.h"
#include "core/framework/running_config.h"
#include "core/wireless/mssid_handlers.h"
#include "core/wireless/mssid_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

// The group under which imiCliMssidInit registers each handler; the two producer values below are
// used once there, for the running-configuration registration.
constexpr int kGroup = 1;
constexpr int kProducerModule = 40;
constexpr int kProducerPriority = 50;

constexpr const char* kEnabled = "ssid is enable, please disable it first\n";
constexpr const char* kEmptyName = "essid should not empty\n";

using adwlan::Where;

// The text parameter `name`, or "" when absent.
const char* textParam(const imi_param_t* params, const char* name) {
  // Starting from null means a failed lookup and a null value both end as "", so callers can pass
  // the result to strlen or read its first character without a null check.
  const char* p = nullptr;
  return imi_param_get_ptr(params, name, &p) == 0 && p != nullptr ? p : "";
}

// The preset doubles as the output variable, so an absent parameter yields the caller's default as
// long as the getter leaves the variable untouched on failure. Callers pick a default outside the
// valid range, such as -1, when absence must count as an error.
int32_t intParam(const imi_param_t* params, const char* name, int32_t preset) {
  imi_param_get_int(params, name, &preset);
  return preset;
}

// The zeroed copy with the mode's radio and the SSID name of `nameParam`. A
// name longer than the field stays out of the copy: it names no SSID, and a
// cut name could name another one.
MssidConfig modeCopy(const imi_param_t* params, const char* nameParam) {
  MssidConfig s{};
  const int32_t port = intParam(params, "radioPort", 0);
  // The range is tested before the cast because a plain cast would wrap onto another radio: 80
  // (0x50) is kept, while 300 would become 44 and is turned into 0 instead.
  s.radioID = port >= 0 && port <= UINT8_MAX ? static_cast<uint8_t>(port) : 0;
  const char* name = textParam(params, nameParam);
  // A name of exactly 32 characters still fits the 33-byte field with its terminator. With 33 or
  // more, essid stays empty, which callers that need to tell "too long" from "empty" must check on
  // the raw parameter.
  if (strlen(name) <= WLAN_MAX_ESSID_LEN) mssid::copyText(s.essid, sizeof s.essid, name);
  return s;
}

// How one setter departs from the usual path of setSsid. The defaults fit commands that may only
// touch a disabled SSID and take its name from "ssid".
struct SetOptions {
  const char* nameParam = "ssid";
  bool enableCheck = true;  // refuse an enabled SSID
  bool needName = false;    // "essid should not empty" for an empty name
};

// The common steps of a setter: copy, lookup, the enable check, then
// `change` (false after its own message, if any), then the store. A failed
// lookup still runs the parameter checks, so the user hears what is wrong
// with the command, and ends with -1.
template <class Change>
int setSsid(imi_conn_env* env, const imi_param_t* params, SetOptions opt, Change&& change, Where at = Where::here()) {
  // At first the copy holds just the radio and the name, which are the lookup keys for the stored
  // record.
  MssidConfig s = modeCopy(params, opt.nameParam);
  wl::line("mssid", "debug", at, "radioID: 0x%x, ssid: %s", s.radioID, s.essid);
  if (opt.needName && s.essid[0] == '\0') {
    imi_print(env, kEmptyName);
    return -1;
  }
  // A successful lookup fills the copy with the whole stored record, so fields that `change`
  // leaves alone go back unaltered, the identity key included. After a failed lookup `change` has
  // no stored settings to start from, and its edits are thrown away.
  const bool found = swMssidGetConfigByEssid(&s) == 0;
  if (!found) wl::line("mssid", "error", at, "failed to get ssid config, radioID: %x, ssid: %s", s.radioID, s.essid);
  // This comes before `change`, so for an enabled SSID the user sees only the request to disable
  // it and no parameter message.
  if (found && opt.enableCheck && s.status == 1) {
    imi_print(env, kEnabled);
    return -1;
  }
  // The operand order matters: `change` has to run first, since testing `found` first would skip
  // its messages for an unknown SSID. Nothing is stored until this line has passed, so a `change`
  // that fails halfway leaves the stored SSID as it was.
  if (!change(s) || !found) return -1;
  if (swMssidCliSetConfig(&s) != 0) {
    wl::line("mssid", "error", at, "failed to set ssid config");
    return -1;
  }
  return 0;
}

// WPA version, cipher and group key period of the PSK and RADIUS commands.
struct Wpa {
  // Kept as 32-bit integers until valid() has run. Narrowed to uint8_t any earlier, a version of
  // 257 would turn into 1 and pass.
  int32_t version, cipher, period;

  // Omitted parameters mean both WPA versions, automatic cipher and no periodic group key update.
  explicit Wpa(const imi_param_t* params)
      : version(intParam(params, "version", 3)),
        cipher(intParam(params, "encryption", 1)),
        period(intParam(params, "period", 0)) {}

  // Prints a message for the first bad value only and returns false. Setters call it inside their
  // `change` step, after the enable check, and before setIn.
  bool valid(imi_conn_env* env) const {
    if (version < 1 || version > 3) {
      imi_print(env, "invaild WPA version\n");
      return false;
    }
    if (cipher < 1 || cipher > 3) {
      imi_print(env, "invaild WPA encryption\n");
      return false;
    }
    // 0 turns the update off and is accepted; 30 is the smallest real period, so 29 and -5 are
    // both refused.
    if (period != 0 && period <= 29) {  // negative periods too
      imi_print(env, "invaild group key update period\n");
      return false;
    }
    return true;
  }

  // A template because MssidPsk and MssidRadius are unrelated types that share these three field
  // names. Call it only after valid() has returned true, as the casts do no checking.
  template <class Group>
  void setIn(Group& g) const {
    g.wpaVersion = static_cast<uint8_t>(version);
    g.cipherSuit = static_cast<uint8_t>(cipher);
    g.gtkReky = static_cast<uint32_t>(period);
  }
};

// ---- Show --------------------------------------------------------------------

const char* onOff(uint32_t v) { return v == 1 ? "enable" : "disable"; }

// Any value other than 3 and 1 reads as WPA2, so a group that was never filled in would too;
// cipherText falls back to AES in the same way.
const char* versionText(uint8_t v) { return v == 3 ? "auto" : v == 1 ? "WPA" : "WPA2"; }
const char* cipherText(uint8_t c) { return c == 1 ? "auto" : c == 2 ? "TKIP" : "AES"; }

// Shared by the PSK and RADIUS branches; a stored 0 means that the group key is not renewed
// periodically.
void printRekey(imi_conn_env* env, uint32_t gtk) {
  if (gtk == 0)
    imi_print(env, "\tgroup rekey time: no upgrade\n");
  else
    imi_printf(env, "\tgroup rekey time: %d seconds\n", static_cast<int32_t>(gtk));
}

// Prints only the group that authType selects. The other groups may still hold settings from an
// earlier mode, and those do not appear. An unknown authType prints nothing.
void printSecurity(imi_conn_env* env, const MssidSecurity& sec) {
  switch (sec.authType) {
    case MSSID_AUTH_NONE: imi_print(env, "\tsecurity turn off\n"); break;
    case MSSID_AUTH_WEP: {
      imi_print(env, "\tsecurity type: WEP\n");
      const uint8_t sub = sec.wep.wepSubType;
      imi_printf(env, "\tauthentication type: %s\n",
                 sub == 3 ? "auto" : sub == 1 ? "open system" : sub == 2 ? "shared key" : "unknown");
      imi_print(env, "\twep key:\n");
      // Slots are numbered from 1 for the user but from 0 in the record: wepDefKey 0 marks "key[1]
      // (default)". Only the slot numbers are printed, never the key text.
      for (int i = 0; i < 4; ++i) imi_printf(env, "\tkey[%d]%s\n", i + 1, i == sec.wep.wepDefKey ? " (default)" : "");
      break;
    }
    case MSSID_AUTH_RADIUS: {
      imi_print(env, "\tsecurity type: WPA\n");
      imi_printf(env, "\tWPA version: %s\n", versionText(sec.radius.wpaVersion));
      imi_printf(env, "\tencryption: %s\n", cipherText(sec.radius.cipherSuit));
      // Room for the longest dotted address, 15 characters, and its terminator.
      char ip[16];
      imi_printf(env, "\tradius server ip: %s\n", IpInt2Str(sec.radius.radiusIp, ip));
      // The record keeps 0 for "not configured", and the show translates it into the port that is
      // used in that case.
      if (sec.radius.radiusPort == 0)
        imi_print(env, "\tradius port: 1812(default)\n");
      else
        imi_printf(env, "\tradius port: %d\n", static_cast<int32_t>(sec.radius.radiusPort));
      printRekey(env, sec.radius.gtkReky);
      break;
    }
    case MSSID_AUTH_PSK:
      imi_print(env, "\tsecurity type: WPA-PSK\n");
      imi_printf(env, "\tWPA version: %s\n", versionText(sec.psk.wpaVersion));
      imi_printf(env, "\tencryption: %s\n", cipherText(sec.psk.cipherSuit));
      printRekey(env, sec.psk.gtkReky);
      break;
    default: break;
  }
}

void printOne(imi_conn_env* env, const MssidConfig& s) {
  // The precision stops the read after 32 bytes, the longest name allowed.
  imi_printf(env, "ssid: %.32s\n", s.essid);
  // Rebuilds the interface number from the radio ID: the middle figure is the band, 0 for 2.4 GHz
  // and 1 otherwise, and the last is the index counted from 1. Index 0 on the 2.4 GHz band gives
  // 1/0/1.
  imi_printf(env, "interface: dot11radio 1/%d/%d\n", radioIdBand(s.radioID) == RADIO_BAND_2G ? 0 : 1,
             radioIdIndex(s.radioID) + 1);
  imi_printf(env, "status: %s\n", onOff(s.status));
  imi_printf(env, "vlan: %u\n", s.vlan);
  imi_printf(env, "broadcast: %s\n", onOff(s.broadcast));
  imi_printf(env, "isolation: %s\n", onOff(s.isolation));
  imi_printf(env, "portal: %s\n", onOff(s.portal));
  imi_printf(env, "rate limit: %s\n", onOff(s.rateLimit));
  // The limits are printed only while limiting is on; values kept from earlier stay hidden when it
  // is off.
  if (s.rateLimit == 1)
    imi_printf(env, "\tup:%dkbps\tdown:%dkbps\n", static_cast<int32_t>(s.upLimit), static_cast<int32_t>(s.downLimit));
  imi_print(env, "security information: \n");
  printSecurity(env, s.security);
  imi_print(env, "\n");
}

// The SSIDs of that name on every radio, or all SSIDs; -1 only without memory.
int imiCliMssidShowConfig(imi_conn_env* env, const char* name) {
  const int radios = getRadioNum();
  // Sized for every slot of every radio, so the full listing cannot outgrow it. It is allocated
  // before the choice below, so a lookup by name also fails when memory is short.
  auto table = mssidTableNew(getMssidNumPerRadio() * radios);
  if (!table) return -1;
  if (name != nullptr) {
    // Names are unique only within a radio, so each radio is asked in turn and one name can print
    // several entries. Radios without it are skipped.
    for (int i = 0; i < radios; ++i) {
      MssidConfig s{};
      // Turns the table index into a radio ID, the reverse of mssidRadioTableIndex. With one 2.4
      // GHz radio, index 0 gives 0x20 and index 1 gives 0x50, whose low nibble 0 plus 1 leads back
      // to index 1.
      s.radioID = static_cast<uint8_t>(i < getRadioNum2g() ? 0x20 | i : 0x50 | (i - getRadioNum2g()));
      mssid::copyText(s.essid, sizeof s.essid, name);
      if (swMssidGetConfigByEssid(&s) == 0) printOne(env, s);
    }
  } else if (swMssidGetTable(radios, table.get()) == 0) {
    for (int i = 0; i < table->count; ++i) printOne(env, table->row[i]);
  }
  return 0;
}

}  // namespace

// ---- Names -----------------------------------------------------------------------

int imi_cli_mssid_config_get(imi_conn_env* env, imi_param_t* params) {
  // The producer answers only for config_type 1; an absent parameter counts as 0 and is refused.
  if (intParam(params, "config_type", 0) != 1) return -1;
  ucMssid_setCfg(env);
  return 1;
}

// Selects an SSID, creating it when the radio does not have it yet.
int imi_cli_ssid(imi_conn_env* env, imi_param_t* params) {
  MssidConfig s = modeCopy(params, "ssid");
  const char* name = textParam(params, "ssid");
  MSSID_DEBUG("radioID: 0x%x, ssid: %s", s.radioID, s.essid);
  // The raw parameter is measured because modeCopy leaves essid empty for an overlong name, which
  // would hide the real cause.
  if (strlen(name) > WLAN_MAX_ESSID_LEN || !swMssidEssidValid(s.essid)) {
    imi_print(env, "invalid essid name\n");
    return -1;
  }
  // An existing SSID counts as success and is left untouched, so the command can be repeated
  // without resetting its settings.
  if (swMssidGetConfigByEssid(&s) == 0) return 0;
  if (swMssidCliAddConfig(&s) != 0) {
    imi_print(env, "fail to create new ssid\n");
    return -1;
  }
  return 0;
}

// Unlike most setters, this one does not check whether the SSID is enabled before it asks for the
// deletion.
int imi_cli_nossid(imi_conn_env* env, imi_param_t* params) {
  const MssidConfig s = modeCopy(params, "ssid");
  const char* name = textParam(params, "ssid");
  if (*name == '\0') {
    imi_print(env, kEmptyName);
    return -1;
  }
  // An empty copy after the test above means that the typed name was too long. It cannot match a
  // stored SSID, so it gets the same message, with the name as typed.
  if (s.essid[0] == '\0' || swMssidDelConfigByEssid(s.radioID, s.essid) != 0) {
    imi_printf(env, "can not delete non-exist ssid: %s\n", name);
    return -1;
  }
  return 0;
}

int imi_cli_mssid_description(imi_conn_env* env, imi_param_t* params) {
  // The enable check is off, so a description can be changed while the SSID is in service; an
  // empty SSID name gets its own message instead.
  return setSsid(env, params, {.enableCheck = false, .needName = true}, [&](MssidConfig& s) {
    // The first 32 characters, as the field holds them.
    mssid::copyText(s.description, sizeof s.description, textParam(params, "description"));
    return true;
  });
}

int imi_cli_mssid_nodescription(imi_conn_env* env, imi_param_t* params) {
  return setSsid(env, params, {.enableCheck = false, .needName = true}, [](MssidConfig& s) {
    memset(s.description, 0, sizeof s.description);
    return true;
  });
}

int imi_cli_mssid_rename(imi_conn_env* env, imi_param_t* params) {
  // The lookup uses the old name and brings in the record's key. That key, not the name,
  // identifies the SSID across renames, so the new name lands on the same entry.
  return setSsid(env, params, {.nameParam = "ssidold", .needName = true}, [&](MssidConfig& s) {
    const char* next = textParam(params, "ssidnew");
    if (strlen(next) > WLAN_MAX_ESSID_LEN) return false;  // a cut name is another name
    // Records compare their character arrays in full, bytes after the terminator included.
    // Clearing first keeps the tail of a longer old name out of the field.
    memset(s.essid, 0, sizeof s.essid);
    mssid::copyText(s.essid, sizeof s.essid, next);
    return true;
  });
}

// Does not go through setSsid, whose enable check would refuse to disable a running SSID and whose
// last step stores a configuration instead of switching the state.
int imi_cli_mssid_status(imi_conn_env*, imi_param_t* params) {
  MssidConfig s = modeCopy(params, "ssid");
  MSSID_DEBUG("radioID: 0x%x, ssid: %s", s.radioID, s.essid);
  if (swMssidGetConfigByEssid(&s) != 0) {
    MSSID_ERROR("failed to get ssid config, radioID: %x, ssid: %s", s.radioID, s.essid);
    return -1;
  }
  const int32_t status = intParam(params, "status", 0);
  s.status = static_cast<uint32_t>(status);
  // Only 1 enables; 0 and an absent parameter both disable.
  return (status == 1 ? swMssidEnable(&s) : swMssidDisable(&s)) == 0 ? 0 : -1;
}

int imi_cli_mssid_hideSsid(imi_conn_env* env, imi_param_t* params) {
  // The comma expression makes the assignment and then yields true, the result that tells setSsid
  // to store the copy. The other one-line setters use the same form.
  return setSsid(env, params, {}, [](MssidConfig& s) { return s.broadcast = 0, true; });
}

int imi_cli_mssid_nohideSsid(imi_conn_env* env, imi_param_t* params) {
  return setSsid(env, params, {}, [](MssidConfig& s) { return s.broadcast = 1, true; });
}

// portal and client-isolation: 1 on, 0 off (the grammar sends nothing else).
int imi_cli_mssid_portal(imi_conn_env* env, imi_param_t* params) {
  // The preset -1 makes a missing parameter fail the test for 0 or 1 below. The value is assigned
  // to the copy before that test, but a false result discards the copy.
  const int32_t v = intParam(params, "status", -1);
  return setSsid(env, params, {}, [&](MssidConfig& s) { return s.portal = static_cast<uint32_t>(v), v == 0 || v == 1; });
}

int imi_cli_mssid_clientIsolation(imi_conn_env* env, imi_param_t* params) {
  const int32_t v = intParam(params, "status", -1);
  return setSsid(env, params, {},
                 [&](MssidConfig& s) { return s.isolation = static_cast<uint32_t>(v), v == 0 || v == 1; });
}

int imi_cli_mssid_vlan(imi_conn_env* env, imi_param_t* params) {
  int32_t vlan = -1;
  // Presence is tracked separately so that a missing parameter fails silently, while a value
  // outside the range gets a message.
  const bool present = imi_param_get_int(params, "vlan", &vlan) == 0;
  return setSsid(env, params, {}, [&](MssidConfig& s) {
    if (!present) return false;
    // Must come before the cast to 16 bits, where 65537 would wrap to 1 and be accepted as VLAN 1.
    if (vlan < 0 || vlan > 4096) {
      imi_print(env, "Invalid vlan range(0-4096)\n");
      return false;
    }
    s.vlan = static_cast<uint16_t>(vlan);  // 4095 and 4096 are the validation's to refuse
    return true;
  });
}

int imi_cli_mssid_novlan(imi_conn_env* env, imi_param_t* params) {
  // 0 is the stored form of "no VLAN configured" and is treated as VLAN 1.
  return setSsid(env, params, {}, [](MssidConfig& s) { return s.vlan = 0, true; });
}

int imi_cli_mssid_accessCtrl(imi_conn_env* env, imi_param_t* params) {
  const char* name = nullptr;
  if (imi_param_get_ptr(params, "name", &name) != 0 || name == nullptr) return -1;
  // 0 means that the name is accepted here. The check runs before setSsid, so a bad name ends the
  // command before the SSID is looked up or its enabled state tested.
  if (swAccessCtrlEntryNameIsValid(name) != 0) {
    MSSID_ERROR("no access control entry of that name");
    return -1;
  }
  return setSsid(env, params, {}, [&](MssidConfig& s) {
    mssid::copyText(s.accessCtrlName, sizeof s.accessCtrlName, name);
    return true;
  });
}

int imi_cli_mssid_noAccessCtrl(imi_conn_env* env, imi_param_t* params) {
  return setSsid(env, params, {}, [](MssidConfig& s) {
    // An empty name is how the record says that no access control entry applies.
    memset(s.accessCtrlName, 0, sizeof s.accessCtrlName);
    return true;
  });
}

int imi_cli_mssid_setSecurityNone(imi_conn_env* env, imi_param_t* params) {
  // The stored WEP, PSK and RADIUS groups stay for a later switch back.
  return setSsid(env, params, {}, [](MssidConfig& s) { return s.security.authType = MSSID_AUTH_NONE, true; });
}

int imi_cli_mssid_setSecurityWep(imi_conn_env* env, imi_param_t* params) {
  // Left out, these select automatic authentication, the first key slot, a 5-byte key and ASCII
  // format.
  const int32_t auth = intParam(params, "auth", 3);
  const int32_t defKey = intParam(params, "defaultKey", 0);
  const int32_t type = intParam(params, "wepType", 0);
  const int32_t format = intParam(params, "format", 2);
  const char* key = textParam(params, "key");
  return setSsid(env, params, {}, [&](MssidConfig& s) {
    // Guards the index into the four-entry key array further down, so it has to stay ahead of that
    // access.
    if (defKey < 0 || defKey > 3) return false;
    if (auth < 1 || auth > 3) {
      imi_print(env, "invaild authentication method\n");
      return false;
    }
    if (format != MSSID_WEP_FORMAT_HEX && format != MSSID_WEP_FORMAT_ASCII) {
      imi_print(env, "invaild key format\n");
      return false;
    }
    MssidWep& wep = s.security.wep;
    // From here on the working copy is edited before all checks are done. That is harmless to the
    // store, because a later false return drops the copy.
    s.security.authType = MSSID_AUTH_WEP;
    wep.wepSubType = static_cast<uint8_t>(auth);
    wep.wepDefKey = static_cast<uint8_t>(defKey);
    // Only the chosen slot is rewritten, and it also becomes the default; the other three slots
    // keep their stored keys.
    MssidWepKey& entry = wep.key[defKey];
    entry.wepKeyFormat = static_cast<uint8_t>(format);
    if (type != 0 && type != 1) {
      imi_print(env, "invaild key type\n");
      return false;
    }
    // The key size in bytes: type 0 is a 5-byte key, type 1 a 13-byte key.
    const size_t len = type == 0 ? 5 : 13;
    // Hexadecimal text needs two digits a byte, so a 13-byte key is 26 characters in that format
    // and 13 in ASCII. Both fit the 33-byte field.
    if (strlen(key) != (format == MSSID_WEP_FORMAT_HEX ? 2 * len : len)) {
      imi_print(env, "key len is not match\n");
      return false;
    }
    // Holds the size in bytes whatever the format: 26 hexadecimal digits are recorded as 13, not
    // 26.
    entry.wepKeyType = static_cast<uint8_t>(len);
    // A 5-character key written over a 26-character one would otherwise risk leaving old key
    // digits behind the terminator.
    memset(entry.wepKey, 0, sizeof entry.wepKey);
    mssid::copyText(entry.wepKey, sizeof entry.wepKey, key);
    return true;
  });
}

int imi_cli_mssid_setSecurityPsk(imi_conn_env* env, imi_param_t* params) {
  // The values are read here but judged inside the lambda, so their messages come only after the
  // enable check has passed.
  const Wpa wpa(params);
  const char* key = textParam(params, "key");
  return setSsid(env, params, {}, [&](MssidConfig& s) {
    if (!wpa.valid(env)) return false;
    const size_t len = strlen(key);
    // The upper bound of 64 leaves room for the terminator in pskKey[65].
    if (len < 8 || len > 64) {
      imi_print(env, "invaild PSK key\n");
      return false;
    }
    MssidPsk& psk = s.security.psk;
    // Switching the type leaves the WEP and RADIUS groups as they are; only the PSK group is
    // rewritten.
    s.security.authType = MSSID_AUTH_PSK;
    wpa.setIn(psk);
    memset(psk.pskKey, 0, sizeof psk.pskKey);
    mssid::copyText(psk.pskKey, sizeof psk.pskKey, key);
    return true;
  });
}

int imi_cli_mssid_setSecurityRadius(imi_conn_env* env, imi_param_t* params) {
  const Wpa wpa(params);
  // An omitted port is stored as 0, which stands for 1812.
  const int32_t port = intParam(params, "port", 0);
  const char* ip = textParam(params, "ip");
  const char* secret = textParam(params, "secret");
  return setSsid(env, params, {}, [&](MssidConfig& s) {
    if (!wpa.valid(env)) return false;
    const size_t len = strlen(secret);
    // An empty secret is refused, and 64 characters is the most that secret[65] can hold with its
    // terminator.
    if (len == 0 || len > 64) {
      imi_print(env, "invaild radius secret\n");
      return false;
    }
    in_addr addr{};
    // inet_aton returns 0 for text it cannot parse. The length test limits the input to the size
    // of a full dotted address, and an absent parameter arrives as "" and is refused as well.
    if (strlen(ip) > 15 || inet_aton(ip, &addr) == 0) {
      imi_print(env, "invaild radius ip\n");
      return false;
    }
    MssidRadius& r = s.security.radius;
    s.security.authType = MSSID_AUTH_RADIUS;
    wpa.setIn(r);
    r.radiusPort = static_cast<uint32_t>(port);
    r.radiusIp = ntohl(addr.s_addr);
    memset(r.secret, 0, sizeof r.secret);
    mssid::copyText(r.secret, sizeof r.secret, secret);
    return true;
  });
}

int imi_cli_mssid_show(imi_conn_env* env, imi_param_t* params) {
  const char* name = textParam(params, "ssid");
  // An absent or empty name becomes a null pointer, which selects the listing of all SSIDs.
  if (imiCliMssidShowConfig(env, *name != '\0' ? name : nullptr) == 0) return 0;
  imi_print(env, *name != '\0' ? "fail to show ssid config, may not exist\n" : "fail to show ssid config\n");
  return -1;
}

int imiCliMssidInit() {
  // Registered apart from the table below because the same name is then handed to the
  // running-configuration registry as the producer for this module.
  int rc = imi_function_register(kGroup, "imi_cli_mssid_config_get", imi_cli_mssid_config_get);
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_mssid_config_get", kProducerPriority);
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_ssid", imi_cli_ssid},
      {"imi_cli_nossid", imi_cli_nossid},
      {"imi_cli_mssid_description", imi_cli_mssid_description},
      {"imi_cli_mssid_nodescription", imi_cli_mssid_nodescription},
      {"imi_cli_mssid_rename", imi_cli_mssid_rename},
      {"imi_cli_mssid_status", imi_cli_mssid_status},
      {"imi_cli_mssid_hideSsid", imi_cli_mssid_hideSsid},
      {"imi_cli_mssid_nohideSsid", imi_cli_mssid_nohideSsid},
      {"imi_cli_mssid_portal", imi_cli_mssid_portal},
      {"imi_cli_mssid_vlan", imi_cli_mssid_vlan},
      {"imi_cli_mssid_novlan", imi_cli_mssid_novlan},
      {"imi_cli_mssid_clientIsolation", imi_cli_mssid_clientIsolation},
      {"imi_cli_mssid_accessCtrl", imi_cli_mssid_accessCtrl},
      {"imi_cli_mssid_noAccessCtrl", imi_cli_mssid_noAccessCtrl},
      {"imi_cli_mssid_setSecurityNone", imi_cli_mssid_setSecurityNone},
      {"imi_cli_mssid_setSecurityWep", imi_cli_mssid_setSecurityWep},
      {"imi_cli_mssid_setSecurityPsk", imi_cli_mssid_setSecurityPsk},
      {"imi_cli_mssid_setSecurityRadius", imi_cli_mssid_setSecurityRadius},
      {"imi_cli_mssid_show", imi_cli_mssid_show},
  };
  // The results are combined with OR, so one failed registration does not stop the rest, yet the
  // function still returns -1 at the end.
  for (const auto& [name, fn] : kNames) rc |= imi_function_register(kGroup, name, fn);
  return rc == 0 ? 0 : -1;
}

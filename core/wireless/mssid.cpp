// The SSID apply side ("swMssid"): validation of a record, the driver steps of
// one SSID inside the radio restart frame, its bridging into its VLAN, events 42
// and 43, the band-steering permission of every BSS, and swMssidSetConfig.
// Every value is checked before the radio goes down, and no key, pass phrase or
// secret ever appears in a line or a log.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/notify_events.h"
#include "common/radio_id.h"
#include "core/network/netif_ops.h"
#include "core/wireless/mssid_priv.h"
#include "core/wireless/radio.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// An empty text passes, so callers settle the length first. The cast matters because isxdigit is
// undefined for negative values, which a plain char above 127 can have.
bool allHex(const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i)
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Allows one WEP SSID per radio, then checks the default key alone; the other three key slots are
// not looked at.
bool checkWep(const MssidConfig& s) {
  const MssidWep& wep = s.security.wep;
  for (int i = 0; i < getMssidNumPerRadio(); ++i) {
    // Starts fresh for each index so that nothing from the previous row stays in it. An index that
    // cannot be read is skipped, and the SSID's own stored row does not count against it.
    MssidConfig other{};
    other.radioID = s.radioID;
    if (swMssidGetConfigByIndex(i, &other) != 0) continue;
    if (other.security.authType == MSSID_AUTH_WEP && other.key != MSSID_KEY_NOUSED && other.key != s.key) {
      MSSID_ERROR("WEP already set on other ssid");
      return false;
    }
  }
  if (wep.wepSubType < 1 || wep.wepSubType > 3) {
    MSSID_ERROR("invalid sub_type:%d ", wep.wepSubType);
    return false;
  }
  // The default key counts from 0 and is used as an index just below, so this check has to come
  // first.
  if (wep.wepDefKey > 3) {
    MSSID_ERROR("invalid default_key: %d", wep.wepDefKey);
    return false;
  }
  const MssidWepKey& k = wep.key[wep.wepDefKey];
  // wepKeyType counts key bytes. Five bytes are 5 ASCII characters or 10 hexadecimal digits, and
  // 13 bytes are 13 or 26. A text whose length disagrees with the declared type is refused before
  // the format is examined.
  const size_t want = k.wepKeyFormat == MSSID_WEP_FORMAT_ASCII ? k.wepKeyType : 2u * k.wepKeyType;
  const size_t len = strnlen(k.wepKey, sizeof k.wepKey);
  if (len != want) {
    MSSID_ERROR("invalid key");
    return false;
  }
  if (k.wepKeyFormat == MSSID_WEP_FORMAT_HEX) {
    if (len != 10 && len != 26) {
      MSSID_ERROR("invalid key len: %d", k.wepKeyType);
      return false;
    }
    return allHex(k.wepKey, len);
  }
  if (k.wepKeyFormat == MSSID_WEP_FORMAT_ASCII) {
    if (len != 5 && len != 13) {
      MSSID_ERROR("invalid key len: %d", k.wepKeyType);
      return false;
    }
    return true;
  }
  MSSID_ERROR("invalid key format: %d", k.wepKeyFormat);
  return false;
}

// Both fields run from 1 to 3; versionWord and cipherWord give the meaning of the values. A
// refusal here prints nothing.
bool versionAndCipher(uint8_t version, uint8_t cipher) {
  return version >= 1 && version <= 3 && cipher >= 1 && cipher <= 3;
}

// 64 hexadecimal digits, or `min`..63 characters of any kind.
bool keyText(const char* key, size_t field, size_t min) {
  // The length search stays within the field, so a key without its NUL is not read past its end.
  // Exactly 64 characters are taken as a raw key, and one character that is not a hexadecimal
  // digit refuses the whole text.
  const size_t len = strnlen(key, field);
  if (len == 64) return allHex(key, len);
  return len >= min && len <= 63;
}

// A pass phrase needs at least 8 characters, the WPA minimum; a RADIUS secret, checked by the same
// helper, may be as short as one.
bool checkPsk(const MssidPsk& psk) {
  if (!versionAndCipher(psk.wpaVersion, psk.cipherSuit)) return false;
  if (!keyText(psk.pskKey, sizeof psk.pskKey, 8)) {
    MSSID_ERROR("Invalid key");
    return false;
  }
  return true;
}

bool checkRadius(const MssidRadius& r) {
  if (!versionAndCipher(r.wpaVersion, r.cipherSuit)) return false;
  if (!keyText(r.secret, sizeof r.secret, 1)) return false;
  const uint32_t first = r.radiusIp >> 24;
  if (r.radiusIp == 0 || first == 127 || first > 223) {
    MSSID_ERROR("invalid ip addr: 0x%x", r.radiusIp);
    return false;
  }
  // Port 0 passes; setSecurity shows it as 1812 in the log. A rekey value of 0 passes too, outside
  // the 30 to 8640000 range.
  if (r.radiusPort > 65535) return false;
  return r.gtkReky == 0 || (r.gtkReky >= 30 && r.gtkReky <= 8640000);
}

// Taken by the radio module's tests; nullptr for the real answer.
std::atomic<int (*)(uint8_t)> gWepTkipAnswer{nullptr};

}  // namespace

// ---- Helpers shared by the module's files ---------------------------------------

bool mssid::radioIdOk(uint32_t radioID, const char* cond, adwlan::Where at) {
  // A valid id is silent. Otherwise the line carries the caller's condition text and place, so the
  // log points at the caller and not at this helper.
  if (radioIdValid(radioID)) return true;
  char text[48];
  snprintf(text, sizeof text, "Invalid radioID: %x", radioID);
  adwlan::assertLine(at, cond, text);
  return false;
}

bool mssid::vapIdOk(uint32_t vapID, const char* cond, adwlan::Where at) {
  // The radio part is tested before the VAP index, which must be below the number of SSIDs per
  // radio: with 8 per radio, 0 to 7 pass.
  if (radioIdValid(vapIdRadioId(vapID)) && vapIdVap(vapID) < static_cast<uint32_t>(getMssidNumPerRadio())) return true;
  char text[48];
  snprintf(text, sizeof text, "Invalid vapID: %x", vapID);
  adwlan::assertLine(at, cond, text);
  return false;
}

// Used for log lines only. A value outside the known ones also reads "auto", so these words prove
// nothing about validity.
const char* mssid::versionWord(uint8_t v) { return v == 1 ? "wpa" : v == 2 ? "wpa2" : "auto"; }
const char* mssid::cipherWord(uint8_t c) { return c == 2 ? "tkip" : c == 3 ? "aes" : "auto"; }
// Knows both ways to count a key, bytes (13, 16) and hexadecimal digits (26, 32). Everything else,
// 5 and 10 included, reads as wep64.
const char* mssid::wepTypeWord(uint8_t t) {
  if (t == 13 || t == 26) return "wep128";
  if (t == 16 || t == 32) return "wep152";
  return "wep64";
}

// The automatic cipher does not count as TKIP here; only an explicit TKIP choice or WEP does.
bool mssid::wepTkipSet(const MssidSecurity& sec) {
  return sec.authType == MSSID_AUTH_WEP || (sec.authType == MSSID_AUTH_PSK && sec.psk.cipherSuit == MSSID_CIPHER_TKIP) ||
         (sec.authType == MSSID_AUTH_RADIUS && sec.radius.cipherSuit == MSSID_CIPHER_TKIP);
}

// Looks at no more than the maximum name length, so a name that fills it needs no terminator.
bool mssid::sameName(const char* a, const char* b) { return strncmp(a, b, WLAN_MAX_ESSID_LEN) == 0; }

// Forces a NUL into the last byte of each text field, so later string calls stay inside the
// record. A field filled to the end loses its last character.
void mssid::terminateTexts(MssidConfig* s) {
  // The parameter is a reference to the array, so sizeof gives the field's size; passed as a
  // pointer it would give the size of a pointer.
  auto end = [](auto& field) { field[sizeof field - 1] = '\0'; };
  end(s->essid);
  end(s->description);
  for (MssidWepKey& k : s->security.wep.key) end(k.wepKey);
  end(s->security.psk.pskKey);
  end(s->security.radius.secret);
  end(s->radioif);
  end(s->bssif);
  end(s->accessCtrlName);
}

// `size` must be at least 1, since size - 1 would wrap at 0. The zeroed tail makes equal texts
// equal byte for byte, as the memcmp on names in compareSetVap needs.
void mssid::copyText(char* dst, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  memset(dst + n, 0, size - n);
}

bool mssid::nameTakenByOther(const MssidConfig& s) {
  // Radio and name go in, and the lookup fills in the rest, the key included. A hit with the
  // record's own key is the SSID itself and no conflict; a failed lookup means the name is free.
  MssidConfig other{};
  other.radioID = s.radioID;
  mssid::copyText(other.essid, sizeof other.essid, s.essid);
  return swMssidGetConfigByEssid(&other) == 0 && other.key != s.key;
}

// ---- Driver steps -----------------------------------------------------------

void mssid::radioDown(const MssidConfig& s) { adWlanDown(s.radioif); }
void mssid::radioUp(const MssidConfig& s) { adWlanUp(s.radioif); }
void mssid::radioStart(const MssidConfig& s) { adWlanstart(s.radioif); }
void mssid::bssDown(const char* bssif) { adWlanBssDown(bssif); }
void mssid::bssUp(const char* bssif) { adWlanBssUp(bssif); }

bool mssid::radioRunning(const MssidConfig& s) {
  WlanRadioStatus radio{};
  // A status that cannot be read counts as not running.
  return adWlanRadioGetStatus(s.radioif, &radio) == 0 && radio.up != 0;
}

void mssid::authenticatorRestart() {
  // The authenticator needs its second after the radio start. Device tests not
  // about it may shorten it (AP_MSSID_AUTH_WAIT_MS); nowhere else is it honoured.
  long ms = 1000;
  // Text that is not a number becomes 0, and zero or less skips the wait. The default of 1000 ms
  // becomes 1000000 microseconds for usleep.
  if (const char* t = getenv("AP_MSSID_AUTH_WAIT_MS"); t && *t && ap_in_device()) ms = strtol(t, nullptr, 10);
  if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
  adWlanNasRestart();
}

int mssid::setIfnameToConfig(MssidConfig* s) {
  if (!vapIdOk(s->vapID, "(MSSID_VAPID_VALID(pSsid->vapID))")) return -1;
  // Both names are fetched before either is written, so a failure leaves the record's interface
  // names as they were.
  const char* bss = adWlanVapIndexToName(s->vapID);
  const char* radio = adWlanRadioIndexToName(s->radioID);
  if (bss == nullptr || radio == nullptr) {
    MSSID_ERROR("fail to get bssif/radioif");
    return -1;
  }
  copyText(s->bssif, sizeof s->bssif, bss);
  copyText(s->radioif, sizeof s->radioif, radio);
  return 0;
}

// Creating a VAP comes down to switching on the BSS named in bssif, so setIfnameToConfig has to
// fill that name beforehand.
int mssid::createVap(const MssidConfig& s) {
  adWlanBssEnableSet(s.bssif, 1);
  return 0;
}

int mssid::destroyVap(const MssidConfig& s) {
  adWlanBssEnableSet(s.bssif, 0);
  return 0;
}

// Sets the 802.11 authentication first and the encryption scheme second, and writes the syslog
// line once both have succeeded. A failure returns at once and leaves the earlier step in place.
// WEP passes its own sub type as authentication; the other types use open system, 1, since WPA
// does its own handshake afterwards.
int mssid::setSecurity(const MssidConfig& s) {
  if (!vapIdOk(s.vapID, "(MSSID_VAPID_VALID(pSsid->vapID))")) return -1;
  const MssidSecurity& sec = s.security;
  const char* bss = s.bssif;
  switch (sec.authType) {
    case MSSID_AUTH_NONE:
      if (adWlanSecurityAuthSet(bss, 1) != 0) {
        MSSID_ERROR("failed to set ieee auth: open-system, vapID: %x", s.vapID);
        return -1;
      }
      if (adWlanSecurityDisableSet(bss) != 0) {
        MSSID_ERROR("failed to disable security, vapID: %x", s.vapID);
        return -1;
      }
      syslogAdd(LOG_MSSID_SEC_NONE, s.essid);
      return 0;
    case MSSID_AUTH_WEP: {
      // The mask keeps the index within the four keys even for a record that did not pass
      // checkWep.
      const MssidWepKey& k = sec.wep.key[sec.wep.wepDefKey & 3];
      if (adWlanSecurityAuthSet(bss, sec.wep.wepSubType) != 0) {
        MSSID_ERROR("failed to set ieee auth: %d, vapID: %x", sec.wep.wepSubType, s.vapID);
        return -1;
      }
      // The driver counts keys from 1 and the record from 0, so default key 0 is handed over and
      // logged as 1.
      if (adWlanSecurityWepSet(bss, k.wepKeyFormat, sec.wep.wepDefKey + 1, k.wepKey) != 0) {
        MSSID_ERROR("failed to set wep, vapID: %x", s.vapID);
        return -1;
      }
      syslogAdd(LOG_MSSID_SEC_WEP, s.essid, wepTypeWord(k.wepKeyType), k.wepKeyFormat == 1 ? "hex" : "ascii",
                sec.wep.wepDefKey + 1);
      return 0;
    }
    case MSSID_AUTH_RADIUS: {
      // Room for the longest dotted address, 15 characters, and its NUL.
      char ip[16];
      IpInt2Str(sec.radius.radiusIp, ip);
      if (adWlanSecurityAuthSet(bss, 1) != 0) {
        MSSID_ERROR("failed to set ieee auth: open-system, vapID: %x", s.vapID);
        return -1;
      }
      if (adWlanSecurityWpaSet(bss, sec.radius.wpaVersion, sec.radius.cipherSuit, ip,
                               static_cast<int>(sec.radius.radiusPort), sec.radius.secret,
                               static_cast<int>(sec.radius.gtkReky)) != 0) {
        MSSID_ERROR("failed to set wpa-radius, vapID: %x", s.vapID);
        return -1;
      }
      // Port 0 appears in the log as 1812, the standard RADIUS authentication port, while the
      // driver receives the 0 unchanged.
      syslogAdd(LOG_MSSID_SEC_RADIUS, s.essid, versionWord(sec.radius.wpaVersion), cipherWord(sec.radius.cipherSuit),
                ip, sec.radius.radiusPort == 0 ? 1812 : static_cast<int>(sec.radius.radiusPort),
                static_cast<int>(sec.radius.gtkReky));
      return 0;
    }
    case MSSID_AUTH_PSK:
      if (adWlanSecurityAuthSet(bss, 1) != 0) {
        MSSID_ERROR("failed to set ieee auth: open-system, vapID: %x", s.vapID);
        return -1;
      }
      if (adWlanSecurityWpaPskSet(bss, sec.psk.wpaVersion, sec.psk.cipherSuit, sec.psk.pskKey,
                                  static_cast<int>(sec.psk.gtkReky)) != 0) {
        MSSID_ERROR("failed to set psk, vapID: %x", s.vapID);
        return -1;
      }
      syslogAdd(LOG_MSSID_SEC_PSK, s.essid, versionWord(sec.psk.wpaVersion), cipherWord(sec.psk.cipherSuit),
                static_cast<int>(sec.psk.gtkReky));
      return 0;
    default:
      MSSID_ERROR("failed to set security, invalid security type: %d", sec.authType);
      return -1;
  }
}

namespace {
// Fills the part shared by the SSID, portal and access control events. Fields not set here stay
// zero unless the caller adds them.
WlanSsidEvent eventOf(uint32_t type, const MssidConfig& s) {
  WlanSsidEvent ev{};
  ev.type = type;
  ev.radioID = s.radioID;
  mssid::copyText(ev.essid, sizeof ev.essid, s.essid);
  mssid::copyText(ev.bssif, sizeof ev.bssif, s.bssif);
  return ev;
}
}  // namespace

void mssid::notifySsid(uint32_t type, const MssidConfig& s, const char* oldName) {
  // The event lives on this stack frame, so a receiver that needs it after the call has to copy
  // it. The old name is filled in for a rename and stays empty otherwise.
  WlanSsidEvent ev = eventOf(type, s);
  if (oldName) copyText(ev.oldEssid, sizeof ev.oldEssid, oldName);
  notify_call(NOTIFY_WLAN_SSID, &ev, static_cast<int>(sizeof ev));
}

int mssid::setPortal(const MssidConfig& s) {
  // Only the value 1 enables the portal; any other value sends the disable event.
  WlanSsidEvent ev =
      eventOf(s.portal == 1 ? NOTIFY_WLAN_SSID_PORTAL_ENABLE : NOTIFY_WLAN_SSID_PORTAL_DISABLE, s);
  notify_call(NOTIFY_WLAN_SSID_PORTAL, &ev, static_cast<int>(sizeof ev));
  return 0;
}

int mssid::setAccessCtrl(const MssidConfig& s) {
  const size_t len = strnlen(s.accessCtrlName, sizeof s.accessCtrlName);
  if (len > WLAN_MAX_ESSID_LEN) return -1;
  // An empty name and the word "None" both mean that no access control is bound, and both send the
  // disable event. A name over the limit returns before any event goes out.
  const bool bound = len > 0 && strcmp(s.accessCtrlName, "None") != 0;
  WlanSsidEvent ev =
      eventOf(bound ? NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE : NOTIFY_WLAN_SSID_ACCESS_CTRL_DISABLE, s);
  if (bound) {
    copyText(ev.accessCtrlName, sizeof ev.accessCtrlName, s.accessCtrlName);
    MSSID_DEBUG("enable access ctrl(%s) for ssid: %.32s, radio: %x", printable(s.accessCtrlName).c_str(),
                printable(s.essid).c_str(), s.radioID);
  } else {
    MSSID_DEBUG("disable access ctrl for ssid: %s, radio: %x", printable(s.essid).c_str(), s.radioID);
  }
  notify_call(NOTIFY_WLAN_SSID_ACCESS_CTRL, &ev, static_cast<int>(sizeof ev));
  return 0;
}

int mssid::setVap(const MssidConfig& s) {
  if (!vapIdOk(s.vapID, "(MSSID_VAPID_VALID(pSsid->vapID))")) return -1;
  // Results are joined with |=, so a failed step does not stop the later ones, and a nonzero
  // result says that at least one failed without telling which.
  int rc = adWlanBssEnableSet(s.bssif, static_cast<int>(s.status));
  rc |= adWlanBssSsidSet(s.bssif, s.essid);
  rc |= adWlanBssNetworkTypeSet(s.bssif, static_cast<int>(s.broadcast));
  rc |= adWlanBssApIoslationSet(s.bssif, static_cast<int>(s.isolation));
  rc |= setSecurity(s);
  rc |= setPortal(s);
  rc |= setAccessCtrl(s);
  return rc;
}

// Applies only the fields that differ between the new record `n` and the old record `o`, using the
// new record's interface name. The caller has already taken the radio and the BSS down and brings
// them up again afterwards.
int mssid::compareSetVap(const MssidConfig& n, const MssidConfig& o) {
  int rc = 0;
  if (n.status != o.status) rc |= adWlanBssEnableSet(n.bssif, static_cast<int>(n.status));
  if (memcmp(n.essid, o.essid, WLAN_MAX_ESSID_LEN) != 0) {
    rc |= adWlanBssSsidSet(n.bssif, n.essid);
    MSSID_DEBUG("do notify: NOTIFY_WLAN_SSID_CHANGE");
    // The event carries both names, so listeners that file their data under the SSID can move it
    // to the new one.
    notifySsid(NOTIFY_WLAN_SSID_CHANGE, n, o.essid);
    syslogAdd(LOG_MSSID_RENAMED, o.essid, n.essid);
  }
  if (n.broadcast != o.broadcast) {
    rc |= adWlanBssNetworkTypeSet(n.bssif, static_cast<int>(n.broadcast));
    syslogAdd(n.broadcast == 1 ? LOG_MSSID_BCAST_ON : LOG_MSSID_BCAST_OFF, n.essid);
  }
  if (n.isolation != o.isolation) {
    rc |= adWlanBssApIoslationSet(n.bssif, static_cast<int>(n.isolation));
    syslogAdd(n.isolation == 1 ? LOG_MSSID_ISOLATION_ON : LOG_MSSID_ISOLATION_OFF, n.essid);
  }
  // setSecurity writes its own syslog line, so none is added here.
  if (!(n.security == o.security)) rc |= setSecurity(n);
  // A VLAN change is only logged here. Moving the interface is the caller's work, through
  // bridgeReset, bridgeSet or bridgeUnset.
  if (n.vlan != o.vlan) syslogAdd(LOG_MSSID_VLAN, n.essid, static_cast<int>(n.vlan));
  if (n.portal != o.portal) {
    rc |= setPortal(n);
    syslogAdd(n.portal == 1 ? LOG_MSSID_PORTAL_ON : LOG_MSSID_PORTAL_OFF, n.essid);
  }
  if (strncmp(n.accessCtrlName, o.accessCtrlName, sizeof n.accessCtrlName) != 0) rc |= setAccessCtrl(n);
  return rc;
}

// Taking a VAP out of service means leaving its VLAN bridge; the BSS itself is switched off by
// destroyVap.
int mssid::unsetVap(const MssidConfig& s) {
  bridgeUnset(s.bssif, s.vlan);
  return 0;
}

namespace {
bool vlanOk(uint32_t vlan, adwlan::Where at = adwlan::Where::here()) {
  // 4094 is the highest usable 802.1Q id. Zero passes as "no VLAN" and is mapped by bridgeVlan.
  if (vlan <= 4094) return true;
  char text[40];
  snprintf(text, sizeof text, "Invalid vlan id: %d", static_cast<int>(vlan));
  adwlan::assertLine(at, "(MSSID_VLAN_VALID(vlan))", text);
  return false;
}
// Interfaces without a VLAN share the bridge of VLAN 1, so 0 and 1 end up in the same place.
uint32_t bridgeVlan(uint32_t vlan) { return vlan == 0 ? 1 : vlan; }
}  // namespace

int mssid::bridgeSet(const char* ifname, uint32_t vlan) {
  ADWLAN_ASSERT_RET(NULL != ifname, -1, "Invalid parameter");
  if (!vlanOk(vlan)) return -1;
  vlan = bridgeVlan(vlan);
  // The interface joins the VLAN's bridge before the driver is told. In adWlanBssSyncVlan the last
  // argument is 1 for joining and 2 for leaving.
  swNetif_vlan_vlan_add(vlan, ifname);
  return adWlanBssSyncVlan(ifname, static_cast<int>(vlan), 1);
}

int mssid::bridgeUnset(const char* ifname, uint32_t vlan) {
  ADWLAN_ASSERT_RET(NULL != ifname, -1, "Invalid parameter");
  if (!vlanOk(vlan)) return -1;
  vlan = bridgeVlan(vlan);
  swNetif_vlan_vlan_del(vlan, ifname);
  return adWlanBssSyncVlan(ifname, static_cast<int>(vlan), 2);
}

int mssid::bridgeReset(const char* ifname, uint32_t oldVlan, uint32_t newVlan) {
  ADWLAN_ASSERT_RET(NULL != ifname, -1, "Invalid parameter");
  // Both ids are checked before anything moves, so a bad new VLAN leaves the interface in its old
  // bridge.
  if (!vlanOk(oldVlan) || !vlanOk(newVlan)) return -1;
  oldVlan = bridgeVlan(oldVlan);
  newVlan = bridgeVlan(newVlan);
  // This call takes the new VLAN first and the old one second, the reverse of bridgeReset's own
  // order.
  swNetif_vlan_vlan_change(newVlan, oldVlan, ifname);
  // A single | evaluates both sides, so the join is sent even when the leave reports an error; ||
  // would skip one of them.
  return adWlanBssSyncVlan(ifname, static_cast<int>(oldVlan), 2) |
         adWlanBssSyncVlan(ifname, static_cast<int>(newVlan), 1);
}

// Lets a BSS steer clients only if an SSID with the same name, security type and credentials
// exists on another band. A client moved to a BSS with a different key could not connect.
int mssid::uptBssBandSteer() {
  const int rows = getRadioNum() * getMssidNumPerRadio();
  auto table = mssidTableNew(rows);
  if (!table) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != pTable)", "failed to alloc memory");
    return -1;
  }
  // The radio count as index asks for the rows of all radios together, where swMssidWepTkipIsSet
  // passes the index of one. The table was sized for that many rows.
  if (swMssidGetTable(getRadioNum(), table.get()) != 0) {
    MSSID_ERROR("failed to get ssid config ");
    return -1;
  }
  // The driver's steering takes 32 rows; the start checks the profile keeps within them.
  constexpr int kRoom = 32;
  std::array<bool, kRoom> allow{};
  const int n = std::min<int>(table->count, kRoom);
  for (int i = 0; i < n; ++i) {
    // Each pair is looked at once, and a match marks both rows. If row 0 and row 3 are both "home"
    // with the same pass phrase on different bands, allow[0] and allow[3] become true; with
    // different pass phrases this pair marks neither.
    for (int j = i + 1; j < n; ++j) {
      const MssidConfig& a = table->row[i];
      const MssidConfig& b = table->row[j];
      if (radioIdBand(a.radioID) == radioIdBand(b.radioID) || !sameName(a.essid, b.essid) ||
          a.security.authType != b.security.authType)
        continue;
      bool same = false;
      // Only the credentials of the active type are compared, so leftovers of another type in the
      // record do not prevent a match. The `continue` in the default case moves on to the next j.
      switch (a.security.authType) {
        case MSSID_AUTH_NONE: same = true; break;
        case MSSID_AUTH_WEP: same = a.security.wep == b.security.wep; break;
        case MSSID_AUTH_PSK: same = a.security.psk == b.security.psk; break;
        case MSSID_AUTH_RADIUS: same = a.security.radius == b.security.radius; break;
        default: MSSID_ERROR("Invalid security type"); continue;
      }
      if (same) allow[i] = allow[j] = true;
    }
  }
  // Runs over every row and sends 0 as well as 1, so a permission given earlier is withdrawn when
  // its partner changes. Rows from 32 on get 0.
  for (int i = 0; i < table->count; ++i) {
    const MssidConfig& s = table->row[i];
    const bool on = i < kRoom && allow[i];
    MSSID_DEBUG(on ? "Allow bandsteering for ssid %s" : "Donot allow bandsteering for ssid %s",
                printable(s.essid).c_str());
    adWlanBssProbSupSet(s.bssif, on ? 1 : 0);
  }
  return 0;
}

// ---- Validation -------------------------------------------------------------

int swMssidEssidValid(const char* essid) {
  ADWLAN_ASSERT_RET(NULL != essid, 0, "Invalid parameters");
  // Looks one byte past the limit and no further: a result of limit + 1 proves the name too long
  // without reading the rest.
  const size_t len = strnlen(essid, WLAN_MAX_ESSID_LEN + 1);
  if (len == 0 || len > WLAN_MAX_ESSID_LEN) {
    char text[96];
    snprintf(text, sizeof text, "Invalid len: %zu, essid: %s", len, printable({essid, len}).c_str());
    adwlan::assertLine(adwlan::Where::here(), "(len > 0 && len <= WLAN_MAX_ESSID_LEN)", text);
    return 0;
  }
  return 1;
}

int swMssidSecConfigValid(const MssidConfig* ssid) {
  if (ssid == nullptr) return 0;
  // The rules depend on the radio's mode, so a radio whose configuration cannot be read makes the
  // record invalid.
  RadioConfig radio{};
  radio.radioID = ssid->radioID;
  if (swRadioGetConfig(&radio) != 0) {
    MSSID_ERROR("failed to get radio config");
    return 0;
  }
  // The 802.11n and ac rates are not available with WEP or TKIP, so a radio mode without an older
  // standard refuses both before the credentials are examined.
  if (mssid::wepTkipSet(ssid->security) &&
      (radio.mode == RADIO_MODE_N || radio.mode == RADIO_MODE_AC || radio.mode == RADIO_MODE_NAC)) {
    MSSID_ERROR("wep/tkip can't set in 11n only or 11n/ac mixed or 11ac only mode");
    return 0;
  }
  switch (ssid->security.authType) {
    case MSSID_AUTH_NONE: return 1;
    case MSSID_AUTH_WEP: return checkWep(*ssid) ? 1 : 0;
    case MSSID_AUTH_RADIUS: return checkRadius(ssid->security.radius) ? 1 : 0;
    case MSSID_AUTH_PSK: return checkPsk(ssid->security.psk) ? 1 : 0;
    default: MSSID_ERROR("Invalid security type"); return 0;
  }
}

int swMssidConfigValid(const MssidConfig* ssid) {
  if (ssid == nullptr) return 0;
  const char* error = nullptr;
  // The name field may lack its terminator: a copy keeps the check inside it.
  char name[WLAN_MAX_ESSID_LEN + 2] = {};
  // The buffer starts zeroed and must stay larger than the name field, so the copy ends in a NUL
  // even when the field does not.
  memcpy(name, ssid->essid, sizeof ssid->essid);
  if (!swMssidEssidValid(name))
    error = "invliad essid";
  else if (ssid->vlan >= 4095)
    error = "invliad vlan";
  else if (!swMssidSecConfigValid(ssid))
    error = "invliad security config";
  // The first failing check decides the message; the later ones are not run.
  if (error == nullptr) return 1;
  MSSID_ERROR("%s", error);
  syslogAdd(LOG_MSSID_INVALID, name);
  return 0;
}

// ---- Change -----------------------------------------------------------------

bool mssid::setChecks(MssidConfig* s, MssidConfig* stored) {
  ADWLAN_ASSERT_RET(NULL != s, false, "Invalid parameters");
  // Comes before the checks because they, and the log lines after them, treat the fields as
  // strings. It changes the caller's record.
  terminateTexts(s);
  if (!radioIdOk(s->radioID, "(RADIO_ID_VALID(pNew->radioID))")) return false;
  if (!vapIdOk(s->vapID, "(MSSID_VAPID_VALID(pNew->vapID))")) return false;
  if (!swMssidConfigValid(s)) {
    syslogAdd(LOG_MSSID_INVALID, s->essid);
    syslogAdd(LOG_MSSID_CONFIG_FAILED, s->essid);
    return false;
  }
  *stored = MssidConfig{};
  // The key alone identifies the stored record, so name, VLAN and the rest may all differ from it.
  // The unused key marks an empty row and is turned away before the lookup.
  stored->key = s->key;
  if (s->key == MSSID_KEY_NOUSED || swMssidGetConfigByKey(stored) != 0) {
    syslogAdd(LOG_MSSID_GET_FAILED, s->essid);
    syslogAdd(LOG_MSSID_CONFIG_FAILED, s->essid);
    return false;
  }
  return true;
}

// True means refused and already logged, so the caller just returns. Keeping the present name ends
// the check without a lookup.
bool mssid::renameRefused(const MssidConfig& s, const MssidConfig& stored) {
  // A second SSID of that name on the radio would vanish at the replay.
  if (sameName(s.essid, stored.essid) || !nameTakenByOther(s)) return false;
  syslogAdd(LOG_MSSID_EXISTS, s.essid);
  syslogAdd(LOG_MSSID_CONFIG_FAILED, s.essid);
  return true;
}

int swMssidSetConfig(MssidConfig* ssid) {
  MssidConfig stored{};
  if (!mssid::setChecks(ssid, &stored) || mssid::renameRefused(*ssid, stored)) return -1;
  // The description means nothing to the driver. Copying it over before the comparison lets a
  // change of description alone go through without a radio restart.
  memcpy(stored.description, ssid->description, sizeof stored.description);
  if (!(stored == *ssid)) {
    using namespace mssid;
    if (ssid->status == 1) {
      // The settings are changed while the radio and the BSS are down. The interface must be up
      // again before it gets its bridge, and the authenticator restarts once security and bridge
      // are final, just before the radio starts.
      radioDown(*ssid);
      bssDown(ssid->bssif);
      compareSetVap(*ssid, stored);
      radioUp(*ssid);
      adWlanVifsHwaddrSet(ssid->radioif);
      bssUp(ssid->bssif);
      // A BSS that was enabled still sits in the stored VLAN's bridge and moves from there, for
      // example from 10 to 20.
      if (stored.status == 1)
        bridgeReset(ssid->bssif, stored.vlan, ssid->vlan);
      else  // the BSS left its bridge when it was disabled: it joins, nothing to leave
        bridgeSet(ssid->bssif, ssid->vlan);
      authenticatorRestart();
      radioStart(*ssid);
    } else {
      radioDown(*ssid);
      bssDown(ssid->bssif);
      // Leaves the stored VLAN, where the interface really is; the new record may name another. No
      // bssUp follows, as the SSID ends up disabled.
      bridgeUnset(ssid->bssif, stored.vlan);
      compareSetVap(*ssid, stored);
      radioUp(*ssid);
      authenticatorRestart();
      radioStart(*ssid);
    }
  }
  // Also reached when the driver steps were skipped, which is how a new description gets stored.
  if (ucMssidSetConfig(ssid) != 0) {
    syslogAdd(LOG_MSSID_SET_FAILED, ssid->essid);
    syslogAdd(LOG_MSSID_CONFIG_FAILED, ssid->essid);
    return -1;
  }
  // Reads the SSID table back, so it has to follow the store. The other SSIDs are judged again
  // too, since this change can make or break a pair.
  mssid::uptBssBandSteer();
  return 0;
}

// ---- WEP/TKIP answer to the radio module ----------------------------------------

int swMssidWepTkipIsSet(uint8_t radioID) {
  // Answers 1 when WEP or TKIP is in use on the radio, 0 when not and -1 on failure. An installed
  // test answer replaces the whole check, the id test included.
  if (const auto answer = gWepTkipAnswer.load()) return answer(radioID);
  if (!mssid::radioIdOk(radioID, "(RADIO_ID_VALID(radioID))")) return -1;
  if (!ucMssidReady()) return 0;  // the radio module starts first: no SSIDs yet
  const int index = mssidRadioTableIndex(radioID);
  auto table = mssidTableNew(getMssidNumPerRadio());
  // A negative index is tested first, so the table is neither used unallocated nor asked for with
  // a bad index.
  if (index < 0 || !table || swMssidGetTable(index, table.get()) != 0) {
    MSSID_ERROR("failed to get ssid table");
    return -1;
  }
  // One SSID with WEP or TKIP is enough, so the search stops at the first.
  for (int i = 0; i < table->count; ++i)
    if (mssid::wepTkipSet(table->row[i].security)) {
      MSSID_DEBUG("WEP/TKIP set for ssid: %s", printable(table->row[i].essid).c_str());
      return 1;
    }
  return 0;
}

// Passing nullptr brings the real answer back. The pointer is atomic, so it can be swapped while
// another thread asks.
void mssidWepTkipSetAnswerForTest(int (*answer)(uint8_t)) { gWepTkipAnswer.store(answer); }

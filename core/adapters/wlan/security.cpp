// Security of a VAP: open, WEP, WPA with a pre-shared key or with a RADIUS server,
// as the driver's nvram keys. Every value is checked before the first write, and
// no key, secret or passphrase ever appears in a message.
#include <cctype>
#include <cstring>
#include <string_view>

#include "core/adapters/wlan/vap_priv.h"
#include "platform/rt/nvram.h"

namespace {

// True for an empty text as well, so callers test the length first. The unsigned char matters:
// isxdigit is undefined for negative values, which a plain char above 127 could give.
bool l_allHex(std::string_view s) {
  for (unsigned char c : s)
    if (!isxdigit(c)) return false;
  return true;
}

// 0 is accepted besides the range, so 1 to 29 are refused while 0 and 30 pass.
bool l_periodOk(int period) { return period == 0 || (period >= 30 && period <= 8640000); }

// No range test: cipher 1 gives "tkip+aes", 3 gives "aes", and anything else would index outside
// the table. Callers run l_versionCipherOk first.
const char* l_crypto(int cipher) {
  static constexpr const char* kCrypto[] = {"tkip+aes", "tkip", "aes"};
  return kCrypto[cipher - 1];
}

// Version and cipher, 1..3 each.
bool l_versionCipherOk(int version, int cipher, adwlan::Where at = adwlan::Where::here()) {
  if (version < 1 || version > 3) {
    ADWLAN_ERROR_AT(at, "wrong version: %d", version);
    return false;
  }
  if (cipher < 1 || cipher > 3) {
    ADWLAN_ERROR_AT(at, "wrong encryption: %d", cipher);
    return false;
  }
  return true;
}

bool l_periodChecked(int period, adwlan::Where at = adwlan::Where::here()) {
  if (l_periodOk(period)) return true;
  ADWLAN_ERROR_AT(at, "group key update period out of range: %d", period);
  return false;
}

// Makes null an empty text, which then fails the callers' length tests. Once those have passed,
// the original pointer is known to be non-null and can be stored.
std::string_view l_text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// One decimal number as "%d" scans it: blanks, a sign, at least one digit.
const char* l_scanNumber(const char* p) {
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (!isdigit(static_cast<unsigned char>(*p))) return nullptr;
  while (isdigit(static_cast<unsigned char>(*p))) ++p;
  return p;
}

void l_intText(char (&out)[16], int v) { snprintf(out, sizeof out, "%d", v); }

}  // namespace

int adWlanSecurityAuthSet(const char* name, int type) {
  if (type < 1 || type > 3) {
    ADWLAN_ERROR("wrong auth type: %d", type);
    return -1;
  }
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  char v[16];
  // Callers count from 1 and the driver key from 0: type 1 is stored as "0" and 3 as "2".
  l_intText(v, type - 1);
  return adwlan::vapKeySet(p, "auth", v);
}

int adWlanSecurityAuthGet(const char* name) {
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  std::array<char, ADWLAN_KEY_LEN> k;
  if (!adWlanKeyJoin(k, p.data(), "auth")) return -1;
  return adWlanNvramReadInt(k.data());
}

int adWlanSecurityNetworkAuthSet(const char* name, int type) {
  if (type != 0 && type != 1) {
    ADWLAN_ERROR("wrong auth type: %d", type);
    return -1;
  }
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  // Writes auth_mode alone. The server address, port and secret come from adWlanSecurityWpaSet,
  // which in turn leaves auth_mode as it is.
  return adwlan::vapKeySet(p, "auth_mode", type == 1 ? "radius" : "none");
}

int adWlanSecurityNetworkAuthGet(const char* name) {
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  // A mode other than these two words has no number and gives -1, as a bad name does.
  const std::string_view mode = adwlan::vapKeyGet(p, "auth_mode");
  if (mode == "none") return 0;
  if (mode == "radius") return 1;
  return -1;
}

int adWlanSecurityDisableSet(const char* name) {
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  // Two keys have to be reset, because adWlanSecurityWepSet switches "wep" on while the WPA
  // functions fill "akm"; changing one would leave the other kind of security configured.
  adwlan::vapKeySet(p, "akm", "");
  adwlan::vapKeySet(p, "wep", "disabled");
  return 0;
}

int adWlanSecurityWpaPskSet(const char* name, int version, int cipher, const char* key, int period) {
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  if (!l_versionCipherOk(version, cipher)) return -1;
  const std::string_view k = l_text(key);
  // Length decides the meaning: 64 characters are the key itself in hexadecimal, 8 to 63 are a
  // passphrase. So 7 characters, or a null key, are refused, and 64 characters with one non-hex
  // among them are too.
  if (k.size() == 64) {
    if (!l_allHex(k)) {
      ADWLAN_ERROR("not a hexadecimal string");
      return -1;
    }
  } else if (k.size() < 8 || k.size() > 63) {
    ADWLAN_ERROR("must be between 8 and 63 ASCII characters or 64 hexadecimal digits");
    return -1;
  }
  if (!l_periodChecked(period)) return -1;

  // Indexed by version - 1: 1 is WPA, 2 is WPA2, and 3 allows both by naming both words.
  static constexpr const char* kAkm[] = {"psk", "psk2", "psk psk2"};
  char rekey[16];
  l_intText(rekey, period);
  int ret = 0;
  ret |= adwlan::vapKeySet(p, "akm", kAkm[version - 1]);
  ret |= adwlan::vapKeySet(p, "crypto", l_crypto(cipher));
  ret |= adwlan::vapKeySet(p, "wpa_psk", key);
  // Switches off WEP that an earlier adWlanSecurityWepSet may have enabled; its key slots are left
  // in place.
  ret |= adwlan::vapKeySet(p, "wep", "disabled");
  ret |= adwlan::vapKeySet(p, "wpa_gtk_rekey", rekey);
  return ret;
}

int adWlanValidateIp(const char* text) {
  if (!text) return -1;
  const char* p = text;
  for (int i = 0; i < 4 && p; ++i) {
    if (i > 0) p = *p == '.' ? p + 1 : nullptr;
    if (p) p = l_scanNumber(p);
  }
  if (!p) {
    ADWLAN_ERROR("Not a ip address.");
    return -1;
  }
  return 0;
}

int adWlanSecurityWpaSet(const char* name, int version, int cipher, const char* ip, int port, const char* secret,
                         int period) {
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  if (!l_versionCipherOk(version, cipher)) return -1;
  if (adWlanValidateIp(ip) != 0) {
    ADWLAN_ERROR("invalid ip address.");
    return -1;
  }
  if (port < 0 || port > 65535) {
    ADWLAN_ERROR("radius port out of range.");
    return -1;
  }
  if (!l_periodChecked(period)) return -1;
  const std::string_view s = l_text(secret);
  // Same split as for a pre-shared key, but a shared secret may be as short as one character.
  if (s.size() == 64) {
    if (!l_allHex(s)) {
      ADWLAN_ERROR("not a hexadecimal string");
      return -1;
    }
  } else if (s.empty() || s.size() > 63) {
    return -1;
  }

  static constexpr const char* kAkm[] = {"wpa", "wpa2", "wpa wpa2"};
  char portText[16], rekey[16];
  // 0 stands for the standard RADIUS authentication port, 1812; any other port is stored as given.
  l_intText(portText, port == 0 ? 1812 : port);
  l_intText(rekey, period);
  // All seven keys are attempted even if one fails, so a non-zero result can leave old and new
  // settings mixed. Calling again with the same arguments writes the full set.
  int ret = 0;
  ret |= adwlan::vapKeySet(p, "akm", kAkm[version - 1]);
  ret |= adwlan::vapKeySet(p, "crypto", l_crypto(cipher));
  ret |= adwlan::vapKeySet(p, "wep", "disabled");
  ret |= adwlan::vapKeySet(p, "radius_ipaddr", ip);
  ret |= adwlan::vapKeySet(p, "radius_port", portText);
  ret |= adwlan::vapKeySet(p, "radius_key", secret);
  ret |= adwlan::vapKeySet(p, "wpa_gtk_rekey", rekey);
  return ret;
}

int adWlanSecurityWepSet(const char* name, int format, int index, const char* key) {
  AdWlanPrefix p;
  if (adwlan::secPrefix(name, p) != 0) return -1;
  if (index < 1 || index > 4) {
    ADWLAN_ERROR("key index out of range: %d", index);
    return -1;
  }
  if (!key) {
    ADWLAN_ERROR("null key.");
    return -1;
  }
  const std::string_view k = key;
  // Capped before the cast so that an enormous length cannot turn into a wrong or negative int.
  // The cap is far above each accepted length, so it does not affect the tests.
  const int len = static_cast<int>(std::min<size_t>(k.size(), 1 << 20));
  // Format 2 is plain characters; every other value is treated as hexadecimal. The lengths
  // correspond: 5 characters are 10 hex digits, and 13 are 26.
  if (format == 2) {
    if (len != 5 && len != 13) {
      ADWLAN_ERROR("ascii: wrong key length, not 5 or 13, but %d.", len);
      return -1;
    }
  } else {
    if (len != 10 && len != 26) {
      ADWLAN_ERROR("hex: wrong key length, not 10 or 26, but %d.", len);
      return -1;
    }
    if (!l_allHex(k)) {
      ADWLAN_ERROR("hex: not all digit.");
      return -1;
    }
  }

  char indexText[16], slot[8];
  l_intText(indexText, index);
  // Index 3 writes its key to slot "key3" and stores "3" in "key", which names the slot in use.
  // The other three slots keep what they had.
  snprintf(slot, sizeof slot, "key%d", index);
  int ret = 0;
  ret |= adwlan::vapKeySet(p, "wep", "enabled");
  ret |= adwlan::vapKeySet(p, "akm", "");
  ret |= adwlan::vapKeySet(p, "key", indexText);
  ret |= adwlan::vapKeySet(p, slot, key);
  return ret;
}

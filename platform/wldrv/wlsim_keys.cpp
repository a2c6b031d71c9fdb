// Types and ranges of the driver keys, as the adapter writes them.
#include "platform/wldrv/wlsim_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "platform/rt/helpers.h"

namespace wlsim {
namespace {

// Takes a pointer-to-member type apart into the class and the field type, so a rule can name just
// the field, as in flag<&R::atf>. The general template has no body, so anything but a member
// pointer fails to compile.
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};
template <auto F>
using ClassOf = typename MemberOf<decltype(F)>::Class;
template <auto F>
using TypeOf = typename MemberOf<decltype(F)>::Type;

// The record comes as an untyped pointer and its class is taken from F alone. Nothing checks that
// they match: the caller must pass the record that really holds the field.
template <auto F>
void store(void* rec, long v) {
  // The cast narrows without a check, so callers test the range first.
  static_cast<ClassOf<F>*>(rec)->*F = static_cast<TypeOf<F>>(v);
}

// Both bounds are allowed values: with 1 and 255, "0" and "256" are refused and "255" is stored.
// The bounds must also fit the field's type.
template <auto F, long Lo, long Hi>
bool intIn(void* rec, std::string_view t) {
  auto n = parseNum(t);
  if (!n || *n < Lo || *n > Hi) return false;
  store<F>(rec, *n);
  return true;
}

// Switches are "1"/"0"; the defaults table writes some as "on"/"off".
template <auto F>
bool flag(void* rec, std::string_view t) {
  // Only these exact spellings pass, so "01" or "true" is refused and the old value stays.
  if (t != "1" && t != "0" && t != "on" && t != "off") return false;
  store<F>(rec, t == "1" || t == "on");
  return true;
}

// One of the listed words, stored as its index.
template <auto F, const std::array<std::string_view, 3>& Words>
bool word(void* rec, std::string_view t) {
  auto it = std::find(Words.begin(), Words.end(), t);
  // The empty text is refused on its own because a list of fewer than three words is padded with
  // empty entries, which it would match.
  if (t.empty() || it == Words.end()) return false;
  store<F>(rec, it - Words.begin());
  return true;
}

// Binds the field by reference so that sizeof gives the size of the array, which copyText needs as
// its limit.
template <auto F>
void storeText(void* rec, std::string_view t) {
  auto& field = static_cast<ClassOf<F>*>(rec)->*F;
  copyText(field, sizeof field, t);
}

// Any text that fits the field whole.
template <auto F>
bool text(void* rec, std::string_view t) {
  // Using >= keeps a byte for the terminator, and longer text is refused rather than cut. The null
  // pointer is never followed, since sizeof does not evaluate its operand.
  if (t.size() >= sizeof(static_cast<ClassOf<F>*>(nullptr)->*F)) return false;
  storeText<F>(rec, t);
  return true;
}

// The cast matters because isxdigit is undefined for negative values. Empty text passes, so
// callers check the length themselves.
bool allHex(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)); });
}

bool oneOf(std::string_view t, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), t) != words.end();
}

// Blank-separated words, each one of `words`.
bool wordsOf(std::string_view t, std::initializer_list<std::string_view> words) {
  // Takes one word per round: "psk psk2" yields "psk", then "psk2", which has no blank after it
  // and ends the loop. Empty text passes as no words. A double blank yields an empty word, which
  // is refused unless the list has one.
  while (!t.empty()) {
    size_t sp = t.find(' ');
    std::string_view w = t.substr(0, sp);
    if (!oneOf(w, words)) return false;
    if (sp == std::string_view::npos) break;
    t.remove_prefix(sp + 1);
  }
  return true;
}

// The position is the stored number, so "auto" is kept as 2. Reordering the words would change the
// meaning of values already in the state.
constexpr std::array<std::string_view, 3> kWme = {"off", "on", "auto"};

bool chanspecWidth(void* rec, std::string_view t) {
  auto n = parseNum(t);
  if (!n || (*n != 1 && *n != 3 && *n != 7)) return false;  // 20, 40, 80 MHz
  static_cast<Radio*>(rec)->bwCap = static_cast<int32_t>(*n);
  return true;
}

bool nmode(void* rec, std::string_view t) {
  auto n = parseNum(t);
  if (!n || *n < -1 || *n > 1) return false;  // -1 automatic
  static_cast<Radio*>(rec)->nmode = static_cast<int32_t>(*n);
  return true;
}

bool country(void* rec, std::string_view t) {
  // Two capitals or digits, so "Q2" passes and "us" does not.
  if (t.size() != 2 || !std::all_of(t.begin(), t.end(), [](char c) { return isupper(c) || isdigit(c); }))
    return false;
  storeText<&Radio::countryCode>(rec, t);
  return true;
}

// "CWmin CWmax AIFSN TXOP TXOP off off", as the adapter writes an access category.
template <int Side, int Ac>
bool edca(void* rec, std::string_view t) {
  std::array<long, 5> n{};
  // Each round takes a number and the blank after it. "7 15 1 3008 3008 off off" fills n with 7,
  // 15, 1, 3008, 3008 and leaves "off off" in t. A number with no blank after it is refused,
  // because the two switches must still follow.
  for (long& v : n) {
    size_t sp = t.find(' ');
    auto x = parseNum(t.substr(0, sp));
    if (!x || *x < 0 || *x > 0xFFFF || sp == std::string_view::npos) return false;
    v = *x;
    t.remove_prefix(sp + 1);
  }
  // The TXOP is written twice and both copies must agree. The two switches are checked for form
  // but not stored.
  if (n[3] != n[4] || !oneOf(t, {"off off", "on off", "off on", "on on"})) return false;
  // The record is touched only here, after the whole text has passed, so a bad field cannot leave
  // a half-changed category.
  Edca& e = static_cast<Radio*>(rec)->edca[Side][Ac];
  e = {static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]),
       static_cast<uint16_t>(n[3])};
  return true;
}

// The limit of 32 is the longest SSID in 802.11, held here apart from the size of the field.
bool ssid(void* rec, std::string_view t) { return t.size() <= 32 && text<&VapConfig::ssid>(rec, t); }

bool akm(void* rec, std::string_view t) {
  return wordsOf(t, {"psk", "psk2", "wpa", "wpa2"}) && text<&VapConfig::akm>(rec, t);
}

bool crypto(void* rec, std::string_view t) {
  return oneOf(t, {"", "tkip+aes", "tkip", "aes"}) && text<&VapConfig::crypto>(rec, t);
}

bool wep(void* rec, std::string_view t) { return oneOf(t, {"disabled", "enabled"}) && text<&VapConfig::wep>(rec, t); }

bool authMode(void* rec, std::string_view t) {
  return oneOf(t, {"none", "radius"}) && text<&VapConfig::authMode>(rec, t);
}

bool mode(void* rec, std::string_view t) {
  return oneOf(t, {"ap", "sta", "wet", "wds", "psta", "psr"}) && text<&VapConfig::mode>(rec, t);
}

// A passphrase of 8 to 63 characters or 64 hexadecimal digits; empty: none.
bool wpaPsk(void* rec, std::string_view t) {
  bool ok = t.empty() || (t.size() >= 8 && t.size() <= 63) || (t.size() == 64 && allHex(t));
  return ok && text<&VapConfig::wpaPsk>(rec, t);
}

// A WEP key: 5 or 13 characters, or 10 or 26 hexadecimal digits; empty: none.
template <int K>
bool wepKey(void* rec, std::string_view t) {
  bool ok = t.empty() || t.size() == 5 || t.size() == 13 || ((t.size() == 10 || t.size() == 26) && allHex(t));
  if (!ok) return false;
  // Copies directly instead of through storeText, because a member pointer cannot name a single
  // element of an array. K counts from 0, so "key1" goes to keys[0].
  copyText(static_cast<VapConfig*>(rec)->keys[K], sizeof(VapConfig::keys[K]), t);
  return true;
}

bool hwaddr(void* rec, std::string_view t) {
  uint8_t mac[6];
  // Six pairs of digits and five separators make 17 characters. The lowest bit of the first byte
  // marks a group address, which an interface cannot own: 02 passes, 01 is refused.
  if (t.size() != 17 || str2ether(std::string(t).c_str(), mac) != 0 || (mac[0] & 1)) return false;
  auto* v = static_cast<VapConfig*>(rec);
  memcpy(v->hwaddr, mac, 6);
  // Set only once a complete address is stored, which tells it apart from a record that never got
  // one.
  v->hasHwaddr = 1;
  return true;
}

// The largest signed 32-bit number, which also fits a long on platforms where that has 32 bits.
constexpr long kIntMax = 0x7FFFFFFF;
using R = Radio;
using V = VapConfig;
// A rule's scope must agree with the class its function writes to: a Vap rule naming a Radio field
// would compile and write into the wrong record. Keys repeat across scopes, as "radio" does, so a
// key identifies a rule only together with its scope. Fallbacks pass through the same checks as
// nvram text, so each must satisfy its own rule.
constexpr KeyScope kR = KeyScope::Radio, kV = KeyScope::Vap;

// Fallbacks are the driver defaults the adapter restores at every start.
constexpr KeyRule kRules[] = {
    {"radio", kR, "1", false, flag<&R::radioOn>},
    {"country_code", kR, nullptr, false, country},
    {"country_rev", kR, nullptr, false, intIn<&R::countryRev, 0, 9999>},
    {"bw_cap", kR, "1", false, chanspecWidth},
    {"obss_coex", kR, "1", false, flag<&R::obssCoex>},
    {"nmode", kR, "-1", false, nmode},
    {"gmode", kR, "1", false, intIn<&R::gmode, 0, 1>},
    {"bss_opmode_cap_reqd", kR, "0", false, intIn<&R::opmodeCapReqd, 0, 3>},
    {"frag", kR, "2346", false, intIn<&R::frag, 256, 2346>},
    {"rts", kR, "2347", false, intIn<&R::rts, 1, 2347>},
    {"dtim", kR, "3", false, intIn<&R::dtim, 1, 255>},
    {"bcn", kR, "100", false, intIn<&R::bcn, 40, 1000>},
    {"maxassoc", kR, "128", false, intIn<&R::maxassoc, 1, 128>},
    {"frameburst", kR, "on", false, flag<&R::frameburst>},
    {"wme", kR, "auto", false, word<&R::wme, kWme>},
    {"wme_apsd", kR, "on", false, flag<&R::wmeApsd>},
    {"wme_no_ack", kR, "off", false, flag<&R::wmeNoAck>},
    {"wme_ap_be", kR, "15 63 3 0 0 off off", false, edca<0, 0>},
    {"wme_ap_bk", kR, "15 1023 7 0 0 off off", false, edca<0, 1>},
    {"wme_ap_vi", kR, "7 15 1 3008 3008 off off", false, edca<0, 2>},
    {"wme_ap_vo", kR, "3 7 1 1504 1504 off off", false, edca<0, 3>},
    {"wme_sta_be", kR, "15 1023 3 0 0 off off", false, edca<1, 0>},
    {"wme_sta_bk", kR, "15 1023 7 0 0 off off", false, edca<1, 1>},
    {"wme_sta_vi", kR, "7 15 2 3008 3008 off off", false, edca<1, 2>},
    {"wme_sta_vo", kR, "3 7 2 1504 1504 off off", false, edca<1, 3>},
    {"atf", kR, "0", false, flag<&R::atf>},
    {"nar", kR, "0", false, flag<&R::nar>},
    {"txbf_bfr_cap", kR, "1", false, flag<&R::txbfBfr>},
    {"txbf_bfe_cap", kR, "1", false, flag<&R::txbfBfe>},
    {"txbf_imp", kR, "1", false, flag<&R::txbfImp>},

    {"bss_enabled", kV, "0", false, flag<&V::enabled>},
    {"radio", kV, "1", false, flag<&V::radioOn>},
    {"mode", kV, "ap", false, mode},
    {"ssid", kV, "", false, ssid},
    {"closed", kV, "0", false, flag<&V::closed>},
    {"ap_isolate", kV, "0", false, flag<&V::apIsolate>},
    {"ap_bss_maxassoc", kV, "128", false, intIn<&V::maxassoc, 0, 128>},
    {"wme_bss_disable", kV, "0", false, flag<&V::wmeBssDisable>},
    {"wmf_bss_enable", kV, "1", false, flag<&V::wmfBssEnable>},
    {"bss_opmode_cap_reqd", kV, "0", false, intIn<&V::opmodeCapReqd, 0, 3>},
    {"hwaddr", kV, nullptr, false, hwaddr},
    {"auth", kV, "0", false, intIn<&V::auth, 0, 2>},
    {"auth_mode", kV, "none", false, authMode},
    {"akm", kV, "", false, akm},
    {"crypto", kV, "", false, crypto},
    {"wep", kV, "disabled", false, wep},
    {"wpa_psk", kV, "", true, wpaPsk},
    {"wpa_gtk_rekey", kV, "0", false, intIn<&V::gtkRekey, 0, kIntMax>},
    {"radius_ipaddr", kV, "", false, text<&V::radiusIp>},
    {"radius_port", kV, "1812", false, intIn<&V::radiusPort, 1, 65535>},
    {"radius_key", kV, "", true, text<&V::radiusKey>},
    {"key", kV, "1", false, intIn<&V::keyIndex, 1, 4>},
    {"key1", kV, "", true, wepKey<0>},
    {"key2", kV, "", true, wepKey<1>},
    {"key3", kV, "", true, wepKey<2>},
    {"key4", kV, "", true, wepKey<3>},
};

}  // namespace

// The table is static, so the span stays valid for the life of the program.
std::span<const KeyRule> keyRules() { return kRules; }

// Chooses the record by the rule's scope, which is what makes the untyped pointer fit the
// function. `vap` is ignored for radio rules. For the others it is used as an index unchecked, so
// the caller keeps it within the radio's table.
bool takeKey(const KeyRule& rule, Radio& r, int vap, std::string_view text) {
  void* rec = rule.scope == KeyScope::Radio ? static_cast<void*>(&r) : static_cast<void*>(&r.vap[vap].cfg);
  return rule.take(rec, text);
}

}  // namespace wlsim

// Driver nvram defaults: at every normal start the driver keys of the last run are
// dropped and the defaults written again (in RAM only; nothing is committed).
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/adapters/wlan/adwlan_priv.h"
#include "platform/rt/nvram.h"

namespace {

// Rebuilds the driver's nvram settings in RAM from fixed tables. adWlanDefaultsRestore unsets the
// unit and VAP keys, picks one of two board tables by a bit of "boardflags", writes the merged
// rows, then sets some fixed values and brings up eth1 and eth2. Several names are both unset and
// written, so the unsetting has to come first. The tables close with a row of null names: the
// loops here go through l_rows, which drops that row, while the two accessor functions hand out
// the tables with it.
constexpr std::array<RouterDefault, 156> kRouterDefaults = {{
    {"os_name", "", 0},
    {"os_version", "6.37.14.105", 0},
    {"os_date", "Jul 11 2017", 0},
    {"wl_version", "6.37.14.105_e1.4.1 (r485445)", 0},
    {"nvram_version", "1", 0},
    {"is_default", "1", 0},
    {"console_loglevel", "1", 0},
    {"lan_ifname", "", 0},
    {"lan_ifnames", "", 0},
    {"lan1_ifname", "", 0},
    {"lan1_ifnames", "", 0},
    {"router_disable", "1", 0},
    {"ure_disable", "1", 0},
    {"wl_ifname", "", 0},
    {"wl_hwaddr", "", 0},
    {"wl_phytype", "v", 0},
    {"wl_corerev", "", 0},
    {"wl_phytypes", "", 0},
    {"wl_radioids", "", 0},
    {"wl_ssid", "", 0},
    {"wl_bss_enabled", "0", 0},
    {"wl_country_code", "Q2", 0},
    {"wl_country_rev", "79", 0},
    {"wl_radio", "0", 0},
    {"wl_closed", "0", 0},
    {"wl_ap_isolate", "0", 0},
    {"wl_wmf_bss_enable", "1", 0},
    {"wl_mcast_regen_bss_enable", "1", 0},
    {"wl_bss_opmode_cap_reqd", "0", 0},
    {"wl_rxchain_pwrsave_enable", "1", 0},
    {"wl_rxchain_pwrsave_quiet_time", "1800", 0},
    {"wl_rxchain_pwrsave_pps", "10", 0},
    {"wl_rxchain_pwrsave_stas_assoc_check", "0", 0},
    {"wl_radio_pwrsave_enable", "0", 0},
    {"wl_radio_pwrsave_quiet_time", "1800", 0},
    {"wl_radio_pwrsave_pps", "10", 0},
    {"wl_radio_pwrsave_level", "0", 0},
    {"wl_radio_pwrsave_stas_assoc_check", "0", 0},
    {"wl_mode", "ap", 0},
    {"wl_lazywds", "0", 0},
    {"wl_wds", "", 0},
    {"wl_wds_timeout", "1", 0},
    {"wl_wep", "disabled", 0},
    {"wl_auth", "0", 0},
    {"wl_key", "1", 0},
    {"wl_key1", "", 0},
    {"wl_key2", "", 0},
    {"wl_key3", "", 0},
    {"wl_key4", "", 0},
    {"wl_maclist", "", 0},
    {"wl_macmode", "disabled", 0},
    {"wl_assoc_retry_max", "3", 0},
    {"wl_chanspec", "0", 0},
    {"wl_reg_mode", "off", 0},
    {"wl_rate", "0", 0},
    {"wl_mrate", "0", 0},
    {"wl_frameburst", "on", 0},
    {"frameburst_dyn", "0", 0},
    {"wl_rateset", "default", 0},
    {"wl_frag", "2346", 0},
    {"wl_rts", "2347", 0},
    {"wl_dtim", "3", 0},
    {"wl_bcn", "100", 0},
    {"wl_bcn_rotate", "1", 0},
    {"wl_plcphdr", "long", 0},
    {"wl_gmode", "1", 0},
    {"wl_gmode_protection", "auto", 0},
    {"wl_wme", "auto", 0},
    {"wl_wme_bss_disable", "0", 0},
    {"wl_antdiv", "-1", 0},
    {"wl_infra", "1", 0},
    {"wl_bw_cap", "1", 0},
    {"wl_nband", "2", 0},
    {"wl_nmcsidx", "-1", 0},
    {"wl_nmode", "-1", 0},
    {"wl_rifs_advert", "auto", 0},
    {"wl_vlan_prio_mode", "off", 0},
    {"wl_leddc", "0x640000", 0},
    {"wl_rxstreams", "0", 0},
    {"wl_txstreams", "0", 0},
    {"wl_stbc_tx", "auto", 0},
    {"wl_stbc_rx", "1", 0},
    {"wl_ampdu", "auto", 0},
    {"wl_ampdu_rtylimit_tid", "5 5 5 5 5 5 5 5", 0},
    {"wl_ampdu_rr_rtylimit_tid", "2 2 2 2 2 2 2 2", 0},
    {"wl_amsdu", "auto", 0},
    {"wl_rx_amsdu_in_ampdu", "auto", 0},
    {"wl_obss_coex", "1", 0},
    {"wl_auth_mode", "none", 0},
    {"wl_wpa_psk", "", 0},
    {"wl_wpa_gtk_rekey", "0", 0},
    {"wl_radius_ipaddr", "", 0},
    {"wl_radius_key", "", 0},
    {"wl_radius_port", "1812", 0},
    {"wl_crypto", "tkip+aes", 0},
    {"wl_net_reauth", "36000", 0},
    {"wl_akm", "", 0},
    {"wl_psr_mrpt", "0", 0},
    {"wl_wme_sta_be", "15 1023 3 0 0 off off", 0},
    {"wl_wme_sta_bk", "15 1023 7 0 0 off off", 0},
    {"wl_wme_sta_vi", "7 15 2 3008 3008 off off", 0},
    {"wl_wme_sta_vo", "3 7 2 1504 1504 off off", 0},
    {"wl_wme_ap_be", "15 63 3 0 0 off off", 0},
    {"wl_wme_ap_bk", "15 1023 7 0 0 off off", 0},
    {"wl_wme_ap_vi", "7 15 1 3008 3008 off off", 0},
    {"wl_wme_ap_vo", "3 7 1 1504 1504 off off", 0},
    {"wl_wme_no_ack", "off", 0},
    {"wl_wme_apsd", "on", 0},
    {"wl_maxassoc", "128", 0},
    {"wl_bss_maxassoc", "128", 0},
    {"wl_unit", "0", 0},
    {"wl_sta_retry_time", "5", 0},
    {"emf_entry", "", 0},
    {"emf_uffp_entry", "", 0},
    {"emf_rtport_entry", "", 0},
    {"emf_enable", "1", 0},
    {"restore_defaults", "0", 0},
    {"acs_ifnames", "", 0},
    {"igmp_enable", "0", 0},
    {"wl_wet_tunnel", "0", 0},
    {"dpsta_ifnames", "", 0},
    {"dpsta_policy", "1", 0},
    {"dpsta_lan_uif", "1", 0},
    {"wl_wmf_ucigmp_query", "0", 0},
    {"wl_wmf_mdata_sendup", "0", 0},
    {"wl_wmf_ucast_upnp", "0", 0},
    {"wl_wmf_igmpq_filter", "0", 0},
    {"wl_txbf_bfr_cap", "1", 0},
    {"wl_txbf_bfe_cap", "1", 0},
    {"wl_txbf_imp", "1", 0},
    {"wl_acs_fcs_mode", "0", 0},
    {"wl_dcs_csa_unicast", "0", 0},
    {"wl_acs_excl_chans", "", 0},
    {"wl_acs_dfs", "0", 0},
    {"wl_acs_dfsr_immediate", "300 3", 0},
    {"wl_acs_dfsr_deferred", "604800 5", 0},
    {"wl_acs_dfsr_activity", "30 10240", 0},
    {"wl_acs_cs_scan_timer", "900", 0},
    {"wl_acs_ci_scan_timer", "4", 0},
    {"wl_acs_ci_scan_timeout", "300", 0},
    {"wl_acs_scan_entry_expire", "3600", 0},
    {"wl_acs_tx_idle_cnt", "0", 0},
    {"wl_acs_chan_dwell_time", "70", 0},
    {"wl_acs_chan_flop_period", "70", 0},
    {"wl_intfer_period", "1", 0},
    {"wl_intfer_cnt", "3", 0},
    {"wl_intfer_txfail", "5", 0},
    {"wl_intfer_tcptxfail", "5", 0},
    {"wl_pspretend_retry_limit", "0", 0},
    {"wl_pspretend_threshold", "0", 0},
    {"bsd_role", "0", 0},
    {"bsd_hport", "9877", 0},
    {"bsd_pport", "9878", 0},
    {"bsd_helper", "192.168.1.2", 0},
    {"bsd_primary", "192.168.1.1", 0},
    {nullptr, nullptr, 0},
}};

// Boards without bit 0x100 in "boardflags".
constexpr std::array<RouterDefault, 7> kRouterDefaultsOverride = {{
    {"lan_ifname", "br0", 0},
    {"lan_ifnames", "eth0 eth2 eth3 eth4", 0},
    {"wan_ifname", "eth1", 0},
    {"wan_ifnames", "eth1", 0},
    {"lan1_ifname", "br1", 0},
    {"lan1_ifnames", "wl0.1 wl0.2 wl0.3 wl1.1 wl1.2 wl1.3", 0},
    {nullptr, nullptr, 0},
}};

// Boards with bit 0x100 in "boardflags".
constexpr std::array<RouterDefault, 7> kRouterDefaultsOverride100 = {{
    {"lan_ifname", "br0", 0},
    {"lan_ifnames", "", 0},
    {"wan_ifname", "eth0.1", 0},
    {"wan_ifnames", "eth0.1", 0},
    {"lan1_ifname", "br1", 0},
    {"lan1_ifnames", "eth0.1", 0},
    {nullptr, nullptr, 0},
}};

// Units run from 0 to 255. With 16 VAPs and 31 VAP keys, adWlanUnitKeysUnset tries 256 * 16 * 31 =
// 126976 names, plus 256 * (6 + 8 + 2) = 4096 unit names, so a larger bound or a longer key list
// costs start-up time.
constexpr int kUnits = 256;
constexpr int kVapsPerUnit = 16;
constexpr int kNvramVersion = 1;
// Used as a mask, so the other bits do not matter: 0x110 has the bit and 0x10 does not.
constexpr unsigned long kBoardflag100 = 0x100;

// Joined to "wl<u>_", as in "wl0_vifs". Some of these, "vifs" and "guest" among them, have no
// "wl_" row in kRouterDefaults, so the table loop in adWlanDefaultsRestore does not reach them.
constexpr std::array<const char*, 6> kUnitWlKeys = {"vifs", "ssid", "guest", "ure", "ipconfig_index", "nas_dbg"};
constexpr std::array<const char*, 8> kUnitLanKeys = {"ifname", "ifnames", "gateway", "proto",
                                                     "ipaddr", "netmask", "lease",   "stp"};
constexpr std::array<const char*, 2> kUnitDhcpKeys = {"start", "end"};
// Joined to "wl<u>.<v>_", as in "wl1.3_ssid". A VAP key outside this list survives the restore:
// "hwaddr" is not in it, so the VAP MACs that adWlanSetMac stores are kept.
constexpr std::array<const char*, 31> kVapKeys = {
    "ssid",          "ipconfig_index", "guest",     "closed",        "wpa_psk",     "auth",
    "wep",           "auth_mode",      "crypto",    "akm",           "bss_enabled", "bss_maxassoc",
    "wme_bss_disable", "ifname",       "unit",      "ap_isolate",    "macmode",     "maclist",
    "maxassoc",      "mode",           "radio",     "radius_ipaddr", "radius_port", "radius_key",
    "key",           "key1",           "key2",      "key3",          "key4",        "wpa_gtk_rekey",
    "nas_dbg",
};

// Rows of a table up to its end row.
std::span<const RouterDefault> l_rows(std::span<const RouterDefault> table) { return table.first(table.size() - 1); }

// Null means the board table does not name the key. An empty text is a real override, as for
// "lan_ifnames" on boards with bit 0x100, so a caller must test the pointer and not the text.
const char* l_overrideOf(std::span<const RouterDefault> overrides, const char* key) {
  for (const RouterDefault& o : l_rows(overrides))
    if (strcmp(o.name, key) == 0) return o.value;
  return nullptr;
}

bool l_inDefaults(const char* key) {
  for (const RouterDefault& d : l_rows(kRouterDefaults))
    if (strcmp(d.name, key) == 0) return true;
  return false;
}

void l_unset(const char* prefix, const char* key) {
  char name[ADWLAN_KEY_LEN];
  // A joined name that does not fit the buffer is skipped, because unsetting a cut name could hit
  // another key.
  if (adWlanKeyJoin(name, prefix, key)) nvram_unset(name);
}

}  // namespace

// The span includes the closing row, so a caller has to stop at its null name before comparing.
// The storage is static and stays valid.
std::span<const RouterDefault> adWlanRouterDefaults() { return kRouterDefaults; }

std::span<const RouterDefault> adWlanRouterDefaultsOverride(bool boardflag100) {
  if (boardflag100) return kRouterDefaultsOverride100;
  return kRouterDefaultsOverride;
}

// Tries every name the lists can form, without asking which units exist. "ure_disable" is also a
// row of kRouterDefaults, so after a call on its own that key is gone until the defaults are
// written again.
void adWlanUnitKeysUnset() {
  nvram_unset("unbridged_ifnames");
  nvram_unset("ure_disable");
  // The longest prefix is "wl255.15_", nine characters and the terminator.
  char prefix[32];
  for (int u = 0; u < kUnits; ++u) {
    snprintf(prefix, sizeof prefix, "wl%d_", u);
    for (const char* k : kUnitWlKeys) l_unset(prefix, k);
    snprintf(prefix, sizeof prefix, "lan%d_", u);
    for (const char* k : kUnitLanKeys) l_unset(prefix, k);
    snprintf(prefix, sizeof prefix, "dhcp%d_", u);
    for (const char* k : kUnitDhcpKeys) l_unset(prefix, k);
  }
  for (int u = 0; u < kUnits; ++u) {
    // VAP 0 is included, so names such as "wl0.0_ssid" are unset as well.
    for (int v = 0; v < kVapsPerUnit; ++v) {
      snprintf(prefix, sizeof prefix, "wl%d.%d_", u, v);
      for (const char* k : kVapKeys) l_unset(prefix, k);
    }
  }
}

// Picks a queue threshold by memory size: more than 32768 kB gives 1024, otherwise 512. "MemTotal:
// 255000 kB" gives 1024, and exactly 32768 gives 512. If the file cannot be opened or no number is
// found, the answer is the smaller value.
int adwlan::txqThresh(const char* meminfoPath) {
  FILE* f = fopen(meminfoPath, "r");
  if (f == nullptr) return 512;
  char line[255];
  unsigned int kb = 0;
  while (fgets(line, sizeof line, f)) {
    if (strstr(line, "MemTotal")) {
      // "MemTotal:" then the kilobytes as an int, read without overflow.
      constexpr std::string_view head = "MemTotal:";
      if (std::string_view(line).starts_with(head)) {
        // strtol skips the blanks after the colon and stops before " kB". Without digits, end
        // stays where the parse began and kb keeps its 0.
        char* end = nullptr;
        const long n = strtol(line + head.size(), &end, 10);
        if (end != line + head.size())
          kb = static_cast<unsigned int>(n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n));
      }
      break;
    }
  }
  fclose(f);
  return kb > 32768 ? 1024 : 512;
}

void adWlanDefaultsRestore() {
  printf("Restoring defaults...");
  fflush(stdout);

  char prefix[16];
  for (int u = 0; u < kUnits; ++u) {
    snprintf(prefix, sizeof prefix, "wl%d_", u);
    for (const RouterDefault& d : l_rows(kRouterDefaults)) {
      const std::string_view name = d.name;
      // The + 3 steps over "wl_": row "wl_ssid" unsets "wl0_ssid" to "wl255_ssid". The key
      // "wl_ssid" itself needs no unset, as the write loop below replaces its value.
      if (name.starts_with("wl_")) l_unset(prefix, d.name + 3);
    }
  }
  // Has to run before the tables are written: it also unsets "ure_disable", "lan1_ifname" and
  // "lan1_ifnames", which the loop below sets again. Run later, it would remove the fresh values.
  adWlanUnitKeysUnset();

  // Base 0 takes hex text with a 0x prefix as well as decimal. A missing key reads as empty text,
  // converts to 0 and so selects the table for boards without the bit.
  const unsigned long boardflags = strtoul(adWlanNvramRead("boardflags"), nullptr, 0);
  const auto overrides = adWlanRouterDefaultsOverride((boardflags & kBoardflag100) != 0);

  // A store without the key gives no message. A value without leading digits reads as 0 and counts
  // as older than 1.
  if (nvram_get("nvram_version") != nullptr) {
    const int old = adWlanNvramReadInt("nvram_version");
    if (old < kNvramVersion) {
      printf("NVRAM: Updating from %d to %d\n", old, kNvramVersion);
      nvram_set("nvram_version", "1");
    }
  }

  for (const RouterDefault& d : l_rows(kRouterDefaults)) {
    const char* o = l_overrideOf(overrides, d.name);
    // The board's value wins, even when empty: "lan_ifname" is empty in the defaults and becomes
    // "br0", while "os_name" has no override and takes the table's value.
    nvram_set(d.name, o ? o : d.value);
  }
  // Keys only the board overrides name ("wan_ifname", "wan_ifnames") are written too.
  for (const RouterDefault& o : l_rows(overrides))
    if (!l_inDefaults(o.name)) nvram_set(o.name, o.value);

  // These come after the table loop so that they have the last word: "os_name" is empty in the
  // table and ends as "linux". "is_modified" and "ezc_version" are in neither table.
  nvram_set("router_disable", "1");
  nvram_set("os_name", "linux");
  nvram_set("os_version", "6.37.14.105");
  nvram_set("os_date", "Jul 11 2017");
  nvram_set("wl_version", "6.37.14.105_e1.4.1 (r485445)");
  nvram_set("is_modified", "0");
  nvram_set("ezc_version", "2");

  const char* thresh = adwlan::txqThresh("/proc/meminfo") == 1024 ? "1024" : "512";
  nvram_set("wl_txq_thresh", thresh);
  nvram_set("et_txq_thresh", thresh);

  nvram_set("watchdog", "3000");
  // Fixed names are used because adWlanInit fills the interface map only after this function. The
  // results are dropped, so a failing interface does not stop the start.
  adWlanUp("eth1");
  adWlanUp("eth2");
  // "wl_nband" is a table row, so the unit loop at the top unsets "wl1_nband". Set before that
  // loop, this value would be lost.
  nvram_set("wl1_nband", "1");
}

// The DHCP server of the management bridge: its settings, up to 100 address
// reservations, the client list the server program leaves in shared memory
// (key 47), the program's configuration file and its start, stop and restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imi/imi.h"

// Addresses host order, first octet in the top byte; the web server sends this
// record raw as "dhcps_cfg", little-endian words.
struct dhcps_cfg {
  uint32_t enable;
  uint32_t ip_start;
  uint32_t ip_end;
  uint32_t ip_mask;
  uint32_t lease;  // minutes
  char domain[32];
  uint32_t dns_fst;
  uint32_t dns_sec;
  uint32_t gateway;
};
static_assert(sizeof(dhcps_cfg) == 64);

constexpr int DHCPS_DAR_MAX = 100;
constexpr int DHCPS_CLIENT_MAX = 253;
constexpr int DHCPS_SHM_KEY = 47;
constexpr size_t DHCPS_SHM_SIZE = 16384;
constexpr uint32_t DHCPS_LEASE_ACTIVE = 5;
constexpr uint32_t DHCPS_PERMANENT = 172800;  // seconds; above it a lease shows as permanent
constexpr uint32_t DHCPS_LEASE_MAX = 2880;    // minutes

struct dhcpsDarEntry {
  uint32_t enable;
  uint8_t mac[6];
  uint8_t spare[2];
  uint32_t ip;
  char desc[32];
};
static_assert(sizeof(dhcpsDarEntry) == 48);

struct dhcpsDarTable {
  uint32_t count;
  dhcpsDarEntry entry[DHCPS_DAR_MAX];
};

// Shared with the server program: one lease in segment 47.
struct dhcpsClientEntry {
  uint32_t state;
  char hostname[32];
  uint8_t mac[6];
  uint8_t unused[10];
  uint32_t ip;       // network order
  uint32_t expires;  // seconds left, machine order
};
static_assert(sizeof(dhcpsClientEntry) == 60);
static_assert(sizeof(dhcpsClientEntry) * DHCPS_CLIENT_MAX <= DHCPS_SHM_SIZE);

struct dhcpsClientList {
  uint32_t num;
  dhcpsClientEntry entry[DHCPS_CLIENT_MAX];
};

inline constexpr const char* DHCPS_CONF_FILE = "/tmp/udhcpd.conf";
inline constexpr const char* DHCPS_PID_FILE = "/tmp/udhcpd.pid";
inline constexpr const char* DHCPS_LEASE_FILE = "/tmp/udhcpd.leases";
inline constexpr const char* DHCPS_PROGRAM = "/mnt/morvane/usr/sbin/udhcpd";
inline constexpr const char* DHCPS_BRIDGE = "br1";

// ---- Rules without I/O (dhcps_store.cpp) ----

// The factory settings from the product profile.
dhcps_cfg dhcpsFactoryCfg();
// A domain is a DNS name: letters, digits, '-' and '.', at most 31
// characters; empty is none. Anything else (a line break above all) could add
// lines to the server's file.
bool dhcpsDomainValid(std::string_view domain);
// The configuration file's text for these settings and reservations; `lanIp`
// is the management address, `ownMac` the device MAC.
std::string dhcpsConfigText(const dhcps_cfg& c, const dhcpsDarTable& t, uint32_t lanIp, const uint8_t ownMac[6]);
// The pool moved into the subnet of a new management address (other fields kept).
dhcps_cfg dhcpsPoolFor(const dhcps_cfg& c, uint32_t ip, uint32_t mask);
// Removes / sets `enable` of the listed entries; false (table unchanged) for
// more indexes than entries, an index out of range, or a list that is not
// strictly ascending.
bool dhcpsDarRemove(dhcpsDarTable& t, const int* list, int n);
bool dhcpsDarSetEnable(dhcpsDarTable& t, const int* list, int n, uint32_t value);
// Whether an entry with this MAC and address is in the table.
bool dhcpsDarHas(const dhcpsDarTable& t, const dhcpsDarEntry& e);
// The batch's index text: up to `cnt` (at most 100) comma-separated decimal
// numbers; missing numbers count as 0, numbers beyond `cnt` are ignored.
std::vector<int> dhcpsParseIndexList(std::string_view text, int cnt);
// One reservation from the web's JSON text; nullopt with the reason in `why`.
std::optional<dhcpsDarEntry> dhcpsDarFromJson(const char* text, const char** why);
// One "addr-reserve" line as the producer writes it; nullopt for any other.
std::optional<dhcpsDarEntry> dhcpsDarFromLine(std::string_view line);
// The running-configuration lines of these settings and reservations.
std::vector<std::string> dhcpsConfigLines(const dhcps_cfg& c, const dhcpsDarTable& t);
// Counts the active leases of a segment image (up to its end marker).
int dhcpsCountClients(const dhcpsClientEntry* seg, int max);
// "Permanent" or "N days HH:MM:SS".
std::string dhcpsLeaseText(uint32_t expires);

// ---- Store and program control (dhcps.cpp) ----

int swDhcpsInit();
int ucDhcps_init();
int swDhcpsCheckIpInfo(dhcps_cfg* cfg);
int swDhcpsCheckCfg(dhcps_cfg* cfg);
int swDhcps_getCfg(dhcps_cfg* out);
int swDhcps_setCfg(dhcps_cfg* cfg, int apply);
int ucDhcps_getCfg(dhcps_cfg* out);
int ucDhcps_setCfg(const dhcps_cfg* cfg, int apply);
int ucDhcpsLanIpChange(uint32_t ip, uint32_t mask);
int ucDhcps_getClientList(dhcpsClientList* out);
int ucDhcps_getDarTable(dhcpsDarTable* out);
int ucDhcps_insertDarEntry(const dhcpsDarEntry* e, int apply);
int ucDhcps_edit_dar_entry(const dhcpsDarEntry* e, int index);
int ucDhcps_remove_dar_entry(const int* list, int n, int apply);
int ucDhcps_enable_dar_entry(const int* list, int n, uint32_t value, int apply);
// Appends the saved reservations of config.mz that are not in the table yet.
int ucRestoreDarTableFromConfigFile();
int getDhcpsPid();
int dhcpServerApply();
int dhcpsRefreshClients();

// Registers the names (dhcps_handlers.cpp).
void swDhcpsRegisterNames();

int imi_Http_get_dhcps_settings_data(imi_conn_env* env, imi_param_t* params);
int imi_Http_post_dhcps_settings_data(imi_conn_env* env, imi_param_t* params);
int imi_Http_get_dhcps_client(imi_conn_env* env, imi_param_t* params);
int imi_Http_get_dhcps_address_reserve(imi_conn_env* env, imi_param_t* params);
int imi_Http_insert_dhcps_address_reserve(imi_conn_env* env, imi_param_t* params);
int imi_Http_edit_dhcps_address_reserve(imi_conn_env* env, imi_param_t* params);
int imi_Http_batch_op_dhcps_address_reserve(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgEnableSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgIpStartSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgIpEndSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgIpMaskSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgLeaseSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgDomainSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgDnsFstSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgDnsSecSet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsCfgGatewaySet(imi_conn_env* env, imi_param_t* params);
int imi_CliDhcpsAddrReserveAdd(imi_conn_env* env, imi_param_t* params);
int imi_dhcps_config_get(imi_conn_env* env, imi_param_t* params);

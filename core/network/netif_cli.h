// The interface CLI: the readers of VLAN lists, addresses and masks, and the
// 23 handlers that create VLANs, ports, links and VLAN interfaces and show
// them. A failed check prints "[func line]netif cli assert failed: !!!text!!!".
#pragma once

#include <cstdint>

// Buffers of the parameter texts; a longer text is refused, never cut.
constexpr int NETIF_CLI_VLANLIST_LEN = 128;
constexpr int NETIF_CLI_PORT_LEN = 16;
constexpr int NETIF_CLI_ADDR_LEN = 64;
// Ranges a list may hold (one slot more for the end mark), VLANs after merging.
constexpr int NETIF_CLI_RANGE_SLOTS = 16;
constexpr uint32_t NETIF_CLI_VLAN_MAX = 16;

struct VlanRange {
  uint32_t first;
  uint32_t last;
};

// Splits `text` in place at `sep`, tab, CR and LF; piece i goes to out[i] and a
// null follows the last. The number of pieces, or -1 (also when it reaches maxNum).
int _makeSubStrByChar(char* text, char sep, char* out[], int maxNum);
// 1 for a non-empty run of digits, '-' and ',' where each '-' and ',' follows a
// digit and the last character is a digit; else 0.
int _check_vlanlist_str(const char* text);
// Ranges of a checked list (`text` is split in place); their number or -1. An
// id past 2^32 - 1 reads as 4294967295, which the range check refuses.
int _get_vlan_from_vlanlist(char* text, VlanRange* ranges, int maxNum);
// 1 when every range has first <= last and both ids valid, else 0.
int _check_vlanrange(const VlanRange* ranges, int count);
// One pass: each later range joins the first kept range it overlaps, else is
// kept. The number of kept ranges, or -1 for an invalid range.
int _merge_vlanrange(VlanRange* ranges, int count);
// 1 when the ranges name at most 16 VLANs.
int _check_vlan_count(const VlanRange* ranges, int count);
// inet_addr of the text in host order; -1 (with a line) for a text it refuses.
int _str_to_inet(uint32_t* out, const char* text);
// Leading one bits of a mask.
uint32_t _mask_to_len(uint32_t mask);
// An optional '-' and the run of digits at the start (none reads 0, the rest is
// ignored); -1 for more than 10 digits.
int _str_to_decimal(int64_t* out, const char* text);

// Registers the 23 names (IMI group 1).
void swNetifCliInit();

// The handlers. Parameters: "vlan-list" (all), "PORT" (ports and links),
// "ip-address" and "mask" (addresses), "size" (MTU). 0 or -1.
struct imi_conn_env;
struct imi_param_t;
#define NETIF_CLI_HANDLER(name) int name(imi_conn_env* env, imi_param_t* params)
NETIF_CLI_HANDLER(imi_cli_netif_vlan);
NETIF_CLI_HANDLER(imi_cli_netif_novlan);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_port_gigabitEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_no_port_gigabitEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_port_fastEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_no_port_fastEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_link_gigabitEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_no_link_gigabitEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_link_fastEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_no_link_fastEthernet);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif);
NETIF_CLI_HANDLER(imi_cli_netif_novlanif);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_ip);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_noip);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_mtu);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_nomtu);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_shutdown);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_noshutdown);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_dhcpc);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_nodhcpc);
NETIF_CLI_HANDLER(imi_cli_netif_vlanif_display);
NETIF_CLI_HANDLER(imi_cli_netif_vlan_display);
NETIF_CLI_HANDLER(imi_cli_netif_show_all);
#undef NETIF_CLI_HANDLER

// The management address: static, or leased by the DHCP client of the
// management bridge with a fallback address until a lease comes; the link
// watch that restarts the client when the wired link comes up; the CLI, web
// and controller names and the "lan-cfg-set" lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imi/imi.h"

// Host order, first octet in the top byte; the web server's raw "lan_cfg"
// carries these eight words little-endian in this order.
struct lan_cfg {
  uint32_t ip;
  uint32_t mask;
  uint32_t connType;  // 0 static, nonzero dynamic
  uint32_t useFallback;
  uint32_t fallbackIp;
  uint32_t fallbackMask;
  uint32_t fallbackGateway;
  uint32_t gateway;
};
static_assert(sizeof(lan_cfg) == 32);

enum : uint32_t { LAN_STATIC = 0, LAN_DYNAMIC = 1 };

int swLanInit();
int swLanApplyAfterConfig();

// A copy that never tears and never waits for a change in progress; -1 for null.
int swGetLanCfg(lan_cfg* out);
// 0 valid, -1 invalid (logs 0x40100002 with the address).
int swChkLanCfg(const lan_cfg* cfg);
// Applies and stores; 0, or -1 for null.
int swSetLanCfg(const lan_cfg* cfg);
// 32 minus the trailing zero bits; 0 for 0.
uint32_t swLanMaskLen(uint32_t mask);
// The address that stands on the management bridge in dynamic mode while no
// lease is held: the fallback when it is on, else ip/mask.
struct LanAddr {
  uint32_t ip;
  uint32_t mask;
};
LanAddr lanInterim(const lan_cfg& c);
void swLanResetDhcpIp();
// Clears the lease flag with the remembered address (a management-VLAN move).
void swLanResetLease();
void ucLanLock();
void ucLanUnlock();
// Stops a running link watch and starts a new one; swLanStopLinkThread only stops.
int initLanLinkThread();
void swLanStopLinkThread();
// Event 47.
void swLanDhcpcDone(void* payload, int len);

// The edge logic of one link-watch poll, without I/O: the previous states and
// the both-down latch in, the current link of each port; true when the DHCP
// client of the management bridge is to be started.
struct LanLinkState {
  bool prev[2];
  bool bothDown;
};
bool lanLinkPoll(LanLinkState& s, int ports, const bool up[2]);

// The controller's record from its JSON text; false for a text that does not
// parse or lacks "connType".
bool lanCfgFromCsJson(const char* text, lan_cfg* out);
// The web set's normalisation of a posted record against the live one.
lan_cfg lanWebNormalise(const lan_cfg& posted, const lan_cfg& live);
// One "lan-cfg-set" field set on a copy of `live`; false leaves nothing to apply.
// `text` for the address types (empty: 0), `number` for types 3 and 4.
bool lanCliApply(const lan_cfg& live, int type, const char* text, int32_t number, lan_cfg* out);
// The producer's lines for `live` against the factory record, in order.
std::vector<std::string> lanConfigLines(const lan_cfg& live, const lan_cfg& factory);
// The factory record from the product profile.
lan_cfg lanFactoryCfg();

// The DHCP server's hooks (its module fills them in).
int swDhcpsLanDynamic();
int swDhcpsLanStatic();
int swDhcpsLanIpChange(uint32_t ip, uint32_t mask);

int imi_Http_set_lan_date(imi_conn_env* env, imi_param_t* params);
int imi_Http_get_lan_date(imi_conn_env* env, imi_param_t* params);
int imi_CliLanCfgSet(imi_conn_env* env, imi_param_t* params);
int imi_lan_config_get(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_LanCfgGet(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_LanCfgSet(imi_conn_env* env, imi_param_t* params);

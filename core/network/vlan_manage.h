// The management VLAN: moves the management address, its default route and
// the DHCP client from br1 into the bridge of another VLAN, on products whose
// profile includes the feature. Without it nothing here holds a record and
// every caller uses VLAN 1.
#pragma once

#include <cstdint>

#include "common/config_result.h"
#include "platform/imi/imi.h"

struct VlanManageCfg {
  int32_t enable;  // 1 on, else off
  int32_t vid;     // 1-4094
};
static_assert(sizeof(VlanManageCfg) == 8);

constexpr uint32_t VLAN_MANAGE_MODULE = 0x2e;
constexpr ConfigResultCode VLAN_MANAGE_GET_NULL = 0xa2e00001;
constexpr ConfigResultCode VLAN_MANAGE_SET_BAD = 0xa2e00101;

int swVlanManageInit();
// 1 when the product includes the feature.
bool swVlanManageIncluded();
// The id that carries the management address: vid when enabled, else 1.
uint32_t swVlanManageMngVid();
ConfigResultCode swVlanManageConfigGet(VlanManageCfg* out);
// Sets an enable other than 1 to 0 in `cfg`, stores, then moves the address.
ConfigResultCode swVlanManageConfigSet(VlanManageCfg* cfg);

int vlanManageTask(const VlanManageCfg& oldCfg, const VlanManageCfg& newCfg);
int swVlanManageChangeIP(uint32_t from, uint32_t to);
int swVlanManageDestroyIP(uint32_t vid);
int swVlanManageRestoreIP(uint32_t vid);

int imi_cli_vlanManageEnable(imi_conn_env* env, imi_param_t* params);
int imi_cli_vlanManageVid(imi_conn_env* env, imi_param_t* params);
int imi_cli_showVlanManage(imi_conn_env* env, imi_param_t* params);
int imi_cli_VlanMamage_VidGet(imi_conn_env* env, imi_param_t* params);
int imi_cli_vlanManage_config_get(imi_conn_env* env, imi_param_t* params);
int imi_http_vlanManageSet(imi_conn_env* env, imi_param_t* params);
int imi_http_vlanManageGet(imi_conn_env* env, imi_param_t* params);

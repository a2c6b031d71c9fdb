// Register functions of the operation groups, in the order ZOR_reg_init runs
// them; each gives the OR of its ZOR_reg_op results.
#pragma once

#include <cstddef>
#include <string>

int ZOR_sysmod_reg();     // 0
int ZOR_monitor_reg();    // 36 to 41
int ZOR_user_reg();       // 51
int ZOR_ssidStats_reg();  // 42
int ZOR_client_reg();     // 43, 44, 45
int ZOR_portal_reg();     // 16, 17, 18
int ZOR_accessCtrl_reg(); // 61
int ZOR_region_reg();     // 10
int ZOR_radioBasic_reg(); // 2, 3
int ZOR_radioAdv_reg();   // 4, 5
int ZOR_ldBalance_reg();  // 8, 9
int ZOR_bandSteer_reg();  // 62, twice
int ZOR_mssid_reg();      // 6, 7
int ZOR_qos_reg();        // 29, 30
int ZOR_system_reg();     // 54, 55, 56, 59
int ZOR_time_reg();       // 52
int ZOR_dst_reg();        // 53
int ZOR_led_reg();        // 49
int ZOR_ssh_reg();        // 65
int ZOR_lan_reg();        // 1
int ZOR_macfilter_reg();  // 22, 23, 24
int ZOR_schedule_reg();   // 25 to 28
int ZOR_rogueAp_reg();    // 31 to 35
int ZOR_log_reg();        // 46, 47
int ZOR_bandwidth_reg();  // 11, 12
int ZOR_rssiFilter_reg(); // 13, 14
int ZOR_macBlock_reg();   // 15
int ZOR_ctrlIp_reg();     // 60
int ZOR_trunk_reg();      // 63
// 64 alone: start-up registers it early to name its bridge, then again here.
int ZOR_VlanManage_reg();

// 1 when core accepts the name and password (a digest), else 0.
int ZOR_check_user_pw(const char* name, const char* password);

// The controller address for discovery: up to kControllerIpRead bytes of the
// file into `buf` (at least that many bytes; a NUL follows a shorter text),
// "0.0.0.0" when there is none; 0, or -1 for a null buffer.
constexpr size_t kControllerIpRead = 256;
int getControllerIp(char* buf);

// The folder of the files keltocs keeps (configuration version, controller
// address): /mnt/rwfs; tests and the fuzzer point it at a scratch folder.
void zor_set_rwfs_dir(const char* dir);
std::string zor_rwfs_path(const char* file);

// Register functions of the operation groups, in the order ZOR_reg_init runs
// them; each gives the OR of its ZOR_reg_op results.
#pragma once

int ZOR_sysmod_reg();     // 0
int ZOR_monitor_reg();    // 36 to 41
int ZOR_ssidStats_reg();  // 42
int ZOR_client_reg();     // 43, 44, 45
int ZOR_region_reg();     // 10
int ZOR_radioBasic_reg(); // 2, 3
int ZOR_radioAdv_reg();   // 4, 5
int ZOR_ldBalance_reg();  // 8, 9
int ZOR_mssid_reg();      // 6, 7
int ZOR_qos_reg();        // 29, 30

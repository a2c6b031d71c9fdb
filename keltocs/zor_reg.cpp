// The registry: 66 slots filled once at start-up, then only read from the
// main loop (keltocs is single-threaded, so no lock).
#include "keltocs/zor_reg.h"

#include <cstring>

#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"

// Turns a controller's body key into an operation number and runs the handler stored under that
// number. ZOR_reg_op fills one slot per number and ZOR_reg_init calls the groups that register, so
// it has to run before the first ZOR_op_handler call. Key table and slots are independent: a key
// can resolve to a number whose slot is still empty, and the dispatch then fails. Operations
// without a row here, such as 0, 18 and 56, are out of reach of the name lookup.
const std::array<ZorRegName, 57> kZorRegNames = {{
    {"lanSetting", 1},
    {"wirelessBasic_2G", 2},
    {"wirelessBasic_5G", 3},
    {"wirelessAdv_2G", 4},
    {"wirelessAdv_5G", 5},
    {"ssid_2G", 6},
    {"ssid_5G", 7},
    {"loadBalance_2G", 8},
    {"loadBalance_5G", 9},
    {"region", 10},
    {"bandSteering", 62},
    {"limits_2G", 11},
    {"limits_5G", 12},
    {"rssi_2G", 13},
    {"rssi_5G", 14},
    {"clientOperation", 15},
    {"portalConfig", 16},
    {"portalFreePolicyConfig", 17},
    {"macFilterGlobal", 22},
    {"macFilterList", 23},
    {"macFilterAssoc", 24},
    {"schedulerGlobal", 25},
    {"schedulerList", 26},
    {"schedulerAssoc", 27},
    {"schedulerAssocAp", 28},
    {"qosConfig_2G", 29},
    {"qosConfig_5G", 30},
    {"rogueApGlobal", 31},
    {"rogueApList", 32},
    {"trustApList", 33},
    {"rogueApSetting", 34},
    {"rogueApScan", 35},
    {"deviceInfo", 36},
    {"deviceMisc", 37},
    {"wirelessInfo", 38},
    {"wirelessSignal", 39},
    {"lanInfo", 40},
    {"interfaceTraffic", 41},
    {"ssidStats", 42},
    {"clients", 43},
    {"portalAuthClients", 44},
    {"clientConfig", 45},
    {"logShow", 46},
    {"logSetting", 47},
    {"led", 49},
    {"userAccount", 51},
    {"timeSetting", 52},
    {"daylightSaving", 53},
    {"system", 54},
    {"resetForCS", 55},
    {"sysFirewareUpdate", 59},
    {"controllerInfo", 60},
    {"accessControlRules", 61},
    {"trunkConfig", 63},
    {"managementVlan", 64},
    {"ssh", 65},
    {nullptr, kZorOpCount},
}};

namespace {

// Zeroed at start, so no slot has the registered bit. That bit, not a null handler, marks an empty
// slot: empty gives -1, a missing handler 0.
std::array<ZorRegInfo, kZorOpCount> g_slots{};

int _check_reg_info(const ZorRegInfo* info) {
  if (!info) {
    ZOR_ERR("info is NULL\n\n\r");
    return -1;
  }
  return 0;
}

// The lower bound matters because op is signed: the -1 of a failed name lookup is refused before
// it can index the array.
bool valid_op(int op) { return op >= 0 && op < kZorOpCount; }

}  // namespace

int ZOR_reg_op_clear() {
  g_slots.fill(ZorRegInfo{});
  return 0;
}

int ZOR_reg_op(int op, const ZorRegInfo* info) {
  if (!valid_op(op)) {
    ZOR_ERR("Invalid op: %d\n\n\r", op);
    return -1;
  }
  if (_check_reg_info(info) != 0) {
    ZOR_ERR("_check_reg_info() fail.\n\n\r");
    return -1;
  }
  g_slots[op] = *info;
  // Set on the stored copy, so a caller may pass flags 0. Registering a number again replaces the
  // whole record, both handlers included.
  g_slots[op].flags |= kZorRegInited;
  return 0;
}

int ZOR_reg_name2regId(const char* name) {
  if (!name) return -1;
  // The end row's null name must be skipped before strcmp, so 66 is never returned.
  for (const ZorRegName& row : kZorRegNames)
    if (row.name && std::strcmp(row.name, name) == 0) return row.regId;
  return -1;
}

int ZOR_op_handler(int op, int type, const cJSON* item, cJSON** out) {
  if (!valid_op(op)) {
    ZOR_ERR("Invalid op: %d\n\n\r", op);
    return -1;
  }
  const ZorRegInfo& slot = g_slots[op];
  if (!(slot.flags & kZorRegInited)) {
    ZOR_ERR("op:%d is not inited yet.\n\n\r", op);
    return -1;
  }
  if (type == kZorOpGet) {
    // Success without touching *out, so a caller has to start with a null *out and test it
    // afterwards.
    if (!slot.get) return 0;
    if (slot.get(item, out) != 0) {
      ZOR_ERR("get(op:%d,type:%d) fail.\n\n\r", op, type);
      return -1;
    }
    return 0;
  }
  if (type == kZorOpSet) {
    if (!slot.set) return 0;
    // A set that gives 5 returns 5 here, while a get that gives 5 returns -1.
    const int ret = slot.set(item, out);
    if (ret != 0) ZOR_ERR("set(op:%d,type:%d) fail, ret=%d.\n\n\r", op, type, ret);
    return ret;
  }
  ZOR_ERR("Invalid type: %d\n\n\r", type);
  return -1;
}

// A failing group doesn't stop the later ones from registering. Mixed codes merge in the OR, 1 and
// 2 giving 3, so a nonzero result tells that something failed but not which group.
int ZOR_reg_init() {
  // The groups in their fixed order; each group's register function comes
  // with its operations, at its place in this list.
  int ret = 0;
  ret |= ZOR_sysmod_reg();     // 0
  ret |= ZOR_monitor_reg();    // 36 to 41
  ret |= ZOR_user_reg();       // 51
  ret |= ZOR_ssidStats_reg();  // 42
  ret |= ZOR_client_reg();     // 43, 44, 45
  ret |= ZOR_portal_reg();      // 16, 17, 18
  ret |= ZOR_accessCtrl_reg();  // 61
  ret |= ZOR_region_reg();      // 10
  ret |= ZOR_radioBasic_reg();  // 2, 3
  ret |= ZOR_radioAdv_reg();    // 4, 5
  ret |= ZOR_ldBalance_reg();   // 8, 9
  ret |= ZOR_bandSteer_reg();   // 62 (twice)
  ret |= ZOR_mssid_reg();       // 6, 7
  ret |= ZOR_qos_reg();         // 29, 30
  ret |= ZOR_system_reg();      // 54, 55, 56, 59
  ret |= ZOR_time_reg();        // 52
  ret |= ZOR_dst_reg();         // 53
  ret |= ZOR_led_reg();         // 49
  ret |= ZOR_ssh_reg();         // 65
  ret |= ZOR_lan_reg();         // 1
  ret |= ZOR_macfilter_reg();   // 22, 23, 24
  ret |= ZOR_schedule_reg();    // 25 to 28
  ret |= ZOR_rogueAp_reg();     // 31 to 35
  ret |= ZOR_log_reg();         // 46, 47
  ret |= ZOR_bandwidth_reg();   // 11, 12
  ret |= ZOR_rssiFilter_reg();  // 13, 14
  ret |= ZOR_macBlock_reg();    // 15
  ret |= ZOR_ctrlIp_reg();      // 60
  ret |= ZOR_trunk_reg();       // 63
  ret |= ZOR_VlanManage_reg();  // 64
  return ret;
}

// The management-access MAC list: at most four MACs that may open the web
// interface while the list is on, enforced by iptables chains of the device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/notify_events.h"
#include "platform/imi/imi.h"

constexpr int kManagerAccessMacMax = 4;

// The web server's raw "managerMac" record.
struct ManagerAccessMacCfg {
  int32_t enable;  // 0 off, any other value on
  uint8_t macs[kManagerAccessMacMax][6];  // six zero bytes: an empty slot
};
static_assert(sizeof(ManagerAccessMacCfg) == 28);

inline bool managerAccessSlotEmpty(const uint8_t mac[6]) {
  return (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
}

enum ManagerAccessLogId : uint32_t {
  kLogAccessMacOn = 0x61000001,
  kLogAccessMacOff = 0x61000002,
  kLogAccessMacAdd = 0x51010003,
  kLogAccessMacDel = 0x51010004,
};

// The iptables-restore batches (filter table, --noflush): each one replaces
// the chains it names, so a change is never half applied.
std::string managerAccessStartBatch();
std::string managerAccessPortBatch(uint16_t httpPort, uint16_t httpsPort);
std::string managerAccessMacBatch(const ManagerAccessMacCfg& cfg);

// One line of /proc/net/arp: the MAC of `ip` in dash form, upper case, or ""
// when the line is not about `ip` (or is no entry line).
std::string managerAccessArpLine(std::string_view line, std::string_view ip);

// Runs one batch (replaceable for host tests); 0 when iptables-restore took it.
using ManagerAccessRunner = int (*)(const std::string& batch);
void managerAccessSetRunner(ManagerAccessRunner run);
// Where the ARP table is read and which command refreshes it (host tests).
void managerAccessSetArpSource(const char* path, int (*arping)(const char* ifName, const char* ip));

// 0 when iptables-restore took the batch.
int swManagerAccessChainsInit();
int swManagerAccessMacSet(const ManagerAccessMacCfg* cfg);
int swManagerAccessApply(const ManagerAccessMacCfg* cfg);
int swManagerAccessMacAdd(const char* macText);
int swManagerAccessMacDel(const char* macText);
const ManagerAccessMacCfg* swManagerAccessGetCfg();
// The browser's MAC for "hostip" (dash form), "" when unknown; runs arping
// on the management bridge once when the table does not know it.
std::string managerAccessHostMac(const char* hostIp);
// Event 38: rebuilds the web ports' chain when a port changed.
void managerAccessWebServerChanged(const WebServerCtlCfg& cfg);
// Back to the start's state (host tests).
void managerAccessResetForTest();

int imi_HttpManagerAccessMacSet(imi_conn_env* env, imi_param_t* params);
int imi_HttpManagerAccessMacGet(imi_conn_env* env, imi_param_t* params);
int imi_CliManagerAccessAddMac(imi_conn_env* env, imi_param_t* params);
int imi_CliManagerAccessDelMac(imi_conn_env* env, imi_param_t* params);
int imi_CliManagerAccessCleanMac(imi_conn_env* env, imi_param_t* params);
int imi_CliManagerAccessEnable(imi_conn_env* env, imi_param_t* params);
int imi_CliManagerAccessShow(imi_conn_env* env, imi_param_t* params);
int imi_CliManagerAccessConfig_set(imi_conn_env* env, imi_param_t* params);

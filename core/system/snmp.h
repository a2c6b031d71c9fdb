// SNMP agent settings: the record kept by core, the agent's file written from
// it, and the agent (net-snmp's snmpd) started, stopped and let through the
// firewall chain INPUT_SNMP. Nothing outside the checked forms below ever
// reaches the agent's file, which a root process reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imi/imi.h"

constexpr size_t SNMP_TEXT_MAX = 64;  // characters of every text field

struct SnmpCfg {
  uint32_t snmpEnable;
  uint32_t remoteEnable;  // the web page's; neither in the agent's file nor saved
  char sysContact[SNMP_TEXT_MAX + 1];
  char sysName[SNMP_TEXT_MAX + 1];
  char sysLocation[SNMP_TEXT_MAX + 1];
  char getCommunity[SNMP_TEXT_MAX + 1];
  char getSource[SNMP_TEXT_MAX + 1];
  char setCommunity[SNMP_TEXT_MAX + 1];
  char setSource[SNMP_TEXT_MAX + 1];
};
static_assert(sizeof(SnmpCfg) == 464);

inline constexpr const char* SNMP_CONF_DIR = "/tmp/snmp";
inline constexpr const char* SNMP_CONF_FILE = "/tmp/snmp/snmpd.conf";
inline constexpr const char* SNMP_AGENT_PROGRAM = "/usr/sbin/snmpd";
inline constexpr const char* SNMP_ANY_SOURCE = "0.0.0.0";

// ---- checks and the agent's file (no I/O) ----

// A community or source: 1 to 64 printable characters without blanks, quotes,
// '#' or '\'. A system text: at most 64 characters, no control characters.
bool snmpWordOk(const char* text);
bool snmpSysTextOk(const char* text);
// Every field in its form (the sources already completed).
bool snmpCfgOk(const SnmpCfg& cfg);
// The source as the agent's file holds it: "a.b.c.d/n" masked to n bits,
// "0.0.0.0" as `default` (any host), anything else as it stands.
std::string snmpNormaliseSource(const char* source);
// The agent's file for these settings; false (out empty) when a field is
// not in its form.
bool snmpConfText(const SnmpCfg& cfg, std::string& out);

// ---- store ----

int ucSnmpInit();
int ucSnmp_setBaseAddr(SnmpCfg* block);
int ucSnmp_setFactory();
int ucSnmpGetCfg(SnmpCfg* out);
int ucSnmpSetCfg(const SnmpCfg* in);
int swSnmpGetCfg(SnmpCfg* out);
// The factory record (communities of the product profile).
SnmpCfg snmpFactoryCfg();
// The running-configuration lines of these settings, in order.
std::vector<std::string> snmpConfigLines(const SnmpCfg& cfg);

// ---- apply ----

// Once at core's start: the chain, the store, the names; the agent stays off.
int swSnmpInit();
// Completes empty sources, refuses a field out of its form (-1, nothing
// stored), stores and restarts the agent; 0.
int swSnmpSetCfg(const SnmpCfg* cfg);
// 1 agent off, 0 started, -1 file not written or agent not running.
int snmpAgentRestart();
int snmpAgentStart();
int snmpAgentStop();
int snmpAgentStatus();
int snmpCreateConf(const SnmpCfg* cfg);
// 1 when a process whose program is `name` runs (blanks of `name` ignored);
// with `sig` non-zero each gets SIGTERM (15) or SIGKILL (any other).
int findSystemProc(const char* name, int sig);

// ---- names ----

int imi_cli_snmpEnable(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmpSysContact(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmpSysName(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmpSysLocation(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmpGetCommunity(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmpGetSource(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmpSetCommunity(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmpSetSource(imi_conn_env* env, imi_param_t* params);
int imi_cli_showSnmp(imi_conn_env* env, imi_param_t* params);
int imi_cli_snmp_config_get(imi_conn_env* env, imi_param_t* params);
int imi_http_snmpSet(imi_conn_env* env, imi_param_t* params);
int imi_http_snmpGet(imi_conn_env* env, imi_param_t* params);
void swSnmpImiRegister();

// Test hooks: the file's folder below `root` ("" restores it); the agent's
// commands and process look-ups through `ops` (null restores the real ones:
// programs run as argument lists, processes found in /proc).
void snmpTestSetRoot(const char* root);
struct SnmpAgentOps {
  int (*run)(const char* const* argv);  // exit status
  int (*find)(const char* name, int sig);  // as findSystemProc
};
void snmpTestSetAgentOps(const SnmpAgentOps* ops);

// System management: the system description (name, location, contact), the
// device MAC cached from flash, and the small texts and checks other modules
// and the CLI use (software version, running time, local time, addresses,
// file names). Results are ConfigResultCode words of module 0x13.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config_result.h"

struct imi_conn_env;
struct imi_param_t;

constexpr uint32_t SYS_MANAGE_MODULE = 0x13;
constexpr size_t SYS_DESCRI_TEXT_MAX = 65;  // characters of each text
// Bytes of the text outputs, terminator included.
constexpr size_t SYS_MODEL_NAME_LEN = 65;
constexpr size_t SYS_SOFT_VERSION_LEN = 64;
constexpr size_t SYS_TIME_TEXT_LEN = 40;  // running time and local time

// Also the IMI memory item "systemDesRCC".
struct SysDescri {
  char name[66];
  char location[66];
  char contact[66];
};
static_assert(sizeof(SysDescri) == 198);

struct SystemInfo {
  char modelName[65];
  char softVersion[65];
  char description[100];
  SysDescri descri;
  char runningTime[SYS_TIME_TEXT_LEN];
  char localTime[SYS_TIME_TEXT_LEN];
};
static_assert(sizeof(SystemInfo) == 508);

// Function ids (bits 15-8 of the module's result words).
enum : uint32_t {
  SYS_FUN_MANAGE_INIT = 16,
  SYS_FUN_RESET_CONFIG_FILES = 17,
  SYS_FUN_SAVE_CONFIG = 22,
  SYS_FUN_GET_RUNNING_TIME = 23,
  SYS_FUN_GET_SYSTEM_TIME_STR = 24,
  SYS_FUN_GET_DEFAULT_MAC = 25,
  SYS_FUN_GET_SYSTEM_DESCRI = 26,
  SYS_FUN_SET_SYSTEM_DESCRI = 27,
  SYS_FUN_GET_SYSTEM_INFO = 28,
  SYS_FUN_RESET_SYSTEM_NAME = 29,
  SYS_FUN_RESET_SYSTEM_LOCATION = 30,
  SYS_FUN_RESET_SYSTEM_CONTACT = 31,
};

// Error numbers (low byte of a failed result word).
enum : uint32_t {
  SYS_ERR_ARG = 0x01,
  SYS_ERR_SAVE = 0x23,
  SYS_ERR_REMOVE = 0x26,
  SYS_ERR_IP_ADDR = 0x31,
  SYS_ERR_FILE_NAME = 0x34,
  SYS_ERR_TEXT_TOO_LONG = 0x35,
  SYS_ERR_FILE_NAME_LONG = 0x36,
};

// The eight steps of the start; always success, failures are logged.
ConfigResultCode swSysManageInit();
// Steps 3 to 6: the CLI-line store, the IMI names, the configuration-file
// names and the CLI-line login names.
void ucCliInit();
void swSysManageImiRegister();
void swSysConfigFileImiRegister();
void swCliImiRegister();

// Description.
ConfigResultCode swSysGetSystemDescri(SysDescri* out);
ConfigResultCode swSysSetSystemDescri(const SysDescri* in);
ConfigResultCode swSysResetSystemName();
ConfigResultCode swSysResetSystemLocation();
ConfigResultCode swSysResetSystemContact();
// CLI names: the description ("sysname", "location" with its leading
// blanks dropped, "contactinfo"; a missing text stores an empty one) and its
// resets, the running-configuration producer (hostname, location and
// contact-info lines), the system information, and the TFTP dialogues
// ("ipAddr", "fileName"): upgrade fetches, checks and writes an image, backup
// sends config.mz as FILE.cfg, load fetches FILE.cfg and saves it when it
// passes the upload check; upgrade and load reboot only on success.
int imi_cli_sysname(imi_conn_env* env, imi_param_t* params);
int imi_cli_nosysname(imi_conn_env* env, imi_param_t* params);
int imi_cli_sysLocation(imi_conn_env* env, imi_param_t* params);
int imi_cli_nosysLocation(imi_conn_env* env, imi_param_t* params);
int imi_cli_contactinfo(imi_conn_env* env, imi_param_t* params);
int imi_cli_noContactinfo(imi_conn_env* env, imi_param_t* params);
int imi_cli_sysManage_config_get(imi_conn_env* env, imi_param_t* params);
// The producer's lines of a record, in order.
std::vector<std::string> sysDescriConfigLines(const SysDescri& d);
int imi_cli_showSystemInfo(imi_conn_env* env, imi_param_t* params);
int imi_cli_Upgrade(imi_conn_env* env, imi_param_t* params);
int imi_cli_Backup(imi_conn_env* env, imi_param_t* params);
int imi_cli_Load(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpSysname(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpSysLocation(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpContactinfo(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUpgradeIp(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpUpgradeFilename(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpHostIp(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpBackupIp(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpFileName(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpLoadIp(imi_conn_env* env, imi_param_t* params);
// Answers the record as the memory item "systemDesRCC"; 0, or -1.
int imi_swSysGetSystemDescri(imi_conn_env* env, imi_param_t* params);

// Store layer: 1 for a missing argument or store, else 0; the resets give 1
// when done, 0 when the store is missing.
int ucSystemDescriInit();
int ucSystemDescri_setBaseAddr(SysDescri* block);
int ucSystemDescri_setFactory();
int ucSystemDescriGetConfig(SysDescri* out);
int ucSystemDescriSetConfig(const SysDescri* in);
int ucSystemDescri_resetName();
int ucSystemDescri_resetLocation();
int ucSystemDescri_resetContact();

// Device MAC. The cache is filled once by the start (6 bytes of "default-mac";
// 0 when read; -1 leaves it as it was, all zero before the first read) and
// after that only by the set.
int swSysManageLoadMac();
ConfigResultCode swSysGetDefaultMac(unsigned char mac[6]);
ConfigResultCode swSysSetDefaultMac(const unsigned char mac[6]);
int swSysMacIsValid(const unsigned char* mac);

// Texts and model; each output holds the length named above.
ConfigResultCode swSysGetModelName(char* out);
ConfigResultCode swSysGetSoftVersion(char out[SYS_SOFT_VERSION_LEN]);
ConfigResultCode swSysGetRunningTime(char* out);
ConfigResultCode swSysGetSystemTimeStr(char* out);
ConfigResultCode swSysGetSystemInfo(SystemInfo* out);

// CLI checks. A refused text is reported to the CLI user with imi_cli_error,
// whose result is returned; a good one gives 0. The file-name check cuts the
// trailing dots of `text` in place.
// 1 for a dotted host address of classes A to C (not 127, last octet not 0 or 255).
int l_sysIpAddrCheck(const char* text);
// `addrOut` gets the address in network order.
int l_cliIpAddrCheck(imi_conn_env* env, const char* text, uint32_t* addrOut);
int l_cliFileNameCheck(imi_conn_env* env, char* text);

// Test hook: the seconds since boot for the running time (null: sysinfo's).
using SysUptimeFn = long (*)();
void swSysSetUptimeSource(SysUptimeFn fn);

// System management: the system description (name, location, contact), the
// device MAC cached from flash, and the small texts and checks other modules
// and the CLI use (software version, running time, local time, addresses,
// file names). Results are ConfigResultCode words of module 0x13.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/config_result.h"

struct imi_conn_env;
struct imi_param_t;

constexpr uint32_t SYS_MANAGE_MODULE = 0x13;
constexpr size_t SYS_DESCRI_TEXT_MAX = 65;  // characters of each text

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
  char runningTime[40];
  char localTime[40];
};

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

ConfigResultCode swSysManageInit();

// Description.
ConfigResultCode swSysGetSystemDescri(SysDescri* out);
ConfigResultCode swSysSetSystemDescri(const SysDescri* in);
ConfigResultCode swSysResetSystemName();
ConfigResultCode swSysResetSystemLocation();
ConfigResultCode swSysResetSystemContact();
int imi_swSysGetSystemDescri(imi_conn_env* env, imi_param_t* params);

// Store layer.
int ucSystemDescriInit();
int ucSystemDescri_setBaseAddr(SysDescri* block);
int ucSystemDescri_setFactory();
int ucSystemDescriGetConfig(SysDescri* out);
int ucSystemDescriSetConfig(const SysDescri* in);
int ucSystemDescri_resetName();
int ucSystemDescri_resetLocation();
int ucSystemDescri_resetContact();

// Device MAC. The cache is filled once by the start (6 bytes of "default-mac";
// 0 when read, -1 leaving it all zero) and after that only by the set.
int swSysManageLoadMac();
ConfigResultCode swSysGetDefaultMac(unsigned char mac[6]);
ConfigResultCode swSysSetDefaultMac(const unsigned char mac[6]);
int swSysMacIsValid(const unsigned char* mac);

// Texts and model.
ConfigResultCode swSysGetModelName(char* out);
ConfigResultCode swSysGetSoftVersion(char out[64]);
ConfigResultCode swSysGetRunningTime(char* out);
ConfigResultCode swSysGetSystemTimeStr(char* out);
ConfigResultCode swSysGetSystemInfo(SystemInfo* out);

// CLI checks.
int l_sysIpAddrCheck(const char* text);
// `addrOut` gets the address as inet_aton writes it (network order).
int l_cliIpAddrCheck(imi_conn_env* env, const char* text, uint32_t* addrOut);
int l_cliFileNameCheck(imi_conn_env* env, char* text);

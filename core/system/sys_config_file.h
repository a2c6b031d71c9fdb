// Configuration files of the system-management module: the saved
// configuration taken off the device and put back through the web, saves on
// request of other processes, and the CLI's reboot and reset dialogues.
#pragma once

#include <cstddef>

#include "common/config_result.h"
#include "platform/imi/imi.h"

inline constexpr const char* SYS_CFG_UPLOAD_FILE = "/tmp/conf/cfg_http_mem.tmp";
// The limit of the saved configuration text: upload limit and check buffer.
inline constexpr size_t SYS_CFG_TEXT_MAX = 0x180000;
inline constexpr int SYS_CFG_RESTORE_FAILED = 5001;
// What a CLI factory reset removes; the patterns are expanded in code.
inline constexpr const char* SYS_RESET_PATHS[] = {
    "/mnt/rwfs/data/conf/config.mz",
    "/morvane/usrapp/data/ca.*",
    "/morvane/usrapp/log/*.*",
    "/morvane/usrapp/data/ssh*",
};

// The configuration-file web names, and the CLI reboot and reset names.
void swSysConfigFileImiRegister();

// 1 when config.mz exists and its first line names this model, else 0.
int swSysCheckConfigModel();
// 1 when `line` is "!" followed by a prefix of `model` (blanks, CR and LF at
// its end cut off in place), else 0.
int l_sysConfigFirstLineCheck(char* line, const char* model);
// The uploaded text (SYS_CFG_UPLOAD_FILE) saved as config.mz when it names
// this model and fits the limit; 0, or -1 with config.mz as it was.
int swSysApplyUploadedConfig();
ConfigResultCode swSysSaveConfig();
ConfigResultCode swSysResetConfigFiles();

int imi_http_set_saveConfig(imi_conn_env* env, imi_param_t* params);
int imi_http_ConfigRpmBin(imi_conn_env* env, imi_param_t* params);
int imi_http_ConfRestore(imi_conn_env* env, imi_param_t* params);
int imi_http_ConfCheck(imi_conn_env* env, imi_param_t* params);
int imi_cli_reboot(imi_conn_env* env, imi_param_t* params);
int imi_cli_reset(imi_conn_env* env, imi_param_t* params);

// The IMI names of the clock: CLI (group 12), web and controller (group 1).
#pragma once

#include "platform/imi/imi.h"

int imi_cli_showSysTime(imi_conn_env* env, imi_param_t* params);
int imi_cli_showSysTimeDst(imi_conn_env* env, imi_param_t* params);
int imi_cli_showSysTimeNtp(imi_conn_env* env, imi_param_t* params);
int imi_cli_sysTimeManual(imi_conn_env* env, imi_param_t* params);
int imi_cli_sysTimeNtp(imi_conn_env* env, imi_param_t* params);
int imi_cli_sysTimeDstDate(imi_conn_env* env, imi_param_t* params);
int imi_cli_sysTimeDstRecurring(imi_conn_env* env, imi_param_t* params);
int imi_cli_sysTimeDstPredefined(imi_conn_env* env, imi_param_t* params);
int imi_cli_noSysTimeDst(imi_conn_env* env, imi_param_t* params);
// Zone plus active DST offset, in minutes + 720, as the result; prints nothing.
int imi_cli_TimeMinutesOffset(imi_conn_env* env, imi_param_t* params);
// The running-configuration producer (module 12, priority 50).
int imi_sysTime_config_get(imi_conn_env* env, imi_param_t* params);

int imi_http_DateTimeCfgRpmHtmGet(imi_conn_env* env, imi_param_t* params);
int imi_http_DateTimeCfgRpmHtmGmt(imi_conn_env* env, imi_param_t* params);
int imi_http_DateTimeCfgRpmHtmSet(imi_conn_env* env, imi_param_t* params);
int imi_http_DstCfgRpmHtmGet(imi_conn_env* env, imi_param_t* params);
int imi_http_DstCfgRpmHtmSet(imi_conn_env* env, imi_param_t* params);

int imi_keltocs_DateTimeCfgSet(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_DstCfgSet(imi_conn_env* env, imi_param_t* params);

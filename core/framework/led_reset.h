// LED, reboot, factory-reset and GPIO requests of core, sent to the
// platform's system service; the user's LED setting and its handlers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/imi/imi.h"

// Result of "imi_HttpLedGreenSet".
inline constexpr int LED_HTTP_SET_RESULT = 17893;
inline constexpr int LED_MODULE_ID = 0;
inline constexpr int LED_CONFIG_PRIORITY = 50;
inline constexpr const char* LED_CONTROLLER_IP_FILE = "/mnt/rwfs/controller_ip";

// Each gives the result of mzmsg_send: 0 when the message was taken.
// A parameter of 0 is sent as 2.
int swLedCtrl(const char* name, uint32_t state, uint32_t param);
int swLedGreenSet(int on);
int swLedGreenBlink();
int swLedYellowSet(int on);
int swLedYellowBlink();
int swLedRedSet(int on);
int swLedRedBlink();

int swLedEnableSet(int32_t value);
int32_t swLedEnableGet();

// Registers the LED names and the configuration producer.
int swLedInit();
// Last start-up step: waits for the system service, blinks green, then
// shows the user's setting.
void swLedBootSequence();

// Registers the reset, reboot and GPIO names and the handlers of events 37 and 46.
int imiSysResetInit();
// Event 46: payload u32 management address, host order.
void sysResetDefaultIpUpdate(void* payload, int len);
// The address the web reset page shows.
std::string sysResetDefaultIpGet();
int sysGpioConfigSend(int32_t ledRed, int32_t ledGreen, int32_t ledYellow, int32_t keyReset, int32_t keyReboot);

int imi_HttpLedGreenSet(imi_conn_env* env, imi_param_t* params);
int imi_HttpLedGreenGet(imi_conn_env* env, imi_param_t* params);
int imi_CliLedGreenSet(imi_conn_env* env, imi_param_t* params);
int imi_keltocsLedGreenSet(imi_conn_env* env, imi_param_t* params);
int imi_CliLedConfig_set(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_resetSys(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_rebootSys(imi_conn_env* env, imi_param_t* params);
int imi_http_resetSys(imi_conn_env* env, imi_param_t* params);
int imi_http_rebootSys(imi_conn_env* env, imi_param_t* params);
int imi_cli_resetSys(imi_conn_env* env, imi_param_t* params);
int imi_cli_rebootSys(imi_conn_env* env, imi_param_t* params);
int imi_cli_gpioConfig(imi_conn_env* env, imi_param_t* params);

// Test hook: the LED setting and the address text as at process start.
void swLedResetForTest();

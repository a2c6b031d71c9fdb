/*
 * Drives the status LEDs, the factory reset and the reboot by sending messages to the system
 * service. IMI handlers for the web, the CLI and the controller end in a few shared helpers:
 * setFromParams for the LED switch, sysFactoryReset and sendReboot for the rest. The LED switch is
 * an atomic that the handlers set, the configuration producer reads and the boot sequence applies
 * at the end. The default address shown in the web reset reply is kept up to date by a notify
 * event under its own mutex.
 */
#include "core/framework/led_reset.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <cjson/cJSON.h>

#include "common/notify_events.h"
#include "core/adapters/flash/productinfo.h"
#include "core/framework/config_file.h"
#include "core/framework/running_config.h"
#include "platform/rt/notify.h"
#include "platform/sysservice/mzmsg.h"

namespace {

constexpr const char* kDefaultIp = "192.168.0.254";

// A single word, written and read by handlers without a lock.
std::atomic<int32_t> gLedEnable{1};

// Written by the event-46 handler, read by the web reset handler.
std::mutex gDefaultIpMu;
std::array<char, 20> gDefaultIp = [] {
  std::array<char, 20> a{};
  std::strcpy(a.data(), kDefaultIp);
  return a;
}();

int sendPayload(const SysMsgPayload& p) {
  const SysMsgHeader h = sysmsgHeader(&p);
  return mzmsg_send(&h);
}

// The log daemon keeps flash-log lines in RAM between write-backs; they
// would be lost with the reboot. Its result does not matter: a missing
// daemon fails the call at once and the reboot goes on.
void flashLogWriteBack() {
  const int key = 0;  // its address is this call's connection
  imi_add_conn_env(0, &key);
  imi_execute(&key, 0, IMI_PROC_SYSLOG, "imi_flashLogCacheWriteBack", nullptr);
  imi_delete_conn_env(0, &key);
}

// Every reboot request of core goes through here.
int sendReboot() {
  flashLogWriteBack();
  SysMsgPayload p{};
  p.cmd = SYSMSG_CMD_REBOOT;
  return sendPayload(p);
}

// The set handlers store whatever integer they are given, so a value such as 5 can arrive here and
// reads as "error".
const char* enableText(int32_t v) { return v == 1 ? "on" : v == 0 ? "off" : "error"; }

// Without memory for the root object no reply is printed at all; if only the inner object fails,
// the reply goes out without "data".
void printLedReply(imi_conn_env* env, int error, int32_t value) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddNumberToObject(root, "error", error);
  cJSON_AddBoolToObject(root, "success", error == 0);
  if (cJSON* data = cJSON_AddObjectToObject(root, "data")) cJSON_AddStringToObject(data, "enable", enableText(value));
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The set handlers' common part; false when "enable" is missing (nothing changes).
bool setFromParams(const imi_param_t* params) {
  int32_t v = 0;
  if (!params || imi_param_get_int(params, "enable", &v) != 0) return false;
  // The setting is stored before the LED message goes out and the send result is not looked at, so
  // the value stays even when the message fails.
  swLedEnableSet(v);
  swLedGreenSet(v);
  return true;
}

int cliSet(imi_conn_env* env, imi_param_t* params) {
  if (setFromParams(params)) return 0;
  imi_print(env, "% Missing parameter enable\r\n");
  return -1;
}

// Blocks its caller for about three seconds while red, green and yellow blink in turn. The files
// are removed after that, and the reboot is requested last, when the default configuration is
// already back in place.
void sysFactoryReset() {
  swLedGreenSet(0);
  swLedCtrl("red", SYSMSG_LED_BLINK, 2);
  sleep(1);
  swLedRedSet(0);
  swLedCtrl("gre", SYSMSG_LED_BLINK, 2);
  sleep(1);
  swLedGreenSet(0);
  swLedCtrl("yel", SYSMSG_LED_BLINK, 2);
  sleep(1);
  swLedYellowSet(0);

  // Files go directly, never through a shell.
  ucFactoryResetConfig();
  // The overloads taking an error code do not throw on a filesystem error, so a file that cannot
  // be removed does not keep the reboot from being sent.
  std::error_code ec;
  std::filesystem::remove_all(ucConfigPath(UC_CS_CFG_VERSION), ec);
  std::filesystem::remove_all(ucConfigPath(LED_CONTROLLER_IP_FILE), ec);
  sendReboot();
}

// {"success": true, "process": ...}, the start of the reset and reboot replies.
cJSON* processReply(const char* process) {
  // The caller owns the object and must free it with cJSON_Delete; null means no memory.
  cJSON* root = cJSON_CreateObject();
  if (!root) return nullptr;
  cJSON_AddBoolToObject(root, "success", true);
  cJSON_AddStringToObject(root, "process", process);
  return root;
}

// Fits the reset to the notify callback signature. Null arguments are fine because
// imi_keltocs_resetSys uses neither.
void onSysResetEvent(void*, int) { imi_keltocs_resetSys(nullptr, nullptr); }

}  // namespace

int swLedCtrl(const char* name, uint32_t state, uint32_t param) {
  SysMsgPayload p{};
  p.cmd = SYSMSG_CMD_LED;
  p.u.led.state = state;
  // A longer name is cut to the field, which keeps its NUL.
  if (name) std::memcpy(p.u.led.name, name, strnlen(name, sizeof p.u.led.name - 1));
  // A param of 0 is sent as 2, so the on and off helpers, which pass 0, also send 2.
  p.u.led.param = param ? param : 2;
  return sendPayload(p);
}

int swLedGreenSet(int on) { return swLedCtrl("gre", on ? SYSMSG_LED_ON : SYSMSG_LED_OFF, 0); }
int swLedGreenBlink() { return swLedCtrl("gre", SYSMSG_LED_BLINK, 1); }
int swLedYellowSet(int on) { return swLedCtrl("yel", on ? SYSMSG_LED_ON : SYSMSG_LED_OFF, 0); }
int swLedYellowBlink() { return swLedCtrl("yel", SYSMSG_LED_BLINK, 3); }
int swLedRedSet(int on) { return swLedCtrl("red", on ? SYSMSG_LED_ON : SYSMSG_LED_OFF, 0); }
int swLedRedBlink() { return swLedCtrl("red", SYSMSG_LED_BLINK, 1); }

// Changes the stored value only. A caller that wants the LED to follow must also call
// swLedGreenSet, as setFromParams does.
int swLedEnableSet(int32_t value) {
  gLedEnable.store(value);
  return 0;
}

int32_t swLedEnableGet() { return gLedEnable.load(); }

int swLedInit() {
  imi_function_register(1, "imi_HttpLedGreenSet", imi_HttpLedGreenSet);
  imi_function_register(1, "imi_HttpLedGreenGet", imi_HttpLedGreenGet);
  imi_function_register(1, "imi_CliLedGreenSet", imi_CliLedGreenSet);
  imi_function_register(1, "imi_keltocsLedGreenSet", imi_keltocsLedGreenSet);
  imi_function_register(1, "imi_CliLedConfig_set", imi_CliLedConfig_set);
  // The producer is registered by name, so this string must stay the same as the one registered
  // for the handler just above.
  cli_running_config_register(IMI_PROC_CORE, LED_MODULE_ID, "imi_CliLedConfig_set", LED_CONFIG_PRIORITY);
  return 0;
}

// Runs as the last start-up step, after the finished flag, because it may wait without limit:
// first for the ready file, checked every second, then for a blink message that gets through,
// retried every two seconds. The green LED ends in the state that the configuration replay left in
// gLedEnable.
void swLedBootSequence() {
  for (;;) {
    if (FILE* f = std::fopen(SYSMSG_READY_FILE, "r")) {
      std::fclose(f);
      break;
    }
    sleep(1);
  }
  while (swLedGreenBlink() != 0) sleep(2);
  sleep(2);
  swLedGreenSet(swLedEnableGet());
}

int imiSysResetInit() {
  imi_function_register(1, "imi_keltocs_resetSys", imi_keltocs_resetSys);
  imi_function_register(1, "imi_keltocs_rebootSys", imi_keltocs_rebootSys);
  imi_function_register(1, "imi_http_resetSys", imi_http_resetSys);
  imi_function_register(1, "imi_http_rebootSys", imi_http_rebootSys);
  imi_function_register(1, "imi_cli_resetSys", imi_cli_resetSys);
  imi_function_register(1, "imi_cli_rebootSys", imi_cli_rebootSys);
  imi_function_register(1, "imi_cli_gpioConfig", imi_cli_gpioConfig);
  // Needs notify_init to have run, which the start order ensures by placing it at step 2 and this
  // function at step 15.
  notify_reg(NOTIFY_SYS_RESET, onSysResetEvent, 10);
  notify_reg(NOTIFY_MNG_IP_CHANGE, sysResetDefaultIpUpdate, 10);
  return 0;
}

void sysResetDefaultIpUpdate(void* payload, int len) {
  if (!payload || len < static_cast<int>(sizeof(uint32_t))) return;
  uint32_t ip;
  std::memcpy(&ip, payload, sizeof ip);
  std::lock_guard lk(gDefaultIpMu);
  std::snprintf(gDefaultIp.data(), gDefaultIp.size(), "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 0xff),
                int((ip >> 8) & 0xff), int(ip & 0xff));
}

std::string sysResetDefaultIpGet() {
  std::lock_guard lk(gDefaultIpMu);
  // Builds a string copy while the lock is held, so the caller never reads the buffer during an
  // update.
  return gDefaultIp.data();
}

int sysGpioConfigSend(int32_t ledRed, int32_t ledGreen, int32_t ledYellow, int32_t keyReset, int32_t keyReboot) {
  SysMsgPayload p{};
  p.cmd = SYSMSG_CMD_GPIO;
  p.u.gpio = SysMsgGpio{ledRed, ledGreen, ledYellow, keyReset, keyReboot};
  return sendPayload(p);
}

int imi_HttpLedGreenSet(imi_conn_env* env, imi_param_t* params) {
  if (!setFromParams(params)) {
    // The error reply carries the setting still in force, as nothing was changed.
    printLedReply(env, 1, swLedEnableGet());
    return -1;
  }
  printLedReply(env, 0, swLedEnableGet());
  return LED_HTTP_SET_RESULT;
}

int imi_HttpLedGreenGet(imi_conn_env* env, imi_param_t*) {
  printLedReply(env, 0, swLedEnableGet());
  return 0;
}

int imi_CliLedGreenSet(imi_conn_env* env, imi_param_t* params) { return cliSet(env, params); }
int imi_keltocsLedGreenSet(imi_conn_env* env, imi_param_t* params) { return cliSet(env, params); }

// Writes a line only when the LED is switched off, since on is the default and needs no text.
// Phases other than RUN_CFG_MAIN, or a call without a phase, get -1.
int imi_CliLedConfig_set(imi_conn_env* env, imi_param_t* params) {
  int32_t phase = -1;
  if (!params || imi_param_get_int(params, "config_type", &phase) != 0 || phase != RUN_CFG_MAIN) return -1;
  if (swLedEnableGet() == 0) imi_print(env, "no led-on");
  return 0;
}

int imi_keltocs_resetSys(imi_conn_env*, imi_param_t*) {
  sysFactoryReset();
  return 0;
}

int imi_keltocs_rebootSys(imi_conn_env*, imi_param_t*) {
  sendReboot();
  return 0;
}

int imi_http_resetSys(imi_conn_env* env, imi_param_t*) {
  cJSON* root = processReply("reset");
  if (!root) return -1;
  cJSON_AddNumberToObject(root, "resetTime", 5);
  cJSON_AddNumberToObject(root, "rebootTime", 50);
  // The address from the last management IP event, or the built-in default if there was none.
  cJSON_AddStringToObject(root, "defaultIP", sysResetDefaultIpGet().c_str());
  // The reply is printed before the reset starts, because the reset blocks for seconds and ends in
  // a reboot. When the reply object cannot be created, the handler returns -1 and nothing is
  // reset.
  imi_printJson(env, root);
  cJSON_Delete(root);
  sysFactoryReset();
  return 0;
}

int imi_http_rebootSys(imi_conn_env* env, imi_param_t*) {
  cJSON* root = processReply("reboot");
  if (!root) return -1;
  cJSON_AddNumberToObject(root, "wholeTime", 50);
  imi_printJson(env, root);
  cJSON_Delete(root);
  // As in the web reset, the reply goes first, and without a reply object no reboot is requested.
  sendReboot();
  return 0;
}

int imi_cli_resetSys(imi_conn_env*, imi_param_t*) {
  sysFactoryReset();
  return 0;
}

int imi_cli_rebootSys(imi_conn_env*, imi_param_t*) {
  sendReboot();
  return 0;
}

int imi_cli_gpioConfig(imi_conn_env*, imi_param_t* params) {
  // With null params all five pins go out as -1.
  std::array<int32_t, 5> pins{-1, -1, -1, -1, -1};
  // Same order as the arguments of sysGpioConfigSend, since the pins are passed on by index.
  const char* names[] = {"led_red_pin", "led_green_pin", "led_yellow_pin", "key_reset_pin", "key_reboot_pin"};
  for (size_t i = 0; i < pins.size(); ++i)
    if (params) imi_param_get_int(params, names[i], &pins[i]);
  sysGpioConfigSend(pins[0], pins[1], pins[2], pins[3], pins[4]);
  return 0;
}

void swLedResetForTest() {
  gLedEnable.store(1);
  std::lock_guard lk(gDefaultIpMu);
  // Cleared first so that no tail of a longer address stays behind the default text.
  gDefaultIp.fill(0);
  std::strcpy(gDefaultIp.data(), kDefaultIp);
}

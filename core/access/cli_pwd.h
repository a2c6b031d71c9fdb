// CLI line and enable passwords: the group-1 commands the system list
// registers, in the order it registers them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imi/imi.h"

int imi_cli_helpEndLineNumber(imi_conn_env* env, imi_param_t* params);
int imi_cli_passwdEncrypt(imi_conn_env* env, imi_param_t* params);
int imi_cli_noPasswdEncrypt(imi_conn_env* env, imi_param_t* params);
int imi_cli_EnablePassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_NoEnablePassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_checkConsole(imi_conn_env* env, imi_param_t* params);
int imi_cli_checkVtyParam(imi_conn_env* env, imi_param_t* params);
int imi_cli_noLineVty(imi_conn_env* env, imi_param_t* params);
int imi_cli_ConsoleLoginMode(imi_conn_env* env, imi_param_t* params);
int imi_cli_ConsoleLinkPassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_TelnetLinkPassword(imi_conn_env* env, imi_param_t* params);
int imi_cli_TelnetLinkPassword7(imi_conn_env* env, imi_param_t* params);
int imi_cli_TelnetLoginMode(imi_conn_env* env, imi_param_t* params);
int imi_cli_NoTelnetLinkPassword(imi_conn_env* env, imi_param_t* params);

// The names the CLI server calls for its own login and enable handling.
int imi_swCliGetEnablePwd(imi_conn_env* env, imi_param_t* params);
int imi_swCliSetEnablePwd(imi_conn_env* env, imi_param_t* params);
int imi_swEnablePwdAuthentication(imi_conn_env* env, imi_param_t* params);
int imi_swCliConsoleLinkModeGet(imi_conn_env* env, imi_param_t* params);
int imi_swCliConsoleIsPwdSet(imi_conn_env* env, imi_param_t* params);
int imi_swCliTelnetLinkModeGet(imi_conn_env* env, imi_param_t* params);
int imi_swCliTelnetIsPwdSet(imi_conn_env* env, imi_param_t* params);
int imi_swCliTelnetGetAccessLineNumber(imi_conn_env* env, imi_param_t* params);
int imi_swCliTelnetReleaseLineNumber(imi_conn_env* env, imi_param_t* params);
int swUserTypeGetByName(imi_conn_env* env, imi_param_t* params);

// The settings behind them ("ucCli" store, "swCli" layer).
constexpr uint32_t MAX_VTY = 16;
constexpr uint32_t CLI_LINE_MODULE = 0x13;

// The enable settings; also the raw "enablePwdStruct" of the CLI server.
struct EnablePwdRecord {
  uint8_t set;
  uint8_t secret;
  uint8_t password[66];  // text (at most 64 characters) or ciphertext
  uint32_t aesLen;
  char hash[41];         // digest text of the secret
  uint8_t encrypted;
  uint8_t pad[2];
};
static_assert(sizeof(EnablePwdRecord) == 116);
static_assert(offsetof(EnablePwdRecord, password) == 2);
static_assert(offsetof(EnablePwdRecord, aesLen) == 68);
static_assert(offsetof(EnablePwdRecord, hash) == 72);
static_assert(offsetof(EnablePwdRecord, encrypted) == 113);

struct LinePwdEntry {
  uint8_t set;
  uint8_t encrypted;
  uint8_t text[66];
  uint32_t length;
};

enum : int32_t { CLI_LOGIN_LINE = 0, CLI_LOGIN_LOCAL = 1 };

int ucCliInitStore();  // 0, or -1 (logged)
int swCliGetEnablePwd(EnablePwdRecord* rec);
int swCliSetEnablePwd(const EnablePwdRecord* rec);
int swCliConsoleLinkPwdGet(LinePwdEntry* entry, uint32_t line);
int swCliConsoleLinkPwdSet(const LinePwdEntry* entry, uint32_t line);
int swCliConsoleLinkModeGet(int32_t* mode, uint32_t line);
int swCliConsoleLinkModeSet(int32_t mode, uint32_t line);
int swCliConsoleMediaTypeGet(int32_t* type, uint32_t line);
int swCliConsoleMediaTypeSet(int32_t type, uint32_t line);
int swCliTelnetLinkPwdGet(LinePwdEntry* entry, uint32_t line);
int swCliTelnetLinkModeGet(int32_t* mode, uint32_t line);
int swCliTelnetLinkPwdSet(const LinePwdEntry* entry, uint32_t start, uint32_t end);
int swCliTelnetLinkModeSet(int32_t mode, uint32_t start, uint32_t end);
// The vty allocator: the lowest free line marked busy, or -1; release: 0 or -1.
int swCliTelnetTakeLine();
int swCliTelnetReleaseLine(int32_t line);
int swCliPwdEncryptEnable();
int swCliPwdEncryptDisable();
int swCliGetPwdEncrypt();
// True when `typed` matches the line's password by its form.
bool swCliLinePwdMatches(const LinePwdEntry& entry, const char* typed);
int ucCli_setGlobal(imi_conn_env* env);

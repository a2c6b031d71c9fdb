// System management's IMI names: the description commands and their
// running-configuration lines, the system information, the TFTP upgrade,
// backup and load dialogues, and the address and file-name checks the CLI
// handlers use. A refused CLI value is reported with the CLI-line module's
// function id (its slot of shr_err_fun_id), as the CLI user knows it.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/imi_ids.h"
#include "core/access/cli_pwd.h"
#include "core/framework/config_file.h"
#include "core/framework/led_reset.h"
#include "core/framework/running_config.h"
#include "core/system/sys_config_file.h"
#include "core/system/sys_debug.h"
#include "core/system/sys_manage.h"
#include "core/system/upgrade_priv.h"
#include "platform/cliserver/cli_prompt.h"
#include "platform/imi/imi.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

constexpr int kImiGroup = 1;
constexpr char kDescriItem[] = "systemDesRCC";
constexpr size_t kIpTextMin = 7;    // "1.2.3.4"
constexpr size_t kIpTextMax = 16;
// The backup and load dialogues add ".cfg", so 59 characters make a remote name of at most 63.
constexpr size_t kFileNameMax = 59;
constexpr std::string_view kFileNameBadChars = "\\/:*?\"<>|";

// Reads the function id from the slot of the CLI layer, not from the apply layer's slot that swSys
// operations write. It returns what imi_cli_error gives, so a check can report and return in one
// statement.
int cliError(imi_conn_env* env, uint32_t err) {
  const uint32_t fun = shr_err_fun_id[errFunIdSlot(CFG_LAYER_CLI, SYS_MANAGE_MODULE)];
  return imi_cli_error(env, configResultFailure(CFG_LAYER_CLI, SYS_MANAGE_MODULE, fun, err), -1);
}

// The result points into the same buffer; nothing is moved. Writing through it changes the
// caller's text.
char* skipBlanks(char* text) {
  while (isBlank(*text)) ++text;
  return text;
}

constexpr int kProducerModule = 19;
constexpr int kProducerPriority = 50;
// 65 characters at four bytes each are 260; doubled that is 520, and with the 3 extra bytes the
// buffer has 523.
constexpr size_t kQuotedMax = 2 * 4 * SYS_DESCRI_TEXT_MAX + 3;  // every byte as "\xHH"
constexpr size_t kUpgradeNameMax = 63;
constexpr size_t kUpgradeNameMin = 5;  // "a.bin"
constexpr int kChoicePrompts = 3;
constexpr char kTftpProgram[] = "busybox";
constexpr int kTftpTimeoutSec = 120;
constexpr char kCfgSuffix[] = ".cfg";

// Used by the upgrade dialogue alone, when no valid image choice was made.
enum : uint32_t { SYS_ERR_CHOICE = 0x2e };

using DescriText = char (SysDescri::*)[66];

// The handler's text into one field of the stored record. A text longer than
// the field leaves no terminator in it, which the store refuses (0x35).
int setDescriText(imi_conn_env* env, const char* text, DescriText field) {
  // The store takes whole records, so the current one is read first and a single field replaced;
  // the other two texts go back as they were. If the read fails, nothing is written.
  SysDescri d{};
  ConfigResultCode rc = swSysGetSystemDescri(&d);
  if (configResultIsSuccess(rc)) {
    std::strncpy(d.*field, text, sizeof(d.*field));
    rc = swSysSetSystemDescri(&d);
  }
  return configResultIsSuccess(rc) ? 0 : imi_cli_error(env, rc, -1);
}

int descriHandler(imi_conn_env* env, imi_param_t* params, const char* name, DescriText field, bool skipLeading) {
  // Starts as an empty string, so a call without parameters clears the field instead of following
  // a null pointer.
  const char* text = "";
  if (params) imi_param_get_ptr(params, name, &text);
  if (skipLeading)
    while (isBlank(*text)) ++text;
  return setDescriText(env, text, field);
}

// Turns a reset's result word into a handler result: 0 when done, otherwise what the error report
// returns. The three "no" commands differ only in the function they pass.
int resetHandler(imi_conn_env* env, ConfigResultCode (*reset)()) {
  const ConfigResultCode rc = reset();
  return configResultIsSuccess(rc) ? 0 : imi_cli_error(env, rc, -1);
}

// "ipAddr" and "fileName" of a dialogue; false (after the Part's line) when one is missing.
bool dialogueParams(imi_conn_env* env, imi_param_t* params, const char*& ip, std::string& file) {
  const char* name = nullptr;
  ip = nullptr;
  if (!params || imi_param_get_ptr(params, "ipAddr", &ip) != 0 || imi_param_get_ptr(params, "fileName", &name) != 0 ||
      !ip || !name) {
    imi_print(env, " Input parameter is NULL.\r\n");
    return false;
  }
  // A copy, because the file-name check later cuts trailing dots in place and must not write into
  // the parameter's own text. `ip` stays a borrowed pointer, so use it only while the parameters
  // exist.
  file = name;
  return true;
}

// Backup and load: the file name (trailing dots cut) with ".cfg", and the
// server's address as a dotted text; false after the check's own error.
bool cfgTransferTarget(imi_conn_env* env, imi_param_t* params, std::string& remote, std::string& server) {
  const char* ip = nullptr;
  std::string file;
  if (!dialogueParams(env, params, ip, file)) return false;
  // The check edits the string's bytes but not its size: after a cut, `file` still has its old
  // length with NULs at the end.
  if (l_cliFileNameCheck(env, file.data()) != 0) return false;
  uint32_t addr = 0;
  if (l_cliIpAddrCheck(env, ip, &addr) != 0) return false;
  char dotted[16];
  server = IpInt2Str(ntohl(addr), dotted);
  // Built from the C string, so it stops at the first NUL left by the check. The input "  site1.."
  // is cut to "  site1", loses its blanks here and becomes "site1.cfg".
  remote = std::string(skipBlanks(file.data())) + kCfgSuffix;
  return true;
}

// busybox tftp, -g (fetch) or -p (send), as one argument list; 0 on success.
int tftp(const char* direction, const std::string& local, const std::string& remote, const std::string& server) {
  // Each value is its own element, so a file name with a blank inside stays one argument. The
  // pointers borrow from the caller's strings, which live until _eval returns, and the closing
  // null ends the list.
  const char* const argv[] = {kTftpProgram, "tftp",         direction, "-l", local.c_str(), "-r",
                              remote.c_str(), server.c_str(), nullptr};
  // The cast only fits the strings to the parameter type. The transfer is given 120 seconds.
  return _eval(const_cast<char* const*>(argv), nullptr, kTftpTimeoutSec, nullptr);
}

// The size test must come first: front() needs one character and the suffix needs four. "a.bin" is
// the shortest name accepted; ".bin" is too short, and "a.BIN" fails because case counts.
bool upgradeNameOk(std::string_view name) {
  return name.size() >= kUpgradeNameMin && !isBlank(name.front()) && name.front() != '.' &&
         name.substr(name.size() - 4) == ".bin";
}

}  // namespace

int imi_swSysGetSystemDescri(imi_conn_env* env, imi_param_t*) {
  SysDescri d;
  if (!configResultIsSuccess(swSysGetSystemDescri(&d))) return -1;
  // The record travels as its raw 198 bytes, so the reader must use the same SysDescri layout.
  return imi_obuff_put_mem(env, kDescriItem, &d, sizeof d) == 0 ? 0 : -1;
}

// ---- description ----

int imi_cli_sysname(imi_conn_env* env, imi_param_t* params) {
  return descriHandler(env, params, "sysname", &SysDescri::name, false);
}
int imi_cli_sysLocation(imi_conn_env* env, imi_param_t* params) {
  return descriHandler(env, params, "location", &SysDescri::location, true);
}
int imi_cli_contactinfo(imi_conn_env* env, imi_param_t* params) {
  return descriHandler(env, params, "contactinfo", &SysDescri::contact, false);
}
int imi_cli_nosysname(imi_conn_env* env, imi_param_t*) { return resetHandler(env, swSysResetSystemName); }
int imi_cli_nosysLocation(imi_conn_env* env, imi_param_t*) { return resetHandler(env, swSysResetSystemLocation); }
int imi_cli_noContactinfo(imi_conn_env* env, imi_param_t*) { return resetHandler(env, swSysResetSystemContact); }

// Makes lines only for texts that differ from the factory values, so an untouched description
// gives an empty list. It needs no session, and the configuration producer below just prints what
// it returns.
std::vector<std::string> sysDescriConfigLines(const SysDescri& d) {
  const struct {
    const char* keyword;
    const char* text;
    const char* factory;
  } rows[] = {
      {"hostname", d.name, getDevModleName()},
      {"location", d.location, getDevModleLocation()},
      {"contact-info", d.contact, getSysContact()},
  };
  std::vector<std::string> lines;
  for (const auto& r : rows) {
    // An emptied text differs from a factory text that is not empty, so it still gets its line.
    if (std::strncmp(r.text, r.factory, SYS_DESCRI_TEXT_MAX) == 0) continue;
    // The quoted form the CLI reads back: quotes and line breaks survive.
    char quoted[kQuotedMax];
    // The length is bounded by the field's 66 bytes, which are the same for all three texts, so a
    // missing terminator cannot carry the read past the field.
    const int len = static_cast<int>(strnlen(r.text, sizeof d.name));
    if (conv2CliStr(r.text, len, quoted, sizeof quoted) >= 0) lines.push_back(std::string(r.keyword) + ' ' + quoted);
  }
  return lines;
}

int imi_cli_sysManage_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // Contributes to the main part of the running configuration only; a request for any other type
  // gets -1 and prints nothing.
  if (!params || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  SysDescri d{};
  if (const ConfigResultCode rc = swSysGetSystemDescri(&d); !configResultIsSuccess(rc))
    return static_cast<int>(rc);
  for (const std::string& line : sysDescriConfigLines(d)) imi_print(env, line.c_str());
  // The same 1 whether lines were printed or every text had its factory value.
  return 1;
}

int imi_cli_showSystemInfo(imi_conn_env* env, imi_param_t*) {
  SystemInfo info{};
  if (const ConfigResultCode rc = swSysGetSystemInfo(&info); !configResultIsSuccess(rc))
    return imi_cli_error(env, rc, -1);
  // Applied only to the three texts a user can clear. The other rows are printed as they are, so a
  // version that could not be read shows as blank.
  const auto orNa = [](const char* text) { return text[0] ? text : "N/A"; };
  const std::pair<const char*, const char*> rows[] = {
      {"System Description", info.description},
      {"System Name", orNa(info.descri.name)},
      {"System Location", orNa(info.descri.location)},
      {"Contact Information", orNa(info.descri.contact)},
      {"Hardware Version", info.modelName},
      {"Software Version", info.softVersion},
      {"System Time", info.localTime},
      {"Running Time", info.runningTime},
  };
  // The labels are padded to 20 columns; the longest, "Contact Information", has 19, so the dashes
  // line up.
  for (const auto& [label, value] : rows) imi_printf(env, " %-20s - %s\r\n", label, value);
  return 0;
}

// ---- dialogues ----

int imi_cli_Upgrade(imi_conn_env* env, imi_param_t* params) {
  const char* ipText = nullptr;
  std::string file;
  if (!dialogueParams(env, params, ipText, file)) return -1;
  // The name is checked before the address, and both before the first prompt. An empty name counts
  // as a length error here, as the allowed range is 1 to 63.
  if (file.empty() || file.size() > kUpgradeNameMax) return cliError(env, SYS_ERR_FILE_NAME_LONG);
  if (!upgradeNameOk(file)) return cliError(env, SYS_ERR_FILE_NAME);
  std::string ip(ipText);
  // For a text of blanks only, find_first_not_of gives npos and erase removes everything; the
  // length test below then refuses the empty string.
  ip.erase(0, ip.find_first_not_of(" \t\r\n\v\f"));
  if (ip.size() < kIpTextMin || ip.size() > kIpTextMax || !l_sysIpAddrCheck(ip.c_str()))
    return cliError(env, SYS_ERR_IP_ADDR);
  imi_print(env, "Loading mzImage...\r\n");
  imi_print(env, "Loading success\r\n");
  // -1 lies below '0', so the first prompt is always shown. The loop ends at the first valid key
  // or after three prompts, and the test behind it tells a valid last answer from a third wrong
  // one.
  int choice = -1;
  for (int i = 0; i < kChoicePrompts && (choice < '0' || choice > '2'); ++i) {
    imi_print(env, "Specify the image name in system:\r\n");
    imi_print(env, "1 - image1.bin\r\n");
    imi_print(env, "2 - image2.bin\r\n");
    imi_print(env, "0 - cancel and return\r\n");
    choice = imi_cli_GetInputChar(env, "Enter your choice (0-2):");
  }
  if (choice < '0' || choice > '2') {
    imi_print(env, "Your choice is invalid.\r\n");
    return cliError(env, SYS_ERR_CHOICE);
  }
  if (choice == '0') {
    imi_print(env, "Upgrading firmware is cancelled.\r\n");
    return 0;
  }
  imi_print(env, " Start to upgrade firmware.Please wait......\r\n");
  char dotted[16];
  // Fetch, check and write; the writer requests the reboot only after a good write.
  const int rc = upgradeFromTftp(IpInt2Str(IpStr2Int(ip.c_str()), dotted), file.c_str(), nullptr);
  if (rc != 0) {
    imi_printf(env, " Upgrade firmware failed (%d).\r\n", rc);
    return -1;
  }
  // Only a message: unlike the load dialogue, this handler makes no reboot call itself.
  imi_print(env, "\r\n Operation OK! Now rebooting system......\r\n");
  return 0;
}

int imi_cli_Backup(imi_conn_env* env, imi_param_t* params) {
  std::string remote, server;
  if (!cfgTransferTarget(env, params, remote, server)) return -1;
  imi_print(env, " Start to backup user config file......\r\n");
  const std::string local = ucConfigPath(UC_CONFIG_FILE);
  // Tested before the transfer, so a device that never saved its configuration gets its own
  // message instead of a failed tftp run.
  if (access(local.c_str(), R_OK) != 0) {
    imi_print(env, " No saved user config file to back up.\r\n");
    return -1;
  }
  if (tftp("-p", local, remote, server) != 0) {
    imi_print(env, " Backup user config file failed.\r\n");
    return -1;
  }
  imi_print(env, " Backup user config file OK.\r\n");
  return 0;
}

int imi_cli_Load(imi_conn_env* env, imi_param_t* params) {
  std::string remote, server;
  if (!cfgTransferTarget(env, params, remote, server)) return -1;
  imi_print(env, " Start to load user config file......\r\n");
  // The same path the web upload uses, because swSysApplyUploadedConfig reads from there. The
  // fetched file thus passes the same model and size checks as an upload from the browser.
  const std::string local = ucConfigPath(SYS_CFG_UPLOAD_FILE);
  unlink(local.c_str());  // an earlier upload must not pass for this one
  // The order matters: the apply step runs only after a successful fetch, so a transfer that
  // failed halfway is never saved as config.mz.
  if (tftp("-g", local, remote, server) != 0 || swSysApplyUploadedConfig() != 0) {
    unlink(local.c_str());
    imi_print(env, " Load user config file failed.\r\n");
    return -1;
  }
  // Removed after success as after failure, so a later imi_http_ConfCheck cannot apply this file
  // again.
  unlink(local.c_str());
  imi_print(env, " Operation OK! Now rebooting system......\r\n");
  // Reached only when config.mz has been replaced; each failure above returns first and leaves the
  // device running.
  imi_keltocs_rebootSys(nullptr, nullptr);
  return 0;
}

// ---- help ----

namespace {

// The argument placeholder and the description that one help handler prints.
struct HelpPair {
  const char* word;
  const char* text;
};

// A handler's signature has no place for the texts, so each pair is bound at compile time. A
// reference template argument needs an object with static storage, which is why the pairs stand at
// namespace scope and not inside the functions.
template <const HelpPair& P>
int helpHandler(imi_conn_env* env, imi_param_t*) {
  imi_HELP_PrintHelpHandler(env, P.word, P.text);
  return 0;
}

constexpr HelpPair kHelpSysname{"WORD", "This system's network name"};
constexpr HelpPair kHelpLocation{"WORD", "System location"};
constexpr HelpPair kHelpContact{"WORD", "Contact info"};
constexpr HelpPair kHelpUpgradeIp{"A.B.C.D", "TFTP host ip address"};
constexpr HelpPair kHelpUpgradeFile{"WORD", "Upgrade filename, whose length should be 1-63."};
// Shared by the host, backup and load address helps; changing this text changes all three.
constexpr HelpPair kHelpServerIp{"A.B.C.D", "TFTP server IP address"};
constexpr HelpPair kHelpFileName{"WORD", "File name(1-63 characters)"};

}  // namespace

int imi_cli_helpSysname(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpSysname>(env, p); }
int imi_cli_helpSysLocation(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpLocation>(env, p); }
int imi_cli_helpContactinfo(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpContact>(env, p); }
int imi_cli_helpUpgradeIp(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpUpgradeIp>(env, p); }
int imi_cli_helpUpgradeFilename(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpUpgradeFile>(env, p); }
int imi_cli_helpHostIp(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpServerIp>(env, p); }
int imi_cli_helpBackupIp(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpServerIp>(env, p); }
int imi_cli_helpFileName(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpFileName>(env, p); }
int imi_cli_helpLoadIp(imi_conn_env* env, imi_param_t* p) { return helpHandler<kHelpServerIp>(env, p); }

// ---- registration ----

void swSysManageImiRegister() {
  // Pairs the text each handler is called by with its function. Some of the functions belong to
  // other modules, such as the password and debug handlers, so their names are registered here and
  // not at home.
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_sysManage_config_get", imi_cli_sysManage_config_get},
      {"imi_cli_sysname", imi_cli_sysname},
      {"imi_cli_nosysname", imi_cli_nosysname},
      {"imi_cli_helpSysname", imi_cli_helpSysname},
      {"imi_cli_sysLocation", imi_cli_sysLocation},
      {"imi_cli_nosysLocation", imi_cli_nosysLocation},
      {"imi_cli_helpSysLocation", imi_cli_helpSysLocation},
      {"imi_cli_helpEndLineNumber", imi_cli_helpEndLineNumber},
      {"imi_cli_contactinfo", imi_cli_contactinfo},
      {"imi_cli_noContactinfo", imi_cli_noContactinfo},
      {"imi_cli_helpContactinfo", imi_cli_helpContactinfo},
      {"imi_cli_showSystemInfo", imi_cli_showSystemInfo},
      {"imi_cli_Upgrade", imi_cli_Upgrade},
      {"imi_cli_helpUpgradeIp", imi_cli_helpUpgradeIp},
      {"imi_cli_helpUpgradeFilename", imi_cli_helpUpgradeFilename},
      {"imi_cli_Backup", imi_cli_Backup},
      {"imi_cli_helpHostIp", imi_cli_helpHostIp},
      {"imi_cli_helpBackupIp", imi_cli_helpBackupIp},
      {"imi_cli_helpFileName", imi_cli_helpFileName},
      {"imi_cli_Load", imi_cli_Load},
      {"imi_cli_helpLoadIp", imi_cli_helpLoadIp},
      {"imi_cli_reboot", imi_cli_reboot},
      {"imi_cli_reset", imi_cli_reset},
      {"imi_cli_passwdEncrypt", imi_cli_passwdEncrypt},
      {"imi_cli_noPasswdEncrypt", imi_cli_noPasswdEncrypt},
      {"imi_cli_EnablePassword", imi_cli_EnablePassword},
      {"imi_cli_NoEnablePassword", imi_cli_NoEnablePassword},
      {"imi_cli_setDebuginfoAll", imi_cli_setDebuginfoAll},
      {"imi_cli_showDebuginfo", imi_cli_showDebuginfo},
      {"imi_cli_checkConsole", imi_cli_checkConsole},
      {"imi_cli_checkVtyParam", imi_cli_checkVtyParam},
      {"imi_cli_noLineVty", imi_cli_noLineVty},
      {"imi_cli_ConsoleLoginMode", imi_cli_ConsoleLoginMode},
      {"imi_cli_ConsoleLinkPassword", imi_cli_ConsoleLinkPassword},
      {"imi_cli_TelnetLinkPassword", imi_cli_TelnetLinkPassword},
      {"imi_cli_TelnetLinkPassword7", imi_cli_TelnetLinkPassword7},
      {"imi_cli_TelnetLoginMode", imi_cli_TelnetLoginMode},
      {"imi_cli_NoTelnetLinkPassword", imi_cli_NoTelnetLinkPassword},
      {"imi_swSysGetSystemDescri", imi_swSysGetSystemDescri},
  };
  // Stops the build when a row is added or lost by accident; change the number together with the
  // table.
  static_assert(std::size(kNames) == 39);
  for (const auto& [name, fn] : kNames) imi_function_register(kImiGroup, name, fn);
  // The producer is given by name, so this text must match the table's first row exactly. Keeping
  // it behind the loop means the name is registered by the time it is handed over.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_sysManage_config_get", kProducerPriority);
}

int l_sysIpAddrCheck(const char* text) {
  if (!text) return 0;
  const uint32_t ip = IpStr2Int(text);  // 0 for a text that is no dotted quad
  const uint32_t first = ip >> 24, last = ip & 0xff;
  return first >= 1 && first <= 223 && first != 127 && last != 0 && last != 255;
}

int l_cliIpAddrCheck(imi_conn_env* env, const char* text, uint32_t* addrOut) {
  // A null text is reported as a bad address, like any other refusal. `addrOut` is written only
  // when the text passes, so callers must not use it after an error.
  if (!text || !addrOut) return cliError(env, SYS_ERR_IP_ADDR);
  while (isBlank(*text)) ++text;
  const size_t n = std::strlen(text);
  // Measured after the leading blanks are skipped, so they do not count towards the length; blanks
  // at the end do.
  if (n < kIpTextMin || n > kIpTextMax || !l_sysIpAddrCheck(text)) return cliError(env, SYS_ERR_IP_ADDR);
  // The address the check read: inet_aton would take "010" as octal 8.
  *addrOut = htonl(IpStr2Int(text));
  return 0;
}

int l_cliFileNameCheck(imi_conn_env* env, char* text) {
  if (!text) return cliError(env, SYS_ERR_FILE_NAME);
  // Points into the caller's buffer, so cutting the dots changes the caller's text. The leading
  // blanks stay in `text`, and a caller that uses the name must skip them again, as
  // cfgTransferTarget does.
  char* name = skipBlanks(text);
  const std::string_view v(name);
  // Measured before the trailing dots are cut, so they count: 58 letters and two dots make 60 and
  // are refused, although 58 characters would remain.
  if (v.size() > kFileNameMax) return cliError(env, SYS_ERR_FILE_NAME_LONG);
  // A text of blanks only is empty by now and refused here. Slash and backslash are among the bad
  // characters, so an accepted name holds no directory part.
  if (v.empty() || v.front() == '.' || v.find_first_of(kFileNameBadChars) != v.npos)
    return cliError(env, SYS_ERR_FILE_NAME);
  // Not only dots (it would have begun with one): something stays.
  for (size_t end = v.size(); name[end - 1] == '.'; --end) name[end - 1] = '\0';
  return 0;
}

// Configuration files: download and upload of config.mz through the web,
// saves for other processes, and the CLI reboot and reset. An upload replaces
// config.mz only after its first line names this model and the whole text fits
// the limit; a refused upload leaves config.mz as it was.
#include "core/system/sys_config_file.h"

#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

#include "core/framework/config_file.h"
#include "core/framework/led_reset.h"
#include "core/system/sys_manage.h"
#include "platform/cliserver/cli_prompt.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"
#include "platform/webserver/web_file.h"

namespace {

constexpr uint32_t LOG_SYS_CONFIG_RESTORE_OK = 0x60701003;
constexpr uint32_t LOG_SYS_CONFIG_BACKUP_OK = 0x60701005;
constexpr uint32_t LOG_SYS_CONFIG_RESTORE_FAILED = 0x20701006;

constexpr int kFirstLineMax = 256;  // line buffer of the first-line checks
constexpr int kModelTextMax = 200;  // "!" and the model name when no file exists

// A reference into the shared table, so assigning to it records which operation of this module
// runs now. Save and reset set it before they do anything else.
uint32_t& funIdSlot() { return shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, SYS_MANAGE_MODULE)]; }

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches fclose
// and every early return still closes an open file.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The first line of the file (at most kFirstLineMax - 1 characters), or false.
bool readFirstLine(FILE* f, char (&line)[kFirstLineMax]) { return std::fgets(line, sizeof line, f) != nullptr; }

// Takes ownership of `root` and frees it after printing, so callers must not touch it afterwards.
// They test for a null root themselves, before they add any field.
void printReply(imi_conn_env* env, cJSON* root) {
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The upload's text when it names this model and fits the limit: its length,
// or -1. `buf` holds SYS_CFG_TEXT_MAX bytes.
long readCheckedUpload(char* buf) {
  File f(std::fopen(ucConfigPath(SYS_CFG_UPLOAD_FILE).c_str(), "rb"));
  char line[kFirstLineMax];
  if (!f || !readFirstLine(f.get(), line)) return -1;  // no log: nothing was uploaded
  // The check cuts the end of `line`, which is only the local copy. The rewind is needed because
  // fgets has already consumed the first line; without it the saved text would start at the
  // second.
  if (!l_sysConfigFirstLineCheck(line, getDevModleName()) || std::fseek(f.get(), 0, SEEK_SET) != 0) {
    syslogAdd(LOG_SYS_CONFIG_RESTORE_FAILED);
    return -1;
  }
  // Reads pieces of at most 1024 bytes, and the last request shrinks to the room left: with 100
  // bytes free it asks for 100. A text of exactly SYS_CFG_TEXT_MAX bytes fills the buffer and is
  // still accepted.
  size_t total = 0;
  while (total < SYS_CFG_TEXT_MAX) {
    const size_t n = std::fread(buf + total, 1, std::min<size_t>(1024, SYS_CFG_TEXT_MAX - total), f.get());
    if (n == 0) break;
    total += n;
  }
  // A text longer than the buffer would be cut: refuse it whole.
  if (std::fgetc(f.get()) != EOF) {
    syslogAdd(LOG_SYS_CONFIG_RESTORE_FAILED);
    return -1;
  }
  // No terminator is added, since a full buffer has no room for one. The returned length is the
  // only mark of where the text ends.
  return static_cast<long>(total);
}

}  // namespace

// Compares only as many characters as the line holds: for a model "ABC-100" the line "!ABC"
// passes, while "!ABC-1000" fails at its last character.
int l_sysConfigFirstLineCheck(char* line, const char* model) {
  if (!line || !model || line[0] != '!') return 0;
  size_t len = std::strlen(line);
  // fgets keeps the line end, and an edited file may carry CR or blanks before it, so "!ABC-100
  // \r\n" becomes "!ABC-100". The "!" is none of these characters, so the loop stops there at the
  // latest and `line + 1` stays valid.
  while (len > 0 && (line[len - 1] == ' ' || line[len - 1] == '\t' || line[len - 1] == '\r' || line[len - 1] == '\n'))
    line[--len] = '\0';
  const char* text = line + 1;
  return std::strncmp(text, model, std::strlen(text)) == 0 ? 1 : 0;
}

// A missing file, an empty file and another model's file all give the same 0.
int swSysCheckConfigModel() {
  File f(std::fopen(ucConfigPath(UC_CONFIG_FILE).c_str(), "r"));
  char line[kFirstLineMax];
  if (!f || !readFirstLine(f.get(), line)) return 0;
  return l_sysConfigFirstLineCheck(line, getDevModleName());
}

ConfigResultCode swSysSaveConfig() {
  funIdSlot() = SYS_FUN_SAVE_CONFIG;
  if (cli_save_running_config(nullptr, nullptr) != 0)
    return configResultFailure(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, SYS_FUN_SAVE_CONFIG, SYS_ERR_SAVE);
  return configResultSuccess(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, SYS_FUN_SAVE_CONFIG);
}

// Works through every pattern even after a failure, so one path that cannot be removed does not
// keep the others. The result then reports the failure, with the other files already gone.
ConfigResultCode swSysResetConfigFiles() {
  funIdSlot() = SYS_FUN_RESET_CONFIG_FILES;
  bool ok = true;
  for (const char* pattern : SYS_RESET_PATHS) {
    glob_t g{};
    const int rc = glob(ucConfigPath(pattern).c_str(), GLOB_NOSORT, nullptr, &g);
    // A pattern without a match means there is nothing to remove and counts as success. The loop
    // below runs only for rc 0, so it skips that case too.
    if (rc != 0 && rc != GLOB_NOMATCH) ok = false;
    for (size_t i = 0; rc == 0 && i < g.gl_pathc; ++i) {
      std::error_code ec;  // remove_all takes a link away, never what it points at
      // The error_code form reports failures through `ec` instead of throwing. A path that
      // vanished since the glob is no error.
      std::filesystem::remove_all(g.gl_pathv[i], ec);
      if (ec) ok = false;
    }
    globfree(&g);
  }
  if (!ok) return configResultFailure(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, SYS_FUN_RESET_CONFIG_FILES, SYS_ERR_REMOVE);
  return configResultSuccess(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, SYS_FUN_RESET_CONFIG_FILES);
}

int imi_http_set_saveConfig(imi_conn_env*, imi_param_t*) { return ucSaveRunningConfig() == 0 ? 0 : -1; }

int imi_http_ConfigRpmBin(imi_conn_env* env, imi_param_t*) {
  const std::string path = ucConfigPath(UC_CONFIG_FILE);
  if (access(path.c_str(), F_OK) != 0) {
    // With no saved configuration the download is just "!" and the model name, a line that passes
    // the first-line check if it is uploaded again.
    char text[kModelTextMax];
    std::snprintf(text, sizeof text, "!%s", getDevModleName());
    imi_print(env, text);
  } else {
    imi_httpBlockPutFileContent(env, path.c_str());
  }
  syslogAdd(LOG_SYS_CONFIG_BACKUP_OK);
  return 2;
}

// Only stores the upload in its temporary file; config.mz is not touched until imi_http_ConfCheck
// runs. The web side therefore has to call this first and the check second.
int imi_http_ConfRestore(imi_conn_env* env, imi_param_t* params) {
  const int rc = imi_httpPostDataSaveToFile(params, ucConfigPath(SYS_CFG_UPLOAD_FILE).c_str(), SYS_CFG_TEXT_MAX);
  cJSON* root = cJSON_CreateObject();
  if (!root) return -1;
  // The outcome of the upload is carried by "success" alone; the fields after it are constants.
  cJSON_AddBoolToObject(root, "success", rc == 0);
  cJSON_AddNumberToObject(root, "errCode", 0);
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddNumberToObject(root, "restoreTime", 5);
  cJSON_AddNumberToObject(root, "rebootTime", 50);
  printReply(env, root);
  return 0;
}

// Shared by the web check and the CLI load. It leaves the reboot to the caller, so each can finish
// its own reply first.
int swSysApplyUploadedConfig() {
  // The buffer takes 1.5 MiB, too much for a stack. With nothrow, a memory shortage becomes a
  // logged failure instead of an exception leaving the handler.
  std::unique_ptr<char[]> buf(new (std::nothrow) char[SYS_CFG_TEXT_MAX]);
  bool ok = false;
  if (!buf) {
    syslogAdd(LOG_SYS_CONFIG_RESTORE_FAILED);
  } else if (const long len = readCheckedUpload(buf.get()); len >= 0) {
    // `cfg` only borrows the buffer, which outlives the save. The length is at most 0x180000, so
    // the cast to int32_t cannot overflow.
    ucConfigEnv cfg{};
    cfg.buffer = buf.get();
    cfg.total = static_cast<int32_t>(len);
    ok = ucSave(&cfg) == 0;
  }
  if (ok) syslogAdd(LOG_SYS_CONFIG_RESTORE_OK);
  return ok ? 0 : -1;
}

int imi_http_ConfCheck(imi_conn_env* env, imi_param_t*) {
  const bool ok = swSysApplyUploadedConfig() == 0;
  cJSON* root = cJSON_CreateObject();
  if (!root) return -1;
  cJSON_AddBoolToObject(root, "success", ok);
  cJSON_AddNumberToObject(root, "errCode", ok ? 0 : SYS_CFG_RESTORE_FAILED);
  cJSON_AddBoolToObject(root, "timeout", false);
  printReply(env, root);
  std::puts("prepare to reboot system");
  // The reboot comes after the reply has been printed and only when config.mz was replaced; a
  // refused upload leaves the device running.
  if (ok) imi_keltocs_rebootSys(nullptr, nullptr);
  return 0;
}

int imi_cli_reboot(imi_conn_env* env, imi_param_t*) {
  if (imi_cli_YesOrNo(env, " Saving current user config before reboot? (Y/N): ")) {
    imi_print(env, " Saving user config...");
    const ConfigResultCode rc = swSysSaveConfig();
    // A failed save ends the command before the reboot question, so the device does not go down
    // with settings the user asked to keep. Answering no to the save goes straight on to that
    // question.
    if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
    imi_print(env, " Saving user config OK.\r\n");
  }
  if (imi_cli_YesOrNo(env, " This will reboot device. Continue? (Y/N): ")) {
    imi_print(env, " System Rebooting ...");
    const int rc = imi_keltocs_rebootSys(nullptr, nullptr);
    // The low byte of a result word holds the error number, so zero there means the request was
    // accepted.
    if (rc & 0xff) imi_cli_error(env, static_cast<uint32_t>(rc), -1);
  } else {
    imi_print(env, " System reboot is cancelled");
  }
  return 0;
}

int imi_cli_reset(imi_conn_env* env, imi_param_t*) {
  if (!imi_cli_YesOrNo(env, " System software reset, are you sure? (Y/N):")) return 0;
  const ConfigResultCode rc = swSysResetConfigFiles();
  // Any path that could not be removed stops the command here, without a reboot, although other
  // files may already be gone.
  if (!configResultIsSuccess(rc)) return imi_cli_error(env, rc, -1);
  imi_print(env, " Operation OK!Now rebooting system...");
  imi_keltocs_rebootSys(nullptr, nullptr);
  return 0;
}

void swSysConfigFileImiRegister() {
  imi_function_register(1, "imi_http_ConfigRpmBin", imi_http_ConfigRpmBin);
  imi_function_register(1, "imi_http_ConfRestore", imi_http_ConfRestore);
  imi_function_register(1, "imi_http_ConfCheck", imi_http_ConfCheck);
  imi_function_register(1, "imi_http_set_saveConfig", imi_http_set_saveConfig);
  // The system-management names register these too; the first registration stays.
  imi_function_register(1, "imi_cli_reboot", imi_cli_reboot);
  imi_function_register(1, "imi_cli_reset", imi_cli_reset);
}

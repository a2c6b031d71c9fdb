// The upgrade's names for the web page, the controller client and the CLI.
#include <cstdio>
#include <mutex>
#include <thread>

#include <cjson/cJSON.h>

#include "core/adapters/flash/productinfo.h"
#include "core/system/upgrade_priv.h"
#include "platform/rt/helpers.h"

namespace {

// Answers the upgrade requests of the web page, the controller client and the CLI, and registers
// the handlers by name. A firmware request checks the image in the calling thread, then leaves the
// writing to a detached swUpgradeThread, so the reply need not wait for flash. The progress
// handler derives its record from the writer's shared counters on demand. s_progressMutex guards
// that record and its fresh flag. The CLI commands go through cliUpgrade, which hands address,
// file name and partition to upgradeFromTftp.
std::mutex s_progressMutex;
UpgradeProgress s_progress{};
bool s_progressFresh = true;  // the next call starts from a zeroed record


// {"success": true, "timeout": false, ...}: the head of every reply of this module.
cJSON* replyHead() {
  cJSON* root = cJSON_CreateObject();
  if (!root) return nullptr;
  cJSON_AddBoolToObject(root, "success", true);
  cJSON_AddBoolToObject(root, "timeout", false);
  return root;
}

// Takes over root and frees it after printing. A null root, left by a failed allocation, prints
// nothing and gives -1.
int printReply(imi_conn_env* env, cJSON* root) {
  if (!root) return -1;
  imi_printJson(env, root);
  cJSON_Delete(root);
  return 0;
}

int cliUpgrade(imi_param_t* params, const char* ptnName) {
  // Both start empty because the lookups' results are not examined; without params, empty strings
  // are passed on.
  char ip[64] = "", name[256] = "";
  if (params) {
    imi_param_get_str(params, "ip", ip, sizeof ip);
    imi_param_get_str(params, "filename", name, sizeof name);
  }
  return upgradeFromTftp(ip, name, ptnName);
}

}  // namespace

int imi_HttpCurModelGet(imi_conn_env* env, imi_param_t*) {
  cJSON* root = replyHead();
  // The null tests carry a failed allocation through to printReply, which copes with a null root.
  cJSON* data = root ? cJSON_AddObjectToObject(root, "data") : nullptr;
  if (data) {
    cJSON_AddStringToObject(data, "cur_model", "KELTOA");
    cJSON_AddNumberToObject(data, "errCode", 0);
  }
  return printReply(env, root) == 0 ? 0 : -1;
}

int imi_HttpFirmwareCheck(imi_conn_env* env, imi_param_t*) {
  UpgradeCheckResult res{};
  bool busy = false;
  upgradeCheckForWriter(&res, busy);
  // With busy set no second writer is started, but the reply still carries errCode. A failed check
  // starts the thread as well; swUpgradeThread then returns that check's result.
  if (!busy) std::thread(swUpgradeThread).detach();
  cJSON* root = replyHead();
  if (root) cJSON_AddNumberToObject(root, "errCode", res.errCode);
  printReply(env, root);
  return 0;
}

UpgradeProgress swUpgradeProgress() {
  std::lock_guard lock(s_progressMutex);
  if (s_progressFresh) s_progress = UpgradeProgress{};
  s_progressFresh = false;
  // The counters are read once, so that percent, total_num and succ_num of one record agree while
  // the writer goes on.
  const uint32_t total = g_upgradeTotal, done = g_upgradeWritten;
  if (total) {
    // Widened to 64 bits because done * 100 overflows 32 bits from 42949673 on. The division
    // rounds down: 3 of 8 gives 37. cur_state is not touched while a total is set.
    s_progress.percent = static_cast<int32_t>(static_cast<uint64_t>(done) * 100 / total);
  } else if (g_upgradeDoneFlag == 1) {
    s_progress.percent = 100;
    s_progress.cur_state = 6;
    // The finished record is still returned by this call; the flag makes the next one start from
    // zero.
    s_progressFresh = true;
  } else {
    s_progress.cur_state = 5;
  }
  s_progress.total_num = static_cast<int32_t>(total);
  s_progress.succ_num = static_cast<int32_t>(done);
  return s_progress;
}

int imi_HttpProgressGet(imi_conn_env* env, imi_param_t*) {
  const UpgradeProgress p = swUpgradeProgress();
  cJSON* root = replyHead();
  cJSON* data = root ? cJSON_AddObjectToObject(root, "data") : nullptr;
  if (data) {
    cJSON_AddNumberToObject(data, "cur_state", p.cur_state);
    cJSON_AddNumberToObject(data, "percent", p.percent);
    cJSON_AddNumberToObject(data, "total_num", p.total_num);
    cJSON_AddNumberToObject(data, "succ_num", p.succ_num);
    cJSON_AddBoolToObject(data, "is_vacupg", false);
  }
  printReply(env, root);
  return 0;
}

int imi_HttpSyncGet(imi_conn_env* env, imi_param_t*) {
  int32_t state;
  {
    // Only the copy needs the lock. The state is the one left by the last swUpgradeProgress call
    // or reset, not worked out anew.
    std::lock_guard lock(s_progressMutex);
    state = s_progress.cur_state;
  }
  cJSON* root = replyHead();
  cJSON* data = root ? cJSON_AddObjectToObject(root, "data") : nullptr;
  // A zeroed record gives 1; states 5 and 6 give 0.
  if (data) cJSON_AddNumberToObject(data, "sync_state", state < 2 ? 1 : 0);
  printReply(env, root);
  return 0;
}

int imi_HttpAPInfoGet(imi_conn_env* env, imi_param_t* params) {
  char model[IMI_STR_MAX + 1] = "";
  if (params) imi_param_get_str(params, "ap_model", model, sizeof model);
  printf("model:%s \n", printable(model).c_str());
  cJSON* root = replyHead();
  cJSON* list = root ? cJSON_AddArrayToObject(root, "data") : nullptr;
  // One entry answers the request: ap_model is echoed from it, the other fields are constants.
  if (cJSON* ap = list ? cJSON_CreateObject() : nullptr) {
    cJSON_AddStringToObject(ap, "ap_sn", "12345678");
    cJSON_AddStringToObject(ap, "ap_mac", "001122334421");
    cJSON_AddStringToObject(ap, "ap_name", "test1");
    cJSON_AddStringToObject(ap, "ap_model", model);
    cJSON_AddStringToObject(ap, "ap_firm_ver", "V1.0");
    // The array takes over ap, so the cJSON_Delete in printReply frees it with the root.
    cJSON_AddItemToArray(list, ap);
  }
  printReply(env, root);
  return 0;
}

int imi_HttpRpmUpload(imi_conn_env* env, imi_param_t* params) {
  // Stays -1 when the parameter is missing, so the reply then says success false. replyHead is not
  // used below because it fixes success to true.
  int32_t status = -1;
  if (params) imi_param_get_int(params, "status", &status);
  printf("status:%d \n", status);
  cJSON* root = cJSON_CreateObject();
  if (root) {
    cJSON_AddBoolToObject(root, "success", status == 0);
    cJSON_AddBoolToObject(root, "timeout", false);
  }
  printReply(env, root);
  return 0;
}

int imi_IsSpecialVersion(imi_conn_env* env, imi_param_t*) {
  cJSON* root = replyHead();
  if (root) cJSON_AddBoolToObject(root, "isSpecialVersion", nm_isSpecialVersion() == 1);
  printReply(env, root);
  return 0;
}

// Same check and writer start as imi_HttpFirmwareCheck, but the result goes back as the return
// value instead of a JSON reply.
int imi_keltocs_UpgradeFirmware(imi_conn_env*, imi_param_t*) {
  UpgradeCheckResult res{};
  bool busy = false;
  upgradeCheckForWriter(&res, busy);
  if (!busy) std::thread(swUpgradeThread).detach();
  printf("result.errCode:%d \r\n", res.errCode);
  return res.errCode;
}

// The null name means that no single partition is chosen; the three commands below each name
// theirs.
int imi_CliFirmwareUpgrade(imi_conn_env*, imi_param_t* params) { return cliUpgrade(params, nullptr); }
int imi_CliSystemUpgrade(imi_conn_env*, imi_param_t* params) { return cliUpgrade(params, "os-image"); }
int imi_CliRootfsUpgrade(imi_conn_env*, imi_param_t* params) { return cliUpgrade(params, "rootfs"); }
int imi_CliAppUpgrade(imi_conn_env*, imi_param_t* params) { return cliUpgrade(params, "app"); }

void swUpgradeImiRegister() {
  struct Name {
    const char* name;
    imi_handler_t handler;
  };
  // The strings are what the handlers are registered under, so renaming a function must leave its
  // string as callers use it.
  static constexpr Name kNames[] = {
      {"imi_keltocs_UpgradeFirmware", imi_keltocs_UpgradeFirmware},
      {"imi_HttpCurModelGet", imi_HttpCurModelGet},
      {"imi_HttpFirmwareCheck", imi_HttpFirmwareCheck},
      {"imi_HttpProgressGet", imi_HttpProgressGet},
      {"imi_HttpSyncGet", imi_HttpSyncGet},
      {"imi_HttpAPInfoGet", imi_HttpAPInfoGet},
      {"imi_HttpRpmUpload", imi_HttpRpmUpload},
      {"imi_IsSpecialVersion", imi_IsSpecialVersion},
      {"imi_CliFirmwareUpgrade", imi_CliFirmwareUpgrade},
      {"imi_CliSystemUpgrade", imi_CliSystemUpgrade},
      {"imi_CliRootfsUpgrade", imi_CliRootfsUpgrade},
      {"imi_CliAppUpgrade", imi_CliAppUpgrade},
  };
  for (const Name& n : kNames) imi_function_register(1, n.name, n.handler);
}

void upgradeTestResetProgress() {
  std::lock_guard lock(s_progressMutex);
  s_progress = UpgradeProgress{};
  s_progressFresh = true;
  // Called with s_progressMutex held, so it must not reach swUpgradeProgress: std::mutex cannot be
  // locked twice by one thread.
  upgradeTestResetState();
}

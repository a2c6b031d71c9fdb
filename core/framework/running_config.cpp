#include "core/framework/running_config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/radio_id.h"
#include "platform/rt/profile.h"

namespace {

// Slots are never given back; the list links them in calling order.
std::array<cliRunCfgNode, CLI_RUN_CFG_MAX_NODES> gNodes{};
cliRunCfgNode* gHead = nullptr;
// Registrations arrive from IMI handler threads while modules start and
// while builds walk the list.
std::mutex gListLock;

int32_t keyOf(int priority) {
  // -INT32_MIN does not exist; such a priority sorts with INT32_MIN + 1.
  return priority == INT32_MIN ? INT32_MAX : -priority;
}

void unlinkNode(cliRunCfgNode* node) {
  if (gHead == node) {
    gHead = node->next;
  } else {
    for (cliRunCfgNode* p = gHead; p; p = p->next) {
      if (p->next == node) {
        p->next = node->next;
        break;
      }
    }
  }
  node->next = nullptr;
}

// Before the first node whose key is not larger: ascending priority, newcomer first among equals.
void insertNode(cliRunCfgNode* node) {
  if (!gHead || gHead->key <= node->key) {
    node->next = gHead;
    gHead = node;
    return;
  }
  cliRunCfgNode* prev = gHead;
  while (prev->next && prev->next->key > node->key) prev = prev->next;
  node->next = prev->next;
  prev->next = node;
}

bool knownProcess(int process) {
  switch (process) {
    case IMI_PROC_CORE:
    case IMI_PROC_CLI:
    case IMI_PROC_WEB:
    case IMI_PROC_SYSLOG:
    case IMI_PROC_KELTOCS:
      return true;
    default:
      return false;
  }
}

// Environments of the builds in progress: only their prints are collected.
std::mutex gLiveLock;
std::array<const void*, 8> gLive{};

class LiveBuild {
 public:
  explicit LiveBuild(const void* key) {
    std::lock_guard lock(gLiveLock);
    for (auto& slot : gLive) {
      if (!slot) {
        slot = key;
        slot_ = &slot;
        break;
      }
    }
  }
  ~LiveBuild() {
    if (!slot_) return;
    std::lock_guard lock(gLiveLock);
    *slot_ = nullptr;
  }
  LiveBuild(const LiveBuild&) = delete;
  LiveBuild& operator=(const LiveBuild&) = delete;
  bool ok() const { return slot_ != nullptr; }

 private:
  const void** slot_ = nullptr;
};

bool isLive(const void* key) {
  std::lock_guard lock(gLiveLock);
  return std::find(gLive.begin(), gLive.end(), key) != gLive.end();
}

struct ProducerCall {
  int process;
  char name[CLI_RUN_CFG_NAME_LEN];
  bool gone;  // dropped during this build
};

// Whether the named process serves the producer, asked without running it
// (a producer run prints configuration). core answers from its own table.
bool served(int process, const char* name) {
  if (process == IMI_PROC_CORE) return imi_function_group(name) >= 0;
  return imi_function_served(process, name) == 1;
}

// Producers of other processes that arrive while core's own modules register
// theirs, in arrival order; they join the list when the hold ends.
struct HeldProducer {
  int process, modId, priority;
  std::string name;
};
std::mutex gHeldLock;
bool gHoldOthers = false;
std::vector<HeldProducer> gHeld;

// Frees the slot of a producer whose process answers without it.
void dropProducer(int process, const char* name) {
  std::lock_guard lock(gListLock);
  for (cliRunCfgNode* p = gHead; p; p = p->next) {
    if (p->process == process && std::strcmp(p->func_name, name) == 0) {
      unlinkNode(p);
      *p = cliRunCfgNode{};
      std::printf("[%s] process %d no longer serves %s: its producer slot is dropped\n", "ucBuildRunningConfig",
                  process, name);
      return;
    }
  }
}

}  // namespace

int cli_running_config_register(int process, int modId, const char* funcName, int priority) {
  if (!funcName || !*funcName) return -1;
  if (strnlen(funcName, CLI_RUN_CFG_NAME_LEN) >= CLI_RUN_CFG_NAME_LEN) return -1;
  // A slot under a name nobody serves would fail every later build.
  if (!served(process, funcName)) {
    std::printf("[%s] process %d does not serve %s: refused\n", "cli_running_config_register", process, funcName);
    return CLI_RUN_CFG_NOT_SERVED;
  }

  std::lock_guard lock(gListLock);
  for (cliRunCfgNode* p = gHead; p; p = p->next) {
    if (p->process == process && std::strcmp(p->func_name, funcName) == 0) {
      // A restarted process registers again: one slot, and its place kept
      // while the priority stays, so the text does not change order.
      p->mod_id = modId;
      if (p->key != keyOf(priority)) {
        unlinkNode(p);
        p->key = keyOf(priority);
        insertNode(p);
      }
      return 0;
    }
  }
  auto free = std::find_if(gNodes.begin(), gNodes.end(), [](const cliRunCfgNode& n) { return !n.in_use; });
  if (free == gNodes.end()) {
    std::printf("[%s:%d]Not enough memory!\n", "cli_running_config_register", __LINE__);
    return -1;
  }
  free->mod_id = modId;
  free->key = keyOf(priority);
  free->process = process;
  free->next = nullptr;
  std::memcpy(free->func_name, funcName, std::strlen(funcName) + 1);
  free->in_use = 1;
  insertNode(&*free);
  return 0;
}

int imi_cli_running_config_register(imi_conn_env* env, imi_param_t* params) {
  int32_t process = 0, modId = 0, priority = 0;
  const char* name = nullptr;
  int rc = -1;
  if (params && (rc = imi_param_get_int(params, "process", &process)) == 0 &&
      (rc = imi_param_get_int(params, "mod_id", &modId)) == 0 &&
      (rc = imi_param_get_int(params, "priority", &priority)) == 0 &&
      (rc = imi_param_get_ptr(params, "func_name", &name)) == 0 && name) {
    if (!knownProcess(process)) {
      std::printf("[%s] unknown process %d\n", "imi_cli_running_config_register", process);
      return -1;
    }
    {
      std::lock_guard lock(gHeldLock);
      if (gHoldOthers) {
        if (!served(process, name)) return -1;
        gHeld.push_back({process, modId, priority, name});
        return 0;
      }
    }
    // A full table or a long name is not the caller's error to retry: it only
    // prints, and the caller goes on. A name its process does not serve is.
    return cli_running_config_register(process, modId, name, priority) == CLI_RUN_CFG_NOT_SERVED ? -1 : 0;
  }
  std::printf("[%s] imi_cli_running_config_register failed!\n", "imi_cli_running_config_register");
  return rc ? rc : -1;
}

void cliRunCfgHoldOthers(bool hold) {
  // Held through the joining, so a registration arriving meanwhile comes after them.
  std::lock_guard lock(gHeldLock);
  gHoldOthers = hold;
  if (hold) return;
  for (const HeldProducer& p : gHeld) cli_running_config_register(p.process, p.modId, p.name.c_str(), p.priority);
  gHeld.clear();
}

void cliRunCfgResetForTest() {
  std::lock_guard lock(gListLock);
  gNodes = {};
  gHead = nullptr;
}

void ucModuleOutputBuf(ucConfigEnv* env, const char* text) {
  if (!env || !text || env->overflow) return;
  const size_t len = std::strlen(text);
  const size_t total = static_cast<size_t>(env->total);
  if (env->buffer && total + len + 1 <= UC_CONFIG_BUF_SIZE) {
    std::memcpy(env->buffer + total, text, len + 1);
    env->total = static_cast<int32_t>(total + len);
    env->cursor = env->buffer + env->total;
    return;
  }
  env->overflow = 1;
  std::printf("%s\n", "Warning!! Current config size exceed limit and may be truncated.\r\nIt's not able to save config.\r");
}

void ucModuleOutput(const void* key, const char* text) {
  auto* env = static_cast<ucConfigEnv*>(const_cast<void*>(key));
  if (!env) {
    std::printf("%s:%d pEnv ailed.\r\n", "ucModuleOutput", __LINE__);
    return;
  }
  if (!text) {
    std::printf("%s:%d str ailed.\r\n", "ucModuleOutput", __LINE__);
    return;
  }
  if (env->indent == 1) ucModuleOutputBuf(env, "  ");
  ucModuleOutputBuf(env, text);
  ucModuleOutputBuf(env, "\r\n");
}

void coreImiPrint(const void* key, const char* text) {
  if (key && isLive(key)) ucModuleOutput(key, text);
}

int ucPreGetConfig(ucConfigEnv* env) {
  if (!env || !env->buffer) {
    std::printf("%s:%d pEnv ailed.\r\n", "ucPreGetConfig", __LINE__);
    return -1;
  }
  env->cursor = env->buffer;
  env->total = 0;
  env->indent = 0;
  env->overflow = 0;
  const char* model = getDevModleName();
  ucModuleOutputBuf(env, "!");
  ucModuleOutputBuf(env, model ? model : "");
  ucModuleOutputBuf(env, "\r\n");
  return env->overflow ? -1 : 0;
}

void ucEnterSecondCommand(ucConfigEnv* env, const char* header, ucPrintFn print) {
  if (!env || !print) return;
  print(env, header);
  env->indent = 1;
}

void ucOutSecondCommand(ucConfigEnv* env, const char* text, ucPrintFn print) {
  if (!env || !print) return;
  env->indent = 0;
  print(env, text);
}

int ucBuildRunningConfig(ucConfigEnv* env, int unit, ucPrintFn print) {
  if (!env) {
    std::printf("%s:%d pEnv ailed.\r\n", "ucBuildRunningConfig", __LINE__);
    return -1;
  }
  if (!print) print = ucModuleOutput;

  // The calls run without the list lock: a producer may take its time, and a
  // registration arriving meanwhile joins the next build.
  std::array<ProducerCall, CLI_RUN_CFG_MAX_NODES> calls;
  size_t count = 0;
  {
    std::lock_guard lock(gListLock);
    for (const cliRunCfgNode* p = gHead; p && count < calls.size(); p = p->next) {
      calls[count].process = p->process;
      std::memcpy(calls[count].name, p->func_name, sizeof calls[count].name);
      calls[count].gone = false;
      ++count;
    }
  }

  LiveBuild live(env);
  if (!live.ok()) {
    std::printf("[%s] too many builds at once\n", "ucBuildRunningConfig");
    return -1;
  }
  imi_add_conn_env(0, env);

  imi_param_t params;
  bool reached = true;
  // Calls every producer; a process that cannot be reached fails the build,
  // so no text silently lacks a module. A process that answers without the
  // name has given that producer up.
  auto callAll = [&](auto&& onResult) {
    for (size_t i = 0; i < count && reached; ++i) {
      if (calls[i].gone) continue;
      const int r = imi_execute(env, 0, calls[i].process, calls[i].name, &params);
      if (r == IMI_ERR_NO_NAME) {
        calls[i].gone = true;
        dropProducer(calls[i].process, calls[i].name);
        continue;
      }
      if (r == IMI_ERR_UNREACHABLE || r == IMI_ERR_BAD_PARAMS) {
        std::printf("[%s] producer %s of process %d not reached (%d)\n", "ucBuildRunningConfig", calls[i].name,
                    calls[i].process, r);
        reached = false;
        return;
      }
      onResult(r);
    }
  };
  auto startPhase = [&](int type) {
    imi_param_clear(&params);
    imi_param_set_int(&params, "config_type", type);
    imi_param_set_int(&params, "unit", unit);
  };

  ucOutSecondCommand(env, "#", print);

  startPhase(RUN_CFG_GLOBAL);
  callAll([&](int r) {
    if (r >= 0) ucOutSecondCommand(env, "#", print);
  });

  startPhase(RUN_CFG_MAIN);
  callAll([&](int r) {
    if (r == 1) ucOutSecondCommand(env, "#", print);
  });

  const int radios = getRadioNum();
  const int num2g = getRadioNum2g();
  for (int i = 0; i < radios && reached; ++i) {
    startPhase(RUN_CFG_RADIO);
    imi_param_set_int(&params, "radioIndex", i);
    char port[16];
    char header[48];
    radioIdToPortText(static_cast<uint32_t>(radioNumToRadioId(i, num2g)), port, sizeof port);
    std::snprintf(header, sizeof header, "interface dot11radio %s", port);
    ucEnterSecondCommand(env, header, print);
    callAll([](int) {});
    ucOutSecondCommand(env, "#", print);
  }

  startPhase(RUN_CFG_TRAILER);
  callAll([](int) {});

  if (reached) ucOutSecondCommand(env, "end", print);
  imi_delete_conn_env(0, env);
  return reached ? 0 : -1;
}

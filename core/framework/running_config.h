// Running configuration: the list of producers (IMI handlers that print a
// module's settings as CLI lines) and the builder that collects their lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imi/imi.h"

constexpr int CLI_RUN_CFG_MAX_NODES = 64;
constexpr size_t CLI_RUN_CFG_NAME_LEN = 64;  // with the terminating NUL
// The whole text with its terminating NUL never exceeds this.
constexpr size_t UC_CONFIG_BUF_SIZE = 1572864;

// Phases of a build, sent as "config_type".
enum : int {
  RUN_CFG_GLOBAL = 0,
  RUN_CFG_MAIN = 1,
  RUN_CFG_RADIO = 6,
  RUN_CFG_TRAILER = 7,
};

// One producer slot.
struct cliRunCfgNode {
  cliRunCfgNode* next;
  int32_t key;  // the negated priority
  int32_t mod_id;
  int32_t process;
  int32_t in_use;
  char func_name[CLI_RUN_CFG_NAME_LEN];
};

// Print environment of one build; its address is the connection key of
// every producer call. Zeroed by the caller, buffer of UC_CONFIG_BUF_SIZE
// bytes zero-filled by the caller.
struct ucConfigEnv {
  int32_t indent;    // 1 inside a radio block
  int32_t total;     // characters in the text so far
  int32_t overflow;  // 1 once a text did not fit
  char* buffer;
  char* cursor;
};

using ucPrintFn = void (*)(const void* key, const char* text);

// Result of a registration whose process does not serve the name (or does not answer).
constexpr int CLI_RUN_CFG_NOT_SERVED = -2;

// Adds a producer: ascending priority, a newcomer before producers of equal
// priority. A second registration of the same (process, name) keeps its slot
// and takes the new module id and priority. The named process must serve the
// name when it registers (core's own table, or an IMI probe of another
// process). 0; CLI_RUN_CFG_NOT_SERVED; -1 when the list refuses it.
int cli_running_config_register(int process, int modId, const char* funcName, int priority);
// IMI: "process", "mod_id", "priority", "func_name". 0 also when the list
// refuses the producer; -1 for a name its process does not serve, an unknown
// process or a missing parameter (the getter's error).
int imi_cli_running_config_register(imi_conn_env* env, imi_param_t* params);

// While core's modules start, producers that other processes register through
// imi_cli_running_config_register are held and join the list, in arrival order,
// when the hold ends: their place among equal priorities then does not depend
// on how far core's start had come when they arrived.
void cliRunCfgHoldOthers(bool hold);

// Starts a text with "!" and the model name; 0, or -1.
int ucPreGetConfig(ucConfigEnv* env);
// Appends one printed line of a producer to the build of `key` (a ucConfigEnv).
void ucModuleOutput(const void* key, const char* text);
// The process print function: hands a print to ucModuleOutput only when its
// key is the environment of a build in progress; prints of other calls of
// this process (keys that are no ucConfigEnv) are dropped.
void coreImiPrint(const void* key, const char* text);
// Appends the text unchanged, or nothing once the buffer is full.
void ucModuleOutputBuf(ucConfigEnv* env, const char* text);
void ucEnterSecondCommand(ucConfigEnv* env, const char* header, ucPrintFn print);
void ucOutSecondCommand(ucConfigEnv* env, const char* text, ucPrintFn print);
// Calls every producer in the four phases. 0, or -1 when the environment is
// missing or a producer's process could not be reached (the text is then
// incomplete and must not be saved or shown). A producer whose process
// answers that it no longer serves the name loses its slot, with a log line.
int ucBuildRunningConfig(ucConfigEnv* env, int unit, ucPrintFn print);

// Test hook: forgets every producer.
void cliRunCfgResetForTest();

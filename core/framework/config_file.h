// Saving, showing, clearing and replaying the running configuration.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/framework/running_config.h"
#include "platform/imi/imi.h"

inline constexpr const char* UC_CONFIG_FILE = "/mnt/rwfs/data/conf/config.mz";
inline constexpr const char* UC_SHOWN_FILE = "/tmp/conf/cfg_mem.tmp";
inline constexpr const char* UC_CS_CFG_VERSION = "/mnt/rwfs/cs_cfg_version";
inline constexpr const char* UC_EDITION_DEFAULT = "/mnt/morvane/data/spain_config.default";
inline constexpr const char* UC_EDITION_BACKUP = "/mnt/rwfs/data/conf/spain_2_0_config.backup";

// Two positions over a text in memory.
struct ucConfigCursor {
  char* cur;
  char* end;
};

// What a compare-and-write did.
enum class ucWriteOutcome { Failed, Unchanged, Created, Rewritten };

// Writes `len` bytes to `path` unless the file already holds exactly them.
// The write goes to a new file (mode 0600) in the same folder, synced and
// renamed over `path`, so a failure leaves the old file whole.
ucWriteOutcome ucWriteFileIfChanged(const char* path, const char* bytes, size_t len);
// 0 when the file holds the bytes afterwards, -1 on failure.
int ucSaveFileIfChanged(const char* path, const char* bytes, size_t len);
// Writes env->buffer (env->total bytes) to the configuration file under the
// save mutex; a rewrite also removes the controller's configuration-version marker.
int ucSave(ucConfigEnv* env);

int cli_show_running_config(imi_conn_env* env, imi_param_t* params);
int cli_save_running_config(imi_conn_env* env, imi_param_t* params);
int ucSaveRunningConfig();
// The whole configuration file in a new buffer of *size bytes (pal_free it), or null.
char* ucGetConfig(int* size);
// The next "\n"-terminated line (the "\n" replaced by NUL), or null.
char* ucConfigGetNextLine(ucConfigCursor* cursor);
void usrParseConfig();
void ucRestoreEditionDefaultConfig();
int imi_clear_running_config(imi_conn_env* env, imi_param_t* params);

// Where the boot replay sends what the saved text says; the daemon's sink is
// the CLI server's session over IMI, the fuzzer's a fake.
struct ucReplaySink {
  std::function<void(const char* line)> exec;  // one command line, "\r" kept
  std::function<void()> endMode;               // a "#" line: back to configuration mode
};
// The replay's line loop over `size` bytes of saved text (changed in place).
void ucReplayLines(char* text, size_t size, const ucReplaySink& sink);

// The modules' clear operations, in the order the clear runs them. Each
// module registers its own at its start; one not registered yet counts as 0.
enum class ucClearHook : int { Mssid, RogueAp, Schedule, MacFilter, MacBlock, User, PortalFreeRules, AccessCtrl };
inline constexpr int UC_CLEAR_HOOKS = 8;
void ucClearHookRegister(ucClearHook which, int (*clear)());

// The one place that maps a configuration path to the file used (a test
// root before it, when set).
std::string ucConfigPath(const char* path);
// Removes the temporary files that a save killed half-way leaves beside the
// configuration files, under the save mutex; the number removed.
int ucRemoveStaleTempFiles();
// The file side of a factory reset, under the save mutex: config.mz and stale
// temporary files removed, the operator edition's default put back.
void ucFactoryResetConfig();

// Test hooks: every path above is taken below `root` ("" restores them);
// every clear hook forgotten.
void ucConfigSetRootForTest(const char* root);
void ucClearHooksResetForTest();

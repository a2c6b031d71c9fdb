/*
 * Keeps one debug switch for each named module and lets the CLI change it while the program runs.
 * A constant table gives each module's name, help text and starting value; the switch array runs
 * parallel to it, so one index serves both. The start registers the CLI names and loads the
 * starting values, and until then every switch reads as off. The setter and the query find their
 * switch through the same name lookup.
 */
#include "core/system/sys_debug.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {

struct SysDebugRow {
  const char* name;
  const char* description;
  int onAtStart;
};

constexpr std::array<SysDebugRow, 19> kRows = {{
    {"sysTime", "system time module", 0},
    {"rogueAp", "RogueApDetect module", 0},
    {"portal", "portal module", 0},
    {"Qorv", "Qorv module", 1},
    {"mssid", "mssid module", 0},
    {"radio", "radio module", 0},
    {"region", "region module", 0},
    {"adwlan", "adwlan module", 0},
    {"bandsteer", "bandsteer module", 0},
    {"accessCtrl", "accessCtrl module", 0},
    {"macblock", "macblock module", 0},
    {"bandwidth", "bandwidth module", 0},
    {"monitoring", "monitoring module", 0},
    {"lan", "lan module", 0},
    {"dhcpc", "dhcpc module", 0},
    {"schedule", "schedule module", 0},
    {"rssifilter", "RssiFilter module", 0},
    {"ssh", "SSH module", 0},
    {"snmp", "SNMP module", 0},
}};

// Read without a lock by every module before each debug line.
std::array<std::atomic<int>, kRows.size()> gSwitch{};

// The match is exact and case-sensitive: "lan" finds its own row, not "adwlan". Null and unknown
// names both give -1, which callers must test before indexing.
int rowOf(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (std::strcmp(kRows[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int sysDebugModuleInit() {
  imi_function_register(1, "imi_cli_helpDebugModuleName", imi_cli_helpDebugModuleName);
  imi_function_register(1, "imi_cli_sysDebugSetModules", imi_cli_sysDebugSetModules);
  for (size_t i = 0; i < kRows.size(); ++i) gSwitch[i].store(kRows[i].onAtStart, std::memory_order_relaxed);
  return 0;
}

int sysDebugIsOn(const char* moduleName) {
  const int row = rowOf(moduleName);
  // The row test comes first, so -1 never indexes the array. The setter stores the status number
  // as given, and any non-zero value, such as 2, reads as 1 here.
  return row >= 0 && gSwitch[row].load(std::memory_order_relaxed) ? 1 : 0;
}

int imi_cli_sysDebugSetModules(imi_conn_env* env, imi_param_t* params) {
  const char* name = nullptr;
  int32_t status = 0;
  if (!params || imi_param_get_ptr(params, "moduleName", &name) != 0 || !name ||
      imi_param_get_int(params, "status", &status) != 0) {
    return -1;
  }
  // Only three characters are compared, so "all" and "allx" both mean every module. No row name
  // begins with "all"; one that did could not be switched alone.
  if (std::strncmp(name, "all", 3) == 0) {
    for (auto& s : gSwitch) s.store(status, std::memory_order_relaxed);
  } else {
    const int row = rowOf(name);
    if (row < 0) {
      imi_printf(env, "set %s module(s) debug failed\n", name);
      return -1;
    }
    gSwitch[row].store(status, std::memory_order_relaxed);
  }
  imi_printf(env, "set %s module(s) debug success\n", name);
  return 0;
}

int imi_cli_helpDebugModuleName(imi_conn_env* env, imi_param_t* params) {
  if (!env) return -1;
  // "all" is no table row, so the 19 returned does not count this line.
  imi_HELP_PrintHelpHandler(env, "all", "all modules");
  for (const auto& row : kRows) imi_HELP_PrintHelpHandler(env, row.name, row.description);
  return static_cast<int>(kRows.size());
}

int imi_cli_setDebuginfoAll(imi_conn_env*, imi_param_t*) { return 0; }
int imi_cli_showDebuginfo(imi_conn_env*, imi_param_t*) { return 0; }

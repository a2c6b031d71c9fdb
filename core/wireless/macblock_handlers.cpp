// The MAC block names of the CLI and the controller, and the running-
// configuration producer. An address text is read whole before anything is
// stored; a text that is no address changes nothing.
#include <memory>
#include <utility>

#include "core/framework/running_config.h"
#include "core/wireless/macblock.h"
#include "core/wireless/wireless_priv.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"

namespace {

constexpr int kGroup = 1;
constexpr int kProducerModule = 43;
constexpr int kProducerPriority = 50;

#define MACBLOCK_DEBUG(fmt, ...) wl::line("macblock", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)

// The entry of "mac" with `operation`; false when the parameter is missing or no address.
bool entryOf(const imi_param_t* params, uint32_t operation, MacBlockEntry* out) {
  const char* text = nullptr;
  *out = MacBlockEntry{};
  out->operation = operation;
  if (imi_param_get_ptr(params, "mac", &text) != 0 || text == nullptr) return false;
  if (str2ether(text, out->mac) != 0) {
    MACBLOCK_DEBUG("Invalid mac: %s", printable(text).c_str());
    return false;
  }
  return true;
}

int cliChange(imi_conn_env* env, const imi_param_t* params, uint32_t operation) {
  MacBlockEntry e{};
  if (!entryOf(params, operation, &e)) {
    imi_print(env, "Invalid mac format\n");
    return -1;
  }
  return swMacBlockSet(&e);
}

}  // namespace

int imi_cli_macblock_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1;
  imi_param_get_int(params, "config_type", &type);
  if (type != RUN_CFG_MAIN) return -1;
  ucMacBlock_setCfg(env);
  return 1;  // the builder ends the lines with "#"
}

int imi_cli_macblock_set(imi_conn_env* env, imi_param_t* params) { return cliChange(env, params, MACBLOCK_OP_ADD); }
int imi_cli_macblock_unset(imi_conn_env* env, imi_param_t* params) { return cliChange(env, params, MACBLOCK_OP_DEL); }
int imi_cli_macblock_clear(imi_conn_env*, imi_param_t*) { return swMacBlockClear() != 0 ? -1 : 0; }

int imi_cli_macblock_show(imi_conn_env* env, imi_param_t*) {
  auto list = std::make_unique<MacBlockList>();
  if (swMacBlockGet(list.get()) != 0) return -1;
  imi_print(env, "Total macblock list:\n");
  for (uint32_t i = 0; i < list->count; ++i) {
    char text[18];
    imi_printf(env, "%s\n", ether2str(list->entry[i].mac, text, 1));
  }
  return 0;
}

int imi_keltocs_macblock_set(imi_conn_env*, imi_param_t* params) {
  int32_t operation = -1;
  imi_param_get_int(params, "operation", &operation);
  // Any other value is refused here: it would disconnect the station everywhere.
  if (operation != MACBLOCK_OP_ADD && operation != MACBLOCK_OP_DEL) {
    MACBLOCK_DEBUG("invalid operation %d", operation);
    return -1;
  }
  MacBlockEntry e{};
  if (!entryOf(params, static_cast<uint32_t>(operation), &e)) return -1;
  return swMacBlockSet(&e);
}

int imi_keltocs_macblock_get(imi_conn_env*, imi_param_t*) {
  // Nothing in the system calls it; it answers nothing.
  auto list = std::make_unique<MacBlockList>();
  swMacBlockGet(list.get());
  return 0;
}

int macBlockRegisterCliNames() {
  int rc = imi_function_register(kGroup, "imi_cli_macblock_config_get", imi_cli_macblock_config_get);
  rc |= cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_macblock_config_get", kProducerPriority);
  static constexpr std::pair<const char*, imi_handler_t> kCli[] = {
      {"imi_cli_macblock_set", imi_cli_macblock_set},
      {"imi_cli_macblock_unset", imi_cli_macblock_unset},
      {"imi_cli_macblock_clear", imi_cli_macblock_clear},
      {"imi_cli_macblock_show", imi_cli_macblock_show},
  };
  for (const auto& [name, fn] : kCli) rc |= imi_function_register(kGroup, name, fn);
  return rc != 0 ? -1 : 0;
}

int macBlockRegisterKeltocsNames() {
  int rc = imi_function_register(kGroup, "imi_keltocs_macblock_set", imi_keltocs_macblock_set);
  rc |= imi_function_register(kGroup, "imi_keltocs_macblock_get", imi_keltocs_macblock_get);
  return rc != 0 ? -1 : 0;
}

// A module for CLI tests, IMI process 6: settings typed at the CLI, printed
// back by a running-configuration producer that it registers with core, and
// restored by core's boot replay.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/radio_id.h"
#include "core/framework/running_config.h"
#include "platform/cliserver/cli_prompt.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

std::mutex gMu;
int gValue = 0;
std::map<int, std::string> gNotes;
std::map<int, std::string> gRadioNames;  // by radioID

int config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1, radio = -1;
  imi_param_get_int(params, "config_type", &type);
  imi_param_get_int(params, "radioIndex", &radio);
  std::lock_guard lk(gMu);
  if (type == RUN_CFG_MAIN) {
    bool printed = false;
    if (gValue) imi_printf(env, "test value %d", gValue), printed = true;
    for (const auto& [id, text] : gNotes) imi_printf(env, "test note %d %s", id, text.c_str()), printed = true;
    return printed ? 1 : 0;
  }
  if (type == RUN_CFG_RADIO) {
    auto it = gRadioNames.find(radioNumToRadioId(radio, getRadioNum2g()));
    if (it != gRadioNames.end()) {
      char quoted[1100];
      if (conv2CliStr(it->second.c_str(), -1, quoted, sizeof quoted) > 0) imi_printf(env, "test-radio name %s", quoted);
    }
    return 0;
  }
  return -1;
}

int value_set(imi_conn_env*, imi_param_t* p) {
  int32_t v = 0;
  if (imi_param_get_int(p, "value", &v) != 0) return -1;
  std::lock_guard lk(gMu);
  gValue = v;
  return 0;
}

int value_no(imi_conn_env*, imi_param_t*) {
  std::lock_guard lk(gMu);
  gValue = 0;
  return 0;
}

int value_get(imi_conn_env*, imi_param_t*) {
  std::lock_guard lk(gMu);
  return gValue;
}

int note_set(imi_conn_env* env, imi_param_t* p) {
  int32_t id = 0;
  char text[IMI_JUMBO_STR_MAX + 1];
  if (imi_param_get_int(p, "id", &id) != 0 || imi_param_get_str(p, "text", text, sizeof text) != 0) {
    imi_print(env, "% Bad note\r\n");
    return -1;
  }
  std::lock_guard lk(gMu);
  gNotes[id] = text;
  return 0;
}

int notes_fill(imi_conn_env*, imi_param_t* p) {
  int32_t n = 0;
  imi_param_get_int(p, "count", &n);
  std::lock_guard lk(gMu);
  for (int i = 0; i < n; ++i) gNotes[i] = "note " + std::to_string(i) + " " + std::string(100, 'n');
  return 0;
}

int radio_name(imi_conn_env* env, imi_param_t* p) {
  int32_t port = 0;
  char name[IMI_STR_MAX + 1];
  if (imi_param_get_int(p, "radioPort", &port) != 0 || imi_param_get_str(p, "name", name, sizeof name) != 0) {
    imi_print(env, "% No radio port\r\n");
    return -1;
  }
  std::lock_guard lk(gMu);
  gRadioNames[port] = name;
  return 0;
}

// Prints the name of the radio "radioPort".
int radio_name_get(imi_conn_env* env, imi_param_t* p) {
  int32_t port = 0;
  imi_param_get_int(p, "radioPort", &port);
  std::lock_guard lk(gMu);
  auto it = gRadioNames.find(port);
  if (it == gRadioNames.end()) return -1;
  imi_print(env, it->second.c_str());
  return 0;
}

int ask(imi_conn_env* env, imi_param_t*) {
  const int yes = imi_cli_YesOrNo(env, "Sure? (Y/N): ");
  const int c = imi_cli_GetInputChar(env, "Enter your choice (0-2):");
  imi_printf(env, "answer %d, choice %d\r\n", yes, c);
  std::printf("answer %d, choice %d\n", yes, c);
  std::fflush(stdout);
  return 0;
}

int help_value(imi_conn_env* env, imi_param_t*) {
  imi_HELP_PrintHelpHandler(env, "<1-9999>", "Test value, from the module");
  return 0;
}

void registerNames() {
  imi_function_register(1, "imi_test_config_get", config_get);
  imi_function_register(1, "imi_test_value_set", value_set);
  imi_function_register(1, "imi_test_value_no", value_no);
  imi_function_register(1, "imi_test_value_get", value_get);
  imi_function_register(1, "imi_test_note_set", note_set);
  imi_function_register(1, "imi_test_notes_fill", notes_fill);
  imi_function_register(1, "imi_test_radio_name", radio_name);
  imi_function_register(1, "imi_test_radio_name_get", radio_name_get);
  imi_function_register(1, "imi_test_ask", ask);
  imi_function_register(1, "imi_test_help_value", help_value);
}

}  // namespace

int main() {
  if (imi_process_init(registerNames, nullptr, IMI_PROC_SYSLOG) != 0) return 1;
  // Core takes producers once its configuration mutexes exist.
  static const int key = 0;
  imi_add_conn_env(0, &key);
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "process", IMI_PROC_SYSLOG);
  imi_param_set_int(&p, "mod_id", 99);
  imi_param_set_int(&p, "priority", 50);
  imi_param_set_str(&p, "func_name", "imi_test_config_get");
  while (imi_execute(&key, 0, IMI_PROC_CORE, "imi_cli_running_config_register", &p) != 0) usleep(20 * 1000);
  std::puts("registered");
  std::fflush(stdout);
  for (;;) pause();
}

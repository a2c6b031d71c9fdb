// A module for CLI tests, IMI process 6: settings typed at the CLI, printed
// back by a running-configuration producer that it registers with core, and
// restored by core's boot replay.
//
//   cli_testmod [--tmp-only]
//
// --tmp-only makes it a faulty module for the round trip to catch: "test value"
// lives in /tmp and is read back from there at start, and the module joins
// only after core's start-up, so the boot replay never reaches it. A restart
// of the processes keeps the value; a reboot loses it.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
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

constexpr const char* kTmpValue = "/tmp/testmod.value";

std::mutex gMu;
bool gTmpOnly = false;
int gValue = 0;
std::string gQuote;
std::map<int, std::string> gNotes;
std::map<int, std::string> gRadioNames;  // by radioID

// Under gMu.
void storeValue(int v) {
  gValue = v;
  if (gTmpOnly) std::ofstream(kTmpValue, std::ios::trunc) << v << '\n';
}

int config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1, radio = -1;
  imi_param_get_int(params, "config_type", &type);
  imi_param_get_int(params, "radioIndex", &radio);
  std::lock_guard lk(gMu);
  if (type == RUN_CFG_MAIN) {
    bool printed = false;
    if (gValue) imi_printf(env, "test value %d", gValue), printed = true;
    for (const auto& [id, text] : gNotes) imi_printf(env, "test note %d %s", id, text.c_str()), printed = true;
    if (!gQuote.empty()) {
      // Every byte may grow to "\xHH"; plus the quotes and the NUL.
      std::string quoted(gQuote.size() * 4 + 3, '\0');
      const int n = conv2CliStr(gQuote.data(), static_cast<int>(gQuote.size()), quoted.data(),
                                static_cast<int>(quoted.size()));
      if (n > 0) imi_print(env, ("test quote " + quoted.substr(0, static_cast<size_t>(n))).c_str()), printed = true;
    }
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
  storeValue(v);
  return 0;
}

int value_no(imi_conn_env*, imi_param_t*) {
  std::lock_guard lk(gMu);
  storeValue(0);
  return 0;
}

int quote_set(imi_conn_env* env, imi_param_t* p) {
  char text[IMI_JUMBO_STR_MAX + 1];
  if (imi_param_get_str(p, "quote", text, sizeof text) != 0) {
    imi_print(env, "% Bad quote\r\n");
    return -1;
  }
  std::lock_guard lk(gMu);
  gQuote = text;
  return 0;
}

int quote_no(imi_conn_env*, imi_param_t*) {
  std::lock_guard lk(gMu);
  gQuote.clear();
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
  imi_function_register(1, "imi_test_quote_set", quote_set);
  imi_function_register(1, "imi_test_quote_no", quote_no);
  imi_function_register(1, "imi_test_note_set", note_set);
  imi_function_register(1, "imi_test_notes_fill", notes_fill);
  imi_function_register(1, "imi_test_radio_name", radio_name);
  imi_function_register(1, "imi_test_radio_name_get", radio_name_get);
  imi_function_register(1, "imi_test_ask", ask);
  imi_function_register(1, "imi_test_help_value", help_value);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tmp-only") != 0) {
      std::fprintf(stderr, "usage: cli_testmod [--tmp-only]\n");
      return 2;
    }
    gTmpOnly = true;
  }
  static const int key = 0;
  imi_add_conn_env(0, &key);
  if (gTmpOnly) {
    std::ifstream(kTmpValue) >> gValue;
    while (imi_execute(&key, 0, IMI_PROC_CORE, "imi_is_system_init_finished", nullptr) != 1) usleep(20 * 1000);
  }
  if (imi_process_init(registerNames, nullptr, IMI_PROC_SYSLOG) != 0) return 1;
  // Core takes producers once its configuration mutexes exist.
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "process", IMI_PROC_SYSLOG);
  imi_param_set_int(&p, "mod_id", 99);
  // Apart from core's own producers (50): among equal priorities the order
  // would follow when this process happens to register, which varies by boot.
  imi_param_set_int(&p, "priority", 60);
  imi_param_set_str(&p, "func_name", "imi_test_config_get");
  while (imi_execute(&key, 0, IMI_PROC_CORE, "imi_cli_running_config_register", &p) != 0) usleep(20 * 1000);
  std::puts("registered");
  std::fflush(stdout);
  for (;;) pause();
}

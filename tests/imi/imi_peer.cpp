// A second IMI process for the tests: serves a few names as process N.
//   imi_peer N   prints "ready" on stdout once it serves, then runs until killed
//                (or until its parent ends).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include "platform/imi/imi.h"
#include "tests/imi/imi_test_support.h"

namespace {

std::atomic<int> g_echoCalls{0};

void relay(const void* key, const char* text) {
  if (!imi_test_relay(key, text)) std::fprintf(stderr, "imi_peer: print for an unknown key: %s", text);
}

int peer_echo(imi_conn_env* env, imi_param_t* p) {
  ++g_echoCalls;
  int32_t n = -7;
  char s[IMI_STR_MAX + 1] = "none";
  int got = imi_param_get_int(p, "n", &n);
  imi_param_get_str(p, "s", s, sizeof s);
  imi_printf(env, "n=%d s=%s\n", n, s);
  return got == 0 ? n * 2 : -1;
}

int peer_echo_calls(imi_conn_env*, imi_param_t*) { return g_echoCalls.load(); }

int peer_prints(imi_conn_env* env, imi_param_t* p) {
  int32_t count = 0;
  imi_param_get_int(p, "count", &count);
  for (int i = 0; i < count; ++i) imi_printf(env, "line %d\n", i);
  return count;
}

int peer_crash(imi_conn_env* env, imi_param_t*) {
  imi_print(env, "about to fail\n");
  std::abort();
}

int peer_env(imi_conn_env* env, imi_param_t*) {
  cJSON* o = cJSON_CreateObject();
  cJSON_AddNumberToObject(o, "caller", imi_env_caller_proc(env));
  cJSON_AddNumberToObject(o, "class", imi_env_class(env));
  cJSON_AddNumberToObject(o, "sequence", imi_env_sequence(env));
  char key[32];
  std::snprintf(key, sizeof key, "%p", imi_env_key(env));
  cJSON_AddStringToObject(o, "key", key);
  imi_printJson(env, o);
  cJSON_Delete(o);
  return 0;
}

int peer_cli(imi_conn_env* env, imi_param_t*) {
  imi_HELP_PrintHelpHandler(env, "logging", "Logging settings");
  imi_cli_error(env, "Invalid value %d", 5);
  return imi_cli_error(env, 0xc1300034u, -1);
}

// Prints the jumbo "cmd" back as one print, then "other" and "n"; gives the
// length of "cmd" when its pointer and its copy agree.
int peer_jumbo(imi_conn_env* env, imi_param_t* p) {
  const char* cmd = nullptr;
  static thread_local char copy[IMI_JUMBO_STR_MAX + 1];
  if (imi_param_get_ptr(p, "cmd", &cmd) != 0 || imi_param_get_jumbo_str(p, "cmd", copy, sizeof copy) != 0 ||
      std::strcmp(cmd, copy) != 0)
    return -1;
  char other[16] = "none";
  int32_t n = -1;
  imi_param_get_str(p, "other", other, sizeof other);
  imi_param_get_int(p, "n", &n);
  imi_print(env, cmd);
  imi_printf(env, "other=%s n=%d\n", other, n);
  return static_cast<int>(std::strlen(cmd));
}

// Puts "count" memory items m0, m1, ... of "size" bytes, item i filled with i;
// with "again" set, puts m0 once more as three 0xaa. Prints and gives the
// number of puts that succeeded.
int peer_mem(imi_conn_env* env, imi_param_t* p) {
  int32_t count = 0, size = 0, again = 0;
  imi_param_get_int(p, "count", &count);
  imi_param_get_int(p, "size", &size);
  imi_param_get_int(p, "again", &again);
  std::string bytes;
  int done = 0;
  for (int i = 0; i < count; ++i) {
    bytes.assign(static_cast<size_t>(size), static_cast<char>(i));
    const std::string name = "m" + std::to_string(i);
    done += imi_obuff_put_mem(env, name.c_str(), bytes.data(), bytes.size()) == 0;
  }
  if (again) done += imi_obuff_put_mem(env, "m0", "\xaa\xaa\xaa", 3) == 0;
  imi_printf(env, "put %d\n", done);
  return done;
}

void reg() {
  imi_function_register(1, kPeerMem, peer_mem);
  imi_function_register(1, kPeerJumbo, peer_jumbo);
  imi_function_register(1, kPeerEcho, peer_echo);
  imi_function_register(1, kPeerEchoCalls, peer_echo_calls);
  imi_function_register(1, kPeerPrints, peer_prints);
  imi_function_register(1, kPeerCrash, peer_crash);
  imi_function_register(12, kPeerEnv, peer_env);
  imi_function_register(1, kPeerCli, peer_cli);
  imi_function_register(1, kPing, imi_test_ping);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: imi_peer PROCNO\n");
    return 2;
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (imi_process_init(reg, relay, std::atoi(argv[1])) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}

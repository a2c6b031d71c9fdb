/*
 * Turns a test program into the core process and gives it producers whose output the tests script.
 * startCore() must come first: it sets the folders and mode, creates the mutexes and registers the
 * names, and only then can build() or callCore() reach the producers. Prints are routed by the key
 * of the call, either into captured or on to the build's environment. Peer starts the same
 * executable a second time, and peerMain() turns that run into the other process, which reports
 * its registration result through a pipe.
 */
#include "tests/core/runcfg_harness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/framework/core_start.h"
#include "core/system/sys_debug.h"
#include "platform/rt/nvram.h"

namespace runcfg {

std::array<Behaviour, kProducers> producers;
std::string captured;
// Only its address serves as the key; the value is not read.
const char captureKey = 0;

std::string producerName(int i) { return "test_config_get_" + std::to_string(i); }

namespace {

// The callback receives no producer number, so the template makes one function per index, each
// tied to its own entry in producers.
template <int I>
int producer(imi_conn_env* env, imi_param_t* params) {
  Behaviour& b = producers[I];
  ++b.calls;
  // A parameter that is missing leaves -1, so a call without config_type should end in the default
  // branch and fail.
  int32_t type = -1, radio = -1;
  imi_param_get_int(params, "config_type", &type);
  imi_param_get_int(params, "radioIndex", &radio);
  switch (type) {
    case RUN_CFG_GLOBAL:
      for (const auto& l : b.lines0) imi_print(env, l.c_str());
      return b.r0;
    case RUN_CFG_MAIN: {
      for (const auto& l : b.lines1) imi_print(env, l.c_str());
      const std::string big(1000, 'x');
      for (int i = 0; i < b.bigLines; ++i) imi_print(env, big.c_str());
      return b.r1;
    }
    case RUN_CFG_RADIO:
      // The radio number is appended so that a test can see which radio was asked for: "radio
      // three" becomes "radio three 1" for the second.
      for (const auto& l : b.lines6) imi_printf(env, "%s %d", l.c_str(), radio);
      return 0;
    case RUN_CFG_TRAILER:
      for (const auto& l : b.lines7) imi_print(env, l.c_str());
      return 0;
    default:
      return -1;
  }
}

template <int... I>
void registerProducers(std::integer_sequence<int, I...>) {
  (imi_function_register(1, producerName(I).c_str(), producer<I>), ...);
}

// Keys are compared by address. Text under any other key goes to core's own print function, which
// puts it into the running build.
void harnessPrint(const void* key, const char* text) {
  if (key == &captureKey) {
    captured += text;
    return;
  }
  coreImiPrint(key, text);
}

int peerProducer(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1;
  imi_param_get_int(params, "config_type", &type);
  if (type != RUN_CFG_MAIN) return -1;
  imi_print(env, kPeerLine);
  return 1;
}

}  // namespace

void registerAll() {
  coreImiRegister();
  sysDebugModuleInit();
  registerProducers(std::make_integer_sequence<int, kProducers>{});
}

std::string startCore() {
  char dir[] = "/tmp/core_runcfg_XXXXXX";
  if (!mkdtemp(dir)) return {};
  // The folders must be set before the first nvram_set and before the IMI start, so that they
  // apply to both. The flag must in turn be stored before coreIsNormalMode() reads it.
  setenv("AP_IMI_DIR", dir, 1);
  setenv("AP_NVRAM_DIR", dir, 1);
  nvram_set("rftestflag", "1");
  coreIsNormalMode();
  ucCfgMutexInit();
  if (imi_process_init(registerAll, harnessPrint, IMI_PROC_CORE) != 0) return {};
  return dir;
}

BuildResult build() {
  // One static buffer serves all builds. The env in a result points into it and is overwritten by
  // the next build, while text is a copy and stays.
  static std::vector<char> buffer(UC_CONFIG_BUF_SIZE);
  std::fill(buffer.begin(), buffer.end(), 0);
  ucConfigEnv env{};
  env.buffer = buffer.data();
  BuildResult r{ucPreGetConfig(&env), {}, {}};
  if (r.rc == 0) r.rc = ucBuildRunningConfig(&env, 0, ucModuleOutput);
  r.text.assign(env.buffer, env.total);
  r.env = env;
  return r;
}

int callCore(const void* key, const char* name, imi_param_t* params) {
  // The key is known to the connection table just for this call and is removed whether the call
  // succeeds or fails.
  imi_add_conn_env(0, key);
  const int rc = imi_execute(key, 0, IMI_PROC_CORE, name, params);
  imi_delete_conn_env(0, key);
  return rc;
}

Peer::Peer(bool withProducer) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    execl("/proc/self/exe", "peer", withProducer ? "--peer" : "--peer-bare", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and stdio buffers that the child
    // inherited from the test process.
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fdopen(fromChild[0], "r");
  char line[64] = {};
  // Blocks until the child reports, so the registration is settled when the constructor returns.
  // Without a report registered_ keeps -99.
  if (out_ && std::fgets(line, sizeof line, out_)) registered_ = std::atoi(line);
}

Peer::~Peer() { stop(); }

void Peer::stop() {
  // pid_ is -1 after a stop or a failed start, so the destructor may follow an explicit stop()
  // without closing in_ twice.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  close(in_);
  if (out_) std::fclose(out_);
  out_ = nullptr;
}

int peerMain(int argc, char** argv) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "--peer-bare") == 0) {
    imi_process_init(nullptr, nullptr, IMI_PROC_SYSLOG);
    std::printf("0\n");
    // Standard output is a pipe here and fully buffered; without the flush the parent would keep
    // waiting for this line.
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
  }
  if (std::strcmp(argv[1], "--peer") != 0) return -1;
  // The producer is served before core is asked to list it, because core refuses a name that the
  // process does not serve.
  imi_process_init([] { imi_function_register(1, "imi_cli_syslog_config_get", peerProducer); }, nullptr,
                   IMI_PROC_SYSLOG);
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "process", IMI_PROC_SYSLOG);
  imi_param_set_int(&p, "mod_id", 21);
  imi_param_set_int(&p, "priority", 50);
  imi_param_set_str(&p, "func_name", "imi_cli_syslog_config_get");
  std::printf("%d\n", callCore(&captureKey, "imi_cli_running_config_register", &p));
  std::fflush(stdout);
  // Serves until the parent goes away or stops it.
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}

}  // namespace runcfg

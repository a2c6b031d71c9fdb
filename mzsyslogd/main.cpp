// mzsyslogd (IMI process 6): the log daemon. Serves its IMI names, registers
// its running-configuration producer with core, and runs the receiver; on
// SIGTERM it writes the flash log back before it ends.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "mzsyslogd/syslog.h"
#include "mzsyslogd/syslog_mail.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

constexpr LogId kLogInitOk = 0x6a000012;
constexpr LogId kLogInitFailed = 0x3a000013;
// Connection key of the producer registration (class 0).
const void* const kRegisterKey = reinterpret_cast<const void*>(uintptr_t{10916});

void syslogImiRegister() {
  syslogCliRegister();
  syslogHttpRegister();
  syslogKeltocsRegister();
}

int registerProducer() {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "process", IMI_PROC_SYSLOG);
  imi_param_set_int(&p, "mod_id", SYSLOG_MODULE_ID);
  imi_param_set_int(&p, "priority", 50);
  imi_param_set_str(&p, "func_name", "imi_cli_syslog_config_get");
  imi_add_conn_env(0, kRegisterKey);
  const int rc = imi_execute(kRegisterKey, 0, IMI_PROC_CORE, "imi_cli_running_config_register", &p);
  imi_delete_conn_env(0, kRegisterKey);
  return rc;
}

// core may start after us, or restart: ask until it answers, quickly at first.
void registerUntilAnswered() {
  using namespace std::chrono_literals;
  for (int attempt = 0;; ++attempt) {
    const int rc = registerProducer();
    if (rc != IMI_ERR_UNREACHABLE && rc != IMI_ERR_NO_NAME) break;
    std::this_thread::sleep_for(attempt < 25 ? 200ms : 1s);
  }
  puts("registered");
}

// SIGTERM is blocked in every thread and taken here, where writing a file is safe.
void waitForTerm(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0 || sig != SIGTERM) {
  }
  syslogFlashWriteBack();
  std::_Exit(0);
}

}  // namespace

int main() {
  rtUnbufferedStdio();
  signal(SIGPIPE, SIG_IGN);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);  // inherited by every thread started below
  std::thread(waitForTerm, term).detach();

  appStartUpRsp("mzsyslogd");
  setCpuAffinity(0);
  switchMzInit();
  if (imi_process_init(syslogImiRegister, syslogImiPrint, IMI_PROC_SYSLOG) != 0) {
    fprintf(stderr, "mzsyslogd: IMI could not start\n");
    return 1;
  }
  imi_function_register(1, "imi_flashLogCacheWriteBack", imi_flashLogCacheWriteBack);
  std::thread(registerUntilAnswered).detach();
  const bool settingsOk = syslogModuleInit() == 0;
  syslogInit();
  syslogAdd(settingsOk ? kLogInitOk : kLogInitFailed);
  appStartUpDone("mzsyslogd");
  for (;;) sleep(1);
}

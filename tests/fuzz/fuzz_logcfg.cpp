// The log settings of the web and the controller through their apply step:
// the first byte picks the road, the rest is a "log_Config" text or a web form
// ("key=value" pairs split at '&'). No crash, and whatever is stored is what
// the boot's replay takes back: ranges of the CLI, texts without line breaks.
#include <stdlib.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mzsyslogd/syslog_mail.h"

namespace {

void setUpOnce() {
  static const bool done = [] {
    char tmpl[] = "/tmp/logcfg_fuzz.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    static std::string dir = tmpl;
    atexit([] { rmdir(dir.c_str()); });
    // No IMI peer is reachable from here.
    setenv("AP_IMI_DIR", tmpl, 1);
    return syslogModuleInit() == 0;
  }();
  if (!done) abort();
}

// Names the web table lists as integers.
bool intKey(const std::string& k) { return k == "mailTime" || k == "mailHourHour" || k == "serverPort"; }

void checkStored() {
  SyslogMailCfg m{};
  if (!configResultIsSuccess(syslogMailCfgGet(&m))) abort();
  if (m.interval < 0 || m.interval > 24 || m.hour < 0 || m.hour > 24 || m.minute < 0 || m.minute > 60) abort();
  if (!smtpTextOk(m.sender) || !smtpTextOk(m.recipient) || !smtpTextOk(m.smtpServer)) abort();
  SyslogServerCfg s{};
  if (configResultIsSuccess(syslogServerCfgGet(1, &s)) && s.enabled && (s.port < 1 || s.port > 65535)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    cJSON* doc = cJSON_Parse(text.c_str());
    syslogKeltocsApply(doc);
    cJSON_Delete(doc);
  } else {
    imi_param_t form;
    imi_param_clear(&form);
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('&', at);
      if (end == std::string::npos) end = text.size();
      const std::string pair = text.substr(at, end - at);
      const size_t eq = pair.find('=');
      const std::string key = pair.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
      if (!key.empty() && key.find('\0') == std::string::npos) {
        if (intKey(key))
          imi_param_set_int(&form, key.c_str(), static_cast<int32_t>(strtol(value.c_str(), nullptr, 10)));
        else
          imi_param_set_str(&form, key.c_str(), value.c_str());
      }
      at = end + 1;
    }
    cJSON* doc = nullptr;
    if (syslogWebApply(&form, &doc) == 0 && doc == nullptr) abort();
    cJSON_Delete(doc);
    imi_param_clear(&form);
  }
  checkStored();
  return 0;
}

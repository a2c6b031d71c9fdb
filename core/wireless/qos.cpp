// The WMM apply side ("swQos"): the module's start, a record to the driver
// and then into the store, and the reading of the web and controller
// parameter strings. The store changes only after the driver side succeeded.
#include <charconv>
#include <cstdio>

#include "common/logid.h"
#include "core/wireless/qos.h"
#include "core/wireless/radio.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"

namespace {

constexpr LogId LOG_QOS_INIT_OK = 0x61100001;
constexpr LogId LOG_QOS_INIT_FAILED = 0x21101102;

// A whole decimal number of 0..65535, nothing else in the word.
std::optional<uint16_t> edcaValue(std::string_view word) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc{} || end != word.data() + word.size() || v > UINT16_MAX) return std::nullopt;
  return static_cast<uint16_t>(v);
}

}  // namespace

std::optional<WmmEdcaParam> qosParseEdcaText(std::string_view text) {
  const std::vector<std::string_view> words = splitWords(text);
  if (words.size() != 4) return std::nullopt;
  uint16_t v[4];
  for (size_t i = 0; i < 4; ++i) {
    const auto n = edcaValue(words[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return WmmEdcaParam{v[0], v[1], v[2], v[3]};
}

int swQosInit() {
  // Nothing goes to the driver: it keeps its WMM settings until a record is applied.
  const int rc = ucQosInit() | qosRegisterNames();
  syslogAdd(rc == 0 ? LOG_QOS_INIT_OK : LOG_QOS_INIT_FAILED);
  return rc;
}

int swQosSetWmmCfg(const WmmCfg* cfg) {
  if (swRadioQosSet(cfg) != 0) {
    printf("[%s:%d]swRadioQosSet() failed.\r\n", __func__, __LINE__);
    return -1;
  }
  return ucQosSetWmmCfg(cfg);
}

int swQosGetWmmCfg(WmmCfg* cfg) { return ucQosGetWmmCfg(cfg); }

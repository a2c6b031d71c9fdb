// The WMM parameters of a radio (operations 29 and 30, one handler pair; the
// radio is the item's "radioId", 0 or 1, passed to core as the index itself).
// Every value is checked before anything goes to core.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"

namespace {

constexpr size_t kQosReply = 1024;

struct Range {
  int min, max;
  const char* message;
};
constexpr Range kAifs{0, 15, " is not in the range of [0,15]."};
constexpr Range kCw{1, 1023, " is not in the range of (0,1024)."};
constexpr Range kBurst{0, 8192, " is not in the range of [0,8192]."};

// One access category of the access point or the stations: Aifs, CwMin,
// CwMax, then MaxBurst or TxopLimit.
struct Group {
  const char* param;
  std::array<const char*, 4> members;
};
constexpr std::array<Group, 8> kGroups = {{
    {"ap_vo_parameters", {"apVoAifs", "apVoCwMin", "apVoCwMax", "apVoMaxBurst"}},
    {"ap_vi_parameters", {"apViAifs", "apViCwMin", "apViCwMax", "apViMaxBurst"}},
    {"ap_be_parameters", {"apBeAifs", "apBeCwMin", "apBeCwMax", "apBeMaxBurst"}},
    {"ap_bk_parameters", {"apBkAifs", "apBkCwMin", "apBkCwMax", "apBkMaxBurst"}},
    {"sta_vo_parameters", {"staVoAifs", "staVoCwMin", "staVoCwMax", "staVoTxopLimit"}},
    {"sta_vi_parameters", {"staViAifs", "staViCwMin", "staViCwMax", "staViTxopLimit"}},
    {"sta_be_parameters", {"staBeAifs", "staBeCwMin", "staBeCwMax", "staBeTxopLimit"}},
    {"sta_bk_parameters", {"staBkAifs", "staBkCwMin", "staBkCwMax", "staBkTxopLimit"}},
}};
constexpr std::array<const Range*, 4> kGroupRanges = {&kAifs, &kCw, &kCw, &kBurst};

enum class Switch { Off, On, Bad };

// The helpers log on behalf of the handler named `fn`.

// A missing switch counts as off; only JSON true and false are switches.
Switch read_switch(const cJSON* item, const char* name, const char* fn) {
  const cJSON* m = zor_member(item, name);
  if (!m) {
    ZOR_ERR_AT(fn, "%s string is NULL.\n\n\r", name);
    return Switch::Off;
  }
  if (!cJSON_IsBool(m)) {
    ZOR_ERR_AT(fn, "%s is not on/off, check it!\n\n\r", name);
    return Switch::Bad;
  }
  return zor_is_on(m) ? Switch::On : Switch::Off;
}

// 0 and the value, or -1 (logged) when it is missing or outside its range; a
// fraction is outside every range.
int read_edca(const cJSON* item, const char* name, const Range& range, uint16_t* value, const char* fn) {
  const cJSON* m = zor_member(item, name);
  if (!cJSON_IsNumber(m)) {
    ZOR_ERR_AT(fn, "%s string is NULL.\n\n\r", name);
    return -1;
  }
  const double v = m->valuedouble;
  if (!(v >= range.min && v <= range.max) || v != std::floor(v)) {
    ZOR_ERR_AT(fn, "%s%s\n\n\r", name, range.message);
    return -1;
  }
  *value = static_cast<uint16_t>(v);
  return 0;
}

// 0 and the index, or -1 (logged) for a missing index or one other than 0 and 1.
int read_radio_idx(const cJSON* item, unsigned* idx, const char* fn) {
  const cJSON* radio = zor_member(item, "radioId");
  if (!cJSON_IsNumber(radio)) {
    ZOR_ERR_AT(fn, "no radioId found in cjson.\n\n\r");
    return -1;
  }
  if (radio->valuedouble != 0 && radio->valuedouble != 1) {
    ZOR_ERR_AT(fn, "Invalid radioId:%d.\n\n\r", radio->valueint);
    return -1;
  }
  *idx = static_cast<unsigned>(radio->valueint);
  return 0;
}

// The block of imi_keltocs_qosSet; -1 when a check failed (logged).
int build_qos(const cJSON* item, unsigned idx, imi_param_t* block, const char* fn) {
  const Switch wmm = read_switch(item, "wmmEnable", fn);
  if (wmm == Switch::Bad) return -1;
  std::array<std::array<uint16_t, 4>, kGroups.size()> edca{};
  Switch noAck = Switch::Off, uapsd = Switch::Off;
  if (wmm == Switch::On) {
    for (size_t g = 0; g < kGroups.size(); ++g)
      for (size_t k = 0; k < 4; ++k)
        if (read_edca(item, kGroups[g].members[k], *kGroupRanges[k], &edca[g][k], fn) != 0) return -1;
    noAck = read_switch(item, "noAckEnable", fn);
    if (noAck == Switch::Bad) return -1;
    uapsd = read_switch(item, "uapsdEnable", fn);
    if (uapsd == Switch::Bad) return -1;
  }
  int r = imi_param_set_uint(block, "radioIdx", idx);
  r |= imi_param_set_uint(block, "wmm_enable", wmm == Switch::On);
  if (wmm == Switch::On) {
    for (size_t g = 0; g < kGroups.size(); ++g) {
      char text[32];  // four numbers of at most 4 digits
      std::snprintf(text, sizeof text, "%d %d %d %d", edca[g][0], edca[g][1], edca[g][2], edca[g][3]);
      r |= imi_param_set_str(block, kGroups[g].param, text);
    }
    r |= imi_param_set_uint(block, "noAck_enable", noAck == Switch::On);
    r |= imi_param_set_uint(block, "uapsd_enable", uapsd == Switch::On);
  }
  if (r != 0) {
    ZOR_ERR_AT(fn, "fail to set imi param\n\n\r");
    return -1;
  }
  return 0;
}

int l_get_qos(const cJSON* item, cJSON** out) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  unsigned idx = 0;
  if (read_radio_idx(item, &idx, __func__) != 0) return -1;
  ZorBlock b;
  if (imi_param_set_uint(&b.p, "radioIdx", idx) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kQosReply);
  zor_imi_call(&reply, "imi_keltocs_qosGet", &b.p);
  *out = zor_parse_reply(reply);
  return 0;
}

// The controller learns of a refused value only from {"success": false}: the
// result stays 0 once the radio is known.
int l_set_qos(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  unsigned idx = 0;
  if (read_radio_idx(item, &idx, __func__) != 0) return -1;
  ZorBlock b;
  int outcome = build_qos(item, idx, &b.p, __func__);
  if (outcome == 0) {
    ZorReply reply(kQosReply);
    outcome = zor_imi_call(&reply, "imi_keltocs_qosSet", &b.p);
    if (outcome != 0) ZOR_ERR("imi_keltocs_qosSet refused, result %d.\n\n\r", outcome);
  }
  zor_put_success(out, outcome == 0);
  return 0;
}

constexpr ZorRegInfo kQos{0, l_get_qos, l_set_qos};

}  // namespace

int ZOR_qos_reg() { return ZOR_reg_op(29, &kQos) | ZOR_reg_op(30, &kQos); }

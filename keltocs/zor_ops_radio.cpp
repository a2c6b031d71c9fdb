// The region (operation 10) and each radio's basic, advanced and load-balance
// settings (2 to 5, 8, 9): one handler pair per setting for both body keys,
// the radio taken from the item's "radioId". Core checks the values; its
// settings reply is the reply item, and a refusal is only logged.
#include <array>
#include <span>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_radio.h"
#include "keltocs/zor_reg.h"

namespace {

constexpr size_t kRadioReply = 128;
constexpr int kRadioRows = 2;          // the member-name table holds indexes 0 and 1
constexpr int kRegionApplied = 17893;  // core applied the region code

// A member of a set item and the int parameter it becomes; a switch is 1 only
// for JSON true, a number passes as its integer value.
struct Member {
  const char* name;
  const char* param;
  bool isSwitch;
};

constexpr std::array<Member, 5> kBasicMembers = {{
    {"wirelessMode", "mode", false},
    {"chanWidth", "chanwidth", false},
    {"channel", "channel", false},
    {"txPower", "power", false},
    {"radioEnable", "enable", true},
}};
constexpr std::array<Member, 5> kAdvMembers = {{
    {"beaconInterval", "beacon", false},
    {"dtimPeriod", "dtim", false},
    {"rtsThreshold", "rts", false},
    {"fragThreshold", "frag", false},
    {"airtimeFairness", "atf", true},
}};
constexpr std::array<Member, 2> kLbMembers = {{
    {"enable", "enable", true},
    {"maxAssocClient", "maxsta", false},
}};

struct Setting {
  const char* getName;
  const char* setName;
  std::span<const Member> members;
  bool commaText;  // the invalid-radio text of the advanced settings has no comma
};

constexpr Setting kBasic{"imi_zor_radio_get_basic", "imi_zor_radio_set_basic", kBasicMembers, true};
constexpr Setting kAdv{"imi_zor_radio_get_advance", "imi_zor_radio_set_advance", kAdvMembers, false};
constexpr Setting kLb{"imi_zor_radio_get_lb", "imi_zor_radio_set_lb", kLbMembers, true};

// One get or set of a radio setting: int "radioID" first, then (a set) the
// members in their order; nothing goes to core when one is missing. Lines
// name the handler `fn`.
int radio_op(const cJSON* item, cJSON** out, const Setting& s, bool set, const char* fn) {
  if (!item || !out) {
    ZOR_ERR_AT(fn, "Invalid args.\n\n\r");
    return -1;
  }
  const cJSON* index = zor_member(item, "radioId");
  if (!cJSON_IsNumber(index)) {
    ZOR_ERR_AT(fn, "no value(%s) found in cjson.\n\n\r", "radioId");
    return -1;
  }
  const int radioID = zor_radio_id(index, kRadioRows);
  if (radioID < 0) {
    if (s.commaText)
      ZOR_ERR_AT(fn, "Invalid radioId:%d, index:%d.\n\n\r", radioID, index->valueint);
    else
      ZOR_ERR_AT(fn, "Invalid radioId:%d index:%d.\n\n\r", radioID, index->valueint);
    return -1;
  }
  ZorBlock b;
  int r = imi_param_set_int(&b.p, "radioID", radioID);
  for (const Member& m : set ? s.members : std::span<const Member>()) {
    const cJSON* v = zor_member(item, m.name);
    if (m.isSwitch ? !v : !cJSON_IsNumber(v)) {
      ZOR_ERR_AT(fn, "no value(%s) found in cjson.\n\n\r", m.name);
      return -1;
    }
    r |= imi_param_set_int(&b.p, m.param, m.isSwitch ? zor_is_on(v) : v->valueint);
  }
  if (r != 0) {
    ZOR_ERR_AT(fn, "fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kRadioReply);
  const char* name = set ? s.setName : s.getName;
  const int result = zor_imi_call(&reply, name, &b.p);
  // Core's setters give a negative result when they refuse (0 or 17893 applied).
  if (result < 0) ZOR_ERR_AT(fn, "%s refused, result %d.\n\n\r", name, result);
  *out = zor_parse_reply(reply);
  return 0;
}

int _getRadioBasic(const cJSON* item, cJSON** out) { return radio_op(item, out, kBasic, false, __func__); }
int _setRadioBasic(const cJSON* item, cJSON** out) { return radio_op(item, out, kBasic, true, __func__); }
int _getRadioAdv(const cJSON* item, cJSON** out) { return radio_op(item, out, kAdv, false, __func__); }
int _setRadioAdv(const cJSON* item, cJSON** out) { return radio_op(item, out, kAdv, true, __func__); }
int _getRadioLdBalance(const cJSON* item, cJSON** out) { return radio_op(item, out, kLb, false, __func__); }
int _setRadioLdBalance(const cJSON* item, cJSON** out) { return radio_op(item, out, kLb, true, __func__); }

int _getRegion(const cJSON*, cJSON** out) {
  if (!out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  ZorBlock b;
  ZorReply reply(kRadioReply);
  zor_imi_call(&reply, "imi_zor_region_get_code", &b.p);
  *out = zor_parse_reply(reply);
  return 0;
}

// The item is the code itself. Core answers {"region": code} either way and
// gives 17893 only when it applied the code.
int _setRegion(const cJSON* item, cJSON** out) {
  if (!item || !out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  if (!cJSON_IsNumber(item)) {
    ZOR_ERR("region code error in cjson.\n\n\r");
    return -1;
  }
  ZorBlock b;
  if (imi_param_set_int(&b.p, "regionCode", item->valueint) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kRadioReply);
  const int result = zor_imi_call(&reply, "imi_zor_region_set_code", &b.p);
  if (result != kRegionApplied) ZOR_ERR("imi_zor_region_set_code refused, result %d.\n\n\r", result);
  *out = zor_parse_reply(reply);
  return 0;
}

constexpr ZorRegInfo kRegion{0, _getRegion, _setRegion};
constexpr ZorRegInfo kRadioBasic{0, _getRadioBasic, _setRadioBasic};
constexpr ZorRegInfo kRadioAdv{0, _getRadioAdv, _setRadioAdv};
constexpr ZorRegInfo kLdBalance{0, _getRadioLdBalance, _setRadioLdBalance};

}  // namespace

int ZOR_region_reg() { return ZOR_reg_op(10, &kRegion); }
int ZOR_radioBasic_reg() { return ZOR_reg_op(2, &kRadioBasic) | ZOR_reg_op(3, &kRadioBasic); }
int ZOR_radioAdv_reg() { return ZOR_reg_op(4, &kRadioAdv) | ZOR_reg_op(5, &kRadioAdv); }
int ZOR_ldBalance_reg() { return ZOR_reg_op(8, &kLdBalance) | ZOR_reg_op(9, &kLdBalance); }

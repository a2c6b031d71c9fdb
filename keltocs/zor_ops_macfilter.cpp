// The controller's MAC filter (operations 22 to 24): the global switch, the
// named lists with their addresses, and the binding of lists to SSIDs. One
// core call per change; core's refusals are logged, never reported back.
#include <cstdio>
#include <cstring>
#include <string>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"

namespace {

// Fields of core's association records, NUL included.
constexpr size_t kAssocSsidField = 36, kAssocListField = 32, kAssocActionField = 4;
constexpr size_t kAssocTextMax = 2047;
constexpr const char* kNoList = "++++";  // core unbinds the SSID

// Parameters in the order core's table gives them; the first the block
// refuses (it is full) is logged by name and refuses the element.
struct Params {
  ZorBlock b;
  const char* fn;
  bool ok = true;
  explicit Params(const char* handler) : fn(handler) {}
  Params& str(const char* name, const char* value) {
    if (ok && imi_param_set_str(&b.p, name, value) != 0) failed(name);
    return *this;
  }
  Params& num(const char* name, const cJSON* value) {
    if (ok && imi_param_set_int(&b.p, name, value->valueint) != 0) failed(name);
    return *this;
  }
  void failed(const char* name) {
    ZOR_ERR_AT(fn, "fail to set imi param %s\n\n\r", name);
    ok = false;
  }
  // 0 once the call was made, whatever core said; -1 when the block was refused.
  int call(const char* name) {
    if (!ok) return -1;
    // core answers 17893 for an applied change and a negative value for a refusal.
    const int r = zor_imi_call(nullptr, name, &b.p);
    if (r < 0) ZOR_ERR_AT(fn, "%s refused, result %d.\n\n\r", name, r);
    return 0;
  }
};

// A text member, or null after `message`.
const char* need_text(const cJSON* rule, const char* name, const char* fn, const char* message) {
  const char* t = zor_member_text(rule, name);
  if (!t) ZOR_ERR_AT(fn, "%s\n\n\r", message);
  return t;
}

// A number member, or null after `message`.
const cJSON* need_number(const cJSON* rule, const char* name, const char* fn, const char* message) {
  const cJSON* m = zor_member(rule, name);
  if (cJSON_IsNumber(m)) return m;
  ZOR_ERR_AT(fn, "%s\n\n\r", message);
  return nullptr;
}

// ---- Lists ---------------------------------------------------------------------

int _MacListAdd(const cJSON* rule) {
  const char* name = need_text(rule, "listName", __func__, "maclistName is NULL.");
  if (!name) return -1;
  const cJSON* id = need_number(rule, "listId", __func__, "maclistId is NULL.");
  if (!id) return -1;
  Params p(__func__);
  return p.str("macListName", name).num("macListId", id).call("imi_KeltocsMacFilterAddMacList");
}

int _MacListEdit(const cJSON* rule) {
  const char* name = need_text(rule, "listName", __func__, "maclistName is NULL.");
  if (!name) return -1;
  const cJSON* id = need_number(rule, "listId", __func__, "maclistId is NULL.");
  if (!id) return -1;
  const char* old = need_text(rule, "oldListName", __func__, "oldListName is NULL.");
  if (!old) return -1;
  Params p(__func__);
  return p.str("macListName", name).num("macListId", id).str("oldListName", old).call(
      "imi_KeltocsMacFilterModifyMacList");
}

// The id may be of any type: core finds the list by its name.
int _MacListDel(const cJSON* rule) {
  const cJSON* id = zor_member(rule, "listId");
  if (!id) {
    ZOR_ERR("listId is NULL.\n\n\r");
    return -1;
  }
  const char* name = need_text(rule, "listName", __func__, "oldListName is NULL.");
  if (!name) return -1;
  Params p(__func__);
  return p.num("macListId", id).str("macListName", name).call("imi_KeltocsMacFilterDelMacList");
}

int l_set_macfilter_list(const cJSON* rule) {
  switch (zor_operation_of(rule, __func__)) {
    case kZorOpAdd: return _MacListAdd(rule);
    case kZorOpEdit: return _MacListEdit(rule);
    case kZorOpDelete: return _MacListDel(rule);
    default: return -1;
  }
}

// ---- Addresses -----------------------------------------------------------------

// The members add and edit share: list name, address and rule id.
int addr_params(const cJSON* rule, Params& p) {
  const char* name = need_text(rule, "listName", p.fn, "Add MacAddr: listName Error.");
  if (!name) return -1;
  const char* mac = need_text(rule, "mac", p.fn, "Add MacAddr: mac addr Error.");
  if (!mac) return -1;
  const cJSON* id = need_number(rule, "ruleId", p.fn, "Add MacAddr: mac ruleId Error.");
  if (!id) return -1;
  p.str("macListName", name).str("macAddr", mac).num("macAddrId", id);
  return 0;
}

int _MacAddrAdd(const cJSON* rule) {
  Params p(__func__);
  if (addr_params(rule, p) != 0) return -1;
  return p.call("imi_KeltocsMacFilterAddMacAddr");
}

int _MacAddrEdit(const cJSON* rule) {
  Params p(__func__);
  if (addr_params(rule, p) != 0) return -1;
  const char* old = need_text(rule, "oldMac", __func__, "Add MacAddr: oldMac addr Error.");
  if (!old) return -1;
  return p.str("oldMacAddr", old).call("imi_KeltocsMacFilterModifyMacAddr");
}

// core finds the address by list and MAC; the rule id goes along when it is a number.
int _MacAddrDel(const cJSON* rule) {
  const cJSON* id = zor_member(rule, "ruleId");
  const char* name = need_text(rule, "listName", __func__, "Add MacAddr: listName Error.");
  if (!name) return -1;
  const char* mac = need_text(rule, "mac", __func__, "Add MacAddr: oldMac addr Error.");
  if (!mac) return -1;
  Params p(__func__);
  if (cJSON_IsNumber(id)) p.num("macAddrId", id);
  return p.str("macListName", name).str("oldMacAddr", mac).call("imi_KeltocsMacFilterDelMacAddr");
}

int l_set_macfilter_macRule(const cJSON* rule) {
  const cJSON* op = zor_member(rule, "operation");
  if (!cJSON_IsNumber(op)) {
    ZOR_ERR("no operation found in cjson.\n\n\r");
    return -1;
  }
  if (op->valuedouble == kZorOpAdd) return _MacAddrAdd(rule);
  if (op->valuedouble == kZorOpEdit) return _MacAddrEdit(rule);
  if (op->valuedouble == kZorOpDelete) return _MacAddrDel(rule);
  ZOR_ERR("operation error!\n\n\r");
  return -1;
}

// ---- Handlers ------------------------------------------------------------------

// Nothing asks the filter back: the controller keeps its own copy.
int l_get_macfilter(const cJSON*, cJSON**) { return 0; }

// Only a JSON switch sets "enable"; core keeps its value without one.
int l_set_macfilter_enable(const cJSON* item, cJSON**) {
  if (!item) {
    ZOR_ERR("no macFilterGlobal found in cjson.\n\n\r");
    return -1;
  }
  Params p(__func__);
  const cJSON* enable = zor_member(item, "enable");
  if (cJSON_IsBool(enable) && imi_param_set_int(&p.b.p, "enable", zor_is_on(enable)) != 0) p.failed("enable");
  return p.call("imi_KeltocsMacFilterSetEnable");
}

// A refused rule is skipped; the rules after it still go to core.
int l_set_macfilterRule(const cJSON* item, cJSON**) {
  const cJSON* rules = zor_rule_array(item, "no macFilterList found in cjson.", "no rule found in cjson.", __func__);
  if (!rules) return -1;
  const cJSON* rule = nullptr;
  cJSON_ArrayForEach(rule, rules) {
    if (zor_member(rule, "mac"))
      l_set_macfilter_macRule(rule);
    else
      l_set_macfilter_list(rule);
  }
  return 0;
}

// One element's four lines: SSID, list name or "++++", action, band. False
// (logged) when a value does not fit core's field: it is never cut, since a
// cut name would bind another SSID or list.
bool append_assoc(const cJSON* e, int index, std::string& text, const char* fn) {
  const char* ssid = zor_member_text(e, "ssid");
  const char* list = zor_member_text(e, "listName");
  if (!ssid) ssid = "";
  if (!list) list = kNoList;
  char action[16] = "";
  const cJSON* a = zor_member(e, "action");
  if (cJSON_IsNumber(a)) std::snprintf(action, sizeof action, "%d", a->valueint);
  const cJSON* band = zor_member(e, "band");
  const char* bandText = !cJSON_IsNumber(band) ? "" : band->valueint == 0 ? "2.4GHz" : "5GHz";
  if (std::strlen(ssid) >= kAssocSsidField || std::strlen(list) >= kAssocListField ||
      std::strlen(action) >= kAssocActionField) {
    ZOR_ERR_AT(fn, "element %d: ssid, listName or action too long.\n\n\r", index);
    return false;
  }
  for (const char* line : {ssid, list, static_cast<const char*>(action), bandText}) {
    text += line;
    text += '\n';
  }
  if (text.size() > kAssocTextMax) {
    ZOR_ERR_AT(fn, "association text over %zu characters at element %d.\n\n\r", kAssocTextMax, index);
    return false;
  }
  return true;
}

// The whole binding list goes in one text, or nothing goes: a part of it
// would leave SSIDs bound to the wrong lists.
int l_set_macfilter_Association(const cJSON* item, cJSON**) {
  const cJSON* rules =
      zor_rule_array(item, "no macFilterAssoc found in cjson.", "macFilterAssoc rule empty.", __func__);
  if (!rules) return -1;
  std::string text;
  int index = 0;
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, rules) {
    if (!append_assoc(e, index++, text, __func__)) return -1;
  }
  Params p(__func__);
  if (imi_param_set_jumbo_str(&p.b.p, "association", text.c_str()) != 0) p.failed("association");
  return p.call("imi_KeltocsMacFilterSetAssoc") == 0 ? 0 : -1;
}

constexpr ZorRegInfo kEnable{0, l_get_macfilter, l_set_macfilter_enable};
constexpr ZorRegInfo kRules{0, l_get_macfilter, l_set_macfilterRule};
constexpr ZorRegInfo kAssoc{0, l_get_macfilter, l_set_macfilter_Association};

}  // namespace

int ZOR_macfilter_reg() { return ZOR_reg_op(22, &kEnable) | ZOR_reg_op(23, &kRules) | ZOR_reg_op(24, &kAssoc); }

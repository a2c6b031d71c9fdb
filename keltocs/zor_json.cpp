// The pieces every operation handler shares; see zor_json.h.
#include "keltocs/zor_json.h"

#include "keltocs/zor_log.h"

// Reads members out of JSON trees, turns elements into call parameters and turns replies back into
// trees. Look-ups accept null and wrong types, so handlers can chain them and test only the last
// result. Elements go from zor_pass_elements() through zor_param_set_element() into a block and on
// to zor_call_logged(). Trees returned here belong to the caller, while members point into the
// tree they came from.
const cJSON* zor_member(const cJSON* item, const char* name) {
  if (!cJSON_IsObject(item) || !name) return nullptr;
  return cJSON_GetObjectItem(item, name);
}

const char* zor_member_text(const cJSON* item, const char* name) {
  const cJSON* m = zor_member(item, name);
  return cJSON_IsString(m) ? m->valuestring : nullptr;
}

bool zor_is_on(const cJSON* member) { return cJSON_IsTrue(member); }

void zor_put_success(cJSON** out, bool ok) {
  if (!out) return;
  ZorJson obj(cJSON_CreateObject());
  // On failure obj frees the half-built item and *out keeps its value; on success the old pointer
  // is overwritten, not freed.
  if (!obj || !cJSON_AddBoolToObject(obj.get(), "success", ok)) {
    ZOR_ERR("cannot build the success item.\n\n\r");
    return;
  }
  *out = obj.release();
}

cJSON* zor_parse_reply(const ZorReply& reply) { return cJSON_Parse(reply.text.c_str()); }

int zor_param_set_element(imi_param_t* block, const char* name, const cJSON* element, ZorTextKind kind) {
  ZorJsonText text(cJSON_Print(element));
  if (!text) {
    ZOR_ERR("cJSON_Print() fail.\n\n\r");
    return -1;
  }
  const int r = kind == ZorTextKind::Str ? imi_param_set_str(block, name, text.get())
                                         : imi_param_set_jumbo_str(block, name, text.get());
  if (r != 0) {
    ZOR_ERR("fail to set imi param %s\n\n\r", name);
    return -1;
  }
  return 0;
}

cJSON* zor_call_parsed(const char* name, size_t replySize, bool syslog) {
  ZorBlock b;
  ZorReply reply(replySize);
  if (syslog)
    zor_imi_call_syslog(&reply, name, &b.p);
  else
    zor_imi_call(&reply, name, &b.p);
  // The call's result is not looked at: a platform error or an oversized reply leaves the text
  // empty, which parses to null.
  return zor_parse_reply(reply);
}

int zor_operation_of(const cJSON* element, const char* fn) {
  const cJSON* op = zor_member(element, "operation");
  if (!cJSON_IsNumber(op)) {
    ZOR_ERR_AT(fn, "no operation found in cjson.\n\n\r");
    return -1;
  }
  // Compared as a double because valueint drops the fraction: 1.5 would otherwise pass as 1, an
  // add.
  if (op->valuedouble != kZorOpAdd && op->valuedouble != kZorOpDelete && op->valuedouble != kZorOpEdit) {
    ZOR_ERR_AT(fn, "no operation argument:%d error in cjson.\n\n\r", op->valueint);
    return -1;
  }
  return op->valueint;
}

const cJSON* zor_rule_array(const cJSON* item, const char* noItem, const char* noRule, const char* fn) {
  if (!item) {
    if (noItem) ZOR_ERR_AT(fn, "%s\n\n\r", noItem);
    return nullptr;
  }
  const cJSON* rules = zor_member(item, "rule");
  if (!cJSON_IsArray(rules)) {
    ZOR_ERR_AT(fn, "%s\n\n\r", noRule);
    return nullptr;
  }
  return rules;
}

int zor_call_logged(const char* fn, ZorReply* reply, const char* name, imi_param_t* block) {
  const int r = zor_imi_call(reply, name, block);
  if (r != 0) ZOR_ERR_AT(fn, "%s refused, result %d.\n\n\r", name, r);
  return r;
}

int zor_pass_elements(const char* fn, const cJSON* array, const char* name, const char* param, ZorTextKind kind,
                      int* last) {
  *last = 0;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, array) {
    // Fresh each time, since a call without reply storage may replace the parameters with its
    // reply text.
    ZorBlock b;
    if (zor_param_set_element(&b.p, param, element, kind) != 0) {
      ZOR_ERR_AT(fn, "cJSON_Print item fail.\n\n\r");
      return -1;
    }
    *last = zor_call_logged(fn, nullptr, name, &b.p);
    // With three elements and the second refused, *last holds that result, the third is not sent
    // and the return is still 0, so callers must test both.
    if (*last != 0) break;
  }
  return 0;
}

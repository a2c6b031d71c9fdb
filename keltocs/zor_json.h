// The common form of operation handlers: owners for JSON trees and texts,
// member look-up, switches, the {"success"} item, elements passed as text.
#pragma once

#include <cjson/cJSON.h>

#include <memory>

#include "keltocs/zor_imi.h"

struct ZorJsonDelete {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using ZorJson = std::unique_ptr<cJSON, ZorJsonDelete>;

struct ZorJsonTextFree {
  void operator()(char* t) const { cJSON_free(t); }
};
using ZorJsonText = std::unique_ptr<char, ZorJsonTextFree>;

// A member by name, capitals ignored; null when `item` is not an object or
// has no such member.
const cJSON* zor_member(const cJSON* item, const char* name);
// The member's text when it is a JSON string, else null.
const char* zor_member_text(const cJSON* item, const char* name);
// On only for JSON true: false, numbers and texts are off.
bool zor_is_on(const cJSON* member);
// Stores {"success": ok} in `out` when it is not null.
void zor_put_success(cJSON** out, bool ok);
// The reply parsed into a new tree; null when it does not parse.
cJSON* zor_parse_reply(const ZorReply& reply);

enum class ZorTextKind { Str, Jumbo };
// The element printed formatted and set as a text or jumbo-text parameter;
// 0, or -1 (logged) when it cannot be printed or the block refuses it.
int zor_param_set_element(imi_param_t* block, const char* name, const cJSON* element, ZorTextKind kind);
// The reply of `name` (in core, or with `syslog` in the log daemon) to an
// empty block, parsed into a new tree; null when it does not parse.
cJSON* zor_call_parsed(const char* name, size_t replySize, bool syslog = false);

// Rule lists of the MAC filter and schedule operations. The operation of an
// element: 1 add, 2 delete or 3 edit; else -1 after "no operation found in
// cjson." or "no operation argument:%d error in cjson." on behalf of `fn`.
constexpr int kZorOpAdd = 1, kZorOpDelete = 2, kZorOpEdit = 3;
int zor_operation_of(const cJSON* element, const char* fn);
// The array "rule" of `item`; null after `noItem` (unless null) when there is
// no item, or after `noRule` when there is no such array.
const cJSON* zor_rule_array(const cJSON* item, const char* noItem, const char* noRule, const char* fn);
// A call into core whose refusal (a non-zero result) is logged on behalf of
// handler `fn` with the name and result, never the values; gives the result.
int zor_call_logged(const char* fn, ZorReply* reply, const char* name, imi_param_t* block);
// Each element of `array` printed and passed alone, as parameter `param`, to
// `name` in core, in order, until core refuses one (a fresh block each). 0
// with the last result in `*last` (0 for an empty array); -1 (logged on behalf
// of `fn`) when an element cannot be printed or its block refuses it: the
// elements before it stay applied.
int zor_pass_elements(const char* fn, const cJSON* array, const char* name, const char* param, ZorTextKind kind,
                      int* last);

// The portal's IMI names of the CLI, the web and the controller, and the checks
// the three share. The core's start registers them (portal.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/access/portal.h"

struct cJSON;
struct imi_param_t;

void portalCliHandlersRegister();
void portalWebHandlersRegister();
void portalKeltocsHandlersRegister();
void portalKeltocsProcHandlersRegister();

// A MAC text as a client or the controller sends it: exactly 17 characters,
// six hexadecimal pairs, each of the first five followed by one separator
// (':' or '-'). Nothing else reaches a page, a rule or the client table.
bool portalMacTextParse(std::string_view text, uint8_t mac[6]);
// The custom time-out "DD/HH/MM": two digits each, days 0-29, hours 0-23,
// minutes 0-59, not all 0 (the values are set whatever the answer).
bool portalCustomTimeoutParse(std::string_view text, uint16_t* days, uint16_t* hours, uint16_t* minutes);
// The text parameter `name` when present with at most `maxChars` characters.
bool portalTextParam(const imi_param_t* params, const char* name, size_t maxChars, std::string_view* out);
// Copies `text` into a field that holds it with its terminator (checked by the caller).
template <size_t N>
void portalCopyText(char (&field)[N], std::string_view text) {
  const size_t n = text.size() < N ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}

// The controller's three JSON objects (its readers are the fuzzers' too).
// Settings into a zeroed record: 0, or -1 with nothing stored.
int l_CsJson2PortalCfg(const cJSON* json, PortalCfg* cfg);
// A free rule into a zeroed record; false without "id" or a valid "name".
bool l_portal_buildFreeAuthEntry(const cJSON* json, PortalFreeRule* rule);
int l_handlePortalFreeRuleOneItem(const cJSON* json);
int l_handlePortalUserOneItem(const cJSON* json);

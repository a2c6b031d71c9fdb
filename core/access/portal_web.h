// What the portal's web names share with their tests and fuzzers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/access/portal.h"

// The rule object of the free-rule page ("new"): every key a string, each
// value within its field; false (and a zeroed rule) otherwise.
bool portalWebRuleParse(const char* text, PortalFreeRule* rule);
// The SSID as the controller's entry page carries it: " \ blank + / ? % # & =
// as %XX, every other byte as it is.
std::string portalSsidEncode(std::string_view ssid);
// A text made safe inside a double-quoted JavaScript string of a page.
std::string portalJsEscape(std::string_view text);
// Where the client pages find the MAC of the host a request came from (the
// ARP table; a test gives its own, null restores it).
void portalWebSetHostLookupForTest(int (*lookup)(const char* ip, uint8_t mac[6]));

/*
 * Each change is one run of route; replacing deletes first, then adds, and a zero gateway stops
 * after the delete.
 */
#include "core/network/lan_route.h"

#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"

namespace {
void route(const char* a, const char* b, const char* c = nullptr, const char* d = nullptr) {
  // Absent words are null, so the list ends at the first of them.
  const char* argv[] = {"route", a, b, c, d, nullptr};
  _eval(const_cast<char* const*>(argv), nullptr, 10, nullptr);
}
}  // namespace

void lanRouteDelDefault() { route("del", "default"); }

void lanRouteAddDefault(uint32_t gateway) {
  if (gateway == 0) return;
  char gw[16];
  route("add", "default", "gw", IpInt2Str(gateway, gw));
}

void lanRouteSetDefault(uint32_t gateway) {
  lanRouteDelDefault();
  lanRouteAddDefault(gateway);
}

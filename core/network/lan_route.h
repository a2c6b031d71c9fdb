// The default route of the management address, through net-tools' "route"
// (argument lists, no shell); results are not examined by any caller.
#pragma once

#include <cstdint>

void lanRouteDelDefault();
// "route add default gw G" when G is nonzero.
void lanRouteAddDefault(uint32_t gateway);
// Delete, then add through G when G is nonzero.
void lanRouteSetDefault(uint32_t gateway);

// Inside the management-address module: the store's whole-record copies.
#pragma once

#include "core/network/lan.h"

void ucLanStoreInit();
void ucLanStore(const lan_cfg& cfg);
lan_cfg ucLanFactory();
// The module's debug line, while the "lan" switch is on.
void lanDebug(const char* func, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
#define LAN_DEBUG(...) lanDebug(__func__, __LINE__, __VA_ARGS__)

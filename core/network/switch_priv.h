// Shared between the Ethernet-port module's files, not part of its interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/network/switch.h"

// The module's error lines: "[function:line]text".
#define SWITCH_ERR(fmt, ...) std::printf("[%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__)

// N, the Ethernet ports of the product: 2 on a two-port board, else 1.
int switchPortCount();

// User port (1 to N) to switch port: configuration uses u - 1, the displays
// read N - u. -1 with "cliUserPort is error" for a user port out of range.
int cliPort2swPort(int userPort);
int showPort2swPort(int userPort);

// The field rules of the port handlers, on an ngMode.
// duplex 0 full, 1 half at the current speed; false for another value.
bool switchNgModeWithDuplex(uint32_t mode, int duplex, uint32_t* out);
// speed 0 auto, 1 10, 2 100, 3 1000 Mb/s (10 and 100 keep a half duplex);
// another value leaves the mode.
uint32_t switchNgModeWithSpeed(uint32_t mode, int speed);

// One row of the status display: the user port and its live state (a failed
// read shows as down).
struct SwitchStatusRow {
  int userPort;
  SwitchPortState st;
};
std::string switchStatusText(const std::vector<SwitchStatusRow>& rows);
std::string switchTrunkText(uint32_t enable, uint32_t mode);
// The running-configuration lines of the trunk (none while it is off).
std::vector<std::string> switchTrunkConfigLines(uint32_t enable, uint32_t mode);
// Word of a trunk mode in the running configuration, nullptr beyond 2.
const char* switchTrunkModeWord(uint32_t mode);

// Store side of the trunk.
int ucSwitchGetTrunk(uint32_t* enable, uint32_t* mode);
int ucSwitchSetTrunk(uint32_t enable, uint32_t mode);
// Frees the block and the mutex so that a test can start the store again.
void ucSwitchResetForTest();

// CLI, web and controller names and the producer.
void swSwitchRegisterHandlers();

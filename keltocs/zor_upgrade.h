// Firmware ordered by the controller: downloaded over a second plain
// connection, then checked and written by core.
#pragma once

#include <cjson/cJSON.h>

#include "keltocs/zor_session.h"

// The file core's firmware check reads (the web and TFTP upgrades use it too).
constexpr const char* kZorUpgradeFile = "/tmp/httpUploadFile.bin";
// The largest file core's check accepts: a signed part of 16,783,380 bytes
// and its 128-byte signature. A longer order could only fill the RAM.
constexpr int kZorUpgradeLengthMax = 16783380 + 128;
constexpr int kZorUpgradeChunk = 10240;
constexpr int kZorUpgradeWaitSeconds = 10;

// The order's "port" (1 to 65535) and "length" (0 to kZorUpgradeLengthMax,
// below 1 read as 0) from `order`; false after the line naming the bad one.
bool zor_upgrade_order(const cJSON* order, int* port, int* length);

// Downloads the image named by the order in mngrJs; 0 or -1.
int _readUpgradeFile(ZorSession* sess);
// Has core check and start the upgrade and answers the controller; 0 or -1.
int _checkAndUpgradeFirmware(ZorSession* sess);

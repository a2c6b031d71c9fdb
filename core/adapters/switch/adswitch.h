// Switch-chip adapter: the chip's registers (page, offset, width) through the
// platform tool `et`. Every call runs in the caller's thread and keeps no
// state; 0 on success, -1 on failure.
#pragma once

#include <cstdint>

int adSwitchInit();

// Register widths are 1, 2, 4, 6 or 8 bytes; `value` points to that many
// bytes, least significant first.
int adSwitchRead(int page, int reg, void* value, int width);
int adSwitchWrite(int page, int reg, const void* value, int width);

// Switch ports 0-8 (bit n of a port map; the CPU is port 5).
int adSwitchSetPortState(int port, int on);
// mode: 0 auto, 1 10 half, 2 10 full, 3 100 half, 4 100 full, 5 1000 full.
int adSwitchSetPortNGMode(int port, int mode);
int adSwitchSetPortFlowCtrl(int port, uint32_t setting);
// state: 0 powered down, 1 link up, 2 link down.
int adSwitchGetPortState(int port, uint32_t* state);
// speed: 0 10 Mb/s, 1 100 Mb/s, 2 1000 Mb/s.
int adSwitchGetPortSpeed(int port, int* speed);
// duplex: 1 full, 0 half.
int adSwitchGetPortDuplex(int port, int* duplex);
// Leaves `flowCtrl` untouched: the chip's flow control is not managed.
int adSwitchGetPortFlowCtrl(int port, uint32_t* flowCtrl);

// mode: the trunk hash selection, 0-3. Members are always ports 0 and 1.
int adSwitchSetTrunk(uint32_t on, uint32_t mode);
int adSwitchSetPvid(int port, int vid);
int adSwitchAddVlan(int vid, uint32_t untagMap, uint32_t memberMap);
int adSwitchDelVlan(int vid);
int adSwitchSet8021QVlan(int on);

// Ethernet ports and trunk: the stored port and trunk settings ("ucSwitch"),
// their apply through the switch adapter, the live state of each port, and
// the switch-chip VLAN entries of the interface layer.
#pragma once

#include <cstdint>

// Stored settings of one switch port.
struct SwitchPortCfg {
  uint8_t port;        // switch port, 0 to N-1
  uint32_t portState;  // 1 enabled, 0 shut down (PHY powered down)
  uint32_t flowCtrl;   // 1 on, 0 off
  uint32_t ngMode;     // SwitchNgMode
};

enum SwitchNgMode : uint32_t {
  SW_NG_AUTO = 0,
  SW_NG_10_HALF = 1,
  SW_NG_10_FULL = 2,
  SW_NG_100_HALF = 3,
  SW_NG_100_FULL = 4,
  SW_NG_1000_FULL = 5,
};

// Live state of one port; callers zero it and set `port`.
struct SwitchPortState {
  uint8_t port;
  uint32_t state;     // 0 powered down, 1 link up, 2 link down
  int32_t speed;      // 0 10, 1 100, 2 1000 Mb/s; -1 without link
  int32_t duplex;     // 1 full, 0 half; -1 without link
  uint32_t flowCtrl;  // 0 without link
};

// Trunk hash modes.
enum SwitchTrunkMode : uint32_t { SW_TRUNK_MAC_DA_SA = 0, SW_TRUNK_MAC_DA = 1, SW_TRUNK_MAC_SA = 2 };

// Start-up steps (also declared for the start-up in network_start.h).
int swSwitchInit();
int swSwitchEnablePorts();

// All: 0 on success, -1 on failure (with the module's line on stdout).
int swSwitchGetPortConfig(SwitchPortCfg* cfg);
int swSwitchSetPortConfig(const SwitchPortCfg* cfg);
// Reads the chip afresh; takes no lock (link watch, monitoring, CLI).
int swSwitchGetPortState(SwitchPortState* st);
int swSwitchSetTrunk(uint32_t enable, uint32_t mode);
int swSwitchGetTrunk(uint32_t* enable, uint32_t* mode);

// The chip's VLAN entry of a VLAN other than 1 (interface layer): every
// Ethernet port and the CPU port, all tagged.
int swSwitchAddVlan(int vid);
int swSwitchDelVlan(int vid);
int swSwitchSet8021QVlan(int on);

// The store's whole-record copies under "ucSwitch_mutex".
int ucSwitchInit();
int ucSwitchGetPortConfig(SwitchPortCfg* cfg);
int ucSwitchSetPortConfig(const SwitchPortCfg* cfg);

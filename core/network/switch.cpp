// Apply side of the Ethernet ports and trunk: checks, then the switch adapter,
// then the store. A setting is stored only once the chip took it; the store's
// mutex is never held across an adapter call.
#include "core/adapters/switch/adswitch.h"
#include "core/network/network_start.h"
#include "core/network/switch_priv.h"

namespace {

// Applies port, trunk and VLAN settings to the switch chip and keeps port and trunk settings in
// the store. A port change is compared with the stored record and only the differences reach the
// chip. Configuration is read back from the store, whereas link state is asked of the chip each
// time. VLAN calls go straight to the adapter and store nothing here.
constexpr uint32_t kTrunkModes = 3;
constexpr int kCpuPort = 5;
// Bit n stands for port n: 1 + 2 + 32 = 35, and 1 + 32 = 33 without port 1.
constexpr uint32_t kMembersTwoPorts = (1u << 0) | (1u << 1) | (1u << kCpuPort);  // 35
constexpr uint32_t kMembersOnePort = (1u << 0) | (1u << kCpuPort);               // 33

// Callers pass port 0 for a null record, so the pointer is not read before this test refuses it.
bool validPort(const void* rec, uint8_t port) { return rec != nullptr && port < switchPortCount(); }

}  // namespace

int swSwitchInit() {
  // An adapter failure is returned at the end but does not stop the store and handlers from being
  // set up; a store failure does stop the handlers.
  int rc = adSwitchInit();
  if (ucSwitchInit() != 0) return -1;
  swSwitchRegisterHandlers();
  return rc;
}

int swSwitchEnablePorts() {
  adSwitchSetPortState(0, 1);
  if (switchPortCount() == 2) adSwitchSetPortState(1, 1);
  return 0;
}

int swSwitchGetPortConfig(SwitchPortCfg* cfg) {
  if (!validPort(cfg, cfg ? cfg->port : 0)) {
    SWITCH_ERR("portId is error.\r\n");
    return -1;
  }
  return ucSwitchGetPortConfig(cfg);
}

int swSwitchSetPortConfig(const SwitchPortCfg* cfg) {
  if (!validPort(cfg, cfg ? cfg->port : 0)) {
    SWITCH_ERR("portId is error.\r\n");
    return -1;
  }
  SwitchPortCfg old{};
  // The port is the key by which the store finds the record.
  old.port = cfg->port;
  if (ucSwitchGetPortConfig(&old) != 0) {
    SWITCH_ERR("Get port config failed.\r\n");
    return -1;
  }
  // Every changed field is tried, so that one refusal does not hide another.
  int rc = 0;
  if (cfg->portState != old.portState) rc |= adSwitchSetPortState(cfg->port, int(cfg->portState));
  if (cfg->flowCtrl != old.flowCtrl) rc |= adSwitchSetPortFlowCtrl(cfg->port, cfg->flowCtrl);
  if (cfg->ngMode != old.ngMode) rc |= adSwitchSetPortNGMode(cfg->port, int(cfg->ngMode));
  // After a refusal the store keeps the old record whole, so a repeated call sends every differing
  // field again, including those the chip already took.
  if (rc != 0) {
    SWITCH_ERR("Set adapter port config failed.\r\n");
    return -1;
  }
  return ucSwitchSetPortConfig(cfg);
}

int swSwitchGetPortState(SwitchPortState* st) {
  if (!validPort(st, st ? st->port : 0)) {
    SWITCH_ERR("portId is error.\r\n");
    return -1;
  }
  if (adSwitchGetPortState(st->port, &st->state) != 0) {
    SWITCH_ERR("Get port state failed.\r\n");
    return -1;
  }
  // Without a link, speed and duplex are reported as -1 and the chip is not asked for them; this
  // still counts as success.
  if (st->state != 1) {
    st->speed = -1;
    st->duplex = -1;
    st->flowCtrl = 0;
    return 0;
  }
  if (adSwitchGetPortSpeed(st->port, &st->speed) != 0) {
    SWITCH_ERR("Get port speed failed.\r\n");
    return -1;
  }
  if (adSwitchGetPortDuplex(st->port, &st->duplex) != 0) {
    SWITCH_ERR("Get port duplex failed.\r\n");
    return -1;
  }
  if (adSwitchGetPortFlowCtrl(st->port, &st->flowCtrl) != 0) {
    SWITCH_ERR("Get port flow control failed.\r\n");
    return -1;
  }
  return 0;
}

int swSwitchSetTrunk(uint32_t enable, uint32_t mode) {
  // Valid modes are 0 to 2; others are refused before the chip or the store is touched.
  if (mode >= kTrunkModes) {
    SWITCH_ERR("Trunk mode error.\r\n");
    return -1;
  }
  if (adSwitchSetTrunk(enable, mode) != 0) {
    SWITCH_ERR("Set trunk failed.\r\n");
    return -1;
  }
  return ucSwitchSetTrunk(enable, mode);
}

int swSwitchGetTrunk(uint32_t* enable, uint32_t* mode) { return ucSwitchGetTrunk(enable, mode); }

int swSwitchAddVlan(int vid) {
  return adSwitchAddVlan(vid, 0, switchPortCount() == 2 ? kMembersTwoPorts : kMembersOnePort);
}

int swSwitchDelVlan(int vid) { return adSwitchDelVlan(vid); }

int swSwitchSet8021QVlan(int on) { return adSwitchSet8021QVlan(on); }

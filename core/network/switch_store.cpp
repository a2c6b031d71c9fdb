// The port and trunk store ("ucSwitch"): one block of a head and N port
// records under "ucSwitch_mutex", factory values, whole copies in and out.
// Never touches the chip; the mutex is held only for a copy.
#include <cstring>

#include "core/network/switch_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

constexpr char kOwner[] = "switch";

struct SwitchHead {
  uint32_t trunkEnable;  // 1 on, 0 off (any nonzero value counts as on)
  uint32_t trunkMode;    // SwitchTrunkMode
  SwitchPortCfg* ports;  // behind the head, indexed by switch port
};

struct SwitchBlock {
  SwitchHead* head;
  int count;
};

pal_mutex_t gMutex = nullptr;
SwitchBlock gBlock{};

int ucSwitch_setBaseAddr(uint8_t* block) {
  if (block == nullptr) {
    SWITCH_ERR("addr is NULL.\r\n");
    return -1;
  }
  auto* head = reinterpret_cast<SwitchHead*>(block);
  head->ports = reinterpret_cast<SwitchPortCfg*>(block + getMemSize(sizeof(SwitchHead), 1));
  gBlock.head = head;
  return 0;
}

int ucSwitch_setFactory() {
  if (gBlock.head == nullptr) {
    SWITCH_ERR("pucSwitch is NULL.\r\n");
    return -1;
  }
  PalMutexHold lock(gMutex);
  gBlock.head->trunkEnable = 0;
  gBlock.head->trunkMode = SW_TRUNK_MAC_DA_SA;
  for (int i = 0; i < gBlock.count; ++i)
    gBlock.head->ports[i] = SwitchPortCfg{static_cast<uint8_t>(i), 1, 1, SW_NG_AUTO};
  return 0;
}

bool validRecord(const SwitchPortCfg* cfg) {
  return gBlock.head != nullptr && cfg != nullptr && cfg->port < gBlock.count;
}

}  // namespace

int ucSwitchInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucSwitch_mutex")) == nullptr) {
    SWITCH_ERR("ucSwitch_mutex create failed.\r\n");
    return -1;
  }
  if (gBlock.head == nullptr) {  // kept for the life of core; a second start refills it
    const int count = switchPortCount();
    const uint32_t size = getMemSize(sizeof(SwitchHead), 1) + getMemSize(sizeof(SwitchPortCfg), uint32_t(count));
    auto* block = static_cast<uint8_t*>(pal_calloc(1, size, kOwner));
    if (block == nullptr) {
      SWITCH_ERR("malloc failed.\r\n");
      return -1;
    }
    gBlock.count = count;
    if (ucSwitch_setBaseAddr(block) != 0) return -1;
  }
  return ucSwitch_setFactory();
}

int ucSwitchGetPortConfig(SwitchPortCfg* cfg) {
  if (!validRecord(cfg)) {
    SWITCH_ERR("Error params.\r\n");
    return -1;
  }
  PalMutexHold lock(gMutex);
  *cfg = gBlock.head->ports[cfg->port];
  return 0;
}

int ucSwitchSetPortConfig(const SwitchPortCfg* cfg) {
  if (!validRecord(cfg)) {
    SWITCH_ERR("Error params.\r\n");
    return -1;
  }
  PalMutexHold lock(gMutex);
  gBlock.head->ports[cfg->port] = *cfg;
  return 0;
}

int ucSwitchGetTrunk(uint32_t* enable, uint32_t* mode) {
  if (gBlock.head == nullptr || enable == nullptr || mode == nullptr) return -1;
  PalMutexHold lock(gMutex);
  *enable = gBlock.head->trunkEnable;
  *mode = gBlock.head->trunkMode;
  return 0;
}

int ucSwitchSetTrunk(uint32_t enable, uint32_t mode) {
  if (gBlock.head == nullptr) return -1;
  PalMutexHold lock(gMutex);
  gBlock.head->trunkEnable = enable;
  gBlock.head->trunkMode = mode;
  return 0;
}

void ucSwitchResetForTest() {
  if (gMutex == nullptr) return;
  {
    PalMutexHold lock(gMutex);
    pal_free(gBlock.head, kOwner);
    gBlock = SwitchBlock{};
  }
  pal_mutex_destroy(gMutex);
  gMutex = nullptr;
}

int switchPortCount() { return getPortNumber() == 2 ? 2 : 1; }

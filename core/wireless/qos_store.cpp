// The WMM store ("ucQos"): one WmmCfg per radio under "ucQos_mutex", the factory
// tables, whole copies in and out, and each radio's block of the running
// configuration. Never touches the driver.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/radio_id.h"
#include "core/wireless/qos.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// Factory aifs / cwmin / cwmax / txop of queues 0-3 (best effort, background,
// video, voice); the two sides differ in best-effort cwmax and video aifs.
constexpr std::array<WmmEdcaParam, 2 * WLAN_WMM_AC_MAX> kFactoryEdca = {{
    {3, 15, 63, 0},
    {7, 15, 1023, 0},
    {1, 7, 15, 3008},
    {2, 3, 7, 1504},
    {3, 15, 1023, 0},
    {7, 15, 1023, 0},
    {2, 7, 15, 3008},
    {2, 3, 7, 1504},
}};

// The CLI's word of each queue.
constexpr std::array<const char*, WLAN_WMM_AC_MAX> kQueueWord = {"best-effort", "background", "video", "voice"};

pal_mutex_t gMutex = nullptr;
WmmCfg* gBlock = nullptr;
uint32_t gCount = 0;

bool slotOk(const WmmCfg* cfg, const char* func, int line) {
  if (cfg == nullptr) {
    printf("[%s:%d]pWmmCfg is NULL.\r\n", func, line);
    return false;
  }
  if (gBlock == nullptr || cfg->radioIdx >= gCount) {
    printf("[%s:%d]radioIdx(%u) is out of range.\r\n", func, line, cfg->radioIdx);
    return false;
  }
  return true;
}

void ucQos_setBaseAddr(WmmCfg* block, uint32_t count) {
  if (block == nullptr) {
    printf("[%s:%d]addr is NULL.\r\n", __func__, __LINE__);
    return;
  }
  gBlock = block;
  gCount = count;
}

// One side's lines of queue q: "wmm <side> <queue> aifs|cw ...|<txopWord>".
void printEdcaLines(imi_conn_env* env, const char* side, const char* txopWord, int q, const WmmEdcaParam& v,
                    const WmmEdcaParam& factory) {
  if (v.aifs != factory.aifs) imi_printf(env, "wmm %s %s aifs %u", side, kQueueWord[q], unsigned{v.aifs});
  if (v.cwmin != factory.cwmin || v.cwmax != factory.cwmax)
    imi_printf(env, "wmm %s %s cw cwmin %u cwmax %u", side, kQueueWord[q], unsigned{v.cwmin}, unsigned{v.cwmax});
  if (v.txop != factory.txop) imi_printf(env, "wmm %s %s %s %u", side, kQueueWord[q], txopWord, unsigned{v.txop});
}

}  // namespace

WmmCfg qosFactoryRecord(uint32_t radioIdx) {
  WmmCfg cfg{};
  cfg.radioIdx = radioIdx;
  cfg.wmm = 1;
  cfg.uapsd = 1;
  cfg.noAck = 0;
  std::copy(kFactoryEdca.begin(), kFactoryEdca.end(), cfg.edca);
  return cfg;
}

int ucQos_setFactory() {
  if (gBlock == nullptr) {
    printf("[%s:%d]pucQos is NULL.\r\n", __func__, __LINE__);
    return -1;
  }
  PalMutexHold lock(gMutex);
  memset(gBlock, 0, sizeof(WmmCfg) * gCount);
  for (uint32_t i = 0; i < gCount; ++i) gBlock[i] = qosFactoryRecord(i);
  return 0;
}

int ucQosInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucQos_mutex")) == nullptr) {
    printf("[%s:%d]ucQos_mutex create failed.\r\n", __func__, __LINE__);
    return -1;
  }
  if (gBlock == nullptr) {  // kept for the life of core; a second start only refills it
    const int count = getRadioNum();
    void* block = count > 0 ? pal_calloc(1, getMemSize(sizeof(WmmCfg), static_cast<uint32_t>(count)), "qos") : nullptr;
    if (block == nullptr) {
      printf("[%s:%d]malloc failed.\r\n", __func__, __LINE__);
      return -1;
    }
    ucQos_setBaseAddr(static_cast<WmmCfg*>(block), static_cast<uint32_t>(count));
  }
  return ucQos_setFactory();
}

int ucQosSetWmmCfg(const WmmCfg* cfg) {
  if (!slotOk(cfg, __func__, __LINE__)) return -1;
  PalMutexHold lock(gMutex);
  gBlock[cfg->radioIdx] = *cfg;
  return 0;
}

int ucQosGetWmmCfg(WmmCfg* cfg) {
  if (!slotOk(cfg, __func__, __LINE__)) return -1;
  PalMutexHold lock(gMutex);
  *cfg = gBlock[cfg->radioIdx];
  return 0;
}

int ucQos_setCfg(imi_conn_env* env, uint32_t radioIdx) {
  WmmCfg c{};
  c.radioIdx = radioIdx;
  if (ucQosGetWmmCfg(&c) != 0) return -1;
  const WmmCfg factory = qosFactoryRecord(radioIdx);
  char port[16];
  radioIdToPortText(static_cast<uint32_t>(radioNumToRadioId(static_cast<int>(radioIdx), getRadioNum2g())), port,
                    sizeof port);
  imi_printf(env, "interface dot11radio %s", port);
  if (c.wmm == 0) imi_print(env, "no wmm enable");
  if (c.uapsd == 0) imi_print(env, "no wmm uapsd");
  if (c.noAck != 0) imi_print(env, "wmm no-ack");
  for (int q = 0; q < WLAN_WMM_AC_MAX; ++q) printEdcaLines(env, "ap-edca", "maxburst", q, c.edca[q], factory.edca[q]);
  for (int q = 0; q < WLAN_WMM_AC_MAX; ++q)
    printEdcaLines(env, "sta-edca", "txoplimit", q, c.edca[WLAN_WMM_AC_MAX + q], factory.edca[WLAN_WMM_AC_MAX + q]);
  imi_print(env, "#");
  return 0;
}

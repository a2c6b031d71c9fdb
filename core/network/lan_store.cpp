// The management address's records: the live one, replaced only whole, and
// the factory one from the product profile; the producer's lines.
#include <cstdio>
#include <mutex>

#include "core/network/lan.h"
#include "core/network/lan_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

// Held only for the 32-byte copy: readers (the DHCP client's stop among them)
// never wait for a change in progress under the "lan" semaphore.
std::mutex g_copy;
lan_cfg g_live{};
lan_cfg g_factory{};

std::string addrLine(const char* word, uint32_t v) {
  char dotted[16];
  return std::string("lan-cfg-set ") + word + " " + IpInt2Str(v, dotted);
}

}  // namespace

lan_cfg lanFactoryCfg() {
  lan_cfg f{};
  f.ip = IpStr2Int(getSysDefaultIp());
  f.mask = IpStr2Int(getSysDefaultMask());
  f.gateway = IpStr2Int(getSysDefaultGateway());
  f.connType = LAN_DYNAMIC;
  f.useFallback = 1;
  f.fallbackIp = f.ip;
  f.fallbackMask = f.mask;
  f.fallbackGateway = 0;
  return f;
}

void ucLanStoreInit() {
  const lan_cfg f = lanFactoryCfg();
  std::lock_guard<std::mutex> hold(g_copy);
  g_live = f;
  g_factory = f;
}

int swGetLanCfg(lan_cfg* out) {
  if (out == nullptr) return -1;
  std::lock_guard<std::mutex> hold(g_copy);
  *out = g_live;
  return 0;
}

lan_cfg ucLanFactory() {
  std::lock_guard<std::mutex> hold(g_copy);
  return g_factory;
}

void ucLanStore(const lan_cfg& cfg) {
  std::lock_guard<std::mutex> hold(g_copy);
  g_live = cfg;
}

std::vector<std::string> lanConfigLines(const lan_cfg& c, const lan_cfg& f) {
  std::vector<std::string> lines;
  if (c.connType != f.connType) lines.push_back("lan-cfg-set lantype " + std::to_string(c.connType));
  if (c.connType == LAN_STATIC) {
    if (c.ip != f.ip) lines.push_back(addrLine("ip", c.ip));
    if (c.mask != f.mask) lines.push_back(addrLine("mask", c.mask));
    if (c.gateway != f.gateway) lines.push_back(addrLine("gateway", c.gateway));
    return lines;
  }
  if (c.useFallback != f.useFallback) lines.push_back("lan-cfg-set fallback " + std::to_string(c.useFallback));
  if (c.useFallback == 1) {
    if (c.fallbackIp != f.fallbackIp) lines.push_back(addrLine("fallback_ip", c.fallbackIp));
    if (c.fallbackMask != f.fallbackMask) lines.push_back(addrLine("fallback_mask", c.fallbackMask));
    if (c.fallbackGateway != f.fallbackGateway) lines.push_back(addrLine("fallback_gateway", c.fallbackGateway));
  }
  return lines;
}

// The management-access MAC list "swManagerAccess": the list in RAM, its log
// lines, and the firewall chains. Each rebuild is one iptables-restore batch
// that replaces whole chains, so the list is never half applied and the
// administrator's own connection never sees an empty chain. MAC texts in the
// rules come only from the stored bytes, ports are numbers: no outside text
// reaches a rule.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/access/access_mac.h"
#include "core/network/vlan_manage.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"

namespace {

constexpr const char* kBatchFile = "/tmp/.access_mac.rules";
constexpr const char* kArpTable = "/proc/net/arp";

// One list for the life of core; the handlers run one at a time in IMI or
// notify context, as the list has no lock.
ManagerAccessMacCfg gCfg{};
WebServerCtlCfg gWeb{};
bool gWebSeen = false;

int runBatch(const std::string& batch) {
  // Owner-only: the file is rewritten for every batch.
  const int fd = open(kBatchFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const bool written = writeAll(fd, batch);
  close(fd);
  if (!written) return -1;
  // A controller's rule change holds the lock for moments; -w needs its seconds before the file.
  char* const argv[] = {const_cast<char*>("iptables-restore"), const_cast<char*>("--noflush"),
                        const_cast<char*>("-w"), const_cast<char*>("10"), const_cast<char*>(kBatchFile), nullptr};
  return _eval(argv, nullptr, 0, nullptr);
}

int runArping(const char* ifName, const char* ip) {
  char* const argv[] = {const_cast<char*>("arping"), const_cast<char*>("-I"), const_cast<char*>(ifName),
                        const_cast<char*>("-c"),     const_cast<char*>("1"),  const_cast<char*>(ip),
                        nullptr};
  return _eval(argv, nullptr, 5, nullptr);
}

ManagerAccessRunner gRun = runBatch;
std::string gArpPath = kArpTable;
int (*gArping)(const char*, const char*) = runArping;

bool empty(const uint8_t mac[6]) { return managerAccessSlotEmpty(mac); }

std::string macText(const uint8_t mac[6], int form) {
  char buf[18];
  return ether2str(mac, buf, form);
}

std::string portRule(uint16_t port) {
  return "-A INPUT_LAN_HTTP_CLIENT -p tcp --dport " + std::to_string(port) + " -j INPUT_MAC\n";
}

// The MAC of `ip` from the ARP table, or "".
std::string arpLookup(const char* ip) {
  FILE* f = std::fopen(gArpPath.c_str(), "re");
  if (!f) return {};
  char line[256];
  std::string mac;
  while (mac.empty() && std::fgets(line, sizeof line, f)) mac = managerAccessArpLine(line, ip);
  std::fclose(f);
  return mac;
}

}  // namespace

std::string managerAccessStartBatch() {
  std::string b =
      "*filter\n:INPUT_LAN_HTTP_CLIENT - [0:0]\n:INPUT_MAC - [0:0]\n:PORTAL_URL - [0:0]\n"
      "-A INPUT -p tcp -j INPUT_LAN_HTTP_CLIENT\n";
  b += portRule(80) + portRule(443);
  for (const char* flags : {"ACK", "SYN", "SYN,ACK", "FIN", "FIN,ACK"})
    b += std::string("-A PORTAL_URL -p tcp --tcp-flags ALL ") + flags + " -j ACCEPT\n";
  // Any packet with these words passes while the list is on: the portal's pages need them.
  for (const char* word : {"portal", "icons-01", "favicon.ico", "operation"})
    b += std::string("-A PORTAL_URL -m string --string ") + word + " --algo bm -j ACCEPT\n";
  return b + "-A PORTAL_URL -j RETURN\nCOMMIT\n";
}

std::string managerAccessPortBatch(uint16_t httpPort, uint16_t httpsPort) {
  return "*filter\n:INPUT_LAN_HTTP_CLIENT - [0:0]\n" + portRule(httpPort) + portRule(httpsPort) + "COMMIT\n";
}

// Each MAC went to the head of the chain in slot order, so the last slot leads.
std::string managerAccessMacBatch(const ManagerAccessMacCfg& cfg) {
  std::string b = "*filter\n:INPUT_MAC - [0:0]\n";
  if (cfg.enable == 0) return b + "-A INPUT_MAC -j RETURN\nCOMMIT\n";
  for (int i = kManagerAccessMacMax - 1; i >= 0; --i)
    if (!empty(cfg.macs[i])) b += "-A INPUT_MAC -m mac --mac-source " + macText(cfg.macs[i], 0) + " -j ACCEPT\n";
  return b + "-A INPUT_MAC -j PORTAL_URL\n-A INPUT_MAC -j DROP\nCOMMIT\n";
}

std::string managerAccessArpLine(std::string_view line, std::string_view ip) {
  const std::string text(line.substr(0, std::min<size_t>(line.size(), 255)));
  char ipCol[17] = {}, mac[19] = {};
  if (std::sscanf(text.c_str(), "%16[^ ] 0x%*x 0x%*x %18s %*s\n", ipCol, mac) < 2) return {};
  if (std::strncmp(ipCol, std::string(ip.substr(0, 16)).c_str(), 16) != 0) return {};
  std::string out = mac;
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (c == ':') c = '-';
  }
  return out;
}

void managerAccessSetRunner(ManagerAccessRunner run) { gRun = run ? run : runBatch; }

void managerAccessSetArpSource(const char* path, int (*arping)(const char*, const char*)) {
  gArpPath = path ? path : kArpTable;
  gArping = arping ? arping : runArping;
}

void managerAccessResetForTest() {
  gCfg = {};
  gWeb = {};
  gWebSeen = false;
}

int swManagerAccessChainsInit() { return gRun(managerAccessStartBatch()); }

int swManagerAccessMacSet(const ManagerAccessMacCfg* cfg) {
  if (!cfg) return -1;
  const ManagerAccessMacCfg old = gCfg;
  if ((old.enable != 0) != (cfg->enable != 0)) syslogAdd(cfg->enable ? kLogAccessMacOn : kLogAccessMacOff);
  if (cfg->enable) {
    for (int i = 0; i < kManagerAccessMacMax; ++i) {
      const bool was = !empty(old.macs[i]), is = !empty(cfg->macs[i]);
      if (was && (!is || std::memcmp(old.macs[i], cfg->macs[i], 6) != 0))
        syslogAdd(kLogAccessMacDel, macText(old.macs[i], 1).c_str());
      if (is && (!was || std::memcmp(old.macs[i], cfg->macs[i], 6) != 0))
        syslogAdd(kLogAccessMacAdd, macText(cfg->macs[i], 1).c_str());
    }
  }
  gCfg = *cfg;
  return 0;
}

int swManagerAccessApply(const ManagerAccessMacCfg* cfg) { return cfg ? gRun(managerAccessMacBatch(*cfg)) : -1; }

int swManagerAccessMacAdd(const char* macText) {
  uint8_t mac[6];
  if (!macText || str2ether(macText, mac) != 0) return -1;
  for (auto& slot : gCfg.macs) {
    if (!empty(slot)) continue;
    std::memcpy(slot, mac, 6);
    return 0;
  }
  std::printf("[MNGACCS_ERROR],[%s,%d]access mac address over max count %d\n", __func__, __LINE__,
              kManagerAccessMacMax);
  return -1;
}

int swManagerAccessMacDel(const char* macText) {
  uint8_t mac[6];
  if (macText && str2ether(macText, mac) == 0 && !empty(mac)) {
    for (auto& slot : gCfg.macs) {
      if (std::memcmp(slot, mac, 6) != 0) continue;
      std::memset(slot, 0, 6);
      return 0;
    }
  }
  std::printf("[MNGACCS_ERROR],[%s,%d]mac addr %s not found\n", __func__, __LINE__,
              macText ? cliArgText(macText).c_str() : "");
  return -1;
}

const ManagerAccessMacCfg* swManagerAccessGetCfg() { return &gCfg; }

std::string managerAccessHostMac(const char* hostIp) {
  if (!hostIp || chkLegalIpAddr(hostIp) != 0) return {};
  std::string mac = arpLookup(hostIp);
  if (!mac.empty()) return mac;
  // The browser reaches the device on the management bridge.
  const std::string bridge = "br" + std::to_string(swVlanManageMngVid());
  gArping(bridge.c_str(), hostIp);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return arpLookup(hostIp);
}

void managerAccessWebServerChanged(const WebServerCtlCfg& cfg) {
  if (gWebSeen && cfg.httpPort == gWeb.httpPort && cfg.httpsPort == gWeb.httpsPort) return;
  gWeb = cfg;
  gWebSeen = true;
  gRun(managerAccessPortBatch(cfg.httpPort, cfg.httpsPort));
}

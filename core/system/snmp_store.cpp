// The store of the SNMP settings: one record under "ucSnmp_mutex", allocated
// once and kept for the life of core; whole copies in and out, and the
// running-configuration lines of a record. Never touches the agent or a file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/snmp.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// Written once by the start, before any handler can read them.
pal_mutex_t gMutex = nullptr;
SnmpCfg* gCfg = nullptr;

constexpr int kQuotedMax = 140;  // the quoted form of a 64-character text fits

void putText(char (&field)[SNMP_TEXT_MAX + 1], const char* text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, SNMP_TEXT_MAX);
}

void quotedLine(std::vector<std::string>& out, const char* keyword, const char* text) {
  char quoted[kQuotedMax + 1];
  if (conv2CliStr(text, -1, quoted, sizeof quoted) < 0) return;  // a stored text always fits
  out.push_back(std::string(keyword) + ' ' + quoted);
}

void plainLine(std::vector<std::string>& out, const char* keyword, const char* text) {
  out.push_back(std::string(keyword) + ' ' + text);
}

}  // namespace

SnmpCfg snmpFactoryCfg() {
  SnmpCfg cfg{};
  putText(cfg.getCommunity, getSnmpGetCommunity());
  putText(cfg.getSource, SNMP_ANY_SOURCE);
  putText(cfg.setCommunity, getSnmpSetCommunity());
  putText(cfg.setSource, SNMP_ANY_SOURCE);
  return cfg;
}

int ucSnmpInit() {
  if (gCfg) return 0;  // once per process
  pal_mutex_t m = pal_mutex_create("ucSnmp_mutex");
  if (!m) {
    std::printf("[%s:%d]ucSnmp_mutex create failed.\r\n", __func__, __LINE__);
    return -1;
  }
  auto* block = static_cast<SnmpCfg*>(pal_calloc(1, getMemSize(sizeof(SnmpCfg), 1), "snmp"));
  if (!block) {
    std::printf("[%s:%d]malloc failed.\r\n", __func__, __LINE__);
    pal_mutex_destroy(m);
    return -1;
  }
  gMutex = m;
  ucSnmp_setBaseAddr(block);
  return ucSnmp_setFactory();
}

int ucSnmp_setBaseAddr(SnmpCfg* block) {
  gCfg = block;
  return 0;
}

int ucSnmp_setFactory() {
  if (!gCfg) return -1;
  const SnmpCfg factory = snmpFactoryCfg();
  PalMutexHold lock(gMutex);
  *gCfg = factory;
  return 0;
}

int ucSnmpGetCfg(SnmpCfg* out) {
  if (!out || !gCfg) return -1;
  PalMutexHold lock(gMutex);
  *out = *gCfg;
  return 0;
}

int ucSnmpSetCfg(const SnmpCfg* in) {
  if (!in || !gCfg) return -1;
  PalMutexHold lock(gMutex);
  *gCfg = *in;
  return 0;
}

int swSnmpGetCfg(SnmpCfg* out) { return ucSnmpGetCfg(out); }

std::vector<std::string> snmpConfigLines(const SnmpCfg& cfg) {
  const SnmpCfg factory = snmpFactoryCfg();
  std::vector<std::string> out;
  if (cfg.snmpEnable) out.push_back("snmp enable");
  if (cfg.sysContact[0]) quotedLine(out, "snmp sys-contact", cfg.sysContact);
  if (cfg.sysName[0]) quotedLine(out, "snmp sys-name", cfg.sysName);
  if (cfg.sysLocation[0]) quotedLine(out, "snmp sys-location", cfg.sysLocation);
  if (std::strcmp(cfg.getCommunity, factory.getCommunity) != 0)
    quotedLine(out, "snmp get-community", cfg.getCommunity);
  if (std::strcmp(cfg.getSource, SNMP_ANY_SOURCE) != 0) plainLine(out, "snmp get-source", cfg.getSource);
  if (std::strcmp(cfg.setCommunity, factory.setCommunity) != 0)
    quotedLine(out, "snmp set-community", cfg.setCommunity);
  if (std::strcmp(cfg.setSource, SNMP_ANY_SOURCE) != 0) plainLine(out, "snmp set-source", cfg.setSource);
  return out;
}

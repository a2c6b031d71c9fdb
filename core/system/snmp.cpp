// The SNMP agent: checks of the settings, the agent's file, and the agent
// started, stopped and let through INPUT_SNMP. A line break or blank in a
// text would add directives (programs to run, among them) to the file of an
// agent running as root, so every field is checked before anything is stored
// or written; communities never reach a log, a debug line or an argument list.
#include "core/system/snmp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "core/system/sys_debug.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"

namespace {

constexpr uint32_t LOG_SNMP_INIT_OK = 0x61300001;
constexpr uint32_t LOG_SNMP_INIT_FAILED = 0x21301102;

constexpr const char* kChain = "INPUT_SNMP";
constexpr const char* kAgentName = "snmpd";
constexpr std::string_view kWordForbidden = "\"'#\\";
// The old agent holds port 161 until it ends; a new one would find it taken.
constexpr auto kStopWait = std::chrono::seconds(2);
constexpr auto kKillWait = std::chrono::seconds(1);
constexpr auto kPollStep = std::chrono::milliseconds(2);
constexpr int kCommandTimeoutSec = 20;

std::string gRoot;  // test root before the file's paths

int realRun(const char* const* argv) { return _eval(const_cast<char* const*>(argv), nullptr, kCommandTimeoutSec, nullptr); }
int realFind(const char* name, int sig);
SnmpAgentOps gOps{realRun, realFind};

std::string confDir() { return gRoot + SNMP_CONF_DIR; }
std::string confFile() { return gRoot + SNMP_CONF_FILE; }

bool terminated(const char* field) { return std::memchr(field, '\0', SNMP_TEXT_MAX + 1) != nullptr; }

int iptables(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{"iptables"};
  argv.insert(argv.end(), args);
  argv.push_back(nullptr);
  return gOps.run(argv.data());
}

// "a.b.c.d/n" with every number in range: the address and the prefix length.
bool parsePrefix(std::string_view s, uint32_t& addr, unsigned& len) {
  addr = 0;
  for (int part = 0; part < 5; ++part) {
    const size_t maxDigits = part < 4 ? 3 : 2;
    size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(s[n]))) v = v * 10 + (s[n++] - '0');
    if (n == 0 || (part < 4 && v > 255) || (part == 4 && v > 32)) return false;
    s.remove_prefix(n);
    if (part < 4) {
      addr = addr << 8 | v;
      const char sep = part < 3 ? '.' : '/';
      if (s.empty() || s.front() != sep) return false;
      s.remove_prefix(1);
    } else {
      len = v;
    }
  }
  return s.empty();
}

void line(std::string& out, std::initializer_list<std::string_view> tokens) {
  bool first = true;
  for (std::string_view t : tokens) {
    if (!first) out += '\t';
    out += t;
    first = false;
  }
  out += '\n';
}

// Waits until no agent runs; false when one still does after `limit`.
bool waitGone(std::chrono::steady_clock::duration limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (gOps.find(kAgentName, 0)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

// The folder of the agent's file: made 0700, ours and no link, else false.
bool privateFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  const bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid() && fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

// "pid (comm) S ...": the program's name and whether it still runs (not a zombie).
bool procName(const char* pid, std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  const std::string_view text(buf, static_cast<size_t>(n));
  const size_t lp = text.find('('), rp = text.rfind(')');
  if (lp == text.npos || rp == text.npos || rp < lp || rp + 2 >= text.size()) return false;
  name.assign(text.substr(lp + 1, rp - lp - 1));
  return text[rp + 2] != 'Z' && text[rp + 2] != 'X';
}

int realFind(const char* name, int sig) {
  std::string pattern;
  for (const char* p = name ? name : ""; *p; ++p)
    if (!isBlank(*p)) pattern.push_back(*p);
  DIR* dir = opendir("/proc");
  if (!dir) {
    std::printf("findSystemProc(): Cannot open /proc\r");
    return 0;
  }
  std::vector<pid_t> pids;
  const pid_t self = getpid();
  while (const dirent* e = readdir(dir)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::string comm;
    // The program's own name: not every process whose arguments mention it.
    if (procName(e->d_name, comm) && comm == pattern) {
      const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      if (pid != self) pids.push_back(pid);
    }
  }
  closedir(dir);
  if (pids.empty()) return 0;
  if (sig) {
    for (pid_t pid : pids)
      if (pid > 1) kill(pid, sig == SIGTERM ? SIGTERM : SIGKILL);
  }
  return 1;
}

}  // namespace

// ---- checks and the agent's file ----

bool snmpWordOk(const char* text) {
  if (!text) return false;
  const std::string_view v(text);
  if (v.empty() || v.size() > SNMP_TEXT_MAX) return false;
  for (char c : v)
    if (c <= ' ' || c > '~' || kWordForbidden.find(c) != kWordForbidden.npos) return false;
  return true;
}

bool snmpSysTextOk(const char* text) {
  if (!text) return false;
  const std::string_view v(text);
  if (v.size() > SNMP_TEXT_MAX) return false;
  for (char c : v)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return false;
  return true;
}

bool snmpCfgOk(const SnmpCfg& cfg) {
  for (const char* f : {cfg.sysContact, cfg.sysName, cfg.sysLocation, cfg.getCommunity, cfg.getSource,
                        cfg.setCommunity, cfg.setSource})
    if (!terminated(f)) return false;
  return snmpSysTextOk(cfg.sysContact) && snmpSysTextOk(cfg.sysName) && snmpSysTextOk(cfg.sysLocation) &&
         snmpWordOk(cfg.getCommunity) && snmpWordOk(cfg.getSource) && snmpWordOk(cfg.setCommunity) &&
         snmpWordOk(cfg.setSource);
}

std::string snmpNormaliseSource(const char* source) {
  if (!source) return {};
  // net-snmp takes "0.0.0.0" as that one address, which no manager has.
  if (std::strcmp(source, SNMP_ANY_SOURCE) == 0) return "default";
  uint32_t addr = 0;
  unsigned len = 0;
  if (!parsePrefix(source, addr, len)) return source;
  const uint32_t mask = len ? ~0u << (32 - len) : 0;
  char buf[32];
  char dotted[16];
  std::snprintf(buf, sizeof buf, "%s/%u", IpInt2Str(addr & mask, dotted), len);
  return buf;
}

bool snmpConfText(const SnmpCfg& cfg, std::string& out) {
  out.clear();
  if (!snmpCfgOk(cfg)) return false;
  const std::string getSource = snmpNormaliseSource(cfg.getSource);
  const std::string setSource = snmpNormaliseSource(cfg.setSource);
  line(out, {"com2sec", "local", "127.0.0.1", cfg.getCommunity});
  line(out, {"com2sec", "getsec", getSource, cfg.getCommunity});
  line(out, {"com2sec", "setsec", setSource, cfg.setCommunity});
  out += '\n';
  static constexpr std::pair<const char*, const char*> kGroups[] = {
      {"localrw", "local"}, {"getgroup", "getsec"}, {"setgroup", "setsec"}};
  for (const auto& [group, sec] : kGroups)
    for (const char* model : {"v1", "v2c", "usm"}) line(out, {"group", group, model, sec});
  out += '\n';
  line(out, {"view", "all", "included", ".1"});
  out += '\n';
  line(out, {"access", "localrw", "\"\"", "any", "noauth", "exact", "all", "all", "all"});
  line(out, {"access", "getgroup", "\"\"", "any", "noauth", "exact", "all", "none", "none"});
  line(out, {"access", "setgroup", "\"\"", "any", "noauth", "exact", "all", "all", "all"});
  out += '\n';
  const std::pair<const char*, const char*> texts[] = {
      {"sysContact", cfg.sysContact}, {"sysName", cfg.sysName}, {"syslocation", cfg.sysLocation}};
  for (const auto& [key, text] : texts)
    if (text[0]) out += std::string(key) + ' ' + text + '\n';
  return true;
}

int snmpCreateConf(const SnmpCfg* cfg) {
  std::string text;
  const std::string path = confFile();
  if (!cfg || !snmpConfText(*cfg, text) || !privateFolder(confDir()) || !replaceFileAtomic(path.c_str(), text)) {
    std::printf("[%s:%d]Cannot create %s\n", __func__, __LINE__, path.c_str());
    return -1;
  }
  return 0;
}

// ---- the agent ----

int findSystemProc(const char* name, int sig) { return gOps.find(name, sig); }

int snmpAgentStatus() {
  const int found = gOps.find(kAgentName, 0);
  std::printf("[%s:%d]snmpd status: %d\n", __func__, __LINE__, found);
  return found ? 1 : 0;
}

int snmpAgentStop() {
  std::printf("[%s:%d]kill snmpd...\n", __func__, __LINE__);
  gOps.find(kAgentName, SIGTERM);
  if (waitGone(kStopWait)) return 0;
  gOps.find(kAgentName, SIGKILL);
  return waitGone(kKillWait) ? 0 : -1;
}

int snmpAgentStart() {
  SnmpCfg cfg{};
  if (ucSnmpGetCfg(&cfg) != 0 || snmpCreateConf(&cfg) != 0) return -1;
  std::printf("[%s:%d]snmp - snmpd.conf created.\n", __func__, __LINE__);
  const std::string path = confFile();
  const char* const argv[] = {SNMP_AGENT_PROGRAM, "-L", "-c", path.c_str(), "-C", nullptr};
  const int rc = gOps.run(argv);
  // The agent forks once its port is bound; a parent that failed leaves none.
  if (rc != 0 || !gOps.find(kAgentName, 0)) {
    std::printf("[%s:%d]snmpd did not start (%d): port 161 stays closed.\r\n", __func__, __LINE__, rc);
    return -1;
  }
  iptables({"-A", kChain, "-p", "udp", "--dport", "161", "-j", "ACCEPT"});
  return 0;
}

int snmpAgentRestart() {
  // Also when the agent died on its own: its rule must not stay or double.
  iptables({"-F", kChain});
  if (snmpAgentStatus() == 1) snmpAgentStop();
  SnmpCfg cfg{};
  if (ucSnmpGetCfg(&cfg) != 0 || !cfg.snmpEnable) return 1;
  return snmpAgentStart();
}

// ---- apply ----

int swSnmpSetCfg(const SnmpCfg* in) {
  if (!in) {
    std::printf("[%s:%d]pSnmpCfg is NULL.\r\n", __func__, __LINE__);
    return -1;
  }
  SnmpCfg cfg = *in;
  if (terminated(cfg.getSource) && !cfg.getSource[0]) std::strcpy(cfg.getSource, SNMP_ANY_SOURCE);
  if (terminated(cfg.setSource) && !cfg.setSource[0]) std::strcpy(cfg.setSource, SNMP_ANY_SOURCE);
  if (!snmpCfgOk(cfg)) return -1;
  if (ucSnmpSetCfg(&cfg) != 0) {
    std::printf("[%s:%d]ucSnmpSetCfg error.\r\n", __func__, __LINE__);
    return -1;
  }
  snmpAgentRestart();
  if (sysDebugIsOn("snmp")) {
    std::printf("<SNMP>[debug][%s:%d]SNMP set, enable %u, contact %s, name %s, location %s, get source %s, "
                "set source %s\r\n",
                __func__, __LINE__, cfg.snmpEnable, printable(cfg.sysContact).c_str(), printable(cfg.sysName).c_str(),
                printable(cfg.sysLocation).c_str(), cfg.getSource, cfg.setSource);
  }
  return 0;
}

int swSnmpInit() {
  bool ok = true;
  // A chain left by an earlier run of core (no reboot between) is as good.
  if (iptables({"-N", kChain}) != 0 && iptables({"-S", kChain}) != 0) ok = false;
  if (ucSnmpInit() != 0) ok = false;
  swSnmpImiRegister();
  syslogAdd(ok ? LOG_SNMP_INIT_OK : LOG_SNMP_INIT_FAILED);
  return ok ? 0 : -1;
}

// ---- test hooks ----

void snmpTestSetRoot(const char* root) { gRoot = root ? root : ""; }
void snmpTestSetAgentOps(const SnmpAgentOps* ops) { gOps = ops ? *ops : SnmpAgentOps{realRun, realFind}; }

// The DHCP server's store and its program: settings and reservations, the
// client segment (key 47), the configuration file, start, stop and restart.
// Each operation holds the module's lock from its check to its apply, so the
// file the program reads is always the one the store holds.
#include "core/network/dhcps.h"

#include <fcntl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "core/framework/config_file.h"
#include "core/network/lan.h"
#include "core/system/sys_manage.h"
#include "core/adapters/flash/productinfo.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"

// Keeps the server's settings and reservations in memory and drives the external program from
// them. A change lands in g_cfg or g_table, then dhcpServerApply compares the enable flag with the
// pid file and starts, stops or restarts the program; each start first writes a fresh
// configuration file from the store. Leases flow the other way: a signal prompts the program, and
// the shared segment is then counted and copied out. ucDhcps_init has to run first, since it loads
// the factory settings and attaches that segment.
#define DHCPS_DEBUG(fmt, ...) printf("[%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

// IMI handlers and the management address's hooks (under its "lan"
// semaphore, which is always taken first) meet here.
std::recursive_mutex g_lock;
dhcps_cfg g_cfg{};
dhcpsDarTable g_table{};
dhcpsClientList g_clients{};
// Set after a successful start and cleared by a stop. While it is 0, dhcpsRefreshClients sends no
// signal, even if a pid file exists.
int g_started = 0;
int g_clientNum = 0;
// The server was on when the management address turned dynamic; a return to
// static turns it on again.
bool g_resumeOnStatic = false;
// The saved reservations come back from config.mz once, at the boot replay.
bool g_restored = false;
// Stays null when attaching fails; the client functions then report zero clients and zeroed
// entries.
dhcpsClientEntry* g_seg = nullptr;

using Lock = std::lock_guard<std::recursive_mutex>;

// The segment outlives the process, so it is zeroed on attach to drop leases left by an earlier
// run. The client array needs 253 * 60 = 15180 of its 16384 bytes.
int dhcps_shm_init() {
  const int id = shmget(DHCPS_SHM_KEY, DHCPS_SHM_SIZE, IPC_CREAT);
  if (id < 0) {
    perror("shmget");
    DHCPS_DEBUG("shmget fail!\n\n");
    return -1;
  }
  void* p = shmat(id, nullptr, 0);
  // shmat signals failure with the pointer value -1, so a null test would miss it.
  if (p == reinterpret_cast<void*>(-1)) {
    perror("shmat");
    return -1;
  }
  memset(p, 0, DHCPS_SHM_SIZE);
  g_seg = static_cast<dhcpsClientEntry*>(p);
  return 0;
}

// False also stands for a disabled server, which makes dhcpServerStart stop before running the
// program. The management address and MAC are fetched anew for each file.
bool generateDhcpsConfigFile() {
  if (g_cfg.enable == 0) {
    DHCPS_DEBUG("dhcp server disabled\n\n");
    return false;
  }
  lan_cfg lan{};
  swGetLanCfg(&lan);
  unsigned char mac[6] = {};
  swSysGetDefaultMac(mac);
  const std::string text = dhcpsConfigText(g_cfg, g_table, lan.ip, mac);
  if (!replaceFileAtomic(DHCPS_CONF_FILE, text)) {
    DHCPS_DEBUG("open config file %s failed\n\n", DHCPS_CONF_FILE);
    return false;
  }
  return true;
}

// Returns 1 for started and 0 for not started, unlike the 0 and -1 of the store functions.
int dhcpServerStart() {
  if (!generateDhcpsConfigFile()) return 0;
  // The program detaches itself once its pid file is written.
  char* const argv[] = {const_cast<char*>(DHCPS_PROGRAM), const_cast<char*>(DHCPS_CONF_FILE), nullptr};
  if (_eval(argv, nullptr, 10, nullptr) != 0) {
    DHCPS_DEBUG("start %s failed\n\n", DHCPS_PROGRAM);
    return 0;
  }
  g_started = 1;
  return 1;
}

int dhcpServerStop() {
  const int pid = getDhcpsPid();
  if (pid == -1) {
    DHCPS_DEBUG("wrong pid\n\n");
    return 0;
  }
  kill(pid, SIGTERM);
  g_started = 0;
  return 1;
}

int dhcpServerRestart() {
  if (const int pid = getDhcpsPid(); pid != -1) kill(pid, SIGTERM);
  // Gives the old program a second to end before its successor starts. The lock taken in
  // dhcpServerApply is held meanwhile, so other store calls wait.
  sleep(1);
  return dhcpServerStart();
}

// Store and apply under the lock; the check has already run.
int storeCfg(const dhcps_cfg& c, int apply) {
  g_cfg = c;
  if (apply) dhcpServerApply();
  return 0;
}

}  // namespace

int getDhcpsPid() {
  if (access(DHCPS_PID_FILE, F_OK) != 0) return -1;
  // O_NOFOLLOW makes the open fail when the path is a symbolic link, and O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = open(DHCPS_PID_FILE, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    DHCPS_DEBUG("open pid file %s failed\n\n", DHCPS_PID_FILE);
    return -1;
  }
  // Six characters at most are read, so the seventh byte stays a terminator for atoi. An empty
  // file gives 0, which is refused below.
  char buf[7] = {};
  const ssize_t n = read(fd, buf, 6);
  close(fd);
  if (n < 0) {
    DHCPS_DEBUG("read pid file %s failed\n\n", DHCPS_PID_FILE);
    return -1;
  }
  const int pid = atoi(buf);
  // 1 is init: a signal there would reach no server.
  if (pid <= 1) {
    DHCPS_DEBUG("wrong pid\n\n");
    return -1;
  }
  return pid;
}

// Callers already holding the lock enter here, which is why it is recursive. Disabled and not
// running needs no action; enabled and running means a restart, so that the program reads the
// changed file. The result is 1 even when a start fails.
int dhcpServerApply() {
  Lock hold(g_lock);
  const bool running = getDhcpsPid() != -1;
  if (!running && g_cfg.enable) dhcpServerStart();
  else if (running && !g_cfg.enable) dhcpServerStop();
  else if (running && g_cfg.enable) dhcpServerRestart();
  return 1;
}

int ucDhcps_init() {
  Lock hold(g_lock);
  g_cfg = dhcpsFactoryCfg();
  g_table = dhcpsDarTable{};
  g_clients = dhcpsClientList{};
  g_started = g_clientNum = 0;
  return dhcps_shm_init();
}

int swDhcpsInit() {
  ucDhcps_init();
  if (nm_forSpainBrenvik() == 1) swDhcpsRegisterNames();
  return 0;
}

// Corrects the caller's record in place: the mask becomes that of the management address, and a
// reversed pool is swapped, so .200 to .100 becomes .100 to .200. With a non-static address
// nothing is changed.
int swDhcpsCheckIpInfo(dhcps_cfg* cfg) {
  lan_cfg lan{};
  swGetLanCfg(&lan);
  if (lan.connType != LAN_STATIC) {
    DHCPS_DEBUG("lan type is not static!\n");
    return -1;
  }
  cfg->ip_mask = lan.mask;
  if (cfg->ip_end < cfg->ip_start) std::swap(cfg->ip_start, cfg->ip_end);
  return 0;
}

int swDhcpsCheckCfg(dhcps_cfg* cfg) {
  // A disabled record skips these checks, so the server can be switched off even when the
  // management address is dynamic.
  if (cfg->enable == 0) return 0;
  int result = 0;
  if (swDhcpsCheckIpInfo(cfg) != 0) {
    printf("invalid ip address!\n");
    result = -1;
  }
  if (cfg->lease < 1 || cfg->lease > DHCPS_LEASE_MAX) {
    printf("invalid lease!\n");
    result = -1;
  }
  return result;
}

int swDhcps_getCfg(dhcps_cfg* out) { return ucDhcps_getCfg(out); }

// The caller's record may come back corrected. The domain length is bounded by the array, so 32
// bytes without a terminator are measured as 32 and refused.
int swDhcps_setCfg(dhcps_cfg* cfg, int apply) {
  if (cfg == nullptr) return -1;
  // A domain must be a DNS name on every road, whatever `enable` says.
  if (swDhcpsCheckCfg(cfg) != 0 || !dhcpsDomainValid({cfg->domain, strnlen(cfg->domain, sizeof cfg->domain)})) {
    printf("dhcps configuration check fail!\n");
    return -1;
  }
  return ucDhcps_setCfg(cfg, apply);
}

int ucDhcps_getCfg(dhcps_cfg* out) {
  if (out == nullptr) {
    DHCPS_DEBUG("Invalid input!\n");
    return -1;
  }
  Lock hold(g_lock);
  *out = g_cfg;
  return 0;
}

int ucDhcps_setCfg(const dhcps_cfg* cfg, int apply) {
  if (cfg == nullptr) {
    DHCPS_DEBUG("Invalid input!\n");
    return -1;
  }
  Lock hold(g_lock);
  return storeCfg(*cfg, apply);
}

int swDhcpsLanDynamic() {
  Lock hold(g_lock);
  // The OR keeps the memory over repeated calls: the second one finds enable already 0, but the
  // flag stays true.
  g_resumeOnStatic = g_resumeOnStatic || g_cfg.enable != 0;
  dhcps_cfg c = g_cfg;
  c.enable = 0;
  return storeCfg(c, 1);
}

int swDhcpsLanStatic() {
  Lock hold(g_lock);
  dhcps_cfg c = g_cfg;
  if (g_resumeOnStatic) c.enable = 1;
  g_resumeOnStatic = false;
  return storeCfg(c, 1);
}

int swDhcpsLanIpChange(uint32_t ip, uint32_t mask) { return ucDhcpsLanIpChange(ip, mask); }

int ucDhcpsLanIpChange(uint32_t ip, uint32_t mask) {
  Lock hold(g_lock);
  const dhcps_cfg c = dhcpsPoolFor(g_cfg, ip, mask);
  // The record is 64 bytes without padding, so comparing bytes compares the fields. An unchanged
  // pool ends here, without a restart.
  if (memcmp(&c, &g_cfg, sizeof c) == 0) return 0;
  for (uint32_t i = 0; i < g_table.count; ++i) {
    if (((g_table.entry[i].ip ^ ip) & mask) != 0) g_table.entry[i].enable = 0;
  }
  return storeCfg(c, 1);
}

int dhcpsRefreshClients() {
  Lock hold(g_lock);
  const int pid = getDhcpsPid();
  if (g_started == 0 || pid == -1) return 0;
  kill(pid, SIGUSR1);
  // The signal is asynchronous; this pause lets the program update the segment before it is
  // counted.
  usleep(100 * 1000);
  g_clientNum = g_seg != nullptr ? dhcpsCountClients(g_seg, DHCPS_CLIENT_MAX) : 0;
  return g_clientNum;
}

int ucDhcps_getClientList(dhcpsClientList* out) {
  if (out == nullptr) return -1;
  Lock hold(g_lock);
  // The refresh comes before the copy so that the entries match the count. With no server the
  // count is 0 while old entries may still be copied, so readers must go by num.
  out->num = static_cast<uint32_t>(dhcpsRefreshClients());
  printf("[%s %d] ++++ data->num: %d ++++\n", __func__, __LINE__, static_cast<int>(out->num));
  if (g_seg != nullptr) memcpy(out->entry, g_seg, sizeof out->entry);
  else memset(out->entry, 0, sizeof out->entry);
  return 0;
}

int ucDhcps_getDarTable(dhcpsDarTable* out) {
  if (out == nullptr) return -1;
  Lock hold(g_lock);
  *out = g_table;
  return 0;
}

int ucDhcps_insertDarEntry(const dhcpsDarEntry* e, int apply) {
  if (e == nullptr) return -1;
  Lock hold(g_lock);
  if (g_table.count >= DHCPS_DAR_MAX) {
    DHCPS_DEBUG("Dar table is full!\n");
    return -1;
  }
  g_table.entry[g_table.count++] = *e;
  if (apply) dhcpServerApply();
  return 0;
}

int ucDhcps_edit_dar_entry(const dhcpsDarEntry* e, int index) {
  Lock hold(g_lock);
  // The negative test precedes the cast, which would turn -1 into a huge unsigned number.
  if (e == nullptr || index < 0 || static_cast<uint32_t>(index) >= g_table.count) {
    DHCPS_DEBUG("Invalid input!\n");
    return -1;
  }
  g_table.entry[index] = *e;
  dhcpServerApply();
  return 0;
}

// With apply 0 only the table changes, so a removal sent in several parts can restart the server
// once, at the last part.
int ucDhcps_remove_dar_entry(const int* list, int n, int apply) {
  Lock hold(g_lock);
  if (list == nullptr || !dhcpsDarRemove(g_table, list, n)) {
    DHCPS_DEBUG("Invalid input!\n");
    return -1;
  }
  if (apply) dhcpServerApply();
  return 0;
}

int ucDhcps_enable_dar_entry(const int* list, int n, uint32_t value, int apply) {
  Lock hold(g_lock);
  if (list == nullptr || !dhcpsDarSetEnable(g_table, list, n, value)) {
    DHCPS_DEBUG("Invalid input!\n");
    return -1;
  }
  if (apply) dhcpServerApply();
  return 0;
}

int ucRestoreDarTableFromConfigFile() {
  Lock hold(g_lock);
  if (g_restored) return 0;
  // Set before the file is opened, so a failed open is not tried again.
  g_restored = true;
  std::ifstream in(ucConfigPath(UC_CONFIG_FILE));
  if (!in) {
    DHCPS_DEBUG("open config file fail!\n");
    return -1;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 255) line.resize(255);
    // Reading ends at the first line containing this text; reservations after it are not loaded.
    if (line.find("dhcp-server") != std::string::npos) break;
    if (line.find("addr-reserve") == std::string::npos) continue;
    const auto e = dhcpsDarFromLine(line);
    if (!e) {
      DHCPS_DEBUG("Invalid format!\n");
      continue;
    }
    // The replay's own "addr-reserve" lines may already have brought it.
    if (!dhcpsDarHas(g_table, *e)) ucDhcps_insertDarEntry(&*e, 0);
  }
  return 0;
}

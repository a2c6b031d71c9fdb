/*
 * Loads the product's limits and factory values from a text file into one process-wide Profile and
 * serves them through small getters. The first getter that needs a value triggers loadLocked,
 * which fills in the defaults from kInts and kTexts, lets applyLine override them line by line,
 * corrects two settings and then publishes the result. Later getters read the stored copy until
 * profileReload builds it anew. A bad line is reported on stderr and skipped, so loading itself
 * has no failure result. The rest are helpers for CPU count and pinning and for start-up markers.
 */
#include "platform/rt/profile.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/rt/devlog.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"

namespace {

constexpr const char* kProfilePath = "/mnt/morvane/etc/profile";

// min and max limit what the file may set. The default is not checked against them, which lets
// cpu_count use 0 for "not set".
struct IntKey {
  const char* key;
  int def, min, max;
};
// Index order matches the enum below.
constexpr IntKey kInts[] = {
    {"radio_num_2g", 1, 0, 4},        {"radio_num_5g", 1, 0, 4},
    {"mssid_num_per_radio", 8, 1, 16}, {"radio_max_sta", 128, 1, 512},
    {"radio_support_11ac", 1, 0, 1},  {"radio_support_turboqam", 1, 0, 1},
    {"port_number", 1, 1, 8},         {"user_num", 8, 1, 64},
    {"trusted_ap_max_num", 128, 0, 256}, {"cpu_count", 0, 1, 64},
    {"include_ssh", 1, 0, 1},         {"include_vlan_manage", 1, 0, 1},
    {"include_log", 1, 0, 1},         {"include_log_srv", 1, 0, 1},
    {"radio_bcn_period", 100, 20, 1000}, {"radio_dtim_period", 1, 1, 255},
    {"radio_rts_thr", 2347, 1, 2347}, {"radio_frag_thr", 2346, 256, 2346},
    {"mssid_bcast", 1, 0, 1},         {"mssid_vlan", 1, 1, 4094},
    {"mssid_portal", 0, 0, 1},        {"mssid_isolation", 0, 0, 1},
    // The portal kernel module's channel; the sandbox points it at its stand-in.
    {"portal_nl_protocol", 30, 0, 31}, {"portal_nl_port_id", 0, 0, 1000000},
    {"accept_telnet_directly", 0, 0, 1},
    {"dhcp_lease_time", 120, 1, 2880},
    // The DHCP-snooping hook's channel; the sandbox points it at its stand-in.
    {"dhcpsnoop_nl_protocol", 23, 0, 31}, {"dhcpsnoop_nl_port_id", 0, 0, 1000000},
    // The protocol on which the portal module reports waiting clients to keltocs.
    {"keltocs_nl_protocol", 26, 0, 31},
};
enum IntIdx {
  kRadio2g, kRadio5g, kMssidNum, kMaxSta, k11ac, kTurbo, kPorts, kUsers, kTrusted, kCpus,
  kIncSsh, kIncVlan, kIncLog, kIncLogSrv, kBcn, kDtim, kRts, kFrag, kBcast, kVlan, kPortal, kIsolation,
  kPortalNlProtocol, kPortalNlPortId, kTelnetDirect, kDhcpLease,
  kDhcpSnoopNlProtocol, kDhcpSnoopNlPortId,
  kKeltocsNlProtocol, kIntCount
};
// Compares the counts only: two swapped entries still compile, and their getters would then return
// each other's values. Add a key at the same position in both the table and the enum.
static_assert(sizeof(kInts) / sizeof(kInts[0]) == kIntCount);

// Same order as kTexts below, since textOf uses these values as indexes into the loaded texts.
enum TextIdx {
  kModel, kLoginName, kLoginPwd, kIp, kMask, kGateway, kMailFrom, kMailTo,
  kLocation, kContact, kDescription, kProductId, kQorvAccount, kMssidWepKey, kSnmpGetCommunity,
  kSnmpSetCommunity, kAesPwdKey, kControllerPubkey, kDhcpStart, kDhcpEnd, kDhcpMask, kTextCount
};
// Selects the check in applyLine: Ip goes through chkLegalIpAddr, Number through parseU32, and
// Plain has just the length limit.
enum class TextKind { Plain, Ip, Number };
struct TextKey {
  const char* key;
  const char* def;
  TextKind kind;
  size_t max;  // characters
};
constexpr TextKey kTexts[] = {
    {"model_name", "AP-2200", TextKind::Plain, 64},
    {"default_login_name", "admin", TextKind::Plain, 64},
    {"default_login_pwd", "", TextKind::Plain, 64},
    {"sys_default_ip", "192.168.0.254", TextKind::Ip, 64},
    {"sys_default_mask", "255.255.255.0", TextKind::Ip, 64},
    {"sys_default_gateway", "192.168.0.1", TextKind::Ip, 64},
    {"log_mail_from", "ap-log@example.com", TextKind::Plain, 64},
    {"log_mail_to", "admin@example.com", TextKind::Plain, 64},
    {"dev_location", "Unknown", TextKind::Plain, 64},
    {"sys_contact", "Unknown", TextKind::Plain, 64},
    {"sys_description", "Dual-band business access point", TextKind::Plain, 99},
    {"product_id", "0x22000001", TextKind::Number, 10},
    // The factory test station builds its key from the same text.
    {"qorv_account", "", TextKind::Plain, 15},
    // The factory WEP key text of a new SSID (a WEP key field holds 32 bytes).
    {"mssid_wep_key", "qalin", TextKind::Plain, 32},
    {"snmp_get_community", "pelzik", TextKind::Plain, 64},
    {"snmp_set_community", "dunmora", TextKind::Plain, 64},
    // 32 hex digits; none built in, so a profile without it encrypts nothing.
    {"aes_pwd_key", "", TextKind::Plain, 32},
    // The PEM file of the controller's public key (no key is built in).
    {"controller_pubkey", "/mnt/morvane/etc/controller_pub.pem", TextKind::Plain, 99},
    {"dhcp_ip_start", "192.168.0.50", TextKind::Ip, 64},
    {"dhcp_ip_end", "192.168.0.199", TextKind::Ip, 64},
    {"dhcp_ip_mask", "255.255.255.0", TextKind::Ip, 64},
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == kTextCount);
// Size of each text buffer without its terminator. A key's max must not exceed it, or snprintf
// would cut an accepted value silently.
constexpr size_t kTextMax = 99;

// Base 0 takes decimal, 0x hex and, after a leading 0, octal: "0x10" is 16 and "010" is 8. Signs
// are refused up front because strtoul would accept "-1" and wrap it to a huge number.
bool parseU32(const char* v, uint32_t* out) {
  if (!*v || *v == '-' || *v == '+' || *v == ' ') return false;
  char* end = nullptr;
  // strtoul reports overflow through errno and leaves it alone on success, so an old error must be
  // cleared first.
  errno = 0;
  unsigned long n = strtoul(v, &end, 0);
  // The last test matters where unsigned long has 64 bits and a value above 32 bits parses without
  // error.
  if (errno != 0 || *end != '\0' || n > 0xffffffffUL) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

struct Profile {
  int ints[kIntCount];
  // Fixed buffers: pointers handed out stay valid across a reload.
  char texts[kTextCount][kTextMax + 1];
};

// Held while gProfile and gLoaded are set; loadLocked relies on its caller for that.
std::mutex gLock;
Profile gProfile;
bool gLoaded = false;

// Returns a view into the same characters, so the text behind it must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Dropping '\r' lets files with CRLF line ends work.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Decimal only, unlike parseU32: "010" is 10, and "0x10" fails because parsing stops at the 'x'.
// The limit of a million either way keeps the cast to int exact.
bool parseInt(std::string_view v, int* out) {
  std::string s(v);
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long n = strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < -1000000 || n > 1000000) return false;
  *out = static_cast<int>(n);
  return true;
}

// Applies one line to p and leaves p as it was when the line is blank, a comment, malformed or out
// of range. When a key is repeated, the last accepted value stands.
void applyLine(Profile& p, std::string_view line, const char* path, int lineNo) {
  line = trim(line);
  // '#' starts a comment only at the beginning of a line. In "port_number=4 # x" the value is "4 #
  // x", which parseInt refuses.
  if (line.empty() || line.front() == '#') return;
  // Splits at the first '=', so a text value may itself contain '='.
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    fprintf(stderr, "profile: %s:%d: no '=' in line, ignored\n", path, lineNo);
    return;
  }
  std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
  for (int i = 0; i < kIntCount; ++i) {
    if (key != kInts[i].key) continue;
    int n;
    // n is set only when parseInt succeeds, so that test has to come first. For port_number,
    // limited to 1-8, "8" is stored and "9" is reported.
    if (!parseInt(value, &n) || n < kInts[i].min || n > kInts[i].max)
      fprintf(stderr, "profile: %s:%d: bad value for %s (allowed %d-%d), default kept\n", path, lineNo,
              kInts[i].key, kInts[i].min, kInts[i].max);
    else
      p.ints[i] = n;
    return;
  }
  for (int i = 0; i < kTextCount; ++i) {
    if (key != kTexts[i].key) continue;
    std::string v(value);
    uint32_t number = 0;
    // An embedded '\0' is refused because the C string functions below would check and copy just
    // the part before it. An empty text passes for a Plain key but not for a Number.
    if (v.size() > kTexts[i].max || v.find('\0') != std::string::npos ||
        (kTexts[i].kind == TextKind::Ip && chkLegalIpAddr(v.c_str()) != 0) ||
        (kTexts[i].kind == TextKind::Number && !parseU32(v.c_str(), &number)))
      fprintf(stderr, "profile: %s:%d: bad value for %s, default kept\n", path, lineNo, kTexts[i].key);
    else
      snprintf(p.texts[i], sizeof p.texts[i], "%s", v.c_str());
    return;
  }
  fprintf(stderr, "profile: %s:%d: unknown key ignored\n", path, lineNo);
}

// The caller must hold gLock. Works on a local copy that starts from the defaults, so a key
// removed from the file returns to its built-in value on reload, and gProfile is replaced in one
// assignment at the end.
void loadLocked() {
  Profile p;
  for (int i = 0; i < kIntCount; ++i) p.ints[i] = kInts[i].def;
  for (int i = 0; i < kTextCount; ++i) snprintf(p.texts[i], sizeof p.texts[i], "%s", kTexts[i].def);
  const char* env = getenv("AP_PROFILE");
  // An empty AP_PROFILE counts as unset.
  const char* path = env && *env ? env : kProfilePath;
  // A file that cannot be opened is not reported; the defaults simply stay.
  if (FILE* f = fopen(path, "r")) {
    std::string line;
    int lineNo = 0;
    // Reading byte by byte puts no limit on line length and keeps '\0' bytes in the line, where
    // applyLine can refuse them.
    for (int c; (c = fgetc(f)) != EOF;) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      applyLine(p, line, path, ++lineNo);
      line.clear();
    }
    // Handles a last line without a newline.
    if (!line.empty()) applyLine(p, line, path, ++lineNo);
    fclose(f);
  }
  // One band may have 0 radios, but not both: 0 and 2 is kept, 0 and 0 becomes 1 and 1.
  if (p.ints[kRadio2g] + p.ints[kRadio5g] == 0) {
    fprintf(stderr, "profile: %s: no radio, one radio per band kept\n", path);
    p.ints[kRadio2g] = p.ints[kRadio5g] = 1;
  }
  // A power of two has a single bit set, so n & (n - 1) is 0: 8 & 7 gives 0, while 12 & 11 gives 8
  // and is replaced. The minimum of 1 in kInts keeps 0 out of this test.
  if ((p.ints[kMssidNum] & (p.ints[kMssidNum] - 1)) != 0) {
    // The VAP hardware addresses are derived with a mask of this count.
    fprintf(stderr, "profile: %s: mssid_num_per_radio must be a power of two, 8 kept\n", path);
    p.ints[kMssidNum] = 8;
  }
  gProfile = p;
  // Set even when there was no file, so a file that appears later is read only after
  // profileReload.
  gLoaded = true;
}

// Loads on first use; the lock keeps two threads that arrive together from both loading.
const Profile& profile() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gLoaded) loadLocked();
  return gProfile;
}

int intOf(IntIdx i) { return profile().ints[i]; }
const char* textOf(TextIdx i) { return profile().texts[i]; }

// The return value only says that *value was written: with include_ssh=0 it is still 1, and *value
// is 0.
int feature(IntIdx i, uint32_t* value) {
  if (value == nullptr) return -1;
  *value = static_cast<uint32_t>(intOf(i));
  return 1;
}

}  // namespace

// Loads at once even if nothing was loaded before, so a changed AP_PROFILE also takes effect here.
void profileReload() {
  std::lock_guard<std::mutex> g(gLock);
  loadLocked();
}

int getRadioNum() { return intOf(kRadio2g) + intOf(kRadio5g); }
int getRadioNum2g() { return intOf(kRadio2g); }
int getRadioNum5g() { return intOf(kRadio5g); }
int getMssidNumPerRadio() { return intOf(kMssidNum); }
int getRadioMaxSta() { return intOf(kMaxSta); }
int getRadioSupport11ac() { return intOf(k11ac); }
int getRadioSupportTurboQAM() { return intOf(kTurbo); }
int getPortNumber() { return intOf(kPorts); }
int getUserNum() { return intOf(kUsers); }
int getTrustedAPMaxNum() { return intOf(kTrusted); }
const char* getDevModleName() { return textOf(kModel); }

int getIncludeSsh(uint32_t* value) { return feature(kIncSsh, value); }
int getIncludeVlanManage(uint32_t* value) { return feature(kIncVlan, value); }
int getIncludeLog(uint32_t* value) { return feature(kIncLog, value); }
int getIncludeLogSrv(uint32_t* value) { return feature(kIncLogSrv, value); }

const char* getDefaultLoginName() { return textOf(kLoginName); }
const char* getDefaultLoginPwd() { return textOf(kLoginPwd); }
const char* getSysDefaultIp() { return textOf(kIp); }
const char* getSysDefaultMask() { return textOf(kMask); }
const char* getSysDefaultGateway() { return textOf(kGateway); }
const char* getLogMailFrom() { return textOf(kMailFrom); }
const char* getLogMailTo() { return textOf(kMailTo); }
const char* getDevModleLocation() { return textOf(kLocation); }
const char* getSysContact() { return textOf(kContact); }
const char* getStrSysDescription() { return textOf(kDescription); }
// Kept as text and parsed on each call; the built-in "0x22000001" gives 570425345. applyLine
// accepts only texts that parseU32 can read, so the 0 is a mere fallback.
uint32_t getProductId() {
  uint32_t id = 0;
  return parseU32(textOf(kProductId), &id) ? id : 0;
}
const char* getQorvAccount() { return textOf(kQorvAccount); }
const char* getSnmpGetCommunity() { return textOf(kSnmpGetCommunity); }
const char* getSnmpSetCommunity() { return textOf(kSnmpSetCommunity); }
const char* getControllerPubkey() { return textOf(kControllerPubkey); }

int getRadioBcnPeriod() { return intOf(kBcn); }
int getRadioDtimPeriod() { return intOf(kDtim); }
int getRadioRtsThr() { return intOf(kRts); }
int getRadioFragThr() { return intOf(kFrag); }
int getMssidBcast() { return intOf(kBcast); }
int getMssidVlan() { return intOf(kVlan); }
int getMssidPortal() { return intOf(kPortal); }
int getMssidIsolation() { return intOf(kIsolation); }
const char* getMssidWepKey() { return textOf(kMssidWepKey); }

int getCpuCount() {
  // 0 is the built-in default and lies below the file's minimum of 1, so it can only mean that the
  // profile sets no count.
  if (int n = intOf(kCpus); n > 0) return n;
  cpu_set_t set;
  // Counts the CPUs in the calling thread's affinity mask, so a thread pinned by setCpuAffinity
  // gets 1 here. The count of online CPUs is used only if the mask cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int setCpuAffinity(int cpu) {
  // A cpu_set_t has room for CPU_SETSIZE CPUs, so a larger number could not be entered in it. A
  // number that fits but does not exist on the machine is left for sched_setaffinity to refuse.
  if (cpu < 0 || cpu >= CPU_SETSIZE) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  // Pid 0 means the calling thread, not the whole process; threads it creates later inherit the
  // mask.
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    fprintf(stderr, "setCpuAffinity(%d): %s\n", cpu, strerror(errno));
    return -1;
  }
  return 0;
}

int switchMzInit() { return 0; }

int getAcceptTelnetDirectly() { return intOf(kTelnetDirect); }
const char* getAesPwdKey() { return textOf(kAesPwdKey); }

int appStartUpRsp(const char* appName) {
  ap_devlog_append("startup.log", appName ? appName : "");
  return 0;
}

int appStartUpDone(const char* appName) {
  // The name becomes a file name, so '/' is refused to keep the marker directly in the started
  // folder.
  if (!appName || !*appName || std::strchr(appName, '/') || !ap_in_device()) return -1;
  // Results are ignored because the folders normally exist after the first daemon; if one really
  // cannot be made, open below fails and gives -1. The parent has to come first.
  mkdir("/tmp/.apdev", 0700);
  mkdir("/tmp/.apdev/started", 0700);
  const std::string path = std::string("/tmp/.apdev/started/") + appName;
  // Without O_EXCL a second call for the same name succeeds too. Nothing is written, as the
  // existence of the file is the whole message.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

int getPortalNlProtocol() { return intOf(kPortalNlProtocol); }
// The table's minimum of 0 for this key means the cast does not change the value.
uint32_t getPortalNlPortId() { return static_cast<uint32_t>(intOf(kPortalNlPortId)); }
int getDhcpSnoopNlProtocol() { return intOf(kDhcpSnoopNlProtocol); }
uint32_t getDhcpSnoopNlPortId() { return static_cast<uint32_t>(intOf(kDhcpSnoopNlPortId)); }
int getKeltocsNlProtocol() { return intOf(kKeltocsNlProtocol); }

const char* getDhcpIpStart() { return textOf(kDhcpStart); }
const char* getDhcpIpEnd() { return textOf(kDhcpEnd); }
const char* getDhcpIpMask() { return textOf(kDhcpMask); }
int getDhcpLeaseTime() { return intOf(kDhcpLease); }

// The DHCP server's rules without I/O: factory settings, the configuration
// file's text, the pool of a new management address, the reservation table's
// edits and the texts the handlers read and write. Every reader here is
// bounded by its input and refuses rather than guesses.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/network/dhcps.h"
#include "core/network/lan.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

// Sixteen bytes hold the longest dotted address, 15 characters, with its terminator. The result is
// copied into a string, so one format call can use several addresses at once.
std::string dotted(uint32_t v) {
  char buf[16];
  return IpInt2Str(v, buf);
}

std::string colonMac(const uint8_t mac[6]) {
  char buf[18];
  return ether2str(mac, buf, 0);
}

// strnlen stops at max, so a field filled to its last byte without a terminator is still read
// within bounds. The output gets four bytes per input byte plus three; a negative result from the
// conversion gives an empty text.
std::string cliText(const char* text, size_t max) {
  const size_t len = strnlen(text, max);
  std::string out(len * 4 + 3, '\0');
  const int n = conv2CliStr(text, static_cast<int>(len), out.data(), static_cast<int>(out.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// Removes the expected word only on a full match. On a mismatch s stays as it was, so a caller can
// test for an optional part such as "desc " and then go on with the next one.
bool consume(std::string_view& s, std::string_view word) {
  if (s.substr(0, word.size()) != word) return false;
  s.remove_prefix(word.size());
  return true;
}

// The word up to the next blank (or the end).
std::string_view word(std::string_view& s) {
  // Without a blank, find gives npos and min turns that into the whole rest. The blank itself
  // stays in s, which is why dhcpsDarFromLine consumes a " " after the address.
  const size_t n = std::min(s.find(' '), s.size());
  std::string_view w = s.substr(0, n);
  s.remove_prefix(n);
  return w;
}

// A quoted text as conv2CliStr writes it: up to its closing quote, escapes skipped.
bool quoted(std::string_view& s, std::string_view* out) {
  if (s.empty() || s.front() != '"') return false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Stepping over the character after a backslash keeps an escaped quote from ending the text.
      ++i;
    } else if (s[i] == '"') {
      *out = s.substr(0, i + 1);
      s.remove_prefix(i + 1);
      return true;
    }
  }
  // No closing quote: s and *out are left untouched.
  return false;
}

bool decimal(std::string_view s, uint32_t* out) {
  // Nine digits give at most 999999999, which fits 32 bits, so the loop below can't overflow. An
  // empty text is refused rather than read as 0.
  if (s.empty() || s.size() > 9) return false;
  uint32_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint32_t>(ch - '0');
  }
  *out = v;
  return true;
}

bool addr(std::string_view s, uint32_t* out) {
  if (s.size() > 15) return false;
  // A string_view carries no terminator, and the two address helpers take a C string, hence the
  // copy.
  const std::string text(s);
  if (chkLegalIpAddr(text.c_str()) != 0) return false;
  *out = IpStr2Int(text.c_str());
  return true;
}

// Accepts a list only when each index is below t.count and larger than the one before, which also
// rules out duplicates. With five entries 0,2,4 passes, while 2,2 and 3,1 are refused; an empty
// list passes and edits nothing.
bool ascendingInRange(const dhcpsDarTable& t, const int* list, int n) {
  if (n < 0 || static_cast<uint32_t>(n) > t.count) return false;
  for (int i = 0; i < n; ++i) {
    if (list[i] < 0 || static_cast<uint32_t>(list[i]) >= t.count) return false;
    if (i > 0 && list[i] <= list[i - 1]) return false;
  }
  return true;
}

}  // namespace

dhcps_cfg dhcpsFactoryCfg() {
  // Fields not set below stay zero: no DNS servers, no gateway, no domain, and the server
  // disabled.
  dhcps_cfg c{};
  c.ip_start = IpStr2Int(getDhcpIpStart());
  c.ip_end = IpStr2Int(getDhcpIpEnd());
  c.ip_mask = IpStr2Int(getDhcpIpMask());
  c.lease = static_cast<uint32_t>(getDhcpLeaseTime());
  return c;
}

bool dhcpsDomainValid(std::string_view domain) {
  // A name as long as the field is refused, which leaves room for the terminator. An empty name
  // passes, so dhcpsConfigText tests the length itself.
  if (domain.size() >= sizeof(dhcps_cfg::domain)) return false;
  return std::all_of(domain.begin(), domain.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
  });
}

std::string dhcpsConfigText(const dhcps_cfg& c, const dhcpsDarTable& t, uint32_t lanIp, const uint8_t ownMac[6]) {
  char buf[128];
  std::string out;
  auto add = [&](const char* fmt, auto... args) {
    snprintf(buf, sizeof buf, fmt, args...);
    out += buf;
  };
  // The lease is written multiplied by 60, so a stored 120 becomes 7200; auto_time below uses the
  // same factor. The temporary strings live until the call ends, so their c_str pointers stay
  // valid inside add.
  add("start  %s\nend    %s\nopt    lease   %d\n", dotted(c.ip_start).c_str(), dotted(c.ip_end).c_str(),
      static_cast<int>(c.lease * 60));
  std::string dns;
  if (c.dns_fst != 0) dns = dotted(c.dns_fst) + " ";
  if (c.dns_sec != 0) dns += dotted(c.dns_sec);
  // With neither server set, clients are given the device's own address as their DNS server.
  if (dns.empty()) dns = dotted(lanIp);
  add("opt    dns %s\n", dns.c_str());
  const size_t domainLen = strnlen(c.domain, sizeof c.domain);
  // Only a DNS name reaches the file: anything else could add lines to it.
  if (domainLen > 0 && dhcpsDomainValid({c.domain, domainLen}))
    add("opt    domain  %s\n", std::string(c.domain, domainLen).c_str());
  if (c.gateway != 0) add("opt    router  %s\n", dotted(c.gateway).c_str());
  add("opt    subnet  %s\n", dotted(c.ip_mask).c_str());
  // The count is capped at the array's capacity, so a damaged count can't lead the loop past the
  // last entry. Disabled reservations stay in the table but don't reach the file.
  for (uint32_t i = 0; i < std::min<uint32_t>(t.count, DHCPS_DAR_MAX); ++i) {
    const dhcpsDarEntry& e = t.entry[i];
    if (e.enable) add("static_lease   %s %s\n", colonMac(e.mac).c_str(), dotted(e.ip).c_str());
  }
  // The device's own address is tied to its own MAC, even when that address lies inside the pool.
  add("static_lease   %s %s\n", colonMac(ownMac).c_str(), dotted(lanIp).c_str());
  // Both ends belong to the pool, so 50 to 199 gives 150 leases. Signed 64-bit arithmetic lets an
  // end below the start come out as zero or less, which the clamp turns into 0 instead of a huge
  // unsigned number.
  const int64_t span = static_cast<int64_t>(c.ip_end) - static_cast<int64_t>(c.ip_start) + 1;
  add("interface  %s\nmax_leases %d\nauto_time  %d\nlease_file %s\npidfile    %s\n", DHCPS_BRIDGE,
      static_cast<int>(std::clamp<int64_t>(span, 0, DHCPS_CLIENT_MAX)), static_cast<int>(c.lease * 60),
      DHCPS_LEASE_FILE, DHCPS_PID_FILE);
  return out;
}

dhcps_cfg dhcpsPoolFor(const dhcps_cfg& c, uint32_t ip, uint32_t mask) {
  // Only the two pool ends are replaced; the other settings, ip_mask included, are carried over
  // from c.
  dhcps_cfg n = c;
  if (swLanMaskLen(mask) > 24) {
    // A subnet smaller than a /24 is used from its first to its last host. For a /26 and a host
    // ending in 70 the network ends in 64, so the pool runs from 65 to 126, leaving out 127, the
    // broadcast address.
    n.ip_start = (ip & mask) | 1;
    n.ip_end = (ip & mask) | (~mask - 1);
  } else {
    // For a /24 or a wider mask the pool stays within the 256 addresses around ip, even when the
    // subnet is larger.
    n.ip_start = (ip & 0xffffff00u) | 50;
    n.ip_end = (ip & 0xffffff00u) | 199;
  }
  return n;
}

bool dhcpsDarRemove(dhcpsDarTable& t, const int* list, int n) {
  // The whole list is checked before the first change, so a refused call leaves the table as it
  // was.
  if (!ascendingInRange(t, list, n)) return false;
  uint32_t kept = 0;
  for (uint32_t i = 0, k = 0; i < t.count; ++i) {
    // Since the list is ascending, the single cursor k finds all removals in one pass. Removing 1
    // and 2 from four entries moves entry 3 to place 1 and leaves a count of 2.
    if (k < static_cast<uint32_t>(n) && static_cast<uint32_t>(list[k]) == i) {
      ++k;
      continue;
    }
    // kept never passes i, so the copy can't overwrite an entry still to be read.
    t.entry[kept++] = t.entry[i];
  }
  // The vacated places are cleared so that no moved or removed reservation lingers behind the new
  // count.
  for (uint32_t i = kept; i < t.count; ++i) t.entry[i] = dhcpsDarEntry{};
  t.count = kept;
  return true;
}

bool dhcpsDarSetEnable(dhcpsDarTable& t, const int* list, int n, uint32_t value) {
  if (!ascendingInRange(t, list, n)) return false;
  for (int i = 0; i < n; ++i) t.entry[list[i]].enable = value;
  return true;
}

// Compares address and MAC only: the same pair with another description or enable flag still
// counts as present.
bool dhcpsDarHas(const dhcpsDarTable& t, const dhcpsDarEntry& e) {
  for (uint32_t i = 0; i < std::min<uint32_t>(t.count, DHCPS_DAR_MAX); ++i) {
    if (t.entry[i].ip == e.ip && memcmp(t.entry[i].mac, e.mac, sizeof e.mac) == 0) return true;
  }
  return false;
}

// Gives exactly cnt numbers, capped at DHCPS_DAR_MAX, whatever the text holds. "3,7" with a cnt of
// 3 yields 3, 7, 0, and a cnt of zero or less yields an empty list.
std::vector<int> dhcpsParseIndexList(std::string_view text, int cnt) {
  std::vector<int> out;
  if (cnt <= 0) return out;
  cnt = std::min(cnt, DHCPS_DAR_MAX);
  while (static_cast<int>(out.size()) < cnt) {
    const size_t comma = std::min(text.find(','), text.size());
    std::string_view item = text.substr(0, comma);
    // atoi's reading: leading digits only, anything else 0; bounded so it never overflows.
    int v = 0;
    for (size_t i = 0; i < item.size() && i < 6 && item[i] >= '0' && item[i] <= '9'; ++i) v = v * 10 + (item[i] - '0');
    out.push_back(v);
    // The comma goes with its item. At the end of the text nothing is left, and the remaining
    // rounds read 0.
    text.remove_prefix(comma < text.size() ? comma + 1 : comma);
  }
  return out;
}

std::optional<dhcpsDarEntry> dhcpsDarFromJson(const char* text, const char** why) {
  const char* reason = nullptr;
  cJSON* root = text != nullptr ? cJSON_Parse(text) : nullptr;
  dhcpsDarEntry e{};
  // cJSON_IsObject is false for null too, so this one test covers a null text, a parse failure and
  // a document that isn't an object.
  if (!cJSON_IsObject(root)) {
    reason = "invalid data format!";
  } else {
    const cJSON* mac = cJSON_GetObjectItem(root, "macaddr");
    const cJSON* ip = cJSON_GetObjectItem(root, "ipaddr");
    const cJSON* desc = cJSON_GetObjectItem(root, "description");
    const cJSON* enable = cJSON_GetObjectItem(root, "enable");
    if (!cJSON_IsString(mac) || str2ether(mac->valuestring, e.mac) != 0) {
      reason = "invalid macaddr!";
    } else if (!cJSON_IsString(ip) || !addr(ip->valuestring, &e.ip)) {
      reason = "invalid ipaddr!";
    } else {
      // The description is optional and is cut to the field's size; a missing one stays empty.
      if (cJSON_IsString(desc)) snprintf(e.desc, sizeof e.desc, "%s", desc->valuestring);
      e.enable = cJSON_IsString(enable) && strcmp(enable->valuestring, "true") == 0 ? 1 : 0;
    }
  }
  // The value strings belong to the tree, so it is freed only after they have been copied into e.
  // A null root is fine here.
  cJSON_Delete(root);
  if (why != nullptr) *why = reason;
  if (reason != nullptr) return std::nullopt;
  return e;
}

std::optional<dhcpsDarEntry> dhcpsDarFromLine(std::string_view line) {
  const size_t at = line.find("addr-reserve ");
  if (at == std::string_view::npos) return std::nullopt;
  // 13 is the length of "addr-reserve ". The fields after it must come in the order
  // dhcpsConfigLines writes them: mac, ip, an optional desc, enable.
  std::string_view s = line.substr(at + 13);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  dhcpsDarEntry e{};
  if (!consume(s, "mac ") || s.size() < 17) return std::nullopt;
  const std::string mac(s.substr(0, 17));
  s.remove_prefix(17);
  if (str2ether(mac.c_str(), e.mac) != 0) return std::nullopt;
  if (!consume(s, " ip ") || !addr(word(s), &e.ip) || !consume(s, " ")) return std::nullopt;
  if (consume(s, "desc ")) {
    std::string_view q;
    if (!quoted(s, &q) || !consume(s, " ")) return std::nullopt;
    char text[256];
    const int n = cliStrUnquote(q.data(), static_cast<int>(q.size()), text, sizeof text);
    // Refuses a description that doesn't fit with its terminator, and one with a zero byte inside,
    // where strlen would differ from n. The terminator after the memcpy comes from the zeroed e.
    if (n < 0 || static_cast<size_t>(n) >= sizeof e.desc || strlen(text) != static_cast<size_t>(n)) return std::nullopt;
    memcpy(e.desc, text, static_cast<size_t>(n));
  }
  uint32_t enable = 0;
  // decimal takes all that is left, so any text after the number makes the line invalid.
  if (!consume(s, "enable ") || !decimal(s, &enable)) return std::nullopt;
  e.enable = enable == 1 ? 1 : 0;
  return e;
}

std::vector<std::string> dhcpsConfigLines(const dhcps_cfg& c, const dhcpsDarTable& t) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < std::min<uint32_t>(t.count, DHCPS_DAR_MAX); ++i) {
    const dhcpsDarEntry& e = t.entry[i];
    std::string line = "addr-reserve mac " + colonMac(e.mac) + " ip " + dotted(e.ip);
    // An empty description is left out, which dhcpsDarFromLine accepts as an absent "desc".
    if (e.desc[0] != '\0') line += " desc " + cliText(e.desc, sizeof e.desc);
    out.push_back(line + " enable " + std::to_string(e.enable));
  }
  const std::pair<const char*, uint32_t> addrs[] = {
      {"ip_start", c.ip_start}, {"ip_end", c.ip_end}, {"ip_mask", c.ip_mask}};
  for (const auto& [name, v] : addrs)
    if (v != 0) out.push_back(std::string("dhcp-server ") + name + " " + dotted(v));
  if (c.lease != 0) out.push_back("dhcp-server lease " + std::to_string(static_cast<int>(c.lease)));
  if (c.domain[0] != '\0') out.push_back("dhcp-server domain " + cliText(c.domain, sizeof c.domain));
  const std::pair<const char*, uint32_t> tail[] = {
      {"dns_fst", c.dns_fst}, {"dns_sec", c.dns_sec}, {"gateway", c.gateway}};
  for (const auto& [name, v] : tail)
    if (v != 0) out.push_back(std::string("dhcp-server ") + name + " " + dotted(v));
  // Unlike the settings above, which are skipped when zero, the enable line is always written, and
  // it comes last.
  out.push_back("dhcp-server enable " + std::to_string(static_cast<int>(c.enable)));
  return out;
}

int dhcpsCountClients(const dhcpsClientEntry* seg, int max) {
  int n = 0;
  for (int i = 0; i < max; ++i) {
    const dhcpsClientEntry& e = seg[i];
    // An entry with these fields all zero marks the end of the used part, so later entries aren't
    // looked at.
    if (e.state == 0 && e.ip == 0 && e.expires == 0 && e.hostname[0] == 0 && e.mac[0] == 0) break;
    if (e.state == DHCPS_LEASE_ACTIVE && e.ip != 0 && e.expires != 0) ++n;
  }
  return n;
}

std::string dhcpsLeaseText(uint32_t expires) {
  if (expires > DHCPS_PERMANENT) return "Permanent";
  char buf[48];
  // For example, 90061 seconds becomes "1 days 01:01:01".
  snprintf(buf, sizeof buf, "%u days %02u:%02u:%02u", expires / 86400, expires % 86400 / 3600, expires % 3600 / 60,
           expires % 60);
  return buf;
}

// The DNS client of keltocs. An answer counts only when it comes from the
// server's port 53 and matches the query (ID, question, QR, RCODE 0); every
// read of it is bounded by the received length, and a datagram that fails a
// check is dropped while the wait goes on.
#include "keltocs/zor_dns.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "keltocs/zor_log.h"
#include "keltocs/zor_net.h"

namespace {

constexpr size_t kHeader = 12;
// Longer resolver lines are skipped whole, not cut.
constexpr size_t kLineMax = 199;
// The top two bits of a length byte mark pointers, which leaves six bits for the length.
constexpr size_t kLabelMax = 63;
constexpr uint16_t kTypeA = 1, kClassIn = 1;
constexpr uint16_t kDnsPort = 53;

// Works byte by byte, so neither alignment nor the host's byte order matters.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The offset behind the name at `pos` (behind its zero byte or its first
// pointer), or -1. Pointers are followed to check the whole name; each must
// point before the labels it ends, so a loop cannot be built.
long skipName(const uint8_t* msg, size_t len, size_t pos) {
  // Set at the first pointer: the record goes on behind it, wherever the rest of the name is
  // stored.
  long end = -1;
  // `segment` is where the current run of labels began; `total` adds up the name across all jumps.
  size_t segment = pos, total = 0;
  for (;;) {
    if (pos >= len) return -1;
    const uint8_t c = msg[pos];
    if (c == 0) return end >= 0 ? end : static_cast<long>(pos + 1);
    if ((c & 0xc0) == 0xc0) {
      if (pos + 1 >= len) return -1;
      // The low 14 bits are an offset from the start of the message: c0 0c gives 12, the name
      // right behind the header.
      const size_t target = static_cast<size_t>(c & 0x3f) << 8 | msg[pos + 1];
      if (end < 0) end = static_cast<long>(pos + 2);
      // Each jump must land below the current run's start, so the offsets keep falling and the
      // walk ends.
      if (target >= segment) return -1;
      segment = pos = target;
      continue;
    }
    if (c & 0xc0) return -1;  // the extended label types are not used
    total += 1u + c;
    if (total > kZorDnsNameChars) return -1;
    pos += 1u + c;
  }
}

// A "nameserver" line's address; false for any other line.
bool nameserverLine(std::string_view line, uint32_t* addr) {
  constexpr std::string_view kWord = "nameserver";
  if (line.substr(0, kWord.size()) != kWord) return false;  // also "#nameserver"
  line.remove_prefix(kWord.size());
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  const std::string text(line);
  in_addr a{};
  // The strlen comparison refuses text with a zero byte inside, which inet_pton would read just up
  // to that byte.
  if (text.empty() || text.size() != strlen(text.c_str()) || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *addr = a.s_addr;
  return true;
}

// The buffer comes from calloc, so it must go back through free and not delete.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};

}  // namespace

// Writes each label behind its length byte, with a zero byte at the end: "ap.local" becomes 2,
// "ap", 5, "local", 0, that is 10 bytes for 8 characters. The name is read up to kZorDnsNameChars
// characters, which bounds what `out` must hold.
int zor_dns_encode_name(uint8_t* out, const char* name) {
  std::string text(name, strnlen(name, kZorDnsNameChars));
  // The added dot closes the last label, so the loop needs no special case after it.
  text += '.';
  size_t at = 0, start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '.') continue;
    const size_t label = i - start;
    if (label > kLabelMax) return -1;
    out[at++] = static_cast<uint8_t>(label);
    memcpy(&out[at], &text[start], label);
    at += label;
    start = i + 1;
  }
  out[at++] = 0;
  return static_cast<int>(at);
}

// Returns -1 when the datagram is no answer to this query, and otherwise the number of addresses
// stored, which may be 0. _getHostByName waits on after -1 but stops at 0.
int zor_dns_parse_answer(const uint8_t* answer, size_t len, const uint8_t* query, size_t query_len, uint32_t* addrs,
                         int max) {
  // An answer repeats the question, so it cannot be shorter than the query; this also keeps the
  // comparisons below within both buffers.
  if (answer == nullptr || query == nullptr || query_len < kHeader || len < query_len) return -1;
  const uint16_t flags = get16(&answer[2]);
  const bool isResponse = (flags & 0x8000) != 0;
  if (memcmp(answer, query, 2) != 0 || !isResponse || (flags & 0x000f) != 0 || get16(&answer[4]) != 1 ||
      memcmp(&answer[kHeader], &query[kHeader], query_len - kHeader) != 0)
    return -1;
  const unsigned records = get16(&answer[6]);
  // The question matched byte for byte, so the records start where the query ended.
  size_t pos = query_len;
  int stored = 0;
  for (unsigned r = 0; r < records; ++r) {
    const long name = skipName(answer, len, pos);
    // Behind the name come 10 fixed bytes: type 2, class 2, time to live 4 and data length 2.
    if (name < 0 || static_cast<size_t>(name) + 10 > len) break;
    const uint8_t* rr = &answer[name];
    const uint16_t type = get16(&rr[0]), cls = get16(&rr[2]), rdlength = get16(&rr[8]);
    const size_t rdata = static_cast<size_t>(name) + 10;
    if (rdata + rdlength > len) break;  // a record cut short ends the parse
    // Other records, such as an alias, are stepped over by their length, so an address listed
    // after them is still found.
    if (type == kTypeA && cls == kClassIn && rdlength == 4) {
      if (stored >= max) break;
      // Copied as bytes, the address stays in network order.
      memcpy(&addrs[stored++], &answer[rdata], 4);
    }
    pos = rdata + rdlength;
  }
  return stored;
}

int zor_dns_read_servers(FILE* file, uint32_t* ns_n, int max) {
  int count = 0;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t got;
  // The count is tested first, so no line is read once the array is full.
  while (count < max && (got = getline(&line, &cap, file)) >= 0) {
    std::string_view text(line, static_cast<size_t>(got));
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.size() > kLineMax) continue;
    uint32_t addr;
    if (nameserverLine(text, &addr)) ns_n[count++] = addr;
  }
  // getline allocates the line, even when it fails at the end of the file.
  free(line);
  return count;
}

// -1 means bad arguments or a file that did not open; 0 means a file without usable servers.
int _getDNSServers(const char* path, uint32_t* ns_n, int max) {
  if (path == nullptr || ns_n == nullptr || max < 1) {
    ZOR_ERR("invalid parameters: resolv = %p, ns_n = %p, max = %d", static_cast<const void*>(path),
            static_cast<void*>(ns_n), max);
    return -1;
  }
  FILE* file = fopen(path, "r");
  if (file == nullptr) return -1;
  const int count = zor_dns_read_servers(file, ns_n, max);
  fclose(file);
  return count;
}

// Asks one server once, without resending, and returns the number of addresses stored or -1.
int _getHostByName(uint32_t server, const char* domain, uint32_t local_addr, uint32_t* addrs, int max) {
  std::unique_ptr<uint8_t, FreeDeleter> buffer(static_cast<uint8_t*>(calloc(1, kZorDnsBufferSize)));
  if (!buffer) {
    ZOR_ERR("alloc buffer failed");
    return -1;
  }
  // Zeroed, so the record counts that are not set below stay 0.
  uint8_t query[kHeader + kZorDnsEncodedMax + 4] = {};
  const int nameLen = domain != nullptr ? zor_dns_encode_name(&query[kHeader], domain) : -1;
  if (nameLen < 0) {
    ZOR_ERR("invalid domain name");
    return -1;
  }
  ZorFd fd(ZOR_open_udp_server(local_addr));
  if (fd.get() < 0) {
    ZOR_ERR("create socket failed");
    return -1;
  }
  // Connected: the kernel drops datagrams from anyone but the server's port 53.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = server;
  sa.sin_port = htons(kDnsPort);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    ZOR_ERR("connect to dns server failed, errno=%d", errno);
    return -1;
  }
  uint16_t id = 0;
  // The ID is what ties an answer to this query, so without a complete random one nothing is sent.
  if (getrandom(&id, sizeof id, 0) != sizeof id) {
    ZOR_ERR("no random query id, errno=%d", errno);
    return -1;
  }
  put16(&query[0], id);
  put16(&query[2], 0x0100);  // standard query, recursion desired
  put16(&query[4], 1);
  const size_t queryLen = kHeader + static_cast<size_t>(nameLen) + 4;
  put16(&query[kHeader + nameLen], kTypeA);
  put16(&query[kHeader + nameLen + 2], kClassIn);

  if (ZOR_wait_to_send(fd.get(), kZorDnsWaitSeconds) <= 0) {
    ZOR_ERR("wait to send dns query failed");
    return -1;
  }
  if (send(fd.get(), query, queryLen, 0) != static_cast<ssize_t>(queryLen)) {
    ZOR_ERR("send dns query failed");
    return -1;
  }
  using Clock = std::chrono::steady_clock;
  // One deadline covers all datagrams, so dropped ones do not extend the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kZorDnsWaitSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || zor_wait_ms(fd.get(), POLLIN, static_cast<int>(left)) <= 0) return -1;
    const ssize_t got = recv(fd.get(), buffer.get(), kZorDnsBufferSize, 0);
    if (got < 0) {
      // A datagram can be discarded after poll has announced it, for example over a bad checksum;
      // the wait then goes on.
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      ZOR_ERR("recv dns answer failed");
      return -1;
    }
    const int count = zor_dns_parse_answer(buffer.get(), static_cast<size_t>(got), query, queryLen, addrs, max);
    if (count >= 0) return count;
  }
}

int zor_getHostByName(const char* path, const char* domain, uint32_t local_addr, uint32_t* addr_n) {
  if (path == nullptr || domain == nullptr || addr_n == nullptr) {
    ZOR_ERR("invalid parameters: path = %p, domain = %p, addr_n = %p", static_cast<const void*>(path),
            static_cast<const void*>(domain), static_cast<void*>(addr_n));
    return -1;
  }
  uint32_t servers[kZorDnsServersMax];
  const int count = _getDNSServers(path, servers, kZorDnsServersMax);
  // Servers are asked in file order until one gives an address; an answer without one moves on as
  // a failure does. Waits add up over the servers, and a count of -1 or 0 skips the loop.
  for (int i = 0; i < count; ++i)
    if (_getHostByName(servers[i], domain, local_addr, addr_n, 1) == 1) return 0;
  return -1;
}

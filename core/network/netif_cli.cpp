// The readers of the interface CLI: VLAN lists into merged ranges, dotted
// addresses, masks and prefix numbers. They take any text; a text they refuse
// gives -1 (or 0 from a check) and never a partly filled result the caller uses.
#include "core/network/netif_cli.h"

#include <arpa/inet.h>
#include <string.h>

#include <algorithm>
#include <cstdio>

#include "core/network/netif_msg.h"
#include "core/network/netif_ops.h"
#include "platform/rt/helpers.h"

#define CLI_ASSERT(...) NETIF_ASSERT("netif cli", __VA_ARGS__)

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at *p; saturates at 2^32 - 1, so a huge id stays invalid.
uint32_t readId(const char*& p) {
  // n is at most 2^32 - 1 before each multiply, so n * 10 + 9 fits in 64 bits; 4294967296 ends as
  // 4294967295, and further digits keep it there.
  uint64_t n = 0;
  for (; isDigit(*p); ++p) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > UINT32_MAX) n = UINT32_MAX;
  }
  return static_cast<uint32_t>(n);
}

// Both ends belong to a range: 1-5 overlaps 5-9, while 1-4 and 5-9 only touch and stay apart.
bool overlaps(const VlanRange& a, const VlanRange& b) { return a.first <= b.last && b.first <= a.last; }

}  // namespace

int _makeSubStrByChar(char* text, char sep, char* out[], int maxNum) {
  if (text == nullptr) return CLI_ASSERT("no string"), -1;
  if (out == nullptr) return CLI_ASSERT("no subStrArr"), -1;
  if (maxNum <= 0) return CLI_ASSERT("no valid maxNum"), -1;
  const char delims[] = {sep, '\t', '\r', '\n', '\0'};
  char* save = nullptr;
  int n = 0;
  for (char* piece = strtok_r(text, delims, &save); piece != nullptr; piece = strtok_r(nullptr, delims, &save)) {
    // One slot stays free for the closing null: with maxNum 16 fifteen pieces fit, and the
    // sixteenth is refused.
    if (n + 1 >= maxNum) return CLI_ASSERT("substr count bigger than maxNum"), -1;
    out[n++] = piece;
  }
  out[n] = nullptr;
  return n;
}

int _check_vlanlist_str(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  // The null start makes a leading '-' or ',' fail just as a doubled one does.
  char prev = '\0';
  for (const char* p = text; *p != '\0'; prev = *p++) {
    if (isDigit(*p)) continue;
    if ((*p != '-' && *p != ',') || !isDigit(prev)) return 0;
  }
  return isDigit(prev) ? 1 : 0;
}

int _get_vlan_from_vlanlist(char* text, VlanRange* ranges, int maxNum) {
  if (text == nullptr || ranges == nullptr || maxNum <= 0) return -1;
  char* pieces[NETIF_CLI_RANGE_SLOTS + 1];
  if (maxNum > NETIF_CLI_RANGE_SLOTS) maxNum = NETIF_CLI_RANGE_SLOTS;
  const int n = _makeSubStrByChar(text, ',', pieces, maxNum);
  if (n < 0) return CLI_ASSERT("make sub string failed"), -1;
  for (int i = 0; i < n; ++i) {
    const char* p = pieces[i];
    if (!isDigit(*p)) return -1;
    // A single id becomes a range of one, 7 as 7-7; readId moves p on, so the next test sees what
    // follows the digits.
    ranges[i].first = ranges[i].last = readId(p);
    if (*p == '-') {
      ++p;
      if (!isDigit(*p)) return -1;
      ranges[i].last = readId(p);
    }
  }
  return n;
}

int _check_vlanrange(const VlanRange* ranges, int count) {
  if (ranges == nullptr || count < 0) return 0;
  for (int i = 0; i < count; ++i) {
    if (ranges[i].first > ranges[i].last || !swNetif_vlan_id_valid(ranges[i].first) ||
        !swNetif_vlan_id_valid(ranges[i].last))
      return 0;
  }
  return 1;
}

int _merge_vlanrange(VlanRange* ranges, int count) {
  if (!_check_vlanrange(ranges, count)) return CLI_ASSERT("invalid vlan range"), -1;
  if (count == 0) return 0;
  // The kept ranges gather at the front, and kept never passes i, so a write there cannot
  // overwrite a range still to be read. 3-5 and 4-8 become 3-8; 1-2 and 3-4 remain two.
  int kept = 1;
  for (int i = 1; i < count; ++i) {
    const VlanRange r = ranges[i];
    int j = 0;
    while (j < kept && !overlaps(ranges[j], r)) ++j;
    if (j == kept) {
      ranges[kept++] = r;
    } else {
      ranges[j].first = std::min(ranges[j].first, r.first);
      ranges[j].last = std::max(ranges[j].last, r.last);
    }
  }
  return kept;
}

int _check_vlan_count(const VlanRange* ranges, int count) {
  if (ranges == nullptr || count < 0) return 0;
  uint64_t total = 0;
  // The 64-bit sum keeps a full-width range from wrapping to 0. 1-10 and 20-25 give 10 + 6 = 16,
  // which just passes.
  for (int i = 0; i < count; ++i) total += uint64_t{ranges[i].last} - ranges[i].first + 1;
  return total <= NETIF_CLI_VLAN_MAX ? 1 : 0;
}

int _str_to_inet(uint32_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return -1;
  const in_addr_t a = inet_addr(text);
  if (a == INADDR_NONE) return CLI_ASSERT("invalid string %s", printable(text).c_str()), -1;
  *out = ntohl(a);
  return 0;
}

uint32_t _mask_to_len(uint32_t mask) {
  uint32_t n = 0;
  while (n < 32 && (mask & (0x80000000u >> n)) != 0) ++n;
  return n;
}

int _str_to_decimal(int64_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return -1;
  const bool negative = *text == '-';
  if (negative) ++text;
  int64_t n = 0;
  int digits = 0;
  for (; isDigit(*text); ++text) {
    // Ten digits at most, leading zeros counted, keep the value far inside 64 bits.
    if (++digits > 10) return -1;
    n = n * 10 + (*text - '0');
  }
  *out = negative ? -n : n;
  return 0;
}

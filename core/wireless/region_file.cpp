// The reader of the firmware's region files (REG_DOMAIN2, REG_DOMAIN5): sections
// "<anything>:<code>" followed by one token a channel, "MHz,flags,flags2,power,
// offsetA,offsetB". Firmware data is not trusted: every token and number is bounded.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/wireless/region.h"

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The next token, cut to REGION_TOKEN_MAX characters (the rest of it is dropped).
// The stream is the caller's alone: no per-character locking.
// false at the end of the file.
bool nextToken(FILE* in, char (&tok)[REGION_TOKEN_MAX + 1]) {
  int c;
  do c = getc_unlocked(in);
  while (c != EOF && isSpace(c));
  if (c == EOF) return false;
  int n = 0;
  for (; c != EOF && !isSpace(c); c = getc_unlocked(in))
    if (n < REGION_TOKEN_MAX) tok[n++] = static_cast<char>(c);
  tok[n] = '\0';
  return true;
}

// The code of a header token: the leading digits after its first colon (none: 0),
// saturated so that a long number never wraps onto a real code. -1: no header.
long headerCode(const char* tok) {
  const char* colon = strchr(tok, ':');
  if (colon == nullptr) return -1;
  long code = 0;
  for (const char* p = colon + 1; isDigit(*p) && code <= 0xffff; ++p) code = code * 10 + (*p - '0');
  return code;
}

// One number of an entry, ending at ',' or at the end of the token; `p` moves past the comma.
bool parseDecimal(const char*& p, uint32_t* out) {
  if (!isDigit(*p)) return false;
  uint64_t v = 0;
  for (; isDigit(*p); ++p)
    if ((v = v * 10 + static_cast<uint64_t>(*p - '0')) > UINT32_MAX) return false;
  if (*p != ',' && *p != '\0') return false;
  if (*p == ',') ++p;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool parseHex(const char*& p, uint32_t* out) {
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t v = 0;
  const char* start = p;
  for (;; ++p) {
    int d;
    if (isDigit(*p))
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      break;
    if ((v = v * 16 + static_cast<uint64_t>(d)) > UINT32_MAX) return false;
  }
  if (p == start || (*p != ',' && *p != '\0')) return false;
  if (*p == ',') ++p;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool parseSigned(const char*& p, int32_t* out) {
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint32_t magnitude = 0;
  if (!parseDecimal(p, &magnitude)) return false;
  const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

struct Entry {
  uint32_t freq = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  int32_t power = 0;
  int32_t offsetA = 0;
  int32_t offsetB = 0;
};

// How many of the six numbers of `tok` parse, from the first; the entry holds them.
int parseEntry(const char* tok, Entry* e) {
  const char* p = tok;
  if (!parseDecimal(p, &e->freq)) return 0;
  if (!parseHex(p, &e->flags)) return 1;
  if (!parseHex(p, &e->flags2)) return 2;
  if (!parseSigned(p, &e->power)) return 3;
  if (!parseSigned(p, &e->offsetA)) return 4;
  if (!parseSigned(p, &e->offsetB)) return 5;
  return 6;
}

// Hands `take` every entry of the first section of `code` with at least `numbers`
// numbers, until `take` answers false, a header after a taken entry, a token that
// does not begin with a number, or the end of the file.
template <class Take>
void forEachEntry(FILE* in, uint16_t code, int numbers, Take take) {
  char tok[REGION_TOKEN_MAX + 1];
  bool found = false;
  while (!found && nextToken(in, tok)) found = headerCode(tok) == code;
  if (!found) return;
  bool taken = false;
  while (nextToken(in, tok)) {
    if (headerCode(tok) >= 0) {
      if (taken) return;
      continue;  // a header before the first entry does not end the section
    }
    Entry e;
    const int n = parseEntry(tok, &e);
    if (n == 0) return;  // "empty", or any token that is no entry
    if (n < numbers) continue;
    taken = true;
    if (!take(e)) return;
  }
}

}  // namespace

uint8_t regionChannelFromFreq(uint32_t f) {
  uint32_t ch;
  if (f == 2484)
    ch = 14;
  else if (f <= 2483)
    ch = (f - 2407) / 5;  // wraps below 2407, as the unsigned rule has it
  else if (f < 4000)
    ch = (f - 2512) / 20 + 15;
  else if (f < 5000)
    ch = (f - 4000) / 5;
  else
    ch = (f - 5000) / 5;
  return static_cast<uint8_t>(ch);
}

const char* regionFileOfBand(int band) { return band == 5 ? REGION_FILE_5G : REGION_FILE_2G; }

void regionReadBand(FILE* in, uint16_t code, RegionBand* band) {
  band->chanNum = 0;
  forEachEntry(in, code, 5, [band](const Entry& e) {
    RegionChannel& c = band->chan[band->chanNum++];
    c = RegionChannel{};
    c.channel = regionChannelFromFreq(e.freq);
    c.freq = e.freq;
    c.flags = e.flags;
    c.flags2 = e.flags2;
    c.maxPower = static_cast<int32_t>(std::max<int64_t>(0, int64_t{e.power} + std::min(e.offsetA, 0)));
    return band->chanNum < REGION_BAND_CHANNELS;  // the surplus of a longer section is ignored
  });
}

void regionReadPowerLimit(FILE* in, uint16_t code, int32_t* power, int32_t* offsetA, int32_t* offsetB) {
  forEachEntry(in, code, 6, [&](const Entry& e) {
    *power = std::max(*power, e.power);
    *offsetA = std::max(*offsetA, e.offsetA);
    *offsetB = std::max(*offsetB, e.offsetB);
    return true;
  });
}

/*
 * Converts addresses, word lists and quoted command-line words between their text and binary
 * forms, and writes bytes to descriptors and files. The internal parsers hold the syntax rules,
 * and the public functions mostly turn their answer into the return code each caller expects.
 * conv2CliStr writes the escapes that unquoteInto reads, so the two must change together;
 * cliStrUnquote and cliTokenize both decode through unquoteInto. replaceFileAtomic sends its
 * content through writeAll. No function keeps data between calls.
 */
#include "platform/rt/helpers.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Dotted quad, strictly; true and the address in `out`.
bool parseIpv4(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  uint32_t ip = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    // At the end of the text this reads the NUL, which is no dot, and returns before p is used
    // again.
    if (part > 0 && *p++ != '.') return false;
    int digits = 0;
    uint32_t v = 0;
    // A fourth digit is taken on purpose so that the length check below refuses it; the cap also
    // holds v to 9999, so it cannot overflow.
    while (*p >= '0' && *p <= '9' && digits < 4) {
      v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || v > 255) return false;
    ip = (ip << 8) | v;
  }
  if (*p != '\0') return false;
  *out = ip;
  return true;
}

// The -1 covers NUL too, so a digit loop built on this stops at the end of a terminated text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hex groups of minDigits..2 digits joined by one separator out of `seps`.
bool parseMac(const char* text, unsigned char mac[6], const char* seps, int minDigits) {
  if (text == nullptr || mac == nullptr) return false;
  unsigned char tmp[6];
  char sep = 0;
  const char* p = text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      // NUL is tested first because strchr also finds the terminator of seps and would accept the
      // end of the text as a separator.
      if (*p == '\0' || strchr(seps, *p) == nullptr) return false;
      // The first separator binds the other four, so "aa:bb-cc-dd-ee-ff" is refused at the first
      // '-'.
      if (sep == 0) sep = *p;
      if (*p++ != sep) return false;
    }
    int v = 0, digits = 0;
    // Up to three digits are taken so that a group such as "abc" is seen as too long rather than
    // split.
    for (int h; digits < 3 && (h = hexValue(*p)) >= 0; ++p, ++digits) v = v * 16 + h;
    if (digits < minDigits || digits > 2) return false;
    tmp[i] = static_cast<unsigned char>(v);
  }
  if (*p != '\0') return false;
  // Copied once the whole text has passed, so a refused text leaves mac as it was.
  memcpy(mac, tmp, 6);
  return true;
}

// Appends the unquoted form of the quoted text at `in` (starting at its '"') to `out`;
// gives the bytes consumed, or 0 when malformed.
size_t unquoteInto(std::string_view in, std::string& out) {
  // On a 0 return, out may already hold the start of the text; callers must drop it.
  if (in.empty() || in[0] != '"') return 0;
  for (size_t i = 1; i < in.size(); ++i) {
    char c = in[i];
    // The count includes both quotes: for "ab" in quotes it is 4.
    if (c == '"') return i + 1;
    if (c == '\0') return 0;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= in.size()) return 0;
    switch (in[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x': {
        // i stands on the 'x' here, so both hex digits must lie at i + 1 and i + 2 within the
        // view.
        if (i + 2 >= in.size()) return 0;
        int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0 || (hi | lo) == 0) return 0;  // NUL cannot be carried
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: return 0;
    }
  }
  return 0;  // no closing quote
}

}  // namespace

uint32_t IpStr2Int(const char* text) {
  uint32_t ip = 0;
  return parseIpv4(text, &ip) ? ip : 0;
}

char* IpInt2Str(uint32_t ip, char* buf) {
  if (buf == nullptr) return nullptr;
  snprintf(buf, 16, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xffu, (ip >> 8) & 0xffu, ip & 0xffu);
  return buf;
}

int chkLegalIpAddr(const char* text) {
  uint32_t ip;
  return parseIpv4(text, &ip) ? 0 : -1;
}

int str2ether(const char* text, unsigned char mac[6]) { return parseMac(text, mac, ":-", 2) ? 0 : -1; }

char* ether2str(const unsigned char mac[6], char* buf, int form) {
  if (mac == nullptr || buf == nullptr) return nullptr;
  const char* fmt = form == 1 ? "%02x-%02x-%02x-%02x-%02x-%02x" : "%02x:%02x:%02x:%02x:%02x:%02x";
  snprintf(buf, 18, fmt, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return buf;
}

int ether_atoe(const char* a, unsigned char* e) { return parseMac(a, e, ":", 1) ? 1 : 0; }

char* ether_etoa(const unsigned char* e, char* a) { return ether2str(e, a, 0); }

namespace {
// Whether `name` is a whole word of `list`.
bool hasWord(std::string_view list, std::string_view name) {
  // The name must not be empty, or p would not advance, and must hold no blank; both callers'
  // checks see to that. Looking for "eth0" in "eth01 eth0", the match at 0 fails at its end and
  // the one at 6 is accepted.
  for (size_t p = 0; (p = list.find(name, p)) != std::string_view::npos; p += name.size()) {
    bool startOk = p == 0 || list[p - 1] == ' ';
    bool endOk = p + name.size() == list.size() || list[p + name.size()] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}
}  // namespace

int add_to_list(const char* name, char* list, int listsize) {
  if (name == nullptr || list == nullptr || listsize <= 0 || *name == '\0' || strchr(name, ' ')) return -1;
  size_t used = strnlen(list, static_cast<size_t>(listsize));
  if (used >= static_cast<size_t>(listsize)) return -1;  // not terminated inside its buffer
  size_t n = strlen(name);
  if (hasWord(std::string_view(list, used), name)) return 0;
  // Counts the joining blank, if there is a word before, and the terminator: "a b" plus "cd" needs
  // 3 + 1 + 2 + 1 = 7 bytes.
  size_t need = used + (used ? 1 : 0) + n + 1;
  if (need > static_cast<size_t>(listsize)) return -1;
  if (used) list[used++] = ' ';
  memcpy(list + used, name, n + 1);
  return 0;
}

int remove_from_list(const char* name, char* list, int listsize) {
  if (name == nullptr || list == nullptr || listsize <= 0 || *name == '\0' || strchr(name, ' ')) return -1;
  size_t used = strnlen(list, static_cast<size_t>(listsize));
  if (used >= static_cast<size_t>(listsize)) return -1;
  std::string_view all(list, used), word(name);
  std::string kept;
  for (std::string_view w : splitWords(all)) {
    if (w == word) continue;
    if (!kept.empty()) kept.push_back(' ');
    kept.append(w);
  }
  // The kept words with single blanks are no longer than the old text, so they fit. Runs of blanks
  // shrink to one even when the name was absent.
  memcpy(list, kept.c_str(), kept.size() + 1);
  return 0;
}

uint32_t getMemSize(uint32_t size, uint32_t count) {
  // The 64-bit product cannot overflow, even with the 3 added. Adding 3 and clearing the two low
  // bits rounds up: 5 becomes 8, while 8 stays 8.
  uint64_t total = (static_cast<uint64_t>(size) * count + 3u) & ~uint64_t{3};
  return total > 0xffffffffu ? 0 : static_cast<uint32_t>(total);
}

int conv2CliStr(const char* in, int len, char* out, int outSize) {
  if (in == nullptr || out == nullptr || outSize <= 0) return -1;
  size_t n = len < 0 ? strlen(in) : static_cast<size_t>(len);
  std::string q;
  q.reserve(n + 2);
  q.push_back('"');
  // A NUL ends the text even when len reaches further.
  for (size_t i = 0; i < n && in[i] != '\0'; ++i) {
    // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20 and
    // escaped.
    unsigned char c = static_cast<unsigned char>(in[i]);
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[5];
          snprintf(hex, sizeof hex, "\\x%02x", c);
          q += hex;
        } else {
          q.push_back(static_cast<char>(c));
        }
    }
  }
  q.push_back('"');
  // Checked before the copy, so out is untouched when the text does not fit.
  if (q.size() + 1 > static_cast<size_t>(outSize)) return -1;
  memcpy(out, q.c_str(), q.size() + 1);
  return static_cast<int>(q.size());
}

std::string cliArgText(std::string_view text) {
  bool bare = !text.empty();
  for (char ch : text) bare = bare && static_cast<unsigned char>(ch) > ' ' && ch != '"' && ch != '\\' && ch != 0x7f;
  if (bare) return std::string(text);
  // Room for the worst case: four characters for each byte as \xHH, two quotes and the terminator.
  std::string q(text.size() * 4 + 3, '\0');
  const int n = conv2CliStr(text.data(), static_cast<int>(text.size()), q.data(), static_cast<int>(q.size()));
  q.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return q;
}

int cliStrUnquote(const char* in, int len, char* out, int outSize) {
  if (in == nullptr || out == nullptr || outSize <= 0) return -1;
  std::string_view text(in, len < 0 ? strlen(in) : static_cast<size_t>(len));
  std::string plain;
  size_t used = unquoteInto(text, plain);
  // Text after the closing quote makes used smaller than the input, and the whole is refused.
  if (used == 0 || used != text.size()) return -1;
  if (plain.size() + 1 > static_cast<size_t>(outSize)) return -1;
  memcpy(out, plain.c_str(), plain.size() + 1);
  return static_cast<int>(plain.size());
}

int cliTokenize(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      // On failure i stays on the opening quote, short of the end of the line, which marks the
      // line as malformed below.
      size_t used = unquoteInto(line.substr(i), w);
      if (used == 0) break;
      i += used;
      if (i < line.size() && !isBlank(line[i])) break;  // quote glued to more text
    } else {
      size_t start = i;
      while (i < line.size() && !isBlank(line[i]) && line[i] != '"' && line[i] != '\0') ++i;
      // Refuses a bare word that runs into a quote, such as ab"c", or into a NUL.
      if (i < line.size() && (line[i] == '"' || line[i] == '\0')) break;
      w.assign(line.substr(start, i - start));
    }
    words.push_back(std::move(w));
  }
  // Each break for malformed input leaves i inside the line, while a complete line ends with i at
  // its size. Words already collected are dropped.
  if (i < line.size()) {
    words.clear();
    return -1;
  }
  return static_cast<int>(words.size());
}

void rtUnbufferedStdio() {
  // setvbuf must come before any other use of the stream, hence the call at the start of main.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

std::vector<std::string_view> splitWords(std::string_view list) {
  std::vector<std::string_view> words;
  for (size_t pos = 0; pos < list.size();) {
    const size_t end = std::min(list.find(' ', pos), list.size());
    // An empty piece means a blank at pos: in "a  b" the step at position 2 finds one and adds
    // nothing.
    if (end > pos) words.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    // The backslash is escaped too, so a literal \x41 in the input cannot be confused with an
    // escaped byte.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool writeAll(int fd, std::string_view bytes) {
  // Assumes a socket at first; the first ENOTSOCK switches to write for the remaining bytes. On a
  // false return some leading bytes may already have gone out.
  bool socket = true;
  while (!bytes.empty()) {
    ssize_t w = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    if (w < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (!socket) w = write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure, so the loop cannot spin without progress.
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

bool replaceFileAtomic(const char* path, std::string_view bytes) {
  if (path == nullptr || *path == '\0') return false;
  const std::string target(path);
  // The temporary file sits beside the target, as rename cannot cross file systems.
  const std::string tmp = target + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open applies just to a newly created file, so a leftover one gets its mode
  // here. The fsync must precede the rename, or a crash could leave the new name on incomplete
  // content.
  bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
  // close stands on the left so that it runs even after an earlier failure.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  const size_t slash = target.rfind('/');
  // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x". Syncing that folder makes the rename
  // itself lasting.
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  ok = fsync(dirFd) == 0;
  close(dirFd);
  return ok;
}

int chkLegalHostAddr(uint32_t ip, uint32_t mask) {
  if (mask == 0 || (~mask & (~mask + 1)) != 0) return -1;  // ~mask must be 2^n - 1
  const uint32_t first = ip >> 24;
  if (first == 0 || first == 127 || first >= 224) return -1;
  const uint32_t host = ip & ~mask;
  // With /31 and /32, ~mask is 1 or 0 and every host part is allowed. Under /24, x.x.x.0 and
  // x.x.x.255 are refused.
  if (~mask > 1 && (host == 0 || host == ~mask)) return -1;
  return 0;
}

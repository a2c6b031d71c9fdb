// imicall: calls an IMI name of a running process and shows what it answered.
//
//   imicall [-p PROC] [-c CLASS] [-s SEQUENCE] NAME [TYPE:PARAM=VALUE]...
//
// TYPE is int, uint, str, jumbo or mem (VALUE in hex digits). PROC defaults
// to 2 (core). The handler's printed text goes to stdout as it arrives, then
// each memory item of the reply as "mem:NAME=HEX" (lower-case hex digits, the
// form a mem parameter takes), then "result: N", each on a line of its own. Exit status: 0 when a handler answered
// (whatever N), 1 when the call reached no handler (N is -1000: unreachable,
// or -1001: no such name), 2 for a bad command line.
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/imi/imi.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: imicall [-p PROC] [-c CLASS] [-s SEQUENCE] NAME [TYPE:PARAM=VALUE]...\n"
               "  TYPE: int, uint, str, jumbo, mem (VALUE in hex digits)\n");
}

// Decimal, or hex after "0x": a leading 0 is no octal mark ("010" is ten).
bool parse_long(const char* s, long long lo, long long hi, long long* out) {
  std::string_view t(s);
  const bool neg = !t.empty() && t.front() == '-';
  if (neg) t.remove_prefix(1);
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  unsigned long long m = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), m, base);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || m > (1ULL << 32)) return false;
  const long long v = neg ? -static_cast<long long>(m) : static_cast<long long>(m);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One TYPE:PARAM=VALUE argument into the block; false with a message when bad.
bool add_param(imi_param_t* p, const char* arg) {
  std::string_view a(arg);
  size_t colon = a.find(':'), eq = a.find('=');
  if (colon == a.npos || eq == a.npos || eq < colon || eq == colon + 1) {
    std::fprintf(stderr, "imicall: \"%s\" is not TYPE:PARAM=VALUE\n", arg);
    return false;
  }
  std::string type(a.substr(0, colon)), name(a.substr(colon + 1, eq - colon - 1));
  const char* value = arg + eq + 1;
  long long v = 0;
  int rc;
  if (type == "int") {
    if (!parse_long(value, INT32_MIN, INT32_MAX, &v)) {
      std::fprintf(stderr, "imicall: %s: not a 32-bit integer\n", name.c_str());
      return false;
    }
    rc = imi_param_set_int(p, name.c_str(), static_cast<int32_t>(v));
  } else if (type == "uint") {
    if (!parse_long(value, 0, UINT32_MAX, &v)) {
      std::fprintf(stderr, "imicall: %s: not an unsigned 32-bit integer\n", name.c_str());
      return false;
    }
    rc = imi_param_set_uint(p, name.c_str(), static_cast<uint32_t>(v));
  } else if (type == "str") {
    rc = imi_param_set_str(p, name.c_str(), value);
  } else if (type == "jumbo") {
    rc = imi_param_set_jumbo_str(p, name.c_str(), value);
  } else if (type == "mem") {
    size_t n = std::strlen(value);
    std::vector<unsigned char> bytes(n / 2);
    bool ok = n % 2 == 0;
    for (size_t i = 0; ok && i < n / 2; ++i) {
      int hi = hexval(value[2 * i]), lo = hexval(value[2 * i + 1]);
      ok = hi >= 0 && lo >= 0;
      if (ok) bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    if (!ok) {
      std::fprintf(stderr, "imicall: %s: not an even number of hex digits\n", name.c_str());
      return false;
    }
    rc = imi_param_set_mem(p, name.c_str(), bytes.data(), bytes.size());
  } else {
    std::fprintf(stderr, "imicall: unknown type \"%s\"\n", type.c_str());
    return false;
  }
  return rc == 0;  // the block has said why
}

bool g_lineOpen = false;  // the text so far does not end a line

void print_out(const void*, const char* text) {
  size_t n = std::strlen(text);
  if (!n) return;
  std::fwrite(text, 1, n, stdout);
  std::fflush(stdout);
  g_lineOpen = text[n - 1] != '\n';
}

}  // namespace

int main(int argc, char** argv) {
  long long proc = IMI_PROC_CORE, connClass = 0, seq = -1;
  int opt;
  while ((opt = getopt(argc, argv, "+p:c:s:h")) != -1) {
    bool ok = true;
    switch (opt) {
      case 'p': ok = parse_long(optarg, 0, INT_MAX, &proc); break;
      case 'c': ok = parse_long(optarg, INT_MIN, INT_MAX, &connClass); break;
      case 's': ok = parse_long(optarg, 0, UINT32_MAX, &seq); break;
      default: usage(); return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "imicall: bad number \"%s\" for -%c\n", optarg, opt);
      return 2;
    }
  }
  if (optind >= argc) {
    usage();
    return 2;
  }
  const char* name = argv[optind];
  imi_param_t params;
  imi_param_clear(&params);
  for (int i = optind + 1; i < argc; ++i)
    if (!add_param(&params, argv[i])) return 2;

  static const char key[] = "imicall";
  imi_client_init(print_out);
  imi_add_conn_env(static_cast<int>(connClass), key);
  if (seq >= 0) imi_conn_env_set_sequence(key, static_cast<uint32_t>(seq));
  int r = imi_execute(key, static_cast<int>(connClass), static_cast<int>(proc), name, &params);
  imi_delete_conn_env(static_cast<int>(connClass), key);
  if (g_lineOpen) std::printf("\n");
  const char* item;
  const void* data;
  size_t len;
  for (size_t i = 0; imi_reply_mem_item(i, &item, &data, &len) == 0; ++i) {
    std::printf("mem:%s=", item);
    for (size_t b = 0; b < len; ++b) std::printf("%02x", static_cast<const unsigned char*>(data)[b]);
    std::printf("\n");
  }
  std::printf("result: %d\n", r);
  if (r == IMI_ERR_UNREACHABLE) {
    std::fprintf(stderr, "imicall: process %lld did not answer\n", proc);
    return 1;
  }
  if (r == IMI_ERR_NO_NAME) {
    std::fprintf(stderr, "imicall: process %lld has no \"%s\"\n", proc, name);
    return 1;
  }
  return 0;
}

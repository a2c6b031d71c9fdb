// The platform's `et` tool over the simulated switch chip.
//   et robord <page> <reg> <width>            prints the register (0x-hex)
//   et robowr <page> <reg> <value> <width>    stores it
// Commands for tests (the real tool has none of them):
//   et sim-link|sim-duplex <port> <0|1>, et sim-speed <port> <0-3>
//   et sim-vlan <vid>                         prints a VLAN table entry
//   et sim-dump                               every nonzero register and VLAN entry
//   et sim-output value|empty|text <text>     what robord prints
//   et sim-robowr ok|fail                     whether robowr refuses writes
//   et sim-reset
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/switchsim/regstore.h"

using namespace switchsim;

namespace {

// Whole-word unsigned number: decimal, 0x-hex or leading-zero octal.
bool parseU64(const char* text, uint64_t* out) {
  // strtoull accepts a sign and turns "-1" into the largest 64-bit value, so a leading sign is
  // rejected before the call.
  if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
  // Overflow shows up only in errno, which strtoull leaves alone on success, so a stale value has
  // to be cleared first.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  // The end check makes the whole word count: "12x" stops at the x, and "08" is read as octal and
  // stops at the 8, so both fail.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// The range is checked in 64 bits before narrowing, so 0x100000001 is refused instead of becoming
// 1. max must not be negative, and *out is untouched on failure.
bool parseInt(const char* text, int max, int* out) {
  uint64_t v = 0;
  if (!parseU64(text, &v) || v > uint64_t(max)) return false;
  *out = int(v);
  return true;
}

// Status 2 means a malformed call, while failed() returns 1 for an operation that did not work.
int usage() {
  std::fprintf(stderr,
               "usage: et robord <page> <reg> <width>\n"
               "       et robowr <page> <reg> <value> <width>\n"
               "       et sim-link|sim-duplex <port> <0|1>\n"
               "       et sim-speed <port> <0-3>\n"
               "       et sim-vlan <vid>\n"
               "       et sim-dump\n"
               "       et sim-output value|empty|text <text>\n"
               "       et sim-robowr ok|fail\n"
               "       et sim-reset\n");
  return 2;
}

// Reports the current errno, so call it straight after the store function that failed.
int failed(const char* what) {
  std::fprintf(stderr, "et: %s: %s (store %s)\n", what, std::strerror(errno), storePath().c_str());
  return 1;
}

int badArg(const char* what, const char* text) {
  std::fprintf(stderr, "et: bad %s \"%s\"\n", what, text);
  return 2;
}

int robord(char** a) {
  int page = 0, reg = 0, width = 0;
  if (!parseInt(a[0], 0xff, &page)) return badArg("page", a[0]);
  if (!parseInt(a[1], 0xff, &reg)) return badArg("register", a[1]);
  // The parse allows 0 to 8 and validWidth narrows that: 3 parses but is refused here.
  if (!parseInt(a[2], 8, &width) || !validWidth(width)) return badArg("width", a[2]);
  uint64_t v = 0;
  // The register is read even when its value will not be printed, so a store failure still gives
  // status 1 in the other output modes.
  if (regRead(page, reg, width, &v) != 0) return failed("robord");
  Output mode = Output::Value;
  std::string text;
  if (getOutput(&mode, &text) != 0) return failed("robord");
  // Output::Empty matches neither branch: nothing is printed, yet the command succeeds.
  if (mode == Output::Text)
    std::printf("%s\n", text.c_str());
  else if (mode == Output::Value)
    std::printf("0x%" PRIx64 "\n", v);
  return 0;
}

int robowr(char** a) {
  int page = 0, reg = 0, width = 0;
  uint64_t v = 0;
  if (!parseInt(a[0], 0xff, &page)) return badArg("page", a[0]);
  if (!parseInt(a[1], 0xff, &reg)) return badArg("register", a[1]);
  // The value is not checked against the width. regWrite masks it, so 0x1ff with width 1 stores
  // 0xff.
  if (!parseU64(a[2], &v)) return badArg("value", a[2]);
  if (!parseInt(a[3], 8, &width) || !validWidth(width)) return badArg("width", a[3]);
  bool refuse = false;
  // Checked after the arguments, so bad ones still return 2, and before regWrite, so a refused
  // write leaves the registers unchanged.
  if (getWriteFault(&refuse) != 0) return failed("robowr");
  if (refuse) {
    std::fprintf(stderr, "et: robowr: write refused (simulated fault)\n");
    return 1;
  }
  return regWrite(page, reg, v, width) == 0 ? 0 : failed("robowr");
}

int seed(std::string_view cmd, char** a) {
  int port = 0, v = 0;
  if (!parseInt(a[0], kPorts - 1, &port)) return badArg("port", a[0]);
  // Speed is a two-bit code per port, while link and duplex are one bit: code 1 on port 2 sets
  // bits 5-4 to 01.
  const int max = cmd == "sim-speed" ? 3 : 1;
  if (!parseInt(a[1], max, &v)) return badArg("value", a[1]);
  int rc = 0;
  if (cmd == "sim-link")
    rc = seedLink(port, v);
  else if (cmd == "sim-duplex")
    rc = seedDuplex(port, v);
  else
    rc = seedSpeed(port, v);
  return rc == 0 ? 0 : failed(std::string(cmd).c_str());
}

int simVlan(char** a) {
  int vid = 0;
  if (!parseInt(a[0], kVlans - 1, &vid)) return badArg("VLAN id", a[0]);
  uint32_t entry = 0;
  if (vlanRead(vid, &entry) != 0) return failed("sim-vlan");
  std::printf("0x%" PRIx32 "\n", entry);
  return 0;
}

// Prints registers in page and register order, then VLAN entries by id. A failure partway returns
// 1 with the earlier lines already printed.
int simDump() {
  std::vector<Reg> regs;
  if (dumpRegs(&regs) != 0) return failed("sim-dump");
  for (const Reg& r : regs) std::printf("0x%02x 0x%02x 0x%" PRIx64 "\n", r.page, r.reg, r.value);
  for (int vid = 0; vid < kVlans; ++vid) {
    uint32_t entry = 0;
    if (vlanRead(vid, &entry) != 0) return failed("sim-dump");
    if (entry) std::printf("vlan %d 0x%" PRIx32 "\n", vid, entry);
  }
  return 0;
}

// argc counts the mode word and what follows it. An empty text argument still counts, and makes
// robord print a blank line, unlike "empty".
int simOutput(int argc, char** a) {
  const std::string_view mode = a[0];
  int rc = 0;
  if (mode == "value" && argc == 1)
    rc = setOutput(Output::Value);
  else if (mode == "empty" && argc == 1)
    rc = setOutput(Output::Empty);
  else if (mode == "text" && argc == 2)
    rc = setOutput(Output::Text, a[1]);
  else
    return usage();
  return rc == 0 ? 0 : failed("sim-output");
}

}  // namespace

// Name and operand count are matched together, because the handlers index their operands
// unchecked. A known command with the wrong count ends in usage().
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view cmd = argv[1];
  char** a = argv + 2;
  const int n = argc - 2;
  if (cmd == "robord" && n == 3) return robord(a);
  if (cmd == "robowr" && n == 4) return robowr(a);
  if ((cmd == "sim-link" || cmd == "sim-duplex" || cmd == "sim-speed") && n == 2) return seed(cmd, a);
  if (cmd == "sim-vlan" && n == 1) return simVlan(a);
  if (cmd == "sim-dump" && n == 0) return simDump();
  if (cmd == "sim-output" && (n == 1 || n == 2)) return simOutput(n, a);
  // The string_view wrapping makes == compare characters instead of pointers.
  if (cmd == "sim-robowr" && n == 1 && (a[0] == std::string_view("ok") || a[0] == std::string_view("fail")))
    return setWriteFault(a[0] == std::string_view("fail")) == 0 ? 0 : failed("sim-robowr");
  // A reset skips the format check, so it also works on a file that the other commands refuse with
  // EPROTO.
  if (cmd == "sim-reset" && n == 0) return resetStore() == 0 ? 0 : failed("sim-reset");
  return usage();
}

// The factory test protocol's dispatch on any datagram: any version, length
// and digest. No crash, and every reply fits the send buffer. An input whose
// first byte is 0xc2 is coded with the right key first, so that the version-2
// handlers see fuzzed requests too. Flash is a factory image in a temporary file;
// commands and the radios are out of reach outside the device.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/system/qorv.h"
#include "platform/rt/profile.h"
#include "tools/mkflash/mkflash.h"

namespace {

uint8_t gKey[8];

void setUp() {
  char dir[] = "/tmp/fuzz_qorv.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string profile = std::string(dir) + "/profile", flash = std::string(dir) + "/flash.img";
  std::ofstream(profile) << "qorv_account=fuzzy\n";
  setenv("AP_PROFILE", profile.c_str(), 1);
  profileReload();
  MkflashOptions opt;
  opt.mac = {0x02, 0, 0, 0, 0, 1};
  std::vector<uint8_t> image;
  if (!mkflash_build(opt, image).empty() || !mkflash_writeFile(flash, image, true).empty()) std::abort();
  setenv("AP_FLASH_IMAGE", flash.c_str(), 1);
  qorvKeyOf("fuzzy", gKey);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every handler prints a line; keep the run quiet.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> rcv(QORV_BUF_LEN), snd(QORV_BUF_LEN), plain(QORV_BUF_LEN);
  qorv_test_reset();
  std::memset(rcv.data(), 0, rcv.size());
  std::memset(snd.data(), 0, snd.size());
  size_t len = std::min(size, QORV_BUF_LEN);
  if (size > 0 && data[0] == 0xc2) {
    std::memset(plain.data(), 0, plain.size());
    const size_t n = std::min(size - 1, QORV_V2_HEADER_LEN + QORV_V2_PAYLOAD_MAX / 8 * 8);
    std::memcpy(plain.data(), data + 1, n);
    plain[0] = 2;
    // The length field says what the input carried, at most.
    auto& h = *reinterpret_cast<QorvHeader*>(plain.data());
    const size_t carried = n > QORV_V2_HEADER_LEN ? n - QORV_V2_HEADER_LEN : 0;
    if (qorvGetLength(h) > carried) qorvSetLength(h, static_cast<uint32_t>(carried));
    const int coded = qorv_enCode(plain.data(), rcv.data(), gKey);
    if (coded < 0) __builtin_trap();
    len = static_cast<size_t>(coded);
  } else {
    std::memcpy(rcv.data(), data, len);
  }
  const char* peer = size > 1 && (data[size - 1] & 1) ? "10.0.0.2" : "192.168.0.100";
  const int n = QorvPktInterfaceFunction(rcv.data(), static_cast<int>(len), peer, snd.data());
  if (n < 0 || n > static_cast<int>(QORV_BUF_LEN)) __builtin_trap();
  return 0;
}

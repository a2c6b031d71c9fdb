// Any content of the controller-address file and of the acip file: a known
// controller is either none or an address, never a crash. The resolver file
// names no server, so a host name fails at once without the network.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "keltocs/zor_disc.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"

namespace {

std::string scratch() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz_zor_files.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

void put(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    zor_log_init("/dev/null");
    zor_set_rwfs_dir(scratch().c_str());
    put(scratch() + "/resolv.conf", nullptr, 0);
    zor_disc_set_paths((scratch() + "/resolv.conf").c_str(), (scratch() + "/acip.txt").c_str());
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  // The first byte splits the rest between the two files.
  const size_t cut = 1 + (size - 1) * data[0] / 255;
  put(scratch() + "/controller_ip", data + 1, cut - 1);
  put(scratch() + "/acip.txt", data + cut, size - cut);
  uint32_t addr = 0;
  const int dns = _getControllerAddrByDns(inet_addr("127.0.0.1"), &addr);
  if (dns == 0 && addr == 0) std::abort();  // 0.0.0.0 is none
  uint32_t acip = 0;
  if (_getAddr((scratch() + "/acip.txt").c_str(), &acip) == 0) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &acip, text, sizeof text);
    const std::string content(reinterpret_cast<const char*>(data + cut), size - cut);
    if (content.find(text) == std::string::npos) std::abort();
  }
  return 0;
}

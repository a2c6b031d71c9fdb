// The firmware check of a 16 MiB image against one in-process MD5 pass over
// the same bytes, and the writer against bare 64 KiB writes to the flash
// stand-in (its 2 ms pauses counted and reported apart), both in the same run.
// Prints the figures, the ratios and the peak memory; runs on the host with
// a flash file and an image of its own in a temporary folder.
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/adapters/flash/productinfo.h"
#include "core/framework/digest.h"
#include "core/system/upgrade.h"
#include "platform/rt/profile.h"
#include "platform/rt/rsa_blob.h"
#include "tools/mkfirmware/mkfirmware.h"
#include "tools/mkflash/mkflash.h"

namespace {

constexpr int kRounds = 5;
constexpr uint32_t kFlashSize = 32u << 20;

// The image builder's layout with room for an image of about 16 MiB: a 12 MiB
// root file system, the application behind it, no log partition.
std::string bigTable() {
  std::string t = mkfirmware_defaultTable();
  t.erase(t.find("partition rootfs"));
  return t + "partition rootfs base 0x160000 size 0xc00000\r\npartition app base 0xd60000 size 0x290000\r\n";
}

unsigned gPauses = 0;
void countPause(unsigned ms) {
  if (ms == 2) ++gPauses;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/upgrade_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, flashPath = dir + "/flash.img", imagePath = dir + "/httpUploadFile.bin";
  setenv("AP_FLASH_IMAGE", flashPath.c_str(), 1);
  setenv("AP_IMI_DIR", (dir + "/imi").c_str(), 1);
  setenv("AP_SYSMSG_SOCK", (dir + "/none.sock").c_str(), 1);  // LED and reboot requests go nowhere

  EVP_PKEY* key = reinterpret_cast<EVP_PKEY*>(mkfirmware_newKey());
  MkflashOptions opt;
  opt.mac = {0x00, 0x1d, 0x0f, 1, 2, 3};
  opt.publicKey = rsaPublicKeyBlobText(key);
  std::vector<uint8_t> factory;
  if (!mkflash_build(opt, factory).empty()) return 1;
  factory.resize(kFlashSize, 0xff);
  writeBytes(flashPath, factory);

  FwImageSpec spec;
  spec.tableText = bigTable();
  std::vector<uint8_t> fill(0xc00000);
  for (size_t i = 0; i < fill.size(); ++i) fill[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  spec.parts = {{"os-image", std::vector<uint8_t>(fill.begin(), fill.begin() + 0x120000)},
                {"rootfs", fill},
                {"app", std::vector<uint8_t>(fill.begin(), fill.begin() + 0x28f000)},
                {"soft-version", mkfirmware_versionBlob(0x020000, 1, 1)},
                {"support-list", mkfirmware_supportBlob({"MZ_Vindra_Special_Ver"})}};
  std::vector<uint8_t> image;
  if (!mkfirmware_build(spec, key, image).empty()) return 1;
  const uint32_t L = static_cast<uint32_t>(image.size() - RSA_SIGNATURE_LEN);

  swUpgradeInit();
  upgradeTestSetImagePath(imagePath);
  upgradeTestSetPause(countPause);

  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const long peakBefore = ru.ru_maxrss;
  double md5Best = 1e9, checkBest = 1e9, writerBest = 1e9, bareBest = 1e9;
  uint32_t written = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    uint8_t digest[MD5_DIGEST_LEN];
    md5Calc(digest, image.data() + 4, L - 4);
    md5Best = std::min(md5Best, seconds(std::chrono::steady_clock::now() - t0));

    // Each round starts from the factory flash, so the image always moves the same partitions.
    writeBytes(flashPath, factory);
    nm_test_reset();
    nm_init();
    writeBytes(imagePath, image);
    UpgradeCheckResult res{};
    t0 = std::chrono::steady_clock::now();
    const int rc = swCheckFirm(&res);
    checkBest = std::min(checkBest, seconds(std::chrono::steady_clock::now() - t0));
    if (rc != 0) {
      fprintf(stderr, "check failed: %d\n", rc);
      return 1;
    }
    gPauses = 0;
    t0 = std::chrono::steady_clock::now();
    if (nm_upgradeFwupFile() != 0) return 1;
    writerBest = std::min(writerBest, seconds(std::chrono::steady_clock::now() - t0));
    swUpgradeCleanup();

    // The floor: the same bytes in bare 64 KiB writes at 64 KiB-aligned offsets.
    written = 0;
    t0 = std::chrono::steady_clock::now();
    for (uint32_t off = 0; off < L; off += NM_FRAGMENT_SIZE) {
      const uint32_t n = std::min<uint32_t>(NM_FRAGMENT_SIZE, L - off);
      nm_flashWrite(0x160000 + off, image.data() + off, n);
      written += n;
    }
    bareBest = std::min(bareBest, seconds(std::chrono::steady_clock::now() - t0));
  }
  getrusage(RUSAGE_SELF, &ru);
  printf("image %u bytes (L), best of %d rounds\n", L, kRounds);
  printf("md5 pass        %8.1f ms\n", md5Best * 1e3);
  printf("swCheckFirm     %8.1f ms   ratio %.2f (aim 2.3 plus the RSA verification)\n", checkBest * 1e3,
         checkBest / md5Best);
  printf("writer          %8.1f ms   %u pieces; its 2 ms pauses add %.1f ms on the device\n", writerBest * 1e3,
         gPauses, gPauses * 2.0);
  printf("bare 64 KiB     %8.1f ms   ratio %.2f (aim 1.2), %u bytes\n", bareBest * 1e3, writerBest / bareBest,
         written);
  printf("peak memory     %8ld KiB, of which the check and writer added %ld KiB (mapping, moved copies)\n",
         ru.ru_maxrss, ru.ru_maxrss - peakBefore);
  EVP_PKEY_free(key);
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

// Firmware upgrade. Owns the image state (one mapping, one table, the moved
// partitions' buffers) for the whole process; one check or upgrade at a time.
// Every read of the image is bounded by the file: the size is checked against
// L before anything is mapped or digested, and every offset taken from the
// image is checked against the payload before it is used.
#include "core/system/upgrade_priv.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <cjson/cJSON.h>

#include "core/adapters/flash/configflash.h"
#include "core/adapters/flash/productinfo.h"
#include "core/framework/digest.h"
#include "core/framework/led_reset.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"
#include "platform/rt/rsa_blob.h"
#include "platform/rt/syslog.h"

// A check maps the image file, verifies signature, checksum and layout, and fills the shared table
// of the new layout; a writer then puts the table's data into flash. checkImage claims the busy
// flag and, on success, leaves flag, mapping and table in place, since the table's data pointers
// lead into the mapping. swCheckFirm followed by swUpgradeThread splits check and write, the
// result passing through a shared variable, while upgradeFromTftp and block_Upgrade fetch, check
// and write in one call. A refused image is cleaned up by its check; after a good one
// swUpgradeCleanup must run before another check can start.
extern char** environ;

#define NM_ERROR(fmt, ...) printf("[NM_Error](%s) %05d: " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

constexpr uint32_t LOG_FIRMWARE_CHECK_OK = 0x60300001;
constexpr uint32_t LOG_FIRMWARE_CHECK_FAILED = 0x20300002;
constexpr uint32_t LOG_FIRMWARE_VERSION = 0x60300004;
constexpr uint32_t LOG_FIRMWARE_WRITTEN = 0x70300005;

constexpr int kProductInfoLen = 512;
constexpr uint32_t kVersionLen = 12;  // V, B, R
constexpr int kHashesPerLine = 70;
// Serves both as the program to spawn and as argv[0]; the applet name follows as argv[1].
constexpr const char* kTftpProgram = "busybox";
constexpr const char* kSpecialSupport = "MZ_Vindra_Special_Ver";
constexpr const char* kSupportHead = "SupportList:";
// Partitions every image's table needs, in the order they are checked.
constexpr const char* kNeededFirst[] = {"uboot", "partition-table"};
// Separate from the first two because the product-info check runs between the lists, which fixes
// the order of the error messages.
constexpr const char* kNeededLater[] = {"support-list", "soft-version", "os-image", "rootfs", "app", "config-mz"};

// The image mapping, from a successful check to the clean-up.
struct Image {
  int fd = -1;
  uint8_t* map = nullptr;
  size_t mapLen = 0;
  uint32_t signedLen = 0;
};
Image s_image;

std::mutex s_upgradeMutex;         // the writer, from start to end
std::atomic<bool> s_busy{false};   // a check or upgrade holds the image state
// Handed from the check to swUpgradeThread. The start value is an error, so a writer started
// without a check writes nothing.
std::atomic<int> s_lastResult{UPGRADE_ERR_FILE};

// Guards s_product, which is filled on first use and then serves every later reader.
std::mutex s_productMutex;
ProductInfo s_product{};

// Test hook: with it set, neither the signature nor the checksum can refuse an image; size, layout
// and support list still can.
bool s_skipAuth = false;
void (*s_pause)(unsigned ms) = nullptr;
std::string s_imagePath = UPGRADE_FILE;

void pauseMs(unsigned ms) {
  if (s_pause) return s_pause(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Takes three big-endian words. With 0x00010203, 0x000000ab and 7 the text is "1.2.3 Build
// 000000ab Rel. 7"; the top byte of the first word is not shown. The longest possible text has 43
// characters, so it is never cut.
void versionText(const uint8_t* words, char (&out)[64]) {
  const uint32_t v = be32(words), b = be32(words + 4), r = be32(words + 8);
  snprintf(out, sizeof out, "%d.%d.%d Build %08x Rel. %d", (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, b,
           static_cast<int>(r));
}

// The index words in pairs: "fwup-ptn NAME", "base N", "size N".
int getDataFromFwupFile(char* index, uint32_t tableTextLen) {
  enum { PTN, BASE, SIZE };
  static constexpr const char* kWords[] = {"fwup-ptn", "base", "size"};
  char* argv[NM_PTN_ARGS_MAX];
  // Pairs are walked two words at a time below, so an odd count is refused here; otherwise argv[i
  // + 1] would lie behind the last word.
  const int argc = nm_lib_makeArgs(index, argv, NM_PTN_ARGS_MAX);
  if (argc < 0 || argc % 2 != 0) return -1;
  UpgradePtnEntry* cur = nullptr;
  for (int i = 0; i < argc; i += 2) {
    int id = -1;
    for (int k = 0; k < 3; ++k)
      if (strcmp(argv[i], kWords[k]) == 0) id = k;
    uint32_t value = 0;
    switch (id) {
      case PTN:
        cur = upgradeFindEntry(argv[i + 1]);
        if (!cur) return -1;
        // An entry named again keeps its type and is selected once more, so a later base or size
        // replaces the earlier one.
        if (cur->dataType == UPGRADE_DATA_UNDECIDED) cur->dataType = UPGRADE_DATA_IMAGE;
        break;
      case BASE:
        if (nm_lib_strToUl(&value, argv[i + 1]) != 0) {
          NM_ERROR("parse upgradeInfo start value failed.\r\n");
          return -1;
        }
        // A base or size ahead of the first fwup-ptn belongs to no entry and fails the whole
        // index.
        if (!cur) return -1;
        // Offsets lie in an array parallel to the table, so the entry's position is its index
        // there. The value is still unchecked; checkUpdateContent compares it with the payload
        // before making a pointer of it.
        g_upgradeDataOffset[cur - g_upgradeTable] = value;
        break;
      case SIZE:
        if (nm_lib_strToUl(&value, argv[i + 1]) != 0) {
          NM_ERROR("parse upgradeInfo len value failed.\r\n");
          return -1;
        }
        if (!cur) return -1;
        cur->dataLen = value;
        break;
      default:
        NM_ERROR("invalid partition-index-file para id.\r\n");
        return -1;
    }
  }
  // The table itself is written from its fixed place in the payload, so offset and length set here
  // override whatever the index said about it. The new layout must have a partition of that name
  // to take it.
  UpgradePtnEntry* table = upgradeFindEntry("partition-table");
  if (!table) {
    NM_ERROR("no partition-table in fwup-file.\r\n");
    return -1;
  }
  table->dataType = UPGRADE_DATA_IMAGE;
  g_upgradeDataOffset[table - g_upgradeTable] = FWUP_TABLE_AT;
  // With its NUL: behind it the erased sector reads 0xFF, which the loader would parse on into.
  table->dataLen = NM_PTN_TABLE_TEXT_SKIP + tableTextLen + 1;
  return 0;
}

// Partitions the image does not carry: kept in place, or copied from their old place.
int getDataFromNvram() {
  // Without a current table there is nothing to keep or move. Entries the image does not carry
  // then stay undecided, and checkUpdateContent refuses the image if the support list or the
  // version is among them.
  if (!g_ptnTable) return 0;
  for (int i = 0; i < NM_PTN_NUM_MAX; ++i) {
    const PtnEntry& old = g_ptnTable[i];
    if (old.used != 1) continue;
    UpgradePtnEntry* e = upgradeFindEntry(old.name);
    // The image's own data wins: an entry already marked by the index is not replaced by the old
    // content. Old partitions missing from the new layout are dropped.
    if (!e || e->dataType != UPGRADE_DATA_UNDECIDED) continue;
    // Only the base decides. A partition that starts where it did is not rewritten, even if its
    // size differs in the new layout.
    if (e->ptn.base == old.base) {
      e->dataType = UPGRADE_DATA_KEEP;
      continue;
    }
    // The old content has to be in memory before writing starts, since the new layout may put
    // other data over its old place. Stored in g_upgradeMoved at once, so upgradeResetTable frees
    // it on the failure paths too. A size of 0 still gets one byte, which keeps the pointer
    // non-null.
    g_upgradeMoved[i] = new (std::nothrow) uint8_t[old.size ? old.size : 1];
    if (!g_upgradeMoved[i]) {
      NM_ERROR("memory malloc failed.\r\n");
      return -1;
    }
    if (nm_flashRead(old.base, g_upgradeMoved[i], old.size) < 0) {
      NM_ERROR("get data from NVRAM failed.\r\n");
      return -1;
    }
    e->data = g_upgradeMoved[i];
    e->dataLen = old.size;
    e->dataType = UPGRADE_DATA_MOVED;
  }
  return 0;
}

bool contains(const uint8_t* data, uint32_t len, const char* text) {
  return data && memmem(data, len, text, strlen(text)) != nullptr;
}

// Turns offsets into pointers, then checks sizes, needed partitions, region, support list and
// version in that order. The code starts as an image error and changes only for an unsupported
// device or at the very end, so each early return already carries the right one.
int checkUpdateContent(const uint8_t* payload, uint32_t len, int* code) {
  *code = UPGRADE_ERR_IMAGE;
  for (int i = 0; i < NM_PTN_NUM_MAX; ++i) {
    UpgradePtnEntry& e = g_upgradeTable[i];
    if (e.ptn.used != 1 || e.dataType != UPGRADE_DATA_IMAGE) continue;
    const uint32_t off = g_upgradeDataOffset[i];
    // Written as a subtraction because the sum could wrap: offset 0x100 with length 0xFFFFFFF0
    // adds up to 0xF0 in 32 bits and would pass. The first test keeps len - off from going below
    // zero.
    if (off > len || e.dataLen > len - off) {
      NM_ERROR("%s update data end out of fwup-file.\r\n", e.ptn.name);
      return -1;
    }
    e.data = const_cast<uint8_t*>(payload) + off;
  }
  // Data longer than its new partition would overwrite the next one.
  for (const UpgradePtnEntry& e : g_upgradeTable) {
    if (e.ptn.used == 1 && (e.dataType == UPGRADE_DATA_IMAGE || e.dataType == UPGRADE_DATA_MOVED) &&
        e.dataLen > e.ptn.size) {
      NM_ERROR("%s data longer than its partition.\r\n", e.ptn.name);
      return -1;
    }
  }
  const auto need = [](const char* name) {
    if (upgradeFindEntry(name)) return true;
    NM_ERROR("%s not found whether in fwup-file or NVRAM.\r\n", name);
    return false;
  };
  for (const char* name : kNeededFirst)
    if (!need(name)) return -1;
  // The region check applies when either region code is set, except for model names with this
  // prefix.
  if (strncmp(getDevModleName(), "KELTOB", 6) != 0 && (nm_getFlashRegionCode() != 0 || nm_getProductRegionCode() != 0)) {
    if (!need("product-info")) return -1;
    const UpgradePtnEntry* info = upgradeFindEntry("product-info");
    if (info->dataType == UPGRADE_DATA_KEEP) {
      NM_ERROR("product-info not found in fwup-file, maybe the fwup_file is not supported.\r\n");
      return -1;
    }
    if (info->dataType == UPGRADE_DATA_IMAGE) {
      // The length test comes first, as the subtraction in the search would wrap for data shorter
      // than the header.
      if (info->dataLen < NM_BLOB_HEADER_LEN ||
          !contains(info->data + NM_BLOB_HEADER_LEN, info->dataLen - NM_BLOB_HEADER_LEN, "region=")) {
        NM_ERROR("firmware countryCode not found.\r\n");
        return -1;
      }
      printf("firmware countryCode check ok.\n");
    }
  }
  for (const char* name : kNeededLater)
    if (!need(name)) return -1;
  const UpgradePtnEntry* support = upgradeFindEntry("support-list");
  // A kept partition has no data pointer, so the list must come from the image or from a moved
  // copy.
  if (support->dataType != UPGRADE_DATA_IMAGE && support->dataType != UPGRADE_DATA_MOVED) {
    NM_ERROR("support-list carries no data.\r\n");
    return -1;
  }
  if (!nm_checkSupportList(support->data, support->dataLen)) {
    NM_ERROR("hardware version not support\r\n");
    *code = UPGRADE_ERR_NOT_SUPPORTED;
    return -1;
  }
  const UpgradePtnEntry* version = upgradeFindEntry("soft-version");
  // checkOpenImage reads the version words behind the header without a further test and relies on
  // this one.
  if ((version->dataType != UPGRADE_DATA_IMAGE && version->dataType != UPGRADE_DATA_MOVED) ||
      version->dataLen < NM_BLOB_HEADER_LEN + kVersionLen) {
    NM_ERROR("soft-version carries no version.\r\n");
    return -1;
  }
  *code = UPGRADE_OK;
  return 0;
}

// Resetting the struct makes a repeated call skip the unmapping and closing. The file is removed
// on every call, also when it could not be opened.
void closeImage() {
  if (s_image.map) {
    munlock(s_image.map, s_image.mapLen);
    munmap(s_image.map, s_image.mapLen);
  }
  if (s_image.fd >= 0) close(s_image.fd);
  s_image = Image{};
  unlink(s_imagePath.c_str());
}

// Steps of the check on the open file; the code.
int checkOpenImage(UpgradeCheckResult* out) {
  struct stat st;
  if (fstat(s_image.fd, &st) != 0) return UPGRADE_ERR_FILE;
  uint8_t head[4];
  // Read through the descriptor, because the length field decides whether the file gets mapped at
  // all.
  if (pread(s_image.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    NM_ERROR("read failed\r\n");
    return UPGRADE_ERR_FILE;
  }
  const uint32_t L = be32(head);
  if (L < FWUP_LEN_MIN || L > FWUP_LEN_MAX) {
    NM_ERROR("image size is out of range\r\n");
    return UPGRADE_ERR_IMAGE;
  }
  // Before anything is mapped or digested: a shorter file would be read past its end.
  if (static_cast<uint64_t>(st.st_size) != static_cast<uint64_t>(L) + FWUP_SIGNATURE_LEN) {
    NM_ERROR("file have not signed,Rsa verify failed!!\n\r\n");
    return UPGRADE_ERR_IMAGE;
  }
  // Shared and writable because the checksum field is overwritten below; that change goes into the
  // file as well. The same file would therefore fail a second check, and closeImage deletes it.
  void* map = mmap(nullptr, st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, s_image.fd, 0);
  if (map == MAP_FAILED) {
    NM_ERROR("mmap failed\r\n");
    return UPGRADE_ERR_FILE;
  }
  s_image.map = static_cast<uint8_t*>(map);
  s_image.mapLen = static_cast<size_t>(st.st_size);
  s_image.signedLen = L;
  // Locked where the limit allows; a page read from the file again is no fault.
  mlock(s_image.map, s_image.mapLen);

  ProductInfo info{};
  nm_getSysProductInfo(&info);
  uint8_t digest[MD5_DIGEST_LEN];
  // The signature covers everything from the checksum field to L with the field's original
  // content, so this digest must be taken before the field is overwritten.
  md5Calc(digest, s_image.map + FWUP_CHECKSUM_AT, L - FWUP_CHECKSUM_AT);
  if (!s_skipAuth && rsaVerifySignByBase64EncodePublicKeyBlob(info.publicKey, strlen(info.publicKey), digest,
                                                              sizeof digest, s_image.map + L, FWUP_SIGNATURE_LEN) != 0) {
    NM_ERROR("Rsa verify failed!!\n\r\n");
    return UPGRADE_ERR_IMAGE;
  }
  uint8_t saved[FWUP_CHECKSUM_LEN];
  memcpy(saved, s_image.map + FWUP_CHECKSUM_AT, sizeof saved);
  // The stored checksum was calculated with this constant in its own place, so the constant goes
  // in before the second digest. The original bytes are kept in `saved` for the comparison and are
  // not put back.
  memcpy(s_image.map + FWUP_CHECKSUM_AT, FWUP_CHECKSUM_CONSTANT, sizeof saved);
  md5Calc(digest, s_image.map + FWUP_CHECKSUM_AT, L - FWUP_CHECKSUM_AT);
  if (!s_skipAuth && memcmp(digest, saved, sizeof saved) != 0) {
    NM_ERROR("image md5 checksum is not correct!\r\n");
    return UPGRADE_ERR_IMAGE;
  }
  // Parsing starts only after signature and checksum have been compared. Its code goes through
  // unchanged, so the caller can tell an unsupported device from a bad image.
  if (const int rc = nm_buildUpgradeStruct(s_image.map + FWUP_PAYLOAD_AT, L - FWUP_PAYLOAD_AT); rc != 0) {
    NM_ERROR("nm_buildUpgradeStruct failed!\r\n");
    return rc;
  }
  // No null or length test is needed: a successful build guarantees the entry, its data and at
  // least the version words behind the header.
  versionText(upgradeFindEntry("soft-version")->data + NM_BLOB_HEADER_LEN, out->softVer);
  uint8_t running[kVersionLen] = {};
  configFlashRead(FWUP_RUNNING_VERSION_ADDR, running, sizeof running);
  char runningText[64];
  versionText(running, runningText);
  // Compared as text, so two versions count as equal when they print the same. This comes after
  // all other checks; out->softVer is filled even for this refusal.
  if (strncmp(out->softVer, runningText, sizeof runningText) == 0) {
    printf("the softver of the  firmware is the same\n");
    return UPGRADE_ERR_SAME_VERSION;
  }
  syslogAdd(LOG_FIRMWARE_CHECK_OK);
  syslogAdd(LOG_FIRMWARE_VERSION, out->softVer);
  printf("swCheckFirm softVer:%s\n", out->softVer);
  return UPGRADE_OK;
}

// The partition's data in pieces that end on 64 KiB boundaries of the flash offset.
int writeEntry(int index, const UpgradePtnEntry& e, uint32_t& hashes) {
  const bool isTable = strncmp(e.ptn.name, "partition-table", NM_PTN_NAME_LEN) == 0;
  uint32_t offset = e.ptn.base, left = e.dataLen;
  const uint8_t* data = e.data;
  bool first = true;
  do {
    uint32_t piece = left;
    // The first piece only reaches up to the next boundary, so the following ones start aligned.
    // With base 0x18000 and 0x20000 bytes the pieces are 0x8000, 0x10000 and 0x8000. Data of at
    // most one fragment goes out in a single piece, wherever it starts.
    if (left > NM_FRAGMENT_SIZE) piece = first ? NM_FRAGMENT_SIZE - (offset & (NM_FRAGMENT_SIZE - 1)) : NM_FRAGMENT_SIZE;
    if (piece > left) piece = left;
    const bool split = e.dataLen > NM_FRAGMENT_SIZE;
    if (split && (first || piece == left))
      printf("\nPTN %c %02d: fragmentBase = %08x, FragmentStart = %08x, FragmentLen = %08x, datalen = %08x\n",
             first ? 'f' : 'l', index, offset, static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)), piece, left);
    // The partition table is erased and written in one call if it fits one piece, which leaves
    // erased flash behind its NUL. Everything else takes the plain write.
    const int rc = (isTable && !split) ? nm_flashEraseWrite(offset, data, piece) : nm_flashWrite(offset, data, piece);
    if (rc < 0) {
      NM_ERROR("WRITE TO NVRAM FAILED!!!!!!!!.\r\n");
      return -1;
    }
    offset += piece;
    data += piece;
    left -= piece;
    first = false;
    // Raised after each piece that was written, so the progress page can follow within a partition
    // too.
    g_upgradeWritten += piece;
    putchar('#');
    if (++hashes % kHashesPerLine == 0) putchar('\n');
    pauseMs(2);
  } while (left > 0);
  return 0;
}

// The check; on 0 the image state stays for the writer. While another check
// or upgrade holds the state: -1 with `busy`, nothing touched.
int checkImage(UpgradeCheckResult* out, bool& busy) {
  *out = UpgradeCheckResult{};
  // The exchange tests and claims in one step; of two callers arriving together, one gets the
  // image state and the other leaves without touching it.
  busy = s_busy.exchange(true);
  if (busy) return out->errCode = UPGRADE_ERR_FILE;
  // Read and write access is needed for the shared writable mapping. A symbolic link in place of
  // the file is refused, and a child process that executes another program does not inherit the
  // descriptor.
  s_image.fd = open(s_imagePath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  int rc = UPGRADE_ERR_FILE;
  if (s_image.fd < 0)
    NM_ERROR("open failed\r\n");
  else
    rc = checkOpenImage(out);
  out->errCode = rc;
  s_lastResult = rc;
  if (rc != UPGRADE_OK) {
    syslogAdd(LOG_FIRMWARE_CHECK_FAILED, rc);
    // The order matters: table entries may point into the mapping, so they go first, and the flag
    // is cleared last because another check may start at once.
    upgradeResetTable();
    closeImage();
    s_busy = false;
  }
  return rc;
}

}  // namespace

std::atomic<int> g_upgradeDoneFlag{0};

// The check before the writer: its result becomes the writer's input.
int upgradeCheckForWriter(UpgradeCheckResult* out, bool& busy) {
  return checkImage(out, busy);
}

namespace {

// The writer for one check's result; a refused image was cleaned up by its
// check already, so only a good one is left to write (and this thread owns it).
int runWriter(int checkResult) {
  if (checkResult != UPGRADE_OK) return checkResult;
  std::lock_guard lock(s_upgradeMutex);
  if (!s_image.map) return UPGRADE_ERR_FILE;  // written already
  setCpuAffinity(0);
  swLedGreenSet(0);
  swLedYellowBlink();
  const int rc = nm_upgradeFwupFile();
  syslogAdd(LOG_FIRMWARE_WRITTEN, rc);
  swLedYellowSet(0);
  swLedGreenSet(1);
  // nm_upgradeFwupFile has already emptied the table, so no entry points into the mapping when it
  // is removed here. This runs after a failed write as well, which frees the state for a new
  // attempt.
  swUpgradeCleanup();
  pauseMs(2000);
  // A failed write returns without a reboot and leaves the running system to report it.
  if (rc == 0) {
    nm_removeSpainConfigBackup();
    imi_keltocs_rebootSys(nullptr, nullptr);
  }
  return rc;
}

}  // namespace

// The text needs no NUL; all searches are bounded by len. The result is cleared first, so a
// failure leaves both strings empty, which is how nm_getSysProductInfo recognises missing data.
int nm_parseProductInfo(const char* text, size_t len, ProductInfo* out) {
  *out = ProductInfo{};
  if (!text || len < 5 || memcmp(text, "name=", 5) != 0) {
    NM_ERROR("nm_getSysProductInfo get name fail.\r\n\r\n");
    return -1;
  }
  // Two words behind "name=": the model (31 characters at most) and the hardware version (15).
  size_t pos = 5;
  const auto word = [&](size_t max) -> std::string {
    while (pos < len && text[pos] == ' ') ++pos;
    // A word ends at the first character that is not printable, so a line break ends it as well as
    // a space. "name=AB12 1.0" followed by CR gives "AB12" and "1.0". A word over the limit comes
    // back empty and fails the parse instead of being cut.
    const size_t start = pos;
    while (pos < len && text[pos] > ' ' && text[pos] <= '~') ++pos;
    if (pos == start || pos - start > max) return "";
    return std::string(text + start, pos - start);
  };
  const std::string model = word(31), hw = word(15);
  if (model.empty() || hw.empty()) {
    NM_ERROR("nm_getSysProductInfo get name fail.\r\n\r\n");
    return -1;
  }
  const char* key = static_cast<const char*>(memmem(text, len, "key=", 4));
  const size_t keyAt = key ? static_cast<size_t>(key - text) + 4 : len;
  const auto base64 = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; };
  // The length is tested before the characters, which keeps the scan inside the text. A key with a
  // break or a foreign character in it is refused.
  if (!key || len - keyAt < RSA_BLOB_TEXT_LEN || !std::all_of(text + keyAt, text + keyAt + RSA_BLOB_TEXT_LEN, base64)) {
    NM_ERROR("nm_getSysProductInfo get KEY fail.\r\n\r\n");
    return -1;
  }
  // Joined by exactly one space, however many stood between the words: this is the form that
  // support list lines are compared with.
  snprintf(out->deviceKey, sizeof out->deviceKey, "%s %s", model.c_str(), hw.c_str());
  memcpy(out->publicKey, text + keyAt, RSA_BLOB_TEXT_LEN);
  out->publicKey[RSA_BLOB_TEXT_LEN] = '\0';
  return 0;
}

int nm_getSysProductInfo(ProductInfo* out) {
  std::lock_guard lock(s_productMutex);
  // Only a complete result counts as cached. After a failed read or parse the strings are empty,
  // so the next call tries again.
  if (!s_product.deviceKey[0] || !s_product.publicKey[0]) {
    char text[kProductInfoLen];
    const int n = nm_api_readPtnFromNvram("product-info", text, sizeof text);
    // Anything less than the full block is a failure, as the parser is given the whole buffer and
    // would otherwise run over unset bytes.
    if (n < kProductInfoLen) {
      NM_ERROR("nm_getSysProductInfo get name fail.\r\n\r\n");
      s_product = ProductInfo{};
    } else if (nm_parseProductInfo(text, sizeof text, &s_product) == 0) {
      printf("nm_getSysProductInfo get success ..\n");
    }
  }
  if (out) *out = s_product;
  return s_product.deviceKey[0] && s_product.publicKey[0] ? 0 : -1;
}

// Returns 1 for a match and 0 for everything else, unreadable product data included; unlike its
// neighbours, 0 is not success here.
int nm_checkSupportList(const uint8_t* content, uint32_t len) {
  ProductInfo info{};
  const size_t headLen = strlen(kSupportHead);
  if (!content || len < NM_BLOB_HEADER_LEN + headLen) return 0;
  const char* p = reinterpret_cast<const char*>(content) + NM_BLOB_HEADER_LEN;
  const size_t n = len - NM_BLOB_HEADER_LEN;
  if (memcmp(p, kSupportHead, headLen) != 0 || nm_getSysProductInfo(&info) != 0) return 0;
  const size_t keyLen = strlen(info.deviceKey);
  size_t pos = headLen;
  while (pos < n && (p[pos] == '\r' || p[pos] == '\n')) ++pos;
  // The special text counts only as the first thing behind the head and its line breaks, and it
  // then stands for every device.
  bool match = n - pos >= strlen(kSpecialSupport) && memcmp(p + pos, kSpecialSupport, strlen(kSpecialSupport)) == 0;
  // Goes from line start to line start, so a device key in the middle of a line is not found. For
  // "SupportList:", CR, LF, "AB12 1.0" the first line fails at 0, the scan moves on to 14, and the
  // key "AB12 1.0" matches there.
  for (pos = 0; !match && pos < n;) {
    if (n - pos >= keyLen && memcmp(p + pos, info.deviceKey, keyLen) == 0) {
      match = true;
      break;
    }
    while (pos < n && p[pos] != '\r' && p[pos] != '\n') ++pos;
    while (pos < n && (p[pos] == '\r' || p[pos] == '\n')) ++pos;
  }
  printf(match ? "Firmwave supports %s, check OK..\n" : "Firmwave not supports %s, check failed..\n", info.deviceKey);
  return match ? 1 : 0;
}

// Order of the steps: the new layout, then what the image carries, then the old partitions, then
// the check. Each works on what the one before has put into the table. On success the table holds
// pointers into `payload`, which must stay mapped until the table is reset.
int nm_buildUpgradeStruct(const uint8_t* payload, uint32_t len) {
  upgradeResetTable();
  if (!payload || len < FWUP_TABLE_TEXT_AT) return UPGRADE_ERR_IMAGE;
  char index[FWUP_INDEX_LEN];
  const char* indexEnd = static_cast<const char*>(memchr(payload, '\0', FWUP_INDEX_LEN));
  // Both texts are searched for their NUL within fixed bounds, because the parsers take plain
  // strings and would run on without one.
  const uint32_t tableRoom = std::min<uint32_t>(NM_PTN_TEXT_MAX + 1, len - FWUP_TABLE_TEXT_AT);
  const char* tableText = reinterpret_cast<const char*>(payload) + FWUP_TABLE_TEXT_AT;
  const char* tableEnd = static_cast<const char*>(memchr(tableText, '\0', tableRoom));
  PtnEntry parsed[NM_PTN_NUM_MAX];
  int code = UPGRADE_ERR_IMAGE;
  if (!indexEnd || !tableEnd || nm_lib_parsePtnIndexFile(parsed, tableText) != 0) {
    NM_ERROR("parse new ptn-index failed.\r\n");
  } else {
    // The index is split into words from a local copy, as the payload is read-only here. The NUL
    // is copied along, and indexEnd lies inside FWUP_INDEX_LEN, so it fits.
    memcpy(index, payload, static_cast<size_t>(indexEnd - reinterpret_cast<const char*>(payload)) + 1);
    for (int i = 0; i < NM_PTN_NUM_MAX; ++i) g_upgradeTable[i].ptn = parsed[i];
    if (getDataFromFwupFile(index, static_cast<uint32_t>(tableEnd - tableText)) != 0) {
      NM_ERROR("getDataFromFwupFile failed.\r\n");
    } else if (getDataFromNvram() != 0) {
      NM_ERROR("getDataFromNvram failed.\r\n");
    } else if (checkUpdateContent(payload, len, &code) != 0) {
      NM_ERROR("checkUpdateContent failed.\r\n\r\n");
    }
  }
  // A partly filled table must not reach a writer, and the reset also frees the copies of moved
  // partitions.
  if (code != UPGRADE_OK) {
    upgradeResetTable();
    g_upgradeDoneFlag = 0;
  }
  return code;
}

// After UPGRADE_OK the image stays claimed until a writer has run or swUpgradeCleanup is called;
// until then every further check returns UPGRADE_ERR_FILE. A null `out` is allowed for callers
// that need only the code.
int swCheckFirm(UpgradeCheckResult* out) {
  UpgradeCheckResult local{};
  bool busy = false;
  return checkImage(out ? out : &local, busy);
}

void swUpgradeCleanup() {
  closeImage();
  s_busy = false;
}

int nm_updateDataToNvram(UpgradePtnEntry* table) {
  uint64_t total = 0;
  // All types are checked before the first byte is written, so an invalid entry stops the upgrade
  // with the flash untouched. Entries still undecided are new partitions without content and are
  // left alone.
  for (int i = 0; i < NM_PTN_NUM_MAX; ++i) {
    UpgradePtnEntry& e = table[i];
    if (e.dataType > UPGRADE_DATA_KEEP) {
      NM_ERROR("invalid upgradeInfo dataType found.\r\n");
      return -1;
    }
    if (e.dataType == UPGRADE_DATA_UNDECIDED) e.dataType = UPGRADE_DATA_KEEP;
    if (e.ptn.used == 1) total += e.dataLen;
  }
  g_upgradeTotal = static_cast<uint32_t>(total);
  g_upgradeWritten = 0;
  uint32_t hashes = 0;
  for (int i = 0; i < NM_PTN_NUM_MAX; ++i) {
    const UpgradePtnEntry& e = table[i];
    if (e.ptn.used != 1 || (e.dataType != UPGRADE_DATA_IMAGE && e.dataType != UPGRADE_DATA_MOVED)) continue;
    if (e.dataLen == 0) continue;  // an index entry without data: nothing to write
    // The first failure ends the write; partitions already written stay as they are.
    if (writeEntry(i, e, hashes) != 0) return -1;
  }
  printf("\r\nDone.\r");
  return 0;
}

// The new layout becomes the current one only after every partition was written, and it is copied
// before the reset empties the table. The done flag is raised last, so whoever sees 1 finds all of
// this finished.
int nm_upgradeFwupFile() {
  g_upgradeDoneFlag = 0;
  const int rc = nm_updateDataToNvram(g_upgradeTable) == 0 ? 0 : -1;
  if (rc == 0 && g_ptnTable) {
    for (int i = 0; i < NM_PTN_NUM_MAX; ++i) g_ptnTable[i] = g_upgradeTable[i].ptn;
  }
  upgradeResetTable();
  g_upgradeDoneFlag = rc == 0 ? 1 : 0;
  return rc;
}

int upgradeFromTftp(const char* ip, const char* filename, const char* ptnName) {
  if (ptnName) return block_Upgrade(ptnName, ip, filename);
  if (s_busy) return UPGRADE_ERR_FILE;  // the fetch would replace the file under the check
  swTftpGetFile(ip, filename);
  UpgradeCheckResult res{};
  bool busy = false;
  const int rc = checkImage(&res, busy);
  return busy ? UPGRADE_ERR_FILE : runWriter(rc);
}

// The exchange hands out a result once: a second call gets UPGRADE_ERR_FILE and writes nothing.
int swUpgradeThread() { return runWriter(s_lastResult.exchange(UPGRADE_ERR_FILE)); }

void swTftpGetFile(const char* ip, const char* filename) {
  printf("start to update file,please wait ");
  if (!ip || !filename || !*ip || !*filename) return;
  // A file from an earlier upload must not be checked in place of a failed fetch.
  unlink(s_imagePath.c_str());
  if (chkLegalIpAddr(ip) != 0) return;
  // The arguments go to the program directly, without a shell, so special characters in the file
  // name have no effect.
  const char* argv[] = {kTftpProgram, "tftp", "-g", "-l", s_imagePath.c_str(), "-r", filename, ip, nullptr};
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, kTftpProgram, nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The result is only printed. A failed fetch shows up at the caller as a file that cannot be
  // opened; if the program did not start, the status is still -1 and -1 is printed.
  printf("update file finish ,result:%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// With `wait` set the raw wait status is returned, not the exit code: a command that exits with 3
// gives 768 (3 << 8). Without it, 0 only means that the process was created.
int mzSystemEx(const char* cmdline, int print, int wait) {
  if (!cmdline) {
    printf("mzSystemEx(): excute null command !");
    return -1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    printf("mzSystemEx(): create new process error !");
    return -1;
  }
  if (pid == 0) {
    if (print) printf("cmdline: %s\r\n", cmdline);
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(cmdline), nullptr};
    // The command runs with an empty environment and sees none of this process's variables.
    char* const envp[] = {nullptr};
    execve("/bin/sh", argv, envp);
    // Reached only if the shell could not be started. _exit leaves the parent's exit handlers and
    // buffered output alone, which a normal exit would run and print a second time.
    _exit(127);
  }
  if (!wait) return 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The whole image is checked as for a full upgrade, but one partition is written and the current
// table is not replaced.
int block_Upgrade(const char* ptnName, const char* ip, const char* filename) {
  if (s_busy) return UPGRADE_ERR_FILE;  // the fetch would replace the file under the check
  nm_loadPtnTable();
  swTftpGetFile(ip, filename);
  UpgradeCheckResult res{};
  bool busy = false;
  if (const int rc = checkImage(&res, busy); rc != UPGRADE_OK) return rc;
  std::lock_guard lock(s_upgradeMutex);
  setCpuAffinity(0);
  swLedGreenSet(0);
  swLedYellowBlink();
  printf("start to write file to flash,block:%s\n", ptnName);
  const UpgradePtnEntry* e = upgradeFindEntry(ptnName);
  int rc = -1;
  // Only data carried by the image is written; a kept or moved partition of that name ends with
  // -1.
  if (e && e->dataType == UPGRADE_DATA_IMAGE)
    rc = nm_api_writePtnToNvram(ptnName, e->data, static_cast<int>(e->dataLen));
  else
    NM_ERROR("the image carries no %s.\r\n", ptnName);
  swLedYellowSet(0);
  swLedGreenSet(1);
  printf(" write file ,ret=%d\n", rc);
  // Must come before the clean-up: the entries' data pointers lead into the mapping that is
  // removed next.
  upgradeResetTable();
  swUpgradeCleanup();
  if (rc == 0) imi_keltocs_rebootSys(nullptr, nullptr);
  return rc;
}

void upgradeTestSkipAuthentication(bool skip) { s_skipAuth = skip; }
void upgradeTestSetPause(void (*pause)(unsigned ms)) { s_pause = pause; }
void upgradeTestResetProductInfo() {
  std::lock_guard lock(s_productMutex);
  s_product = ProductInfo{};
}
void upgradeTestSetImagePath(const std::string& path) { s_imagePath = path.empty() ? UPGRADE_FILE : path; }
void upgradeTestResetState() {
  g_upgradeDoneFlag = 0;
  s_lastResult = UPGRADE_ERR_FILE;
}

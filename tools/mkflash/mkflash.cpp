/*
 * Builds the flash contents of a new device in memory and writes them to a file. mkflash_build
 * checks the options, starts from a fully erased chip and fills the partitions that hold device
 * data, at the places kFactoryLayout gives; the same layout also yields the partition-table text,
 * so both agree. Errors travel as text, an empty string meaning success, and the first one stops
 * the later blobs from being written. The image is complete only when that text is empty, so
 * callers check it before mkflash_writeFile.
 */
#include "tools/mkflash/mkflash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/adapters/flash/partition.h"
#include "platform/rt/profile.h"
#include "platform/rt/rsa_blob.h"

namespace {

constexpr uint32_t kDeviceIdLen = 40;  // what the factory test protocol reads back
constexpr size_t kInfoBlobLen = 512;   // product-info and support-list are read as 512 bytes

const FactoryPtn& ptn(const char* name) {
    for (const FactoryPtn& p : kFactoryLayout)
        if (strcmp(p.name, name) == 0) return p;
    throw std::logic_error(name);  // the layout is fixed at compile time
}

void putLe32(std::vector<uint8_t>& img, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putBe32(std::vector<uint8_t>& img, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A blob: u32 length, 4 zero bytes, the data.
std::string putBlob(std::vector<uint8_t>& img, const char* name, const std::string& data) {
    const FactoryPtn& p = ptn(name);
    // Keeps the copy below inside the partition: with the 8-byte header, one of 0x1000 bytes takes
    // at most 4088 bytes of data.
    if (data.size() + NM_BLOB_HEADER_LEN > p.size) return std::string(name) + " does not fit its partition";
    putLe32(img, p.base, static_cast<uint32_t>(data.size()));
    // Has to be written, since the erased image holds 0xFF here.
    putLe32(img, p.base + 4, 0);
    memcpy(&img[p.base + NM_BLOB_HEADER_LEN], data.data(), data.size());
    return "";
}

// Text padded with NULs to the length its reader takes.
std::string padded(std::string text, size_t len) {
    // Only ever lengthens; a longer text passes whole and is left to the size check in putBlob.
    if (text.size() < len) text.resize(len, '\0');
    return text;
}

// SHA-1 gives 20 bytes, and two hex digits for each make exactly the 40 characters wanted. The
// same MAC gives the same id again.
std::string deviceIdFromMac(const std::array<uint8_t, 6>& mac) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(mac.data(), mac.size(), md, &n, EVP_sha1(), nullptr);
    std::string id;
    char hex[3];
    for (unsigned i = 0; i < n && id.size() < kDeviceIdLen; ++i) {
        snprintf(hex, sizeof hex, "%02X", md[i]);
        id += hex;
    }
    return id;
}

// Spaces and control characters are refused because the model and hardware version are joined by a
// space into lines ending in CR LF; either would break such a line apart. Bytes above 0x7f fail as
// well, whether char is signed or not.
bool printableWord(const std::string& s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s)
        if (c <= ' ' || c > '~') return false;
    return true;
}

}  // namespace

std::array<uint8_t, 6> mkflash_localMac(const std::string& seed) {
    std::array<uint8_t, 6> mac{};
    if (seed.empty()) {
        std::random_device rd;
        for (auto& b : mac) b = static_cast<uint8_t>(rd());
    } else {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        // Only the first six of the 32 digest bytes are used; the same seed gives the same
        // address.
        EVP_Digest(seed.data(), seed.size(), md, &n, EVP_sha256(), nullptr);
        for (size_t i = 0; i < mac.size(); ++i) mac[i] = md[i];
    }
    // Clears the two low bits and sets the second: 0xFF becomes 0xFE, 0x01 becomes 0x02. That
    // marks the address as unicast and locally administered, and it can no longer be all zero, so
    // it passes mkflash_checkMac.
    mac[0] = (mac[0] & 0xFC) | 0x02;
    return mac;
}

std::string mkflash_checkRegion(const std::string& r) {
    // The length is tested first, so r[0] and r[1] exist when they are read. Six characters are
    // two letters and four digits.
    bool ok = r.size() >= 2 && r.size() <= 6 && r[0] >= 'A' && r[0] <= 'Z' && r[1] >= 'A' && r[1] <= 'Z';
    for (size_t i = 2; ok && i < r.size(); ++i) ok = r[i] >= '0' && r[i] <= '9';
    // Only "RE" may go without a code: any other region needs one to be restored.
    if (ok && r.size() == 2 && r != "RE") ok = false;
    return ok ? "" : "region must be two capital letters and a code of 1 to 4 digits (DE276), or RE";
}

std::string mkflash_checkMac(const std::array<uint8_t, 6>& mac) {
    bool zero = true;
    for (uint8_t b : mac) zero = zero && b == 0;
    // The lowest bit of the first byte marks a group address, so 01:00:5e:00:00:01 is refused.
    if (zero || (mac[0] & 1)) return "MAC must be a unicast address other than 00:00:00:00:00:00";
    return "";
}

std::string mkflash_tableText() {
    std::string text;
    char line[96];
    for (const FactoryPtn& p : kFactoryLayout) {
        // The longest name, "partition-table", makes a line of 55 characters, well within the
        // buffer.
        snprintf(line, sizeof line, "partition %s base 0x%06x size 0x%06x\r\n", p.name, p.base, p.size);
        text += line;
    }
    return text;
}

std::string mkflash_build(const MkflashOptions& opt, std::vector<uint8_t>& img) {
    if (std::string e = mkflash_checkMac(opt.mac); !e.empty()) return e;
    if (std::string e = mkflash_checkRegion(opt.region); !e.empty()) return e;
    std::string model = opt.model.empty() ? getDevModleName() : opt.model;
    if (!printableWord(model, 31)) return "model name must be one word of at most 31 characters";
    if (!printableWord(opt.hwVersion, 15)) return "hardware version must be one word of at most 15 characters";
    std::string id = opt.deviceId.empty() ? deviceIdFromMac(opt.mac) : opt.deviceId;
    // A longer id would run into the region area behind it. A NUL inside is refused because NULs
    // are the padding after the id.
    if (id.size() > NM_REGION_OFFSET - NM_DEVICE_ID_OFFSET || id.find('\0') != std::string::npos)
        return "device id is longer than its area";

    // 0xFF is what erased flash reads as, so partitions not written below, such as "app" and
    // "log", look empty.
    img.assign(kFactoryFlashSize, 0xFF);

    // The table blob's data: a 4-byte word, then the text.
    std::string table(NM_PTN_TABLE_TEXT_SKIP, '\0');
    table += mkflash_tableText();
    table += '\0';
    std::string err = putBlob(img, "partition-table", table);

    const FactoryPtn& dm = ptn("default-mac");
    // This partition has no blob header: the MAC starts at its base. The bytes from 6 to the end
    // of the MAC area are random, and the device id is copied in after them.
    nm_scrambleMac(opt.mac.data(), &img[dm.base]);
    std::random_device rd;
    for (uint32_t i = 6; i < NM_MAC_AREA_LEN; ++i) img[dm.base + i] = static_cast<uint8_t>(rd());
    std::string idArea = padded(id, kDeviceIdLen);
    memcpy(&img[dm.base + NM_DEVICE_ID_OFFSET], idArea.data(), idArea.size());
    // The region area stays erased: the first start restores it from product-info.

    if (!opt.publicKey.empty() && (opt.publicKey.size() != RSA_BLOB_TEXT_LEN ||
                                   opt.publicKey.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                   "0123456789+/=") != std::string::npos))
        return "firmware key must be the 200-character text of mkfirmware --public-key";
    std::string info = "name=" + model + " " + opt.hwVersion + "\r\nregion=" + opt.region + "\r\n";
    // Without a key the line is left out altogether, not written empty.
    if (!opt.publicKey.empty()) info += "key=" + opt.publicKey + "\r\n";
    if (err.empty()) err = putBlob(img, "product-info", padded(info, kInfoBlobLen));

    // Repeats the model and version text of the "name=" line, so the device is named in its own
    // support list.
    std::string support = "SupportList:\r\n" + model + " " + opt.hwVersion + "\r\n";
    if (opt.operatorEdition) support += "Spain Brenvik\r\n";
    if (err.empty()) err = putBlob(img, "support-list", padded(support, kInfoBlobLen));

    // Four big-endian words, the last one zero: the default version 0x010000 is stored as 00 01 00
    // 00.
    std::vector<uint8_t> sv(16, 0);
    putBe32(sv, 0, opt.version);
    putBe32(sv, 4, opt.build);
    putBe32(sv, 8, opt.release);
    if (err.empty()) err = putBlob(img, "soft-version", std::string(sv.begin(), sv.end()));
    return err;
}

std::string mkflash_writeFile(const std::string& path, const std::vector<uint8_t>& img, bool replace) {
    struct stat st;
    if (!replace && stat(path.c_str(), &st) == 0) return path + " exists; it holds a device's data";
    std::string tmp = path + ".new";
    // O_TRUNC drops what an interrupted run left behind, O_NOFOLLOW fails if the temporary name is
    // a symbolic link, and the mode leaves the file to its owner alone.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return tmp + ": " + strerror(errno);
    size_t done = 0;
    while (done < img.size()) {
        ssize_t n = write(fd, img.data() + done, img.size() - done);
        // write may be interrupted or take only a part, so the loop goes on from done until the
        // whole image is out.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == img.size() && fsync(fd) == 0;
    // The text is made before close and unlink, which can change errno. A write that took nothing
    // may leave errno at 0, hence EIO.
    std::string why = ok ? "" : tmp + ": " + strerror(errno ? errno : EIO);
    // close can report a late write error; it counts only when there is no earlier reason to keep.
    if (close(fd) != 0 && ok) {
        ok = false;
        why = tmp + ": " + strerror(errno);
    }
    // Both names are in the same directory, so the rename swaps the file in one step. It comes
    // after fsync, so path does not get the new name before the data is on the disk.
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = path + ": " + strerror(errno);
    }
    if (!ok) unlink(tmp.c_str());
    return why;
}

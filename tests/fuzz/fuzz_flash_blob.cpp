// What the partition manager reads from flash: the table text, the blob length
// fields, product-info, the support list and the region area, all from the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/adapters/flash/productinfo.h"
#include "core/system/upgrade.h"

namespace {

constexpr uint32_t kTable = 0x141000, kDefaultMac = 0x150000, kProductInfo = 0x151000,
                   kSupportList = 0x152000, kFlashSize = 0x160000;
const char kLayout[] =
    "partition partition-table base 0x141000 size 0x5000 "
    "partition default-mac base 0x150000 size 0x1000 "
    "partition product-info base 0x151000 size 0x1000 "
    "partition support-list base 0x152000 size 0x1000 "
    "partition soft-version base 0x146000 size 0x10";
int g_fd = -1;

void put(uint32_t at, const void* p, size_t n) {
    if (pwrite(g_fd, p, n, at) != ssize_t(n)) abort();
}

// A blob whose length field and data both come from the input.
void putBlob(uint32_t base, uint32_t stored, const uint8_t* p, size_t n) {
    uint8_t head[8] = {uint8_t(stored), uint8_t(stored >> 8), uint8_t(stored >> 16), uint8_t(stored >> 24)};
    put(base, head, sizeof head);
    std::vector<uint8_t> data(0x1000 - 8, 0xFF);
    memcpy(data.data(), p, std::min(n, data.size()));
    put(base + 8, data.data(), data.size());
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!freopen("/dev/null", "w", stdout)) return 0;
    static char path[] = "/tmp/fuzz_flash.XXXXXX";
    g_fd = mkstemp(path);
    if (g_fd < 0 || ftruncate(g_fd, kFlashSize) != 0) abort();
    unlink(path);  // the open descriptor keeps it; the device reopens it through /proc
    static std::string proc = "/proc/self/fd/" + std::to_string(g_fd);
    setenv("AP_FLASH_IMAGE", proc.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 17) return 0;
    const uint8_t mode = data[0];
    const uint32_t productLen = le32(data + 1), supportLen = le32(data + 5);
    const uint8_t* region = data + 9;
    const uint8_t* rest = data + 17;
    size_t restLen = size - 17, half = restLen / 2;

    std::string table(4, '\0');
    if (mode & 1)
        table.append(reinterpret_cast<const char*>(rest), restLen);  // the table text itself
    else
        table += kLayout;
    table.resize(0x3000, '\0');
    uint8_t tableHead[8] = {};
    put(kTable, tableHead, sizeof tableHead);
    put(kTable + 8, table.data(), table.size());
    put(kDefaultMac + NM_REGION_OFFSET, region, NM_REGION_LEN);
    putBlob(kProductInfo, productLen, rest, half);
    putBlob(kSupportList, supportLen, rest + half, restLen - half);

    nm_test_reset();
    nm_test_resetRegionCaches();
    swUpgradeInit();
    nm_getFlashRegionName();
    nm_isSpecialVersion();
    nm_forSpainBrenvik();
    char country[8];
    nm_getSpecialCountry(country);

    // Reads of every kind into buffers of exactly the length asked for.
    for (const char* name : {"product-info", "support-list", "soft-version", "default-mac", "region", "device-id"}) {
        int len = (mode >> 1) % 64 + 1;
        std::vector<uint8_t> buf(static_cast<size_t>(len));
        nm_api_readPtnFromNvram(name, buf.data(), len);
    }
    return 0;
}

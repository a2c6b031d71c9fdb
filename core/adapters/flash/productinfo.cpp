/*
 * Derives the product's edition and region from text kept in flash partitions and brings the
 * stored region into line with the product's. Two caches, one for the product information and one
 * for the region area, are each filled on first use under their own lock, and the region getters
 * go through them. The edition checks read flash again on every call.
 */
#include "core/adapters/flash/productinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "core/adapters/flash/partition.h"

#define NM_ERROR(fmt, ...) printf("[NM_Error](%s) %05d: " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

constexpr int kRegionTextLen = 6;  // after "region=": two letters and the code

// The name is two letters or empty, and code 0 stands for no region. Both values stay as loaded
// until the test hook clears them.
struct RegionCache {
    std::mutex lock;
    bool loaded = false;
    char name[3] = {};
    int code = 0;
};

RegionCache s_product;
RegionCache s_flash;

// Leading decimal digits; 0 when there are none.
int leadingNumber(const char* s) {
    int v = 0;
    // The digit limit also bounds the result: six nines give 999999, well inside an int.
    for (int i = 0; i < kRegionTextLen && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// "EU12" gives the name "EU" and the code 12. The length test keeps text + 2 from pointing past
// the end of a shorter string.
void setRegion(RegionCache& c, const char* text) {
    strncpy(c.name, text, 2);
    c.name[2] = '\0';
    c.code = strlen(text) > 2 ? leadingNumber(text + 2) : 0;
}

void loadFlashRegion() {
    // Marked first, so a failed or empty read is remembered too and not repeated on every call.
    // The caller holds the cache's lock.
    s_flash.loaded = true;
    // The extra byte ends the string even when all 8 bytes read are non-NUL.
    char text[NM_REGION_LEN + 1] = {};
    if (nm_api_readPtnFromNvram("region", text, NM_REGION_LEN) != int(NM_REGION_LEN)) {
        printf("Get flash region fail.\r");
        return;
    }
    size_t len = strlen(text);
    // Two letters and at least one more character are needed. An erased area of 0xFF bytes reads
    // as 8 characters and so counts as no region.
    if (len < 3 || len > size_t(kRegionTextLen)) {
        printf("No flash region: %s.\r\n", text);
        return;
    }
    setRegion(s_flash, text);
}

// A value of a cache, which is loaded on first use (printing what it found).
template <typename Get>
auto withCache(RegionCache& c, Get get) {
    std::lock_guard<std::mutex> l(c.lock);
    if (!c.loaded) {
        if (&c == &s_product) {
            loadRegionFromProductInfo();
            printf("Product-info region code:%d, name:%s.\r\n", c.code, c.name);
        } else {
            loadFlashRegion();
            printf("Flash region info, code: %d, name: %s.\r\n", c.code, c.name);
        }
    }
    return get(c);
}

const char* nameOf(const RegionCache& c) { return c.name; }
int codeOf(const RegionCache& c) { return c.code; }

// Whether `needle` occurs in the first `n` bytes (which may hold NULs).
bool contains(const char* buf, size_t n, const char* needle) {
    return memmem(buf, n, needle, strlen(needle)) != nullptr;
}

}  // namespace

int nm_isSpecialVersion() {
    char buf[NM_PRODUCT_INFO_LEN];
    // The stored blob has to supply all 512 bytes; a shorter one counts as an ordinary version.
    if (nm_api_readPtnFromNvram("product-info", buf, sizeof buf) < NM_PRODUCT_INFO_LEN) return 0;
    return contains(buf, sizeof buf, "isSpecialVersion") ? 1 : 0;
}

void loadRegionFromProductInfo() {
    s_product.loaded = true;
    s_product.name[0] = '\0';
    s_product.code = 0;
    char buf[NM_PRODUCT_INFO_LEN];
    if (nm_api_readPtnFromNvram("product-info", buf, sizeof buf) < NM_PRODUCT_INFO_LEN) {
        NM_ERROR("Get product-info fail.\r\n\r\n");
        return;
    }
    static constexpr char kKey[] = "region=";
    // The buffer has no closing NUL and may hold NULs inside, so the search goes by length. The
    // key's own NUL is left out, giving 7 characters.
    auto* at = static_cast<const char*>(memmem(buf, sizeof buf, kKey, sizeof kKey - 1));
    if (!at) return;
    at += sizeof kKey - 1;
    // Six characters, but never past the 512 bytes read.
    size_t avail = static_cast<size_t>(buf + sizeof buf - at);
    char text[kRegionTextLen + 1] = {};
    memcpy(text, at, std::min<size_t>(avail, kRegionTextLen));
    setRegion(s_product, text);
    printf("Product-info region %s.\r\n", text);
}

const char* nm_getProductRegionName() { return withCache(s_product, nameOf); }
int nm_getProductRegionCode() { return withCache(s_product, codeOf); }
const char* nm_getFlashRegionName() { return withCache(s_flash, nameOf); }
int nm_getFlashRegionCode() { return withCache(s_flash, codeOf); }

void nm_restoreRegion() {
    const char* productName = nm_getProductRegionName();
    int productCode = nm_getProductRegionCode();
    int flashCode = nm_getFlashRegionCode();
    // For products other than "RE" a missing region is filled in; for "RE" a stored one is erased.
    if (strcmp(productName, "RE") != 0) {
        // A region already in flash is kept, and without a product code there is nothing to
        // restore.
        if (flashCode != 0 || productCode == 0) return;
        char region[NM_REGION_LEN] = {};
        // The product text supplies at most two letters and four digits, so the result fits. "EU"
        // and 12 are stored as "EU12" followed by four NULs.
        snprintf(region, sizeof region, "%s%d", productName, productCode);
        printf("Restore Region %s to REGION-PTN.\r\n", region);
        if (nm_api_writePtnToNvram("region", region, sizeof region) != 0)
            NM_ERROR("Fail to Write NVRAM.\r\n\r\n");
        return;
    }
    if (flashCode == 0) return;
    char erased[NM_REGION_LEN];
    // Written as 0xFF because the loader rejects a full 8 characters, so the next process finds no
    // region.
    memset(erased, 0xFF, sizeof erased);
    printf("Erase Region to REGION-PTN.\r");
    if (nm_api_writePtnToNvram("region", erased, sizeof erased) != 0)
        NM_ERROR("Fail to Erase NVRAM.\r\n\r\n");
}

int nm_forSpainBrenvik() {
    char buf[NM_SUPPORT_LIST_LEN];
    if (nm_api_readPtnFromNvram("support-list", buf, sizeof buf) < NM_SUPPORT_LIST_LEN) {
        NM_ERROR("Get supportlist fail.\r\n\r\n");
        return 0;
    }
    if (!contains(buf, sizeof buf, "Spain Brenvik")) return 0;
    printf("[%s %d] ++++++++ for Brenvik 2.0 ++++++++\n", __func__, __LINE__);
    return 1;
}

int nm_removeSpainConfigBackup() {
    if (!nm_forSpainBrenvik()) return 0;
    // Fixed paths: removed directly, no shell needed.
    if (access(NM_SPAIN_CONFIG_BACKUP, F_OK) == 0) unlink(NM_SPAIN_CONFIG_BACKUP);
    int rc = access(NM_SPAIN2_CONFIG_BACKUP, F_OK);
    // A missing second backup gives the -1 of access. The first file's removal does not affect the
    // result.
    if (rc != 0) return rc;
    return unlink(NM_SPAIN2_CONFIG_BACKUP);
}

int nm_getSpecialCountry(char* buffer) {
    if (!buffer) return 1;
    // The limit matches the 8 bytes the caller must provide.
    snprintf(buffer, 8, "%s", nm_forSpainBrenvik() ? "Spain" : "None");
    return 1;
}

void nm_test_resetRegionCaches() {
    for (RegionCache* c : {&s_product, &s_flash}) {
        std::lock_guard<std::mutex> l(c->lock);
        c->loaded = false;
        c->name[0] = '\0';
        c->code = 0;
    }
}

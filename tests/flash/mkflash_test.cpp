// The factory image: what the partition manager finds on a manufactured device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/system/upgrade.h"
#include "tests/flash/flash_fixture.h"
#include "tools/mkflash/mkflash.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// These tests build factory flash images with the image tool and check that the partition manager
// finds in them what a finished device needs. manufacture() builds into the fixture's bytes,
// writes them to the flash file and clears the process state, so a test must load the table, by
// swUpgradeInit() or nm_loadPtnTable(), before it reads by name. A start can write to the flash
// file, so load() has to refresh bytes before they are compared again. The remaining tests check
// the layout table, the option rules and the file writer.
const FactoryPtn& factory(const char* name) {
    for (const FactoryPtn& p : kFactoryLayout)
        if (strcmp(p.name, name) == 0) return p;
    // A misspelled name ends the test here, since there is no entry a reference could be returned
    // to.
    throw std::runtime_error(name);
}

class Manufactured : public FlashImage {
protected:
    // Both tool calls return an error text that is empty on success. The reset comes last so that
    // the next start reads this image and not a table cached from an earlier one.
    void manufacture(const MkflashOptions& opt) {
        ASSERT_EQ(mkflash_build(opt, bytes), "");
        ASSERT_EQ(mkflash_writeFile(path_, bytes, true), "");
        resetProcess();
    }
    MkflashOptions opt;
    const std::array<uint8_t, 6> mac{0x00, 0x1d, 0x0f, 0x12, 0x34, 0x56};
};

TEST_F(Manufactured, MacIsScrambledInFlashAndPlainThroughThePartitionManager) {
    opt.mac = mac;
    opt.model = "AP-2200";
    manufacture(opt);
    CaptureStdout();
    swUpgradeInit();
    GetCapturedStdout();

    const uint32_t base = factory("default-mac").base;
    EXPECT_NE(memcmp(&bytes[base], mac.data(), 6), 0);
    uint8_t got[6];
    ASSERT_EQ(nm_api_readPtnFromNvram("default-mac", got, 6), 6);
    EXPECT_EQ(memcmp(got, mac.data(), 6), 0);

    // One byte more than the 40 read, zeroed, gives strlen and strspn their terminator.
    char id[41] = {};
    ASSERT_EQ(nm_api_readPtnFromNvram("device-id", id, 40), 40);
    EXPECT_EQ(strlen(id), 40u);
    EXPECT_EQ(strspn(id, "0123456789ABCDEF"), 40u);

    // The region area sits at +356 and was restored from product-info by the start.
    load();
    // The explicit length of 8 keeps the three NULs that pad the five characters of DE276; without
    // it the string would end at the first NUL.
    EXPECT_EQ(textAt(base + 356, 8), std::string("DE276\0\0\0", 8));
    EXPECT_EQ(bytes[base + 356 - 1], 0xFF);  // the device-id area past the id stays erased
    EXPECT_EQ(nm_getProductRegionCode(), 276);

    // All 512 bytes come back although the text is far shorter, so the stored length covers
    // padding too. The text ends at the first NUL inside it.
    char info[512];
    ASSERT_EQ(nm_api_readPtnFromNvram("product-info", info, 512), 512);
    EXPECT_THAT(std::string(info), StartsWith("name=AP-2200 1.0\r\nregion=DE276\r\n"));
    char support[512];
    ASSERT_EQ(nm_api_readPtnFromNvram("support-list", support, 512), 512);
    EXPECT_EQ(std::string(support), "SupportList:\r\nAP-2200 1.0\r\n");
    uint8_t version[12];
    ASSERT_EQ(nm_api_readPtnFromNvram("soft-version", version, 12), 12);
    EXPECT_EQ(version[1], 1);  // 1.0.0, big-endian
    EXPECT_EQ(nm_forSpainBrenvik(), 0);
}

TEST_F(Manufactured, TableIsFoundWhereTheLoaderReadsIt) {
    opt.mac = mac;
    manufacture(opt);
    CaptureStdout();
    ASSERT_EQ(nm_loadPtnTable(), 0);
    GetCapturedStdout();
    for (const FactoryPtn& p : kFactoryLayout) {
        PtnEntry* e = nm_lib_ptnNameToEntry(g_ptnTable, p.name);
        ASSERT_NE(e, nullptr) << p.name;
        EXPECT_EQ(e->base, p.base);
        EXPECT_EQ(e->size, p.size);
    }
    // bytes still holds the built image, and the text begins behind the 4-byte word at the table
    // address.
    EXPECT_EQ(textAt(NM_PTN_TABLE_ADDR + 4, 10), "partition ");
}

TEST_F(Manufactured, OperatorEditionAndReRegion) {
    opt.mac = mac;
    opt.operatorEdition = true;
    opt.region = "RE";
    manufacture(opt);
    CaptureStdout();
    swUpgradeInit();
    EXPECT_EQ(nm_forSpainBrenvik(), 1);
    EXPECT_STREQ(nm_getProductRegionName(), "RE");
    // RE carries no digits, so its code is 0, where DE276 gives 276.
    EXPECT_EQ(nm_getProductRegionCode(), 0);
    std::string out = GetCapturedStdout();
    EXPECT_THAT(out, testing::Not(HasSubstr("REGION-PTN")));
    load();
    // With RE the start leaves the region area erased, while DE276 is copied into it.
    EXPECT_EQ(textAt(factory("default-mac").base + 356, 8), std::string(8, '\xFF'));
}

TEST(FactoryLayout, PartitionsFitAndDeviceDataIsNeverErased) {
    uint32_t end = 0;
    for (const FactoryPtn& p : kFactoryLayout) {
        // Comparing with the previous end also demands that the layout is sorted by base.
        EXPECT_GE(p.base, end) << p.name << " overlaps the partition before it";
        end = p.base + p.size;
    }
    EXPECT_LE(end, kFactoryFlashSize);
    EXPECT_GE(factory("default-mac").size, NM_REGION_OFFSET + NM_REGION_LEN);
    // Writing the table erases its 64 KiB sector: no device data may live there.
    const uint32_t sector = factory("partition-table").base & ~(kFlashSectorSize - 1);
    // The mask rounds a base down to its sector: 0x141000 gives 0x140000, and 0x151000 gives
    // 0x150000.
    for (const char* name : {"default-mac", "product-info", "support-list"})
        EXPECT_NE(factory(name).base & ~(kFlashSectorSize - 1), sector) << name;
    EXPECT_EQ(factory("partition-table").base + 8, NM_PTN_TABLE_ADDR);
    EXPECT_EQ(factory("soft-version").base + 8, 0x146008u);
    EXPECT_LT(mkflash_tableText().size(), NM_PTN_TEXT_MAX);
}

TEST(MkflashOptions, BadValuesAreRefused) {
    // Each case changes one option. The longest accepted id has 324 characters because its area
    // runs from +32 to the region at +356.
    struct {
        const char* label;
        void (*change)(MkflashOptions&);
        bool ok;
    } cases[] = {
        {"defaults", [](MkflashOptions&) {}, true},
        {"re", [](MkflashOptions& o) { o.region = "RE"; }, true},
        {"us", [](MkflashOptions& o) { o.region = "US840"; }, true},
        {"noCode", [](MkflashOptions& o) { o.region = "DE"; }, false},
        {"lower", [](MkflashOptions& o) { o.region = "de276"; }, false},
        {"longCode", [](MkflashOptions& o) { o.region = "DE27600"; }, false},
        {"digitName", [](MkflashOptions& o) { o.region = "D1276"; }, false},
        {"empty", [](MkflashOptions& o) { o.region = ""; }, false},
        {"zeroMac", [](MkflashOptions& o) { o.mac = {}; }, false},
        {"multicastMac", [](MkflashOptions& o) { o.mac[0] = 0x01; }, false},
        {"modelBlank", [](MkflashOptions& o) { o.model = "AP 2200"; }, false},
        {"modelLong", [](MkflashOptions& o) { o.model = std::string(32, 'M'); }, false},
        {"idFillsArea", [](MkflashOptions& o) { o.deviceId = std::string(324, 'I'); }, true},
        {"idTooLong", [](MkflashOptions& o) { o.deviceId = std::string(325, 'I'); }, false},
    };
    for (const auto& c : cases) {
        MkflashOptions o;
        // A valid unicast address goes in first, so a refusal can come only from the case's own
        // change.
        o.mac = {0x02, 1, 2, 3, 4, 5};
        c.change(o);
        std::vector<uint8_t> img;
        EXPECT_EQ(mkflash_build(o, img).empty(), c.ok) << c.label;
    }
}

TEST(MkflashOptions, LocalMacsAreUnicastAndStablePerSeed) {
    auto a = mkflash_localMac("device-1"), b = mkflash_localMac("device-1"), c = mkflash_localMac("device-2");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (const auto& m : {a, c, mkflash_localMac("")}) {
        // Of the two lowest bits, the set one marks a locally administered address and the clear
        // one a unicast address.
        EXPECT_EQ(m[0] & 0x03, 0x02);
        EXPECT_EQ(mkflash_checkMac(m), "");
    }
}

TEST_F(Manufactured, ExistingImageIsKeptUnlessReplaced) {
    opt.mac = mac;
    manufacture(opt);
    // The 16-byte content lets the file size alone tell which image is on disk.
    std::vector<uint8_t> other(16, 0);
    EXPECT_THAT(mkflash_writeFile(path_, other, false), HasSubstr("exists"));
    load();
    EXPECT_EQ(bytes.size(), kFactoryFlashSize);
    EXPECT_EQ(mkflash_writeFile(path_, other, true), "");
    load();
    EXPECT_EQ(bytes.size(), 16u);
    // A finished replacement leaves no .new file beside the image.
    EXPECT_NE(access((path_ + ".new").c_str(), F_OK), 0);
    EXPECT_THAT(mkflash_writeFile(dir_ + "/no/such/dir/img", other, false), HasSubstr("No such file"));
}

}  // namespace

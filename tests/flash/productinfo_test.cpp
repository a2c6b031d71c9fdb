// Product information, the operator edition and the stored region across starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "core/system/upgrade.h"
#include "tests/flash/flash_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// The three addresses index the whole flash image. The two partitions hold blobs and are filled
// through putBlob, while the region area is eight raw bytes at 0x150164 with no length field in
// front.
constexpr uint32_t kProductInfo = 0x151000;
constexpr uint32_t kSupportList = 0x152000;
constexpr uint32_t kRegionArea = 0x150000 + 356;

// Grows a text with zero bytes to n but never cuts a longer one. The readers under test take 512
// bytes and fail on a shorter blob, so a case that should be readable needs this padding.
std::string padded(std::string s, size_t n = 512) {
    s.resize(std::max(s.size(), n), '\0');
    return s;
}

class Region : public FlashImage {
protected:
    // Changes the in-memory image only, so a save has to follow before a start can see it. A
    // failed ASSERT here leaves just this helper, not the calling test.
    void putRegionArea(const std::string& eight) {
        ASSERT_EQ(eight.size(), 8u);
        memcpy(&bytes[kRegionArea], eight.data(), 8);
    }
    // One start of core: the partition manager and the region restore.
    std::string start() {
        // The table and image must be saved before swUpgradeInit reads them, and resetProcess
        // drops what an earlier start cached. The load at the end brings back what the start
        // wrote, so regionArea() sees it and the next start() saves it again unchanged.
        putTable(kTestTable);
        save();
        resetProcess();
        CaptureStdout();
        swUpgradeInit();
        std::string out = GetCapturedStdout();
        load();
        return out;
    }
    std::string regionArea() const { return textAt(kRegionArea, 8); }
};

const std::string kErased(8, '\xFF');

struct RestoreCase {
    const char* label;
    std::string productInfo;  // blob data of "product-info"
    std::string flashRegion;  // the 8-byte area before the start
    std::string areaAfter;    // the area after the start
    const char* message;      // printed by the start; "" for none of the restore lines
    int productCode;
    int flashCodeSameStart;   // the cache is not refreshed by the write
    // Read after a second start, which loads what the first one left: "restored" gives 0 in the
    // first start and 276 in the next.
    int flashCodeNextStart;
};

class RestoreTable : public Region, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTable, FirstAndSecondStart) {
    const RestoreCase& c = GetParam();
    putBlob(kProductInfo, c.productInfo);
    putRegionArea(c.flashRegion);
    // Recording must be on before the start, because the branch without a message inspects the
    // requests made during it.
    flash_test_record(true);
    std::string out = start();
    if (*c.message) {
        EXPECT_THAT(out, HasSubstr(c.message));
    } else {
        EXPECT_THAT(out, Not(HasSubstr("REGION-PTN")));
        // A silent write would pass the text check alone, so the recorded requests are searched
        // too.
        for (const FlashOp& op : flash_test_ops()) EXPECT_NE(op.request, FLASH_IOC_WRITE);
    }
    EXPECT_EQ(regionArea(), c.areaAfter);
    EXPECT_EQ(nm_getProductRegionCode(), c.productCode);
    EXPECT_EQ(nm_getFlashRegionCode(), c.flashCodeSameStart);

    // The second start must find nothing left to do: a restored area now holds a region and an
    // erased one stays erased, so neither the message nor the area may change.
    std::string second = start();
    EXPECT_THAT(second, Not(HasSubstr("REGION-PTN")));
    EXPECT_EQ(regionArea(), c.areaAfter);
    EXPECT_EQ(nm_getFlashRegionCode(), c.flashCodeNextStart);
}

// A region is two letters and three digits, so DE276 gives name DE and code 276. A complete stored
// region wins over product-info, RE erases it, and a stored text of two or seven characters counts
// as none and is replaced. The area texts pass their length 8 explicitly, as a plain literal would
// end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Product, RestoreTable,
    ::testing::Values(
        RestoreCase{"restored", padded("name=AP x\r\nregion=DE276\r\n"), kErased, std::string("DE276\0\0\0", 8),
                    "Restore Region DE276 to REGION-PTN.\r\n", 276, 0, 276},
        RestoreCase{"keptStored", padded("region=US840\n"), std::string("JP392\0\0\0", 8),
                    std::string("JP392\0\0\0", 8), "", 840, 392, 392},
        RestoreCase{"reErases", padded("region=RE\n"), std::string("DE276\0\0\0", 8), kErased,
                    "Erase Region to REGION-PTN.\r", 0, 276, 0},
        RestoreCase{"reWithoutStored", padded("region=RE\n"), kErased, kErased, "", 0, 0, 0},
        RestoreCase{"shortProductInfo", "region=DE276", kErased, kErased, "Get product-info fail.", 0, 0, 0},
        RestoreCase{"noRegionWord", padded("name=AP x\n"), kErased, kErased, "", 0, 0, 0},
        RestoreCase{"twoCharFlashRegion", padded("region=FR250\n"), std::string("DE\0\0\0\0\0\0", 8),
                    std::string("FR250\0\0\0", 8), "Restore Region FR250", 250, 0, 250},
        RestoreCase{"sevenCharFlashRegion", padded("region=FR250\n"), std::string("DE12345\0", 8), std::string("FR250\0\0\0", 8),
                    "No flash region: DE12345.", 250, 0, 250},
        RestoreCase{"noCode", padded("region=DE\n\n\n\n"), kErased, kErased, "", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Region, GettersPrintTheirLineOnceAndKeepTheCache) {
    putBlob(kProductInfo, padded("region=DE276\r\n"));
    putRegionArea(std::string("JP392\0\0\0", 8));
    boot();
    CaptureStdout();
    EXPECT_STREQ(nm_getProductRegionName(), "DE");
    EXPECT_EQ(nm_getProductRegionCode(), 276);
    EXPECT_STREQ(nm_getFlashRegionName(), "JP");
    EXPECT_EQ(nm_getFlashRegionCode(), 392);
    std::string out = GetCapturedStdout();
    // Six characters are taken after "region=", so the carriage return following DE276 is printed
    // as well.
    EXPECT_THAT(out, HasSubstr("Product-info region DE276\r.\r\n"));
    EXPECT_THAT(out, HasSubstr("Product-info region code:276, name:DE.\r\n"));
    EXPECT_THAT(out, HasSubstr("Flash region info, code: 392, name: JP.\r\n"));
    // The first and last match being the same place proves a single line, although both the name
    // and the code were asked for.
    EXPECT_EQ(out.find("Product-info region code"), out.rfind("Product-info region code"));

    // The array is zero-filled to eight bytes, the full size of the region area that is written.
    char us[8] = "US840";
    CaptureStdout();
    ASSERT_EQ(nm_api_writePtnToNvram("region", us, 8), 0);
    EXPECT_EQ(nm_getFlashRegionCode(), 392);  // loaded once per process
    EXPECT_THAT(GetCapturedStdout(), Not(HasSubstr("Flash region info")));
}

// The 503 filler bytes and the nine of "region=DE" end exactly at 512. A reader that ran on into
// the sevens would report code 777 instead of 0.
TEST_F(Region, RegionWordAtTheEndOfTheReadIsBounded) {
    // "region=" in the last bytes of the 512 read: the 6 characters after it would lie beyond.
    std::string info(512 - 9, 'z');
    info += "region=DE";
    info += std::string(8, '7');  // past the 512 bytes the reader takes
    putBlob(kProductInfo, info);
    boot();
    CaptureStdout();
    EXPECT_STREQ(nm_getProductRegionName(), "DE");
    EXPECT_EQ(nm_getProductRegionCode(), 0);
    GetCapturedStdout();
}

TEST_F(Region, UnreadableFlashAnswersUnknown) {
    boot();
    // Set after boot(), so the setup itself does not meet the failing reads.
    flash_test_fail(FlashFailOn::Read, 0, 100);
    CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_STREQ(nm_getProductRegionName(), "");
    EXPECT_EQ(nm_getFlashRegionCode(), 0);
    EXPECT_EQ(nm_isSpecialVersion(), 0);
    EXPECT_EQ(nm_forSpainBrenvik(), 0);
    nm_restoreRegion();
    std::string out = GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("Get product-info fail."));
    EXPECT_THAT(out, HasSubstr("Get flash region fail.\r"));
    EXPECT_THAT(out, HasSubstr("Get supportlist fail."));
}

TEST_F(Region, FailedRestoreWriteIsReported) {
    putBlob(kProductInfo, padded("region=DE276\n"));
    boot();
    flash_test_fail(FlashFailOn::Write);
    CaptureStdout();
    nm_restoreRegion();
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("Fail to Write NVRAM."));
}

// The last two cases hold the right words out of reach: one blob is too short to be read, the
// other has them behind 600 filler bytes, past the 512 that are read.
TEST_F(Region, OperatorEditionAndSpecialVersion) {
    struct {
        std::string supportList;
        std::string productInfo;
        int brenvik;
        int special;
        const char* country;
    } cases[] = {
        {padded("SupportList:\r\nAP 1.0\r\nSpain Brenvik\r\n"), padded("region=ES724\r\nisSpecialVersion\r\n"), 1,
         1, "Spain"},
        {padded("SupportList:\r\nAP 1.0\r\n"), padded("region=ES724\r\n"), 0, 0, "None"},
        {"Spain Brenvik", "isSpecialVersion", 0, 0, "None"},  // shorter than 512 bytes: unreadable
        {std::string(600, 'x') + "Spain Brenvik", std::string(600, 'x') + "isSpecialVersion", 0, 0, "None"},
    };
    for (const auto& c : cases) {
        putBlob(kSupportList, c.supportList);
        putBlob(kProductInfo, c.productInfo);
        boot();
        CaptureStdout();
        EXPECT_EQ(nm_forSpainBrenvik(), c.brenvik);
        EXPECT_EQ(nm_forSpainBrenvik(), c.brenvik);  // not cached
        EXPECT_EQ(nm_isSpecialVersion(), c.special);
        char country[8];
        // The return value is 1 with and without the edition, so only the text tells them apart.
        EXPECT_EQ(nm_getSpecialCountry(country), 1);
        EXPECT_STREQ(country, c.country);
        std::string out = GetCapturedStdout();
        size_t lines = 0;
        for (size_t at = out.find("++++++++ for Brenvik 2.0 ++++++++"); at != std::string::npos;
             at = out.find("++++++++ for Brenvik 2.0 ++++++++", at + 1))
            ++lines;
        // Two of the three lines belong to the direct calls above, which shows that each call
        // checks again; the third comes from another getter.
        EXPECT_EQ(lines, c.brenvik ? 3u : 0u);
        if (c.brenvik) {
            EXPECT_THAT(out, HasSubstr("[nm_forSpainBrenvik "));
        }
        // Called after the capture has ended, so its output cannot disturb the line count. It must
        // return non-zero exactly when the operator edition is present.
        EXPECT_EQ(nm_removeSpainConfigBackup() == 0, !c.brenvik);
    }
}

// Two processes on one flash file, as two starts of the device are.
TEST_F(Region, TwoProcessesShareOnlyTheFlash) {
    putBlob(kProductInfo, padded("region=DE276\r\n"));
    putTable(kTestTable);
    save();
    // The parent never runs swUpgradeInit, so both children begin without cached regions. The
    // first caches the erased area before restoring it and sees 0, the second reads 276.
    for (int expectFlashCode : {0, 276}) {
        // Flushed so that the child does not inherit pending output and print it a second time.
        fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            swUpgradeInit();
            // A failed expectation in the child would not reach the parent, so the result travels
            // as exit status. _exit also keeps the child from running the test program's exit
            // handlers.
            _exit(nm_getFlashRegionCode() == expectFlashCode ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "start expecting " << expectFlashCode;
    }
    // The parent's image still dates from before the children wrote to the file.
    load();
    EXPECT_EQ(regionArea(), std::string("DE276\0\0\0", 8));
}

}  // namespace

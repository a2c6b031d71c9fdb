// Partition table parsing and the named reads and writes of the partition manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// Table texts are parsed directly or from a flash image, then partitions are written and read by
// name against a temporary flash file. Results are checked by return code, captured output,
// recorded device operations and the bytes in the file. Tests of named access start from a booted
// table. A change made in bytes reaches the device only after save(), and a write by the code
// under test shows in bytes only after load(). Injected device failures cover the error paths.
std::vector<std::string> usedNames(const PtnEntry* t) {
    std::vector<std::string> names;
    for (int i = 0; i < NM_PTN_NUM_MAX; ++i)
        if (t[i].used == 1) names.emplace_back(t[i].name);
    return names;
}

// The names p0, p1 and so on are distinct, so the entry limit is reached before any duplicate
// error. No base or size follows, which the parser accepts.
std::string manyPartitions(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "partition p" + std::to_string(i) + " ";
    return s;
}

// For an even n the loop adds a pair per turn: 126 words are the first two plus 62 pairs.
// Repeating base just sets the same field again, so the word count grows while the table keeps one
// entry.
std::string manyWords(int n) {
    std::string s = "partition a";
    for (int i = 2; i < n; i += 2) s += " base 1";
    if (n % 2) s += " base";
    return s;
}

// One table text and what parsing it must give. A failed parse keeps the entries made before the
// error, so used can be above zero when rc is -1.
struct ParseCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    std::string text;
    int rc;
    const char* message;  // expected in the output; "" for none
    size_t used;          // entries in the table afterwards
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Runs the parser over a table filled with junk and compares the code, the output and the entries.
// Even a text refused before its first entry must leave a cleared table.
TEST_P(ParseTable, ResultMessageAndKeptEntries) {
    const ParseCase& c = GetParam();
    PtnEntry table[NM_PTN_NUM_MAX];
    memset(table, 0xAB, sizeof table);  // stale content must not survive
    CaptureStdout();
    int rc = nm_lib_parsePtnIndexFile(table, c.text.c_str());
    std::string out = GetCapturedStdout();
    EXPECT_EQ(rc, c.rc);
    if (*c.message) {
        EXPECT_THAT(out, HasSubstr(c.message));
    } else {
        // With no message expected, ordinary output is allowed but an error line is not.
        EXPECT_EQ(out.find("[NM_Error]"), std::string::npos) << out;
    }
    EXPECT_EQ(usedNames(table).size(), c.used);
    // Entries fill from the front without gaps, so everything from the expected count on must be
    // free, with used exactly 0.
    for (int i = int(c.used); i < NM_PTN_NUM_MAX; ++i) EXPECT_EQ(table[i].used, 0u);
}

// Several cases sit right at a limit. In duplicateAfterCut both names have 16 characters and
// differ only in the last, so after the cut to 15 they are equal. In cutMidWord 1985 blanks and
// the 10 characters of "partition " leave 5 of the 2000, so the name becomes abcde. The value in
// overflow is one above the largest 32-bit number. tooManyWords keeps no entry because the words
// are split before the first one is handled, while oddCount keeps the partition it had already
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Partition, ParseTable,
    ::testing::Values(
        ParseCase{"two", "partition os-image base 65536 size 1024 partition default-mac base 4096 size 512", 0,
                  "partition name :default-mac.", 2},
        ParseCase{"separators", "partition\ta\r\nbase\n1\r\r  size 2", 0, "", 1},
        ParseCase{"empty", "", 0, "", 0},
        ParseCase{"duplicate",
                  "partition os-image base 65536 size 1024 partition default-mac base 4096 size 512 "
                  "partition os-image base 1",
                  -1, "duplicate partition name found.", 2},
        ParseCase{"duplicateAfterCut", "partition abcdefghijklmnoX partition abcdefghijklmnoY", -1,
                  "duplicate partition name found.", 1},
        ParseCase{"thirtyThree", manyPartitions(33), -1, "too many partitions.", 32},
        ParseCase{"thirtyTwo", manyPartitions(32), 0, "", 32},
        ParseCase{"unknownWord", "partition a base 1 bogus 2", -1, "invalid partition-index-file para id.", 1},
        ParseCase{"caseSensitive", "Partition a", -1, "invalid partition-index-file para id.", 0},
        ParseCase{"oddCount", "partition a base", -1, "missing value after base", 1},
        ParseCase{"lonePartition", "partition", -1, "missing value after partition", 0},
        ParseCase{"beforePartition", "base 1 partition a", -1, "base before any partition", 0},
        ParseCase{"badBase", "partition a base 0x1g", -1, "parse base-addr value failed.", 1},
        ParseCase{"badTail", "partition a tail 12x", -1, "parse tail-addr value failed.", 1},
        ParseCase{"badSize", "partition a size -1", -1, "parse size value failed.", 1},
        ParseCase{"overflow", "partition a size 4294967296", -1, "parse size value failed.", 1},
        ParseCase{"badOctal", "partition a base 08", -1, "parse base-addr value failed.", 1},
        ParseCase{"wordsAtLimit", manyWords(126), 0, "", 1},
        ParseCase{"tooManyWords", manyWords(128), -1, "Too many arguments.", 0},
        // Only the first 2000 characters count: the bad word behind them is never seen.
        ParseCase{"noTerminator", "partition a base 1" + std::string(2000, ' ') + "bogus", 0, "", 1},
        ParseCase{"cutMidWord", std::string(1985, ' ') + "partition abcdef", 0, "partition name :abcde.", 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PartitionParse, FieldsAndNumberForms) {
    PtnEntry t[NM_PTN_NUM_MAX];
    CaptureStdout();
    // The three numbers are 65536 in decimal, hex and octal: 0200000 is 2 * 8^5.
    ASSERT_EQ(nm_lib_parsePtnIndexFile(t, "partition a base 65536 tail 0x10000 size 0200000 "
                                          "partition abcdefghijklmnopqrstuvwxyz base 7"),
              0);
    GetCapturedStdout();
    EXPECT_STREQ(t[0].name, "a");
    EXPECT_EQ(t[0].base, 65536u);
    EXPECT_EQ(t[0].tail, 65536u);
    EXPECT_EQ(t[0].size, 65536u);
    EXPECT_STREQ(t[1].name, "abcdefghijklmno");  // cut to 15 characters
    EXPECT_EQ(t[1].base, 7u);
    // Lookup compares with the stored, cut name and does not cut its argument, so the 15-character
    // form matches and a longer one does not.
    EXPECT_EQ(nm_lib_ptnNameToEntry(t, "abcdefghijklmno"), &t[1]);
    EXPECT_EQ(nm_lib_ptnNameToEntry(t, "abcdefghijklmnop"), nullptr);
    EXPECT_EQ(nm_lib_ptnNameToEntry(t, "A"), nullptr);
    // A free entry has an empty name, but it is no partition.
    EXPECT_EQ(nm_lib_ptnNameToEntry(t, ""), nullptr);
}

// Numbers may be decimal, hex with 0x or 0X, or octal with a leading 0, up to 4294967295. The
// whole text must be digits of its base: 08 fails because 8 is no octal digit, and signs, blanks
// or a bare 0x fail as well.
TEST(PartitionParse, StrToUl) {
    struct {
        const char* text;
        int rc;
        uint32_t value;
    } cases[] = {{"65536", 0, 65536},   {"0x10000", 0, 65536}, {"0200000", 0, 65536}, {"0", 0, 0},
                 {"4294967295", 0, 0xFFFFFFFF}, {"0XfF", 0, 255}, {"4294967296", -1, 0}, {"0x1g", -1, 0},
                 {"", -1, 0},           {"08", -1, 0},         {"-1", -1, 0},         {"+1", -1, 0},
                 {" 1", -1, 0},         {"0x", -1, 0},         {"1 ", -1, 0}};
    for (const auto& c : cases) {
        // The odd starting value proves that a failed conversion leaves the caller's variable
        // untouched.
        uint32_t v = 12345;
        EXPECT_EQ(nm_lib_strToUl(&v, c.text), c.rc) << '"' << c.text << '"';
        EXPECT_EQ(v, c.rc == 0 ? c.value : 12345u) << '"' << c.text << '"';
    }
    EXPECT_EQ(nm_lib_strToUl(nullptr, "1"), -1);
}

// The array needs one slot more than there are words, for the closing null pointer. Three words
// fit in four slots; four words would need five, so they are refused.
TEST(PartitionParse, MakeArgsEndsWithEmptyEntryAndRespectsRoom) {
    char text[] = "  one\ttwo\r\nthree ";
    char* argv[4];
    ASSERT_EQ(nm_lib_makeArgs(text, argv, 4), 3);
    // A blank follows this word in the text, so the match shows that each word is terminated on
    // its own.
    EXPECT_STREQ(argv[2], "three");
    EXPECT_EQ(argv[3], nullptr);
    char four[] = "a b c d";
    CaptureStdout();
    EXPECT_EQ(nm_lib_makeArgs(four, argv, 4), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("Too many arguments."));
}

TEST(PartitionParse, NullArguments) {
    PtnEntry t[NM_PTN_NUM_MAX] = {};
    CaptureStdout();
    EXPECT_EQ(nm_lib_ptnNameToEntry(nullptr, "a"), nullptr);
    EXPECT_EQ(nm_lib_ptnNameToEntry(t, nullptr), nullptr);
    EXPECT_EQ(nm_lib_parsePtnIndexFile(t, nullptr), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("invalid input param."));
    EXPECT_EQ(nm_lib_keywordToId(nullptr), -1);
}

// Does not boot in SetUp, so each test decides what the flash holds, or that there is none, before
// the table is loaded.
class PartitionLoad : public FlashImage {};

TEST_F(PartitionLoad, ReadsTheTableBehindItsFourByteWord) {
    boot();
    auto names = usedNames(g_ptnTable);
    ASSERT_EQ(names.size(), 9u);
    PtnEntry* dm = nm_lib_ptnNameToEntry(g_ptnTable, "default-mac");
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->base, 0x150000u);
    EXPECT_EQ(dm->size, 0x1000u);
    // Once per process: a changed flash is not read again.
    putTable("partition other base 0 size 1");
    save();
    // The call succeeds without reading the flash because no resetProcess() came before it. boot()
    // makes that reset for the tests that need a new table.
    EXPECT_EQ(nm_init(), 0);
    EXPECT_NE(nm_lib_ptnNameToEntry(g_ptnTable, "default-mac"), nullptr);
}

TEST_F(PartitionLoad, TextWithoutNulInTheWholeReadFails) {
    // Covers the blob's header as well as its text, so the parser gets one endless word that
    // matches no keyword.
    memset(&bytes[0x141000], 'x', 0x3000);
    save();
    CaptureStdout();
    // The loader is called directly because its return value carries the failure, whereas
    // nm_init() gives 0 even when the flash cannot be opened.
    EXPECT_EQ(nm_loadPtnTable(), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("invalid partition-index-file para id."));
    EXPECT_TRUE(usedNames(g_ptnTable).empty());
}

TEST_F(PartitionLoad, MissingFlashLeavesAnEmptyTable) {
    // No image file: the device does not open.
    CaptureStdout();
    // A start goes on without flash. The empty table then makes later accesses by name fail as
    // unknown partitions.
    EXPECT_EQ(nm_init(), 0);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("read_from_configflash: open device failed"));
    EXPECT_TRUE(usedNames(g_ptnTable).empty());
}

// Errors carry the name of the operation the caller used.
constexpr const char* kReadError = "[NM_Error](nm_api_readPtnFromNvram) ";
constexpr const char* kWriteError = "[NM_Error](nm_api_writePtnToNvram) ";

// Starts each test with the test table loaded from a saved, otherwise erased image.
class PartitionApi : public FlashImage {
protected:
    void SetUp() override {
        // Must come first: it creates the folder and sets the image path that boot() saves to.
        FlashImage::SetUp();
        boot();
    }
    // Picks the write requests out of the recorded operations, in the order they were made.
    // Recording has to be switched on before the call under test, and switching it on again starts
    // a new list.
    std::vector<FlashOp> writes() {
        std::vector<FlashOp> w;
        for (const FlashOp& op : flash_test_ops())
            if (op.request == FLASH_IOC_WRITE) w.push_back(op);
        return w;
    }
};

TEST_F(PartitionApi, DefaultMacIsStoredScrambledAndReadBackPlain) {
    const uint8_t mac[6] = {0x00, 0x1d, 0x0f, 0xaa, 0xbb, 0xcc};
    flash_test_record(true);
    CaptureStdout();
    ASSERT_EQ(nm_api_writePtnToNvram("default-mac", mac, 6), 0);
    GetCapturedStdout();
    auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].offset, 0x150000u);
    // Six bytes are passed in, but the whole 32-byte area in front of the device id is written, in
    // one operation without erase.
    EXPECT_EQ(w[0].length, 32u);
    EXPECT_EQ(w[0].erase, 0u);
    load();
    uint8_t plain[6];
    // Running the stored bytes through the same scrambling gives the plain address back, so it is
    // its own inverse here.
    nm_scrambleMac(&bytes[0x150000], plain);
    EXPECT_EQ(memcmp(plain, mac, 6), 0);
    EXPECT_NE(memcmp(&bytes[0x150000], mac, 6), 0);
    EXPECT_EQ(bytes[0x150000 + 32], 0xFF);  // the device id is not touched

    uint8_t back[6] = {};
    EXPECT_EQ(nm_api_readPtnFromNvram("default-mac", back, 6), 6);
    EXPECT_EQ(memcmp(back, mac, 6), 0);
}

TEST_F(PartitionApi, DefaultMacShorterThanAMacIsRefused) {
    const uint8_t mac[3] = {1, 2, 3};
    flash_test_record(true);
    CaptureStdout();
    EXPECT_EQ(nm_api_writePtnToNvram("default-mac", mac, 3), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("invalid input param."));
    // The length is checked before the device is written, so no partial address can reach the
    // flash.
    EXPECT_TRUE(writes().empty());
}

// Checks the named areas inside the default-mac partition. The device id runs from +32 to +356 and
// takes 356 - 32 = 324 bytes; the region takes the 8 bytes from +356. One byte more is refused for
// writing and for reading.
TEST_F(PartitionApi, AreasLandAtTheirOffsetsAndStayInThem) {
    struct {
        const char* name;
        int len;
        int rc;
        uint32_t at;
    } cases[] = {
        {"region", 8, 0, 0x150000 + 356},
        {"region", 9, -1, 0},  // would run past the area
        {"device-id", 40, 0, 0x150000 + 32},
        {"device-id", 324, 0, 0x150000 + 32},
        {"device-id", 325, -1, 0},  // would overwrite the region
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.len));
        // Each case begins on an erased image, otherwise the bytes of the case before it would
        // hide a stray write.
        bytes.assign(kTestFlashSize, 0xFF);
        boot();
        std::string data(size_t(c.len), 'r');
        CaptureStdout();
        int rc = nm_api_writePtnToNvram(c.name, data.data(), c.len);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(rc, c.rc);
        load();
        if (c.rc == 0) {
            EXPECT_EQ(textAt(c.at, data.size()), data);
            // The neighbours on both sides must still be erased. For 324 bytes of device id, the
            // one behind is the first byte of the region area.
            EXPECT_EQ(bytes[c.at - 1], 0xFF);
            EXPECT_EQ(bytes[c.at + data.size()], 0xFF);
            std::string back(data.size(), '\0');
            EXPECT_EQ(nm_api_readPtnFromNvram(c.name, back.data(), c.len), c.len);
            EXPECT_EQ(back, data);
        } else {
            EXPECT_THAT(out, HasSubstr("no enough space in this partition."));
            // All 0x1000 bytes of the partition are still 0xFF, so the data was refused whole and
            // not cut to fit.
            EXPECT_EQ(std::count(bytes.begin() + 0x150000, bytes.begin() + 0x151000, 0xFF), 0x1000);
            std::string back(size_t(c.len), '\0');
            CaptureStdout();
            EXPECT_EQ(nm_api_readPtnFromNvram(c.name, back.data(), c.len), -1);
            EXPECT_THAT(GetCapturedStdout(), HasSubstr("read out of this partition."));
        }
    }
}

// The region area would end at 356 + 8 = 364, beyond the 360 bytes of this partition, so its own
// limit of 8 is not enough. A plain default-mac read is held to the partition's size too, and 361
// bytes is one too many.
TEST_F(PartitionApi, AreasAreBoundedByTheirPartitionToo) {
    // A "default-mac" too small to hold the region area.
    boot("partition default-mac base 0x150000 size 360");
    char region[8] = "DE276";
    CaptureStdout();
    EXPECT_EQ(nm_api_writePtnToNvram("region", region, 8), -1);
    EXPECT_EQ(nm_api_readPtnFromNvram("region", region, 8), -1);
    EXPECT_EQ(nm_api_readPtnFromNvram("default-mac", region, 361), -1);
    GetCapturedStdout();
}

// The count returned is the smallest of the stored length, the buffer size and the partition size
// less its 8-byte header. A stored 4000 with a 512-byte buffer gives 512, and an erased length
// field gives 0x1000 - 8 = 4088.
TEST_F(PartitionApi, BlobReadsAreBoundedByTheBufferAndThePartition) {
    struct {
        uint32_t stored;
        int buffer;
        int expect;
    } cases[] = {{300, 512, 300}, {4000, 512, 512}, {0, 512, 0},
                 {0xFFFFFFFF, 0x2000, 0x1000 - 8}};  // erased length field
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The payload fills the partition in every case, so only the stored length differs.
        putBlob(0x151000, std::string(0x1000 - 8, 'p'), c.stored);
        save();
        // The spare byte keeps the guard check inside the vector when the buffer is filled
        // completely.
        std::vector<char> buf(size_t(c.buffer) + 1, '\x5a');
        EXPECT_EQ(nm_api_readPtnFromNvram("product-info", buf.data(), c.buffer), c.expect);
        EXPECT_EQ(buf[size_t(c.expect)], '\x5a');  // nothing past the count
    }
}

// Fragments end at 64 KiB boundaries of the flash address, not of the data. The log partition
// starts at 0x158000, so 96 KiB split into 32 KiB up to 0x160000 and then 64 KiB, while os-image
// starts on a boundary and splits into 64 and 32. A length that ends on a boundary adds no empty
// fragment.
TEST_F(PartitionApi, ImageWritesAreCutAt64KiBBoundaries) {
    struct {
        const char* name;
        uint32_t len;
        uint32_t base;
        std::vector<uint32_t> fragments;
    } cases[] = {
        {"os-image", 96 * 1024, 0x20000, {64 * 1024, 32 * 1024}},
        {"log", 96 * 1024, 0x158000, {32 * 1024, 64 * 1024}},
        {"log", 256, 0x158000, {256}},
        {"os-image", 0x20000, 0x20000, {0x10000, 0x10000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.len));
        std::vector<uint8_t> data(c.len);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        // Restarts the recording, so the count below covers this case only.
        flash_test_record(true);
        CaptureStdout();
        ASSERT_EQ(nm_api_writePtnToNvram(c.name, data.data(), int(c.len)), 0);
        std::string out = GetCapturedStdout();
        auto w = writes();
        ASSERT_EQ(w.size(), c.fragments.size());
        uint32_t at = c.base;
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i].offset, at);
            EXPECT_EQ(w[i].length, c.fragments[i]);
            EXPECT_EQ(w[i].erase, 0u);
            at += c.fragments[i];
        }
        // The first progress line gives the address as eight hex digits, such as 00158000 for log.
        EXPECT_THAT(out, HasSubstr("PTN f 48341: fragmentBase = " + [&] {
                        char b[16];
                        snprintf(b, sizeof b, "%08x", c.base);
                        return std::string(b);
                    }()));
        EXPECT_THAT(out, HasSubstr("PTN l 48341"));
        // One mark is printed per fragment, whatever its length.
        EXPECT_EQ(std::count(out.begin(), out.end(), '#'), long(c.fragments.size()));
        EXPECT_EQ(g_nmProgress.total.load(), c.len);
        EXPECT_EQ(g_nmProgress.done.load(), c.len);
        load();
        EXPECT_EQ(memcmp(&bytes[c.base], data.data(), data.size()), 0);
    }
}

// 72 fragments of 64 KiB make 0x480000 bytes, enough to pass the line break after 70 marks and
// leave two on the next line.
TEST_F(PartitionApi, ProgressLineBreaksAfterSeventyMarks) {
    std::vector<uint8_t> data(72 * 0x10000, 0x11);
    CaptureStdout();
    boot("partition rootfs base 0 size 0x480000");
    GetCapturedStdout();
    // boot() saved an image of the fixture's normal size, too small for this partition, so it is
    // enlarged and saved again. The table is already in memory and stays valid while the write
    // runs over its place in the flash.
    bytes.resize(0x480000, 0xFF);
    save();
    CaptureStdout();
    ASSERT_EQ(nm_api_writePtnToNvram("rootfs", data.data(), int(data.size())), 0);
    std::string out = GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr(std::string(70, '#') + "\r\n#"));
    EXPECT_EQ(std::count(out.begin(), out.end(), '#'), 72);
}

TEST_F(PartitionApi, FailedFragmentKeepsWhatWasWritten) {
    std::vector<uint8_t> data(96 * 1024, 0x42);
    // The 1 lets one write through before the failure, so the first fragment lands and the second
    // does not.
    flash_test_fail(FlashFailOn::Write, 1);
    CaptureStdout();
    EXPECT_EQ(nm_api_writePtnToNvram("os-image", data.data(), int(data.size())), -1);
    std::string out = GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("WRITE TO NVRAM FAILED!!!!!!!!."));
    EXPECT_THAT(out, HasSubstr(kWriteError));
    // Progress counts finished fragments only: 64 KiB of the 96.
    EXPECT_EQ(g_nmProgress.done.load(), 64u * 1024);
    load();
    EXPECT_EQ(bytes[0x20000 + 64 * 1024 - 1], 0x42);
    EXPECT_EQ(bytes[0x20000 + 64 * 1024], 0xFF);
}

// An image partition may be filled to its last byte, while the others give up 8 bytes to the blob
// header, so soft-version takes 0x1000 - 8 = 4088. tiny has 4 bytes, less than the header, and
// must refuse even an empty write instead of letting the subtraction wrap to a huge size.
TEST_F(PartitionApi, SizeLimits) {
    struct {
        const char* name;
        int len;
        int rc;
    } cases[] = {
        {"os-image", 0x110000, 0},       {"os-image", 0x110001, -1},  // image: the whole size
        {"soft-version", 0x1000 - 8, 0}, {"soft-version", 0x1000, -1}, // others: size less 8
        {"tiny", 0, -1},                                               // smaller than the header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.len));
        // The extra byte keeps data() from being null at length 0, which would be refused as a bad
        // argument before the size check.
        std::vector<uint8_t> data(size_t(c.len) + 1, 0x33);
        flash_test_record(true);
        CaptureStdout();
        EXPECT_EQ(nm_api_writePtnToNvram(c.name, data.data(), c.len), c.rc);
        std::string out = GetCapturedStdout();
        if (c.rc < 0) {
            EXPECT_THAT(out, HasSubstr("no enough space in this partition."));
            EXPECT_THAT(out, HasSubstr(kWriteError));
            EXPECT_TRUE(writes().empty());
        }
        // The upgrade's progress reply reads these for every kind of write.
        EXPECT_EQ(g_nmProgress.total.load(), uint32_t(c.len));
        // A refused write still sets the total but leaves done at 0.
        EXPECT_EQ(g_nmProgress.done.load(), c.rc == 0 ? uint32_t(c.len) : 0u);
    }
}

TEST_F(PartitionApi, PartitionTableIsWrittenWithErase) {
    // The four x stand where the table's leading 4-byte word goes, in front of the text.
    std::string table = "xxxxpartition a base 0 size 1";
    flash_test_record(true);
    CaptureStdout();
    ASSERT_EQ(nm_api_writePtnToNvram("partition-table", table.data(), int(table.size())), 0);
    GetCapturedStdout();
    auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].erase, 1u);
    EXPECT_EQ(w[0].offset, 0x141000u);
    flash_test_record(true);
    CaptureStdout();
    ASSERT_EQ(nm_api_writePtnToNvram("soft-version", "abc", 3), 0);
    GetCapturedStdout();
    EXPECT_EQ(writes().at(0).erase, 0u);
}

// The message names the partition that failed, so a region write reports default-mac, where the
// area lives. For soft-version the text has no partition name in front of it.
TEST_F(PartitionApi, WriteFailureMessages) {
    // Six bytes satisfy the address check of default-mac and fit the other targets, so one buffer
    // serves every case.
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    struct {
        const char* name;
        const char* message;
    } cases[] = {{"default-mac", "default-mac WRITE TO NVRAM FAILED"},
                 {"region", "default-mac WRITE TO NVRAM FAILED"},
                 {"partition-table", "partition-table WRITE TO NVRAM FAILED"},
                 {"soft-version", ": WRITE TO NVRAM FAILED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flash_test_fail(FlashFailOn::Write);
        CaptureStdout();
        EXPECT_EQ(nm_api_writePtnToNvram(c.name, mac, 6), -1);
        std::string out = GetCapturedStdout();
        EXPECT_THAT(out, HasSubstr(c.message));
        EXPECT_THAT(out, HasSubstr(kWriteError));
        EXPECT_THAT(out, testing::Not(HasSubstr("soft-version WRITE")));
    }
}

// Neither case nor a matching beginning is enough to find a partition. Each failed call prints its
// own operation's prefix and queues one log record.
TEST_F(PartitionApi, UnknownNamesAreLoggedAndFail) {
    uint8_t buf[8] = {};
    for (const char* name : {"nosuch", "", "Default-mac", "default-mac-and-more-than-15"}) {
        SCOPED_TRACE(name);
        loggedRecords().clear();
        CaptureStdout();
        EXPECT_EQ(nm_api_readPtnFromNvram(name, buf, 8), -1);
        std::string out = GetCapturedStdout();
        EXPECT_THAT(out, HasSubstr("partition name not found.\r\n\r\n"));
        EXPECT_THAT(out, HasSubstr(kReadError));
        CaptureStdout();
        EXPECT_EQ(nm_api_writePtnToNvram(name, buf, 8), -1);
        out = GetCapturedStdout();
        EXPECT_THAT(out, HasSubstr("partition name not found.\r\n\r\n"));
        EXPECT_THAT(out, HasSubstr(kWriteError));
        // One record comes from the read and one from the write, since the list is cleared for
        // every name.
        ASSERT_EQ(loggedRecords().size(), 2u);
        EXPECT_EQ(loggedRecords()[0].id, 0x20300003u);
        // The record holds the name as the caller gave it, even when it is longer than a table
        // entry can store.
        EXPECT_EQ(loggedRecords()[0].message, "Failed to find partition " + std::string(name) + " .");
    }
}

TEST_F(PartitionApi, BeforeInitEveryNameIsUnknown) {
    // Drops the table that SetUp loaded, without starting again.
    resetProcess();
    uint8_t buf[8];
    CaptureStdout();
    EXPECT_EQ(nm_api_readPtnFromNvram("region", buf, 8), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("partition name not found."));
    // The region lies inside default-mac, but the record names what the caller asked for.
    EXPECT_EQ(loggedRecords().back().message, "Failed to find partition region .");
}

// Null pointers and negative lengths are refused although the table is loaded and the name is
// known.
TEST_F(PartitionApi, BadArguments) {
    uint8_t buf[8];
    CaptureStdout();
    EXPECT_EQ(nm_api_readPtnFromNvram(nullptr, buf, 8), -1);
    EXPECT_EQ(nm_api_readPtnFromNvram("region", nullptr, 8), -1);
    EXPECT_EQ(nm_api_readPtnFromNvram("region", buf, -1), -1);
    EXPECT_EQ(nm_api_writePtnToNvram("region", nullptr, 8), -1);
    EXPECT_EQ(nm_api_writePtnToNvram("region", buf, -5), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("invalid input param."));
}

// A failed open or transfer must reach the caller as -1 and never as a short count. The open error
// is printed to stdout and the ioctl error to stderr, so the two are captured separately.
TEST_F(PartitionApi, DeviceFailuresGiveMinusOne) {
    uint8_t buf[8];
    flash_test_fail(FlashFailOn::Open);
    CaptureStdout();
    EXPECT_EQ(nm_api_readPtnFromNvram("region", buf, 8), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("read_from_configflash: open device failed"));
    flash_test_fail(FlashFailOn::Read);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nm_api_readPtnFromNvram("product-info", buf, 8), -1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("read_from_configflash: ioctl failed"));
    flash_test_fail(FlashFailOn::Open);
    CaptureStdout();
    EXPECT_EQ(nm_api_writePtnToNvram("region", buf, 8), -1);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("write_to_configflash: open device failed"));
}

}  // namespace

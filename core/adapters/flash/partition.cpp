/*
 * Finds partitions of the configuration flash by name and reads or writes their contents. A table
 * parsed from text stored in flash has to be loaded first, because a lookup in an empty table
 * fails for every name. The read and write calls turn a name into a table entry and an area, check
 * the length against it, and then take a blob, image or plain route down to the flash requests. A
 * write also resets the shared progress counters and raises them as data is stored.
 */
#include "core/adapters/flash/partition.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "core/adapters/flash/configflash.h"
#include "core/system/upgrade.h"
#include "platform/rt/syslog.h"

// Helpers print under the name of the operation they serve.
#define NM_ERROR_IN(func, fmt, ...) printf("[NM_Error](%s) %05d: " fmt, func, __LINE__, ##__VA_ARGS__)
#define NM_ERROR(fmt, ...) NM_ERROR_IN(__func__, fmt, ##__VA_ARGS__)

namespace {

constexpr uint32_t LOG_NM_PTN_NOT_FOUND = 0x20300003;  // "Failed to find partition %s ."
constexpr int kMarksPerLine = 70;
constexpr int kFragmentTag = 48341;

enum PtnKeyword { KEY_PARTITION = 0, KEY_BASE = 1, KEY_TAIL = 2, KEY_SIZE = 3 };
// The order has to match PtnKeyword, because the index of a word is used as its id.
constexpr const char* kKeywords[] = {"partition", "base", "tail", "size"};

// Consulted by reads only: these partitions carry a stored length in front of their data, which
// limits what a read gives.
constexpr const char* kBlobPtns[] = {"partition-table", "soft-version", "product-info", "support-list"};
// Consulted by writes only: these go to flash in fragments, while the other names are written in
// one request.
constexpr const char* kImagePtns[] = {"uboot", "os-image", "rootfs", "app", "log"};

PtnEntry s_ptnTable[NM_PTN_NUM_MAX];
bool s_initialised = false;

template <size_t N>
bool nameIn(const char* name, const char* const (&list)[N]) {
    for (const char* n : list)
        if (strcmp(name, n) == 0) return true;
    return false;
}

enum class Area { Partition, DeviceId, Region };

// "device-id" and "region" are taken as areas before the table is looked at, so a table entry with
// one of these names would not be reached through the read and write calls.
Area areaOf(const char* name) {
    if (strcmp(name, "device-id") == 0) return Area::DeviceId;
    if (strcmp(name, "region") == 0) return Area::Region;
    return Area::Partition;
}

// The entry a name stands for; logs and prints when there is none.
PtnEntry* findEntry(const char* func, const char* name, Area area) {
    // Both areas live inside "default-mac", so that is the entry looked up for them. The messages
    // below still carry the name the caller asked for.
    PtnEntry* e = nm_lib_ptnNameToEntry(g_ptnTable, area == Area::Partition ? name : "default-mac");
    if (!e) {
        syslogAdd(LOG_NM_PTN_NOT_FOUND, name);
        NM_ERROR_IN(func, "partition name not found.\r\n\r\n");
    }
    return e;
}

// Where an area starts in its partition and how long it may be: each area
// ends where the next begins, and all end with the partition.
bool areaFits(const PtnEntry* e, Area area, uint32_t len, uint32_t* offset) {
    uint32_t start = 0, room = e->size;
    if (area == Area::DeviceId) {
        start = NM_DEVICE_ID_OFFSET;
        // 356 - 32 leaves 324 bytes for the device id.
        room = NM_REGION_OFFSET - NM_DEVICE_ID_OFFSET;
    } else if (area == Area::Region) {
        start = NM_REGION_OFFSET;
        room = NM_REGION_LEN;
    }
    *offset = start;
    // Both tests are needed: the first keeps an area out of its neighbour, the second keeps it
    // inside a small partition. The 8 bytes of the region start at 356, so the partition needs at
    // least 364. The 64-bit sum cannot wrap.
    return len <= room && uint64_t(start) + len <= e->size;
}

// Prints one # per stored piece, 70 to a line. An instance lives for one write, so the count
// starts afresh with the next.
struct ProgressMarks {
    int printed = 0;
    void mark() {
        if (printed == kMarksPerLine) {
            printf("\r\n");
            printed = 0;
        }
        printf("#");
        // The marks carry no newline, so a buffered stdout would hold them back without the flush.
        fflush(stdout);
        ++printed;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// Writes an image piece by piece, so a failure midway leaves the earlier fragments in flash and
// g_nmProgress.done at their total. Zero length writes nothing and succeeds.
int writeImage(const char* func, const PtnEntry* e, const uint8_t* data, uint32_t len, ProgressMarks& marks) {
    if (len > e->size) {
        NM_ERROR_IN(func, "no enough space in this partition.\r\n");
        return -1;
    }
    uint32_t offset = e->base, left = len;
    const uint8_t* p = data;
    bool first = true;
    while (left > 0) {
        // The first fragment runs up to the next 64 KB boundary, so that later ones start aligned.
        // A base of 0x141000 lies 0x1000 past a boundary and gets a first fragment of 0xF000; an
        // aligned base gets the full 0x10000.
        uint32_t frag = first ? NM_FRAGMENT_SIZE - (offset & (NM_FRAGMENT_SIZE - 1)) : NM_FRAGMENT_SIZE;
        if (frag > left) frag = left;
        // Only the low 32 bits of the data address fit the line's field.
        auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
        if (first)
            printf("\nPTN f %02d: fragmentBase = %08x, FragmentStart = %08x, FragmentLen = %08x, datalen = %08x\n",
                   kFragmentTag, offset, start, frag, left);
        // This is the last fragment. An image that fits in one fragment prints both lines.
        if (frag == left)
            printf("\nPTN l %02d: fragmentBase = %08x, FragmentStart = %08x, FragmentLen = %08x, datalen = %08x\n",
                   kFragmentTag, offset, start, frag, left);
        if (nm_flashWrite(offset, p, frag) < 0) {
            NM_ERROR_IN(func, "WRITE TO NVRAM FAILED!!!!!!!!.\r\n");
            return -1;
        }
        // Raised after the write succeeded, so the count covers stored bytes only.
        g_nmProgress.done += frag;
        marks.mark();
        offset += frag;
        p += frag;
        left -= frag;
        first = false;
    }
    return 0;
}

int writePlain(const char* func, const PtnEntry* e, Area area, const char* name, const uint8_t* data, uint32_t len,
               ProgressMarks& marks) {
    // The 8 header bytes are set aside for every plain write, whether or not the data has a
    // header: a partition of 4096 bytes takes at most 4088.
    uint32_t areaOffset = 0;
    // The size less the 8-byte header, written as a sum so that a tiny partition cannot wrap.
    if (uint64_t(len) + NM_BLOB_HEADER_LEN > e->size || !areaFits(e, area, len, &areaOffset)) {
        NM_ERROR_IN(func, "no enough space in this partition.\r\n");
        return -1;
    }
    int rc;
    bool named = true;
    if (area != Area::Partition) {
        rc = nm_flashWrite(e->base + areaOffset, data, len);
    } else if (strcmp(name, "partition-table") == 0) {
        // The partition table is the one name written with the erase request; the other branches
        // use the ordinary write.
        rc = nm_flashEraseWrite(e->base, data, len);
    } else if (strcmp(name, "default-mac") == 0) {
        // The whole 32-byte area is written whatever len is, so the partition must hold 32 bytes,
        // and the MAC needs at least 6 bytes of input.
        if (len < 6 || e->size < NM_MAC_AREA_LEN) {
            NM_ERROR_IN(func, "invalid input param.\r\n");
            return -1;
        }
        uint8_t area32[NM_MAC_AREA_LEN];
        nm_scrambleMac(data, area32);
        // Only the first six bytes carry the MAC. The rest is filled so that no uninitialised
        // stack bytes reach the flash.
        for (uint32_t i = 6; i < NM_MAC_AREA_LEN; ++i) area32[i] = static_cast<uint8_t>(rand());
        rc = nm_flashWrite(e->base, area32, sizeof area32);
    } else {
        rc = nm_flashWrite(e->base, data, len);
        named = false;
    }
    if (rc < 0) {
        if (named)
            NM_ERROR_IN(func, "%s WRITE TO NVRAM FAILED!!!!!!!!.\r\n", e->name);
        else
            NM_ERROR_IN(func, "WRITE TO NVRAM FAILED!!!!!!!!.\r\n");
        return -1;
    }
    // Counts the bytes the caller gave, not those written: a 6-byte MAC adds 6 although 32 go to
    // flash, so done ends equal to total.
    g_nmProgress.done += len;
    marks.mark();
    return 0;
}

}  // namespace

PtnEntry* g_ptnTable = s_ptnTable;
NmProgress g_nmProgress;

int nm_init() {
    // Later calls return at once, so a table already loaded or replaced by an upgrade is not read
    // from flash again.
    if (s_initialised) return 0;
    nm_initUpgradeStruct();
    nm_loadPtnTable();
    s_initialised = true;
    return 0;
}

int nm_loadPtnTable() {
    g_ptnTable = s_ptnTable;
    // Cleared before the read, so a failed read leaves an empty table instead of the previous one.
    memset(s_ptnTable, 0, sizeof s_ptnTable);
    std::vector<char> buf(NM_PTN_TABLE_READ_LEN + 1, '\0');  // NUL even when flash has none
    if (nm_flashRead(NM_PTN_TABLE_ADDR, buf.data(), NM_PTN_TABLE_READ_LEN) < 0) return -1;
    return nm_lib_parsePtnIndexFile(g_ptnTable, buf.data() + NM_PTN_TABLE_TEXT_SKIP);
}

// The words in argv point into text, which must therefore be writable and outlive them. n must be
// at least 1, since the closing null entry needs a slot.
int nm_lib_makeArgs(char* text, char** argv, int n) {
    int count = 0;
    char* save = nullptr;
    for (char* w = strtok_r(text, " \t\r\n", &save); w; w = strtok_r(nullptr, " \t\r\n", &save)) {
        // One slot is reserved for that null entry, so 128 slots take 127 words; one more is an
        // error, not a cut list.
        if (count >= n - 1) {
            NM_ERROR("Too many arguments.\r\n");
            return -1;
        }
        argv[count++] = w;
    }
    argv[count] = nullptr;
    return count;
}

int nm_lib_keywordToId(const char* word) {
    if (!word) return -1;
    for (int i = 0; i < int(std::size(kKeywords)); ++i)
        if (strcmp(word, kKeywords[i]) == 0) return i;
    return -1;
}

int nm_lib_strToUl(uint32_t* out, const char* text) {
    // strtoul alone would take blanks, a sign and values past 32 bits.
    if (!out || !text || text[0] < '0' || text[0] > '9') return -1;
    char* end = nullptr;
    errno = 0;
    // Base 0 picks the notation from the prefix: "0x20000" gives 131072, "20" gives 20 and "010"
    // gives 8.
    unsigned long v = strtoul(text, &end, 0);
    // errno catches values too big for unsigned long, and the comparison those that fit a 64-bit
    // long but not the field. A remaining character, as in "12k", is refused too.
    if (errno != 0 || *end != '\0' || v > UINT32_MAX) return -1;
    *out = static_cast<uint32_t>(v);
    return 0;
}

PtnEntry* nm_lib_ptnNameToEntry(PtnEntry* table, const char* name) {
    if (!table || !name) {
        NM_ERROR("invalid input param.\r\n");
        return nullptr;
    }
    if (strnlen(name, NM_PTN_NAME_LEN) == NM_PTN_NAME_LEN) return nullptr;  // no stored name is that long
    for (int i = 0; i < NM_PTN_NUM_MAX; ++i)
        if (table[i].used == 1 && strncmp(table[i].name, name, NM_PTN_NAME_LEN) == 0) return &table[i];
    return nullptr;
}

// Reads pairs of keyword and value, such as "partition app base 0x20000 size 0x10000". The entries
// go straight into the table, so after an error those parsed before it remain there and the caller
// must go by the return value.
int nm_lib_parsePtnIndexFile(PtnEntry* table, const char* text) {
    if (!table || !text) {
        NM_ERROR("invalid input param.\r\n");
        return -1;
    }
    memset(table, 0, sizeof(PtnEntry) * NM_PTN_NUM_MAX);
    char copy[NM_PTN_TEXT_MAX + 1];
    // Text past 2000 characters is ignored. The copy is needed because splitting writes NULs into
    // the text.
    size_t n = strnlen(text, NM_PTN_TEXT_MAX);
    memcpy(copy, text, n);
    copy[n] = '\0';

    char* argv[NM_PTN_ARGS_MAX];
    int argc = nm_lib_makeArgs(copy, argv, NM_PTN_ARGS_MAX);
    if (argc < 0) return -1;  // an empty table is no success

    PtnEntry* cur = nullptr;
    for (int i = 0; i < argc; i += 2) {
        int id = nm_lib_keywordToId(argv[i]);
        if (id < 0) {
            NM_ERROR("invalid partition-index-file para id.\r\n");
            return -1;
        }
        if (i + 1 >= argc) {
            NM_ERROR("missing value after %s.\r\n", argv[i]);
            return -1;
        }
        const char* value = argv[i + 1];
        if (id == KEY_PARTITION) {
            char name[NM_PTN_NAME_LEN] = {};
            // The name is cut to 15 characters before the duplicate check, so two long names that
            // differ only after the 15th character count as duplicates.
            strncpy(name, value, NM_PTN_NAME_LEN - 1);
            if (nm_lib_ptnNameToEntry(table, name)) {
                NM_ERROR("duplicate partition name found.\r\n");
                return -1;
            }
            // The search below stops once cur is set, so the previous partition has to be dropped
            // first.
            cur = nullptr;
            for (int k = 0; k < NM_PTN_NUM_MAX && !cur; ++k)
                if (table[k].used != 1) cur = &table[k];
            if (!cur) {
                NM_ERROR("too many partitions.\r\n");
                return -1;
            }
            memcpy(cur->name, name, sizeof name);
            printf("partition name :%s.\n", cur->name);
            cur->used = 1;
            continue;
        }
        // The three address keywords apply to the partition named last, in whatever order they
        // come. One that is left out stays 0 from the clearing above, and a repeated one replaces
        // the earlier value.
        if (!cur) {
            NM_ERROR("%s before any partition.\r\n", argv[i]);
            return -1;
        }
        uint32_t* field = id == KEY_BASE ? &cur->base : id == KEY_TAIL ? &cur->tail : &cur->size;
        if (nm_lib_strToUl(field, value) != 0) {
            if (id == KEY_BASE)
                NM_ERROR("parse base-addr value failed.\r\n");
            else if (id == KEY_TAIL)
                NM_ERROR("parse tail-addr value failed.\r\n");
            else
                NM_ERROR("parse size value failed.\r\n");
            return -1;
        }
    }
    return 0;
}

int nm_flashWrite(uint32_t offset, const void* data, uint32_t length) {
    // The result is an int, so a length that would turn negative is refused before anything is
    // written.
    if (length > INT_MAX || configFlashWrite(offset, data, length) < 0) return -1;
    return static_cast<int>(length);
}

int nm_flashEraseWrite(uint32_t offset, const void* data, uint32_t length) {
    if (length > INT_MAX || configFlashEraseWrite(offset, data, length) < 0) return -1;
    return static_cast<int>(length);
}

int nm_flashRead(uint32_t offset, void* buffer, uint32_t length) {
    if (length > INT_MAX || configFlashRead(offset, buffer, length) < 0) return -1;
    return static_cast<int>(length);
}

int nm_api_readPtnFromNvram(const char* name, void* buffer, int length) {
    if (!name || !buffer || length < 0) {
        NM_ERROR("invalid input param.\r\n");
        return -1;
    }
    Area area = areaOf(name);
    PtnEntry* e = findEntry(__func__, name, area);
    if (!e) return -1;
    auto len = static_cast<uint32_t>(length);
    if (area == Area::Partition && nameIn(name, kBlobPtns)) {
        // Never more than the partition holds behind its header.
        uint32_t room = e->size > NM_BLOB_HEADER_LEN ? e->size - NM_BLOB_HEADER_LEN : 0;
        // A blob may give fewer bytes than asked for, down to 0, so callers that need a full
        // record compare the result with their length. The other names give exactly length or -1.
        return configFlashReadBlob(e->base, buffer, std::min(len, room));
    }
    uint32_t areaOffset = 0;
    if (!areaFits(e, area, len, &areaOffset)) {
        NM_ERROR("read out of this partition.\r\n");
        return -1;
    }
    if (nm_flashRead(e->base + areaOffset, buffer, len) < 0) return -1;
    if (area == Area::Partition && strcmp(name, "default-mac") == 0) {
        auto* b = static_cast<uint8_t*>(buffer);
        // Unscrambled in place, and just the bytes that were read: a 4-byte read changes four
        // bytes.
        nm_scrambleMac(b, b, static_cast<int>(std::min<uint32_t>(len, 6)));
    }
    return length;
}

int nm_api_writePtnToNvram(const char* name, const void* data, int length) {
    // Set before the parameters are checked, so a refused write shows its own total with nothing
    // done, not the figures of the write before it.
    g_nmProgress.total = length > 0 ? static_cast<uint32_t>(length) : 0;
    g_nmProgress.done = 0;
    // Null data is accepted with length 0, where no byte is read from it.
    if (!name || (!data && length > 0) || length < 0) {
        NM_ERROR("invalid input param.\r\n");
        return -1;
    }
    Area area = areaOf(name);
    PtnEntry* e = findEntry(__func__, name, area);
    if (!e) return -1;
    ProgressMarks marks;
    const auto* d = static_cast<const uint8_t*>(data);
    if (area == Area::Partition && nameIn(name, kImagePtns))
        return writeImage(__func__, e, d, static_cast<uint32_t>(length), marks);
    return writePlain(__func__, e, area, name, d, static_cast<uint32_t>(length), marks);
}

void nm_test_reset() {
    memset(s_ptnTable, 0, sizeof s_ptnTable);
    g_ptnTable = s_ptnTable;
    s_initialised = false;
}

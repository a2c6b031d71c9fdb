// Partition manager: named partitions of the configuration flash.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int NM_PTN_NUM_MAX = 32;
inline constexpr int NM_PTN_NAME_LEN = 16;
// The partition-table text sits 4 bytes into the data of the "partition-table" blob.
inline constexpr uint32_t NM_PTN_TABLE_ADDR = 0x141008;
inline constexpr uint32_t NM_PTN_TABLE_READ_LEN = 8192;
inline constexpr uint32_t NM_PTN_TABLE_TEXT_SKIP = 4;
inline constexpr uint32_t NM_PTN_TEXT_MAX = 2000;
inline constexpr int NM_PTN_ARGS_MAX = 128;
inline constexpr uint32_t NM_FRAGMENT_SIZE = 0x10000;
inline constexpr uint32_t NM_BLOB_HEADER_LEN = 8;

// Areas of the partition "default-mac".
inline constexpr uint32_t NM_MAC_AREA_LEN = 32;
inline constexpr uint32_t NM_DEVICE_ID_OFFSET = 32;
inline constexpr uint32_t NM_REGION_OFFSET = 356;
inline constexpr uint32_t NM_REGION_LEN = 8;

struct PtnEntry {
    char name[NM_PTN_NAME_LEN];  // at most 15 characters and the NUL
    uint32_t base;
    uint32_t tail;
    uint32_t size;
    uint32_t used;
};

// The current table; the firmware upgrade copies a new layout into it.
extern PtnEntry* g_ptnTable;

// Bytes the current write is to store and bytes stored so far; read by the
// upgrade's progress reply from another thread.
struct NmProgress {
    std::atomic<uint32_t> total{0};
    std::atomic<uint32_t> done{0};
};
extern NmProgress g_nmProgress;

// The device MAC is kept XORed with this; the same call scrambles and unscrambles.
inline constexpr uint8_t NM_MAC_SCRAMBLE[6] = {0x5a, 0xc3, 0x17, 0xe8, 0x96, 0x2d};
inline void nm_scrambleMac(const uint8_t* in, uint8_t* out, int n = 6) {
    for (int i = 0; i < n && i < 6; ++i) out[i] = in[i] ^ NM_MAC_SCRAMBLE[i];
}

int nm_init();
int nm_loadPtnTable();
int nm_lib_parsePtnIndexFile(PtnEntry* table, const char* text);
// Splits `text` in place; argv gets the words and a null entry after them.
int nm_lib_makeArgs(char* text, char** argv, int n);
int nm_lib_keywordToId(const char* word);
int nm_lib_strToUl(uint32_t* out, const char* text);
// Used entries only: a free entry never matches.
PtnEntry* nm_lib_ptnNameToEntry(PtnEntry* table, const char* name);

int nm_flashWrite(uint32_t offset, const void* data, uint32_t length);
int nm_flashEraseWrite(uint32_t offset, const void* data, uint32_t length);
int nm_flashRead(uint32_t offset, void* buffer, uint32_t length);

// `name` is a partition of the table, or the area "device-id" or "region" of
// "default-mac". Blob partitions give their stored data (at most `length`);
// "default-mac" gives the plain MAC in its first 6 bytes. Bytes read, or -1.
int nm_api_readPtnFromNvram(const char* name, void* buffer, int length);
// Blob partitions are written as given: the caller supplies the 8-byte header.
// "default-mac" takes the 6-byte MAC. 0, or -1.
int nm_api_writePtnToNvram(const char* name, const void* data, int length);

// Test hook: forget the table and the initialised flag, as a new process would.
void nm_test_reset();

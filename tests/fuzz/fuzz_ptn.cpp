// The partition-table parser on any text: no crash, and a table it fills holds
// only terminated, distinct names.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/adapters/flash/partition.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser reports every partition it finds; keep the run quiet.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    PtnEntry table[NM_PTN_NUM_MAX];
    nm_lib_parsePtnIndexFile(table, text.c_str());
    for (int i = 0; i < NM_PTN_NUM_MAX; ++i) {
        if (table[i].used != 1) continue;
        if (memchr(table[i].name, '\0', NM_PTN_NAME_LEN) == nullptr) __builtin_trap();
        if (nm_lib_ptnNameToEntry(table, table[i].name) != &table[i]) __builtin_trap();
    }
    uint32_t value = 0;
    nm_lib_strToUl(&value, text.substr(0, 32).c_str());
    return 0;
}

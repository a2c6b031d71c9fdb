// Requests to the configuration-flash device, one open/ioctl/close each.
#pragma once

#include <cstdint>

// 0, or -1 after printing why.
int read_from_configflash(uint32_t offset, uint32_t length, void* buffer);
int write_to_configflash(uint32_t offset, uint32_t length, const void* buffer, uint32_t erase);

int configFlashRead(uint32_t offset, void* buffer, uint32_t length);
int configFlashWrite(uint32_t offset, const void* buffer, uint32_t length);
int configFlashEraseWrite(uint32_t offset, const void* buffer, uint32_t length);
// A length-prefixed blob: u32 length (little-endian) at `offset`, 4 bytes
// skipped, data from offset + 8. Gives min(length, bufSize) bytes, or -1.
int configFlashReadBlob(uint32_t offset, void* buffer, uint32_t bufSize);

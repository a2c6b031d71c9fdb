/*
 * Moves bytes between memory and the configuration-flash device, addressed by byte offset. The
 * other functions all end in the two that open the device, issue one ioctl and close it again, so
 * no descriptor or position survives between calls. The blob reader makes two such requests, one
 * for the length and one for the data.
 */
#include "core/adapters/flash/configflash.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "platform/flash/flash_dev.h"

int read_from_configflash(uint32_t offset, uint32_t length, void* buffer) {
    int fd = flash_dev_open(kFlashDevPath, O_RDONLY | O_CREAT);
    if (fd < 0) {
        printf("read_from_configflash: open device failed\n");
        return -1;
    }
    FlashIoReq req{offset, length, buffer, length, 0};
    int rc = flash_dev_ioctl(fd, FLASH_IOC_READ, &req);
    // Reported before the close, which could overwrite errno.
    if (rc < 0) perror("read_from_configflash: ioctl failed");
    flash_dev_close(fd);
    return rc < 0 ? -1 : 0;
}

int write_to_configflash(uint32_t offset, uint32_t length, const void* buffer, uint32_t erase) {
    int fd = flash_dev_open(kFlashDevPath, O_RDONLY | O_CREAT);
    if (fd < 0) {
        printf("write_to_configflash: open device failed\n");
        return -1;
    }
    // The driver only reads from the buffer of a write request.
    FlashIoReq req{offset, length, const_cast<void*>(buffer), length, erase};
    int rc = flash_dev_ioctl(fd, FLASH_IOC_WRITE, &req);
    if (rc < 0) perror("write_to_configflash: ioctl failed");
    flash_dev_close(fd);
    return rc < 0 ? -1 : 0;
}

int configFlashRead(uint32_t offset, void* buffer, uint32_t length) {
    return read_from_configflash(offset, length, buffer);
}

int configFlashWrite(uint32_t offset, const void* buffer, uint32_t length) {
    return write_to_configflash(offset, length, buffer, 0);
}

int configFlashEraseWrite(uint32_t offset, const void* buffer, uint32_t length) {
    return write_to_configflash(offset, length, buffer, 1);
}

int configFlashReadBlob(uint32_t offset, void* buffer, uint32_t bufSize) {
    uint8_t raw[4];
    // The upper bound keeps the byte count representable in the int result, and is checked before
    // the device is touched.
    if (bufSize > INT_MAX || read_from_configflash(offset, sizeof raw, raw) < 0) return -1;
    // Stored little-endian, as the processor writes it.
    uint32_t stored = uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 |
                      uint32_t(raw[3]) << 24;
    // A stored length of 5000 with a 512-byte buffer gives 512. A header of four 0xFF bytes is
    // likewise cut to bufSize.
    uint32_t n = std::min(stored, bufSize);
    // An empty blob skips the second request, leaves the buffer untouched and gives 0. The offset
    // test keeps offset + 8 from wrapping round to the start of the flash.
    if (n > 0 && (offset > UINT32_MAX - 8 || read_from_configflash(offset + 8, n, buffer) < 0))
        return -1;
    return static_cast<int>(n);
}

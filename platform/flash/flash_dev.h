// The configuration-flash device "/dev/bcm_flash_chrdev" and its two requests.
// On this platform the flash chip is a file: "/mnt/flash/bcm_flash.img" inside
// the device, or the file named by AP_FLASH_IMAGE (host tests).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr const char* kFlashDevPath = "/dev/bcm_flash_chrdev";
inline constexpr const char* kFlashImagePath = "/mnt/flash/bcm_flash.img";
inline constexpr unsigned long FLASH_IOC_READ = 0x8001B301UL;
inline constexpr unsigned long FLASH_IOC_WRITE = 0x4001B302UL;
inline constexpr uint32_t kFlashSectorSize = 0x10000;

// Request record of both ioctls; `erase` is read by writes only.
struct FlashIoReq {
    uint32_t offset;
    uint32_t length;
    void* buffer;
    uint32_t bufLen;
    uint32_t erase;
};

// Opens the flash device: a descriptor of the image, or -1 with errno.
// Any other path is refused (ENOENT), and nothing is ever created.
int flash_dev_open(const char* path, int flags);
// One request: 0, or -1 with errno (EINVAL for a malformed request or one
// past the end of the chip). A write with erase first fills every 64 KiB
// sector it touches with 0xFF; a write without erase overwrites.
int flash_dev_ioctl(int fd, unsigned long request, FlashIoReq* req);
int flash_dev_close(int fd);

// Test hooks.
enum class FlashFailOn { Open, Read, Write };
// After `skip` more matching calls succeed, the next `count` fail with EIO.
void flash_test_fail(FlashFailOn on, int skip = 0, int count = 1);
void flash_test_clear_failures();

struct FlashOp {
    unsigned long request;
    uint32_t offset;
    uint32_t length;
    uint32_t erase;
};
// Recording of the requests that reached the chip (off by default).
void flash_test_record(bool on);
std::vector<FlashOp> flash_test_ops();

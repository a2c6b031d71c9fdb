// The file-backed flash device: requests, erase sectors, bounds and the failure hook.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "tests/flash/flash_fixture.h"

namespace {

// Drives the file-backed flash device through its open, ioctl and close calls and checks the
// results in the image behind it. Each test starts from a freshly saved image, which has to exist
// before the open because the device creates nothing. Most requests go through one helper that
// takes both length fields from the buffer, while malformed ones are built by hand. To see what a
// write did to the image, a test calls load() first and then looks at bytes.
class FlashDev : public FlashImage {
protected:
    void SetUp() override {
        FlashImage::SetUp();
        save();
        fd = flash_dev_open(kFlashDevPath, O_RDONLY | O_CREAT);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        flash_dev_close(fd);
        FlashImage::TearDown();
    }
    int request(unsigned long req, uint32_t offset, std::vector<uint8_t>& buf, uint32_t erase = 0) {
        FlashIoReq r{offset, uint32_t(buf.size()), buf.data(), uint32_t(buf.size()), erase};
        return flash_dev_ioctl(fd, req, &r);
    }
    int fd = -1;
};

TEST_F(FlashDev, WriteWithEraseClearsTheTouchedSectorsOnly) {
    // Zeros in sectors 1 to 3 (0x10000 to 0x3FFFF) make an erased byte, 0xFF, differ from an
    // untouched one. The next write covers 0x1FF80 to 0x2007F, so it erases sectors 1 and 2 and
    // leaves 3.
    std::vector<uint8_t> fill(0x30000, 0x00);
    ASSERT_EQ(request(FLASH_IOC_WRITE, 0x10000, fill), 0);
    std::vector<uint8_t> data(0x100, 0xA5);
    ASSERT_EQ(request(FLASH_IOC_WRITE, 0x1FF80, data, 1), 0);  // touches sectors 1 and 2
    load();
    EXPECT_EQ(bytes[0x0FFFF], 0xFF);                          // never written
    EXPECT_EQ(bytes[0x10000], 0xFF);                          // erased
    EXPECT_EQ(bytes[0x1FF80], 0xA5);
    EXPECT_EQ(bytes[0x2007F], 0xA5);
    EXPECT_EQ(bytes[0x20080], 0xFF);                          // erased
    EXPECT_EQ(bytes[0x30000], 0x00);                          // third sector untouched
}

TEST_F(FlashDev, WriteWithoutEraseOverwrites) {
    std::vector<uint8_t> a(16, 0x0F), b(8, 0xF0);
    ASSERT_EQ(request(FLASH_IOC_WRITE, 0x100, a), 0);
    // Covers 0x104 to 0x10B, which is back[4] to back[11]. The new value replaces the old one
    // instead of being ANDed with it, which would give 0x00.
    ASSERT_EQ(request(FLASH_IOC_WRITE, 0x104, b), 0);
    std::vector<uint8_t> back(16);
    ASSERT_EQ(request(FLASH_IOC_READ, 0x100, back), 0);
    EXPECT_EQ(back[3], 0x0F);
    EXPECT_EQ(back[4], 0xF0);
    EXPECT_EQ(back[12], 0x0F);
}

TEST_F(FlashDev, MalformedRequestsAreRefused) {
    std::vector<uint8_t> buf(16);
    FlashIoReq mismatch{0, 16, buf.data(), 8, 0};
    FlashIoReq noBuffer{0, 16, nullptr, 16, 0};
    // Starts 8 bytes before the end and asks for 16.
    FlashIoReq pastEnd{kTestFlashSize - 8, 16, buf.data(), 16, 0};
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which a bounds check on the plain sum would
    // accept.
    FlashIoReq wrapping{0xFFFFFFF0u, 0x20, buf.data(), 0x20, 0};
    for (FlashIoReq* r : {&mismatch, &noBuffer, &pastEnd, &wrapping}) {
        errno = 0;
        EXPECT_EQ(flash_dev_ioctl(fd, FLASH_IOC_READ, r), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(flash_dev_ioctl(fd, FLASH_IOC_WRITE, r), -1);
    }
    EXPECT_EQ(flash_dev_ioctl(fd, 0x1234, &mismatch), -1);
    EXPECT_EQ(flash_dev_ioctl(fd, FLASH_IOC_READ, nullptr), -1);
    load();
    // The buffer holds zeros, so a refused write that still reached the image would lower this
    // count.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), long(kTestFlashSize));
}

TEST_F(FlashDev, OnlyTheFlashDevicePathOpensAndNothingIsCreated) {
    EXPECT_EQ(flash_dev_open("/dev/null", O_RDONLY), -1);
    EXPECT_EQ(flash_dev_open(nullptr, O_RDONLY), -1);
    setenv("AP_FLASH_IMAGE", (dir_ + "/missing.img").c_str(), 1);
    EXPECT_EQ(flash_dev_open(kFlashDevPath, O_RDONLY | O_CREAT), -1);
    EXPECT_NE(access((dir_ + "/missing.img").c_str(), F_OK), 0);
    EXPECT_NE(access(kFlashDevPath, F_OK), 0) << "a regular file appeared under /dev";
}

TEST_F(FlashDev, FailureHookSkipsThenFails) {
    std::vector<uint8_t> buf(4);
    // Lets one write pass, fails the next two, then stops: 0, -1, -1, 0.
    flash_test_fail(FlashFailOn::Write, 1, 2);
    EXPECT_EQ(request(FLASH_IOC_READ, 0, buf), 0);  // reads are not affected
    EXPECT_EQ(request(FLASH_IOC_WRITE, 0, buf), 0);
    EXPECT_EQ(request(FLASH_IOC_WRITE, 0, buf), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(request(FLASH_IOC_WRITE, 0, buf), -1);
    EXPECT_EQ(request(FLASH_IOC_WRITE, 0, buf), 0);
    // Without counts the very next open fails, and only that one.
    flash_test_fail(FlashFailOn::Open);
    EXPECT_EQ(flash_dev_open(kFlashDevPath, O_RDONLY), -1);
    int again = flash_dev_open(kFlashDevPath, O_RDONLY);
    EXPECT_GE(again, 0);
    flash_dev_close(again);
}

}  // namespace

// A flash image file in a temporary folder, named by AP_FLASH_IMAGE, with the
// partition manager and its caches reset around each test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/adapters/flash/productinfo.h"
#include "platform/flash/flash_dev.h"
#include "platform/rt/syslog_sink.h"

// Log records the code under test queued.
struct LoggedRecord {
    uint32_t id;
    std::string message;
};
inline std::vector<LoggedRecord>& loggedRecords() {
    static std::vector<LoggedRecord> records;
    return records;
}
inline void recordLog(const SyslogEntry& e) { loggedRecords().push_back({e.logId, e.message}); }

// A table that holds every kind of partition, at small offsets.
inline constexpr const char* kTestTable =
    "partition uboot base 0x0 size 0x20000\r\n"
    "partition os-image base 0x20000 size 0x110000\r\n"
    "partition partition-table base 0x141000 size 0x5000\r\n"
    "partition soft-version base 0x146000 size 0x1000\r\n"
    "partition default-mac base 0x150000 size 0x1000\r\n"
    "partition product-info base 0x151000 size 0x1000\r\n"
    "partition support-list base 0x152000 size 0x1000\r\n"
    "partition log base 0x158000 size 0x28000\r\n"
    "partition tiny base 0x153000 size 4\r\n";
inline constexpr uint32_t kTestFlashSize = 0x180000;

class FlashImage : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/flashtest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/bcm_flash.img";
        setenv("AP_FLASH_IMAGE", path_.c_str(), 1);
        bytes.assign(kTestFlashSize, 0xFF);
        resetProcess();
        flash_test_clear_failures();
        flash_test_record(false);
        loggedRecords().clear();
        syslogSetSink(recordLog);
    }
    void TearDown() override {
        flash_test_clear_failures();
        flash_test_record(false);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
        unsetenv("AP_FLASH_IMAGE");
        syslogSetSink(nullptr);
    }

    // What a new process of the device starts with.
    static void resetProcess() {
        nm_test_reset();
        nm_test_resetRegionCaches();
    }

    void putLe32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void putBlob(uint32_t base, const std::string& data, uint32_t storedLen) {
        putLe32(base, storedLen);
        memcpy(&bytes[base + 8], data.data(), data.size());
    }
    void putBlob(uint32_t base, const std::string& data) {
        putBlob(base, data, static_cast<uint32_t>(data.size()));
    }
    // The table text as the loader finds it: behind a 4-byte word at 0x141008.
    void putTable(const std::string& text) {
        std::string data(4, '\0');
        data += text;
        data += '\0';
        putBlob(0x141000, data);
    }
    void save() {
        std::ofstream f(path_, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void load() {
        std::ifstream f(path_, std::ios::binary | std::ios::ate);
        bytes.resize(static_cast<size_t>(f.tellg()));
        f.seekg(0);
        f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Saves the image with the test table and loads that table.
    void boot(const std::string& table = kTestTable) {
        putTable(table);
        save();
        resetProcess();
        ASSERT_EQ(nm_init(), 0);
    }
    std::string textAt(uint32_t at, size_t n) const {
        return std::string(reinterpret_cast<const char*>(&bytes[at]), n);
    }

    std::vector<uint8_t> bytes;
    std::string dir_, path_;
};

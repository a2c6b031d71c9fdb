// Manufacturing of a device's configuration-flash image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FactoryPtn {
    const char* name;
    uint32_t base;
    uint32_t size;
};

// The factory layout. The partition table shares its 64 KiB erase sector only
// with "soft-version", which an upgrade rewrites after it; the device data
// lives in sectors that are never erased.
inline constexpr std::array<FactoryPtn, 10> kFactoryLayout{{
    {"uboot", 0x000000, 0x020000},
    {"os-image", 0x020000, 0x120000},
    {"partition-table", 0x141000, 0x005000},
    {"soft-version", 0x146000, 0x001000},
    {"default-mac", 0x150000, 0x001000},
    {"product-info", 0x151000, 0x001000},
    {"support-list", 0x152000, 0x001000},
    {"rootfs", 0x160000, 0x400000},
    {"app", 0x560000, 0x290000},
    {"log", 0x7f0000, 0x010000},
}};
inline constexpr uint32_t kFactoryFlashSize = 0x800000;

struct MkflashOptions {
    std::array<uint8_t, 6> mac{};
    std::string region = "DE276";   // two letters and the decimal code, or "RE"
    std::string deviceId;           // empty: derived from the MAC
    std::string model;              // empty: the product profile's model name
    std::string hwVersion = "1.0";
    bool operatorEdition = false;
    std::string publicKey;          // firmware key: the 200-character text of mkfirmware --public-key
    uint32_t version = 0x010000;    // 1.0.0
    uint32_t build = 1;
    uint32_t release = 1;
};

// A locally administered unicast MAC derived from `seed`; random when it is empty.
std::array<uint8_t, 6> mkflash_localMac(const std::string& seed);
// "" when the option is acceptable, else why not.
std::string mkflash_checkRegion(const std::string& region);
std::string mkflash_checkMac(const std::array<uint8_t, 6>& mac);
// The partition-table text of the factory layout.
std::string mkflash_tableText();
// Builds the image; "" on success, else the reason.
std::string mkflash_build(const MkflashOptions& opt, std::vector<uint8_t>& image);
// Writes through a temporary file and a rename; never replaces an existing
// image unless `replace`. "" on success, else the reason.
std::string mkflash_writeFile(const std::string& path, const std::vector<uint8_t>& image, bool replace);

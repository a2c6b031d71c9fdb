// flash-boot: run at device start; manufactures the flash chip of a factory-new
// device (no image yet) from AP_MAC, AP_REGION and AP_FIRMWARE_KEY, or from defaults.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "platform/flash/flash_dev.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "tools/mkflash/mkflash.h"

int main() {
    if (!ap_in_device()) {
        fprintf(stderr, "flash-boot: runs inside the device only\n");
        return 1;
    }
    struct stat st;
    if (stat(kFlashImagePath, &st) == 0) return 0;  // the device has its flash already

    MkflashOptions opt;
    const char* mac = getenv("AP_MAC");
    if (mac && *mac) {
        if (str2ether(mac, opt.mac.data()) != 0) {
            fprintf(stderr, "flash-boot: AP_MAC \"%s\" is no MAC (aa:bb:cc:dd:ee:ff)\n", mac);
            return 1;
        }
    } else {
        // Derived from the device's id, so that it names this run of the device.
        const char* id = getenv("AP_DEVICE");
        opt.mac = mkflash_localMac(id ? id : "");
    }
    if (const char* region = getenv("AP_REGION"); region && *region) opt.region = region;
    if (const char* key = getenv("AP_FIRMWARE_KEY"); key && *key) opt.publicKey = key;

    std::vector<uint8_t> image;
    std::string err = mkflash_build(opt, image);
    std::string dir = kFlashImagePath;
    dir.resize(dir.rfind('/'));
    mkdir(dir.c_str(), 0700);
    if (err.empty()) err = mkflash_writeFile(kFlashImagePath, image, false);
    if (!err.empty()) {
        fprintf(stderr, "flash-boot: %s\n", err.c_str());
        return 1;
    }
    char text[18];
    printf("flash-boot: new flash image, MAC %s, region %s\n", ether2str(opt.mac.data(), text, 0),
           opt.region.c_str());
    return 0;
}

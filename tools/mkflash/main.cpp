// mkflash: writes the factory flash image of a new device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rt/helpers.h"
#include "tools/mkflash/mkflash.h"

namespace {

void usage(FILE* f) {
    fprintf(f,
            "usage: mkflash -o IMAGE [--mac MAC] [--region DE276|RE] [--device-id ID]\n"
            "               [--model NAME] [--hw-version V] [--operator] [--key KEYTEXT] [--force]\n"
            "  --mac        device MAC (default: a random locally administered one)\n"
            "  --region     product region: two letters and the code, or RE (default DE276)\n"
            "  --device-id  device id text (default: derived from the MAC)\n"
            "  --operator   the operator edition (\"Spain Brenvik\" in the support list)\n"
            "  --key        firmware public key (the text of mkfirmware --public-key)\n"
            "  --force      replace an existing image (its device data is lost)\n");
}

}  // namespace

int main(int argc, char** argv) {
    MkflashOptions opt;
    std::string out;
    bool haveMac = false, force = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the value so that the loop skips it. The pointer goes into argv and so
        // stays valid for the whole run.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "mkflash: %s needs a value\n", what);
                exit(2);
            }
            return argv[++i];
        };
        if (a == "-o") {
            out = value("-o");
        } else if (a == "--mac") {
            const char* m = value("--mac");
            if (str2ether(m, opt.mac.data()) != 0) {
                fprintf(stderr, "mkflash: bad MAC \"%s\" (aa:bb:cc:dd:ee:ff)\n", m);
                return 2;
            }
            // Tells a MAC that was given from the zero default. An explicit 00:00:00:00:00:00 thus
            // reaches mkflash_build and is refused there, instead of being replaced by a random
            // one.
            haveMac = true;
        } else if (a == "--region") {
            // Stored unchecked, like the other texts; mkflash_build checks them and gives the
            // reason, which ends the run with status 1 and not with the 2 of a usage error.
            opt.region = value("--region");
        } else if (a == "--device-id") {
            opt.deviceId = value("--device-id");
        } else if (a == "--model") {
            opt.model = value("--model");
        } else if (a == "--hw-version") {
            opt.hwVersion = value("--hw-version");
        } else if (a == "--operator") {
            opt.operatorEdition = true;
        } else if (a == "--key") {
            opt.publicKey = value("--key");
        } else if (a == "--force") {
            force = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else {
            // There are no positional arguments, so a bare word ends up here as well.
            fprintf(stderr, "mkflash: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (out.empty()) {
        usage(stderr);
        return 2;
    }
    // The empty seed asks for random bytes, so two runs without --mac give different addresses,
    // and with them different derived device ids.
    if (!haveMac) opt.mac = mkflash_localMac("");
    std::vector<uint8_t> image;
    std::string err = mkflash_build(opt, image);
    // The file is touched only when the build succeeded. Without --force an existing image makes
    // this step fail.
    if (err.empty()) err = mkflash_writeFile(out, image, force);
    if (!err.empty()) {
        fprintf(stderr, "mkflash: %s\n", err.c_str());
        return 1;
    }
    // Room for the 17 characters of aa:bb:cc:dd:ee:ff and the closing NUL.
    char mac[18];
    printf("mkflash: %s: MAC %s, region %s%s\n", out.c_str(), ether2str(opt.mac.data(), mac, 0),
           opt.region.c_str(), opt.operatorEdition ? ", operator edition" : "");
    return 0;
}

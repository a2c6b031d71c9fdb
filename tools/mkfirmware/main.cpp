// mkfirmware: a signed firmware image from partition files and a table text.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rt/rsa_blob.h"
#include "tools/mkfirmware/mkfirmware.h"

namespace {

void usage(FILE* f) {
  fprintf(f,
          "usage: mkfirmware -o IMAGE -k KEY.pem [-t TABLE] [--version X.Y.Z] [--build N] [--release N]\n"
          "                  [--support \"MODEL HWVER\"|any]... [NAME=FILE]...\n"
          "       mkfirmware --public-key KEY.pem\n"
          "  -t            partition-table text (default: the device's layout with product-info moved)\n"
          "  --version     carry a soft-version with this version (and --build, --release)\n"
          "  --support     carry a support list naming this device key (any: every device)\n"
          "  NAME=FILE     carry FILE's bytes as partition NAME\n"
          "  --public-key  print the key's public half as the product-info \"key=\" text\n");
}

// Reads the whole file in binary mode, so CR LF pairs and NUL bytes arrive unchanged. When the
// file does not open, out keeps its old content. An empty file is no error and gives an empty
// string.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

EVP_PKEY* loadKey(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return nullptr;
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  return key;
}

// The trailing %c is there to catch extra text: "1.2.3" converts three fields and passes, "1.2.3x"
// converts four and is refused. Each number gets one byte, so 1.2.3 becomes 0x010203, and 256
// would spill into its neighbour. v is written on success only.
bool parseVersion(const std::string& text, uint32_t& v) {
  unsigned a, b, c;
  char end;
  if (sscanf(text.c_str(), "%u.%u.%u%c", &a, &b, &c, &end) != 3 || a > 255 || b > 255 || c > 255) return false;
  v = a << 16 | b << 8 | c;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, keyPath, tablePath;
  FwImageSpec spec;
  uint32_t version = 0, build = 1, release = 1;
  bool haveVersion = false;
  std::vector<std::string> support;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i onto it, so that the loop does not read the
    // value as an option of its own.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        fprintf(stderr, "mkfirmware: %s needs a value\n", a.c_str());
        exit(2);
      }
      return argv[++i];
    };
    if (a == "-o") out = value();
    else if (a == "-k") keyPath = value();
    else if (a == "-t") tablePath = value();
    else if (a == "--version") {
      if (!parseVersion(value(), version)) {
        fprintf(stderr, "mkfirmware: --version takes X.Y.Z, each 0-255\n");
        return 2;
      }
      // A flag of its own, because 0.0.0 is a valid version and gives the same 0 as the initial
      // value.
      haveVersion = true;
    } else if (a == "--build") build = static_cast<uint32_t>(strtoul(value().c_str(), nullptr, 0));
    else if (a == "--release") release = static_cast<uint32_t>(strtoul(value().c_str(), nullptr, 0));
    else if (a == "--support") {
      const std::string s = value();
      support.push_back(s == "any" ? "MZ_Vindra_Special_Ver" : s);
    } else if (a == "--public-key") {
      // Handled at once, so this mode needs neither -o nor -k, and arguments after the key file
      // are not looked at.
      EVP_PKEY* key = loadKey(value());
      const std::string text = rsaPublicKeyBlobText(key);
      EVP_PKEY_free(key);
      if (text.empty()) {
        fprintf(stderr, "mkfirmware: not an RSA-1024 private key in PEM form\n");
        return 1;
      }
      printf("%s\n", text.c_str());
      return 0;
    } else if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    } else if (const size_t eq = a.find('='); eq != std::string::npos && eq > 0) {
      std::string bytes;
      if (!readFile(a.substr(eq + 1), bytes)) {
        fprintf(stderr, "mkfirmware: cannot read %s\n", a.substr(eq + 1).c_str());
        return 1;
      }
      spec.parts.push_back({a.substr(0, eq), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (out.empty() || keyPath.empty()) {
    usage(stderr);
    return 2;
  }
  // The default goes in first and -t overwrites it, so the table text is set on both paths.
  spec.tableText = mkfirmware_defaultTable();
  if (!tablePath.empty() && !readFile(tablePath, spec.tableText)) {
    fprintf(stderr, "mkfirmware: cannot read %s\n", tablePath.c_str());
    return 1;
  }
  // The generated blobs go behind the NAME=FILE parts. Without --version no soft-version is added,
  // even when --build or --release was given.
  if (haveVersion) spec.parts.push_back({"soft-version", mkfirmware_versionBlob(version, build, release)});
  if (!support.empty()) spec.parts.push_back({"support-list", mkfirmware_supportBlob(support)});
  EVP_PKEY* key = loadKey(keyPath);
  if (!key) {
    fprintf(stderr, "mkfirmware: cannot read a private key from %s\n", keyPath.c_str());
    return 1;
  }
  std::vector<uint8_t> image;
  std::string err = mkfirmware_build(spec, key, image);
  EVP_PKEY_free(key);
  // The output is opened, and so truncated, only after a successful build; a failed build leaves
  // an earlier image as it was.
  if (err.empty()) {
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!f) err = "cannot write " + out;
  }
  if (!err.empty()) {
    fprintf(stderr, "mkfirmware: %s\n", err.c_str());
    return 1;
  }
  printf("mkfirmware: %s: %zu bytes, %zu partitions carried\n", out.c_str(), image.size(), spec.parts.size());
  return 0;
}

// Builder of signed firmware images: a new partition table, the partitions
// the image carries, the checksum and the RSA signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct evp_pkey_st;

struct FwPart {
  std::string name;
  std::vector<uint8_t> data;
};

struct FwImageSpec {
  std::string tableText;     // "partition NAME base N size N" lines
  std::vector<FwPart> parts; // carried partitions, named in the index in this order
  bool corruptChecksum = false;  // tests: a signed image whose checksum is wrong
  std::string indexText;         // tests: this index in place of the one the parts give
};

// A table that keeps the device's identity: the table where the loader finds
// it and before "soft-version" (both share an erase sector), "default-mac"
// kept, "product-info" moved, and a "config-mz" partition.
std::string mkfirmware_defaultTable();
// 8-byte blob header (u32 little-endian length, 4 zero bytes) and the data.
std::vector<uint8_t> mkfirmware_blob(const std::string& data);
std::vector<uint8_t> mkfirmware_versionBlob(uint32_t version, uint32_t build, uint32_t release);
// "SupportList:" and one line per device key.
std::vector<uint8_t> mkfirmware_supportBlob(const std::vector<std::string>& devices);

// The signed image; "" on success, else the reason.
std::string mkfirmware_build(const FwImageSpec& spec, evp_pkey_st* key, std::vector<uint8_t>& image);
// A new RSA-1024 key (the caller frees it with EVP_PKEY_free), or null.
evp_pkey_st* mkfirmware_newKey();

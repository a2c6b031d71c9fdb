/*
 * Assembles a firmware image in memory and signs it with an RSA key. The blob helpers wrap version
 * words and support text into partition data, which the caller puts into the spec along with the
 * table text. mkfirmware_build lays these out behind an index, puts the length word in front,
 * fills in the MD5 checksum and appends the signature. The checksum has to be in place before the
 * signed digest is taken, so the last steps cannot change order. Failures come back as text, and
 * an empty string means success.
 */
#include "tools/mkfirmware/mkfirmware.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "core/adapters/flash/partition.h"
#include "core/system/upgrade.h"
#include "platform/rt/rsa_blob.h"

namespace {

// Most significant byte first: 0x00010203 is stored as 00 01 02 03.
void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

constexpr size_t kMd5Len = 16;

void md5(uint8_t* out, const uint8_t* data, size_t len) { EVP_Digest(data, len, out, nullptr, EVP_md5(), nullptr); }

struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// Signs a finished MD5 digest, so nothing is hashed here; naming MD5 makes OpenSSL put its
// identifier into the PKCS #1 block. len goes in as the room at sig and comes back as the
// signature's length, so a key of another size is refused. sig must have room for
// RSA_SIGNATURE_LEN bytes.
std::string sign(evp_pkey_st* key, const uint8_t* digest, uint8_t* sig) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  size_t len = RSA_SIGNATURE_LEN;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_md5()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), sig, &len, digest, kMd5Len) <= 0 || len != RSA_SIGNATURE_LEN)
    return "the key cannot sign (an RSA-1024 private key is needed)";
  return "";
}

}  // namespace

std::string mkfirmware_defaultTable() {
  return "partition uboot base 0x000000 size 0x020000\r\n"
         "partition os-image base 0x020000 size 0x120000\r\n"
         "partition partition-table base 0x141008 size 0x004ff8\r\n"
         "partition soft-version base 0x146000 size 0x001000\r\n"
         "partition default-mac base 0x150000 size 0x001000\r\n"
         "partition support-list base 0x152000 size 0x001000\r\n"
         "partition product-info base 0x153000 size 0x001000\r\n"
         "partition config-mz base 0x154000 size 0x00c000\r\n"
         "partition rootfs base 0x160000 size 0x400000\r\n"
         "partition app base 0x560000 size 0x290000\r\n"
         "partition log base 0x7f0000 size 0x010000\r\n";
}

std::vector<uint8_t> mkfirmware_blob(const std::string& data) {
  std::vector<uint8_t> out(NM_BLOB_HEADER_LEN, 0);
  // Little-endian, unlike the version words: 16 data bytes give 10 00 00 00. The rest of the
  // header keeps its zeros.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(data.size() >> (8 * i));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> mkfirmware_versionBlob(uint32_t version, uint32_t build, uint32_t release) {
  uint8_t words[16] = {};
  putBe32(words, version);
  putBe32(words + 4, build);
  putBe32(words + 8, release);
  // The explicit length keeps the zero bytes, at which a plain C string would end. The fourth word
  // stays zero.
  return mkfirmware_blob(std::string(reinterpret_cast<char*>(words), sizeof words));
}

std::vector<uint8_t> mkfirmware_supportBlob(const std::vector<std::string>& devices) {
  std::string text = "SupportList:\r\n";
  for (const auto& d : devices) text += d + "\r\n";
  return mkfirmware_blob(text);
}

std::string mkfirmware_build(const FwImageSpec& spec, evp_pkey_st* key, std::vector<uint8_t>& image) {
  if (spec.tableText.size() > NM_PTN_TEXT_MAX) return "the table text is over 2000 characters";
  // Payload: index, table header word and text, then the data 4-byte aligned.
  std::vector<uint8_t> payload(FWUP_TABLE_TEXT_AT, 0);
  payload.insert(payload.end(), spec.tableText.begin(), spec.tableText.end());
  payload.push_back(0);
  std::string index;
  for (const FwPart& p : spec.parts) {
    // Rounds up to a multiple of 4 before the base is noted: 2049 becomes 2052, while 2052 stays.
    // Bases count from the start of the payload, not of the image.
    payload.resize((payload.size() + 3) & ~size_t{3}, 0);
    index += "fwup-ptn " + p.name + " base " + std::to_string(payload.size()) + " size " +
             std::to_string(p.data.size()) + "\r\n";
    payload.insert(payload.end(), p.data.begin(), p.data.end());
  }
  // Replaces the text only; the data of the parts is already in the payload and stays there.
  if (!spec.indexText.empty()) index = spec.indexText;
  // The limit keeps at least one zero byte behind the index, as its area was zero-filled.
  if (index.size() >= FWUP_INDEX_LEN) return "the index is over 2047 characters";
  memcpy(payload.data(), index.data(), index.size());
  const uint64_t L = FWUP_PAYLOAD_AT + payload.size();
  // The padding goes at the end, so the bases in the index remain right.
  if (L < FWUP_LEN_MIN) payload.resize(FWUP_LEN_MIN - FWUP_PAYLOAD_AT, 0);
  if (FWUP_PAYLOAD_AT + payload.size() > FWUP_LEN_MAX) return "the image is over the largest the device takes";
  const uint32_t len = static_cast<uint32_t>(FWUP_PAYLOAD_AT + payload.size());

  // len leaves out the signature, and so does the length word at the start of the image.
  image.assign(len + RSA_SIGNATURE_LEN, 0);
  putBe32(image.data(), len);
  memcpy(image.data() + FWUP_PAYLOAD_AT, payload.data(), payload.size());
  // The checksum is taken with this constant standing in its own field, so the constant must be
  // there before the first md5 call and the result then overwrites it.
  memcpy(image.data() + FWUP_CHECKSUM_AT, FWUP_CHECKSUM_CONSTANT, FWUP_CHECKSUM_LEN);
  uint8_t digest[kMd5Len];
  md5(digest, image.data() + FWUP_CHECKSUM_AT, len - FWUP_CHECKSUM_AT);
  // Done before the second digest, so the signature still matches and the checksum alone is wrong.
  if (spec.corruptChecksum) digest[0] ^= 0xff;
  memcpy(image.data() + FWUP_CHECKSUM_AT, digest, sizeof digest);
  md5(digest, image.data() + FWUP_CHECKSUM_AT, len - FWUP_CHECKSUM_AT);
  return sign(key, digest, image.data() + len);
}

evp_pkey_st* mkfirmware_newKey() { return EVP_RSA_gen(1024); }

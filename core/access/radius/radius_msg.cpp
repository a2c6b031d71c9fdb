// The RADIUS message library: one owned buffer with an index of attribute
// offsets. Every read is bounded by the bytes in use; authenticators are
// compared in constant time; a failed append leaves the message as it was.
#include "core/access/radius/radius_msg.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/framework/digest.h"

namespace {

// Selects how radius_msg_print renders a value: KIND_TEXT as escaped characters, KIND_IP and
// KIND_INT32 only when the value is four bytes long, KIND_UNDIST and KIND_HEX alike as a hex dump.
enum AttrKind { KIND_UNDIST, KIND_TEXT, KIND_IP, KIND_HEX, KIND_INT32, KIND_IPV6 };

struct AttrInfo {
  uint8_t type;
  const char* name;
  AttrKind kind;
};

// Serves printing only; a type absent here is still parsed, counted and found. The array size is
// spelled out, so it must change with the entries: too many do not compile, and too few leave a
// trailing entry with type 0 and a null name.
constexpr std::array<AttrInfo, 38> kAttrs{{
    {1, "User-Name", KIND_TEXT},
    {2, "User-Password", KIND_UNDIST},
    {4, "NAS-IP-Address", KIND_IP},
    {5, "NAS-Port", KIND_INT32},
    {12, "Framed-MTU", KIND_INT32},
    {24, "State", KIND_UNDIST},
    {25, "Class", KIND_UNDIST},
    {26, "Vendor-Specific", KIND_UNDIST},
    {27, "Session-Timeout", KIND_INT32},
    {28, "Idle-Timeout", KIND_INT32},
    {29, "Termination-Action", KIND_INT32},
    {30, "Called-Station-Id", KIND_TEXT},
    {31, "Calling-Station-Id", KIND_TEXT},
    {32, "NAS-Identifier", KIND_TEXT},
    {40, "Acct-Status-Type", KIND_INT32},
    {41, "Acct-Delay-Time", KIND_INT32},
    {42, "Acct-Input-Octets", KIND_INT32},
    {43, "Acct-Output-Octets", KIND_INT32},
    {44, "Acct-Session-Id", KIND_TEXT},
    {45, "Acct-Authentic", KIND_INT32},
    {46, "Acct-Session-Time", KIND_INT32},
    {47, "Acct-Input-Packets", KIND_INT32},
    {48, "Acct-Output-Packets", KIND_INT32},
    {49, "Acct-Terminate-Cause", KIND_INT32},
    {50, "Acct-Multi-Session-Id", KIND_TEXT},
    {51, "Acct-Link-Count", KIND_INT32},
    {52, "Acct-Input-Gigawords", KIND_INT32},
    {53, "Acct-Output-Gigawords", KIND_INT32},
    {55, "Event-Timestamp", KIND_INT32},
    {61, "NAS-Port-Type", KIND_INT32},
    {64, "Tunnel-Type", KIND_HEX},
    {65, "Tunnel-Medium-Type", KIND_HEX},
    {77, "Connect-Info", KIND_TEXT},
    {79, "EAP-Message", KIND_UNDIST},
    {80, "Message-Authenticator", KIND_UNDIST},
    {81, "Tunnel-Private-Group-Id", KIND_HEX},
    {85, "Acct-Interim-Interval", KIND_INT32},
    {95, "NAS-IPv6-Address", KIND_IPV6},
}};

// Linear search by type; null means the type is not in the table, and the printer then shows the
// attribute without its value.
const AttrInfo* attrInfo(uint8_t type) {
  for (const AttrInfo& a : kAttrs)
    if (a.type == type) return &a;
  return nullptr;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 as an
  // int would run into the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The cast keeps only 16 bits, which is why sealMsgAuth turns away messages above
// RADIUS_MAX_MSG_LEN before it gets here.
void writeLength(RadiusMsg* msg) { msg->hdr->length = htons(static_cast<uint16_t>(msg->used)); }

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

// MD5 of the secret followed by one more buffer: every block of the hiding chains.
void secretDigest(const uint8_t* secret, size_t secretLen, const uint8_t* a, size_t aLen, const uint8_t* b,
                  size_t bLen, uint8_t out[MD5_DIGEST_LEN]) {
  const uint8_t* addr[3] = {secret, a, b};
  const size_t len[3] = {secretLen, aLen, bLen};
  // A null b drops the third part, so the first block of a chain with an extra part hashes three
  // buffers and the later blocks two.
  md5Vector(b ? 3 : 2, addr, len, out);
}

// The RFC 2865 / RFC 2548 chain over 16-byte blocks: the first block is keyed
// by (auth, extra), each later one by the previous cipher block.
void hideChain(uint8_t* data, size_t len, bool decrypt, const uint8_t* secret, size_t secretLen,
               const uint8_t* auth, const uint8_t* extra, size_t extraLen) {
  uint8_t b[MD5_DIGEST_LEN];
  uint8_t prevCipher[MD5_DIGEST_LEN];
  // Works in place and always on whole blocks, so len must be a multiple of 16; callers pad
  // beforehand or reject other lengths. A 32-byte value takes two rounds, at offsets 0 and 16.
  for (size_t off = 0; off < len; off += MD5_DIGEST_LEN) {
    if (off == 0)
      secretDigest(secret, secretLen, auth, RADIUS_AUTH_LEN, extra, extraLen, b);
    else
      secretDigest(secret, secretLen, prevCipher, MD5_DIGEST_LEN, nullptr, 0, b);
    // When decrypting, the cipher block has to be saved before the XOR below overwrites it, as the
    // next block's digest depends on it. When encrypting, the cipher exists only after the XOR,
    // hence the second copy on the other side of the loop.
    if (decrypt) std::memcpy(prevCipher, data + off, MD5_DIGEST_LEN);
    for (size_t i = 0; i < MD5_DIGEST_LEN; i++) data[off + i] ^= b[i];
    if (!decrypt) std::memcpy(prevCipher, data + off, MD5_DIGEST_LEN);
  }
  // The last digest, XORed with the last cipher block, gives back plain text, so it is not left on
  // the stack.
  OPENSSL_cleanse(b, sizeof b);
}

// Position of the one Message-Authenticator, or -1 with its line (none, or several).
long singleMsgAuth(const RadiusMsg* msg) {
  long found = -1;
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    if (a.type != RADIUS_ATTR_MESSAGE_AUTHENTICATOR) continue;
    // A second one fails the lookup instead of the first winning, so a message never passes with a
    // further Message-Authenticator left unchecked.
    if (found >= 0) {
      printf("Multiple Message-Authenticator attributes in RADIUS message\n");
      return -1;
    }
    // This is an index into attrPos, not a byte offset; msgAuthMac wants the offset, so its caller
    // translates it through attrPos.
    found = static_cast<long>(i);
  }
  if (found < 0) printf("No Message-Authenticator attribute found\n");
  return found;
}

// HMAC-MD5 of the whole message with the Message-Authenticator at `pos` taken as
// zeros and, when given, `auth` in place of the header's authenticator.
void msgAuthMac(const RadiusMsg* msg, size_t pos, const uint8_t* auth, const uint8_t* secret, size_t secretLen,
                uint8_t mac[MD5_DIGEST_LEN]) {
  static const uint8_t zeros[RADIUS_AUTH_LEN] = {};
  // Skips the attribute's type and length bytes. The value must be a full 16 bytes inside the
  // message, or the last length below would wrap around; callers make sure of that first.
  const size_t valueOff = pos + 2;
  const uint8_t* addr[5] = {msg->buf, auth ? auth : msg->hdr->authenticator, msg->buf + RADIUS_HDR_LEN, zeros,
                            msg->buf + valueOff + RADIUS_AUTH_LEN};
  // The five parts cover the message without copying or changing it. With 58 bytes in use and the
  // attribute at offset 20, valueOff is 22 and the lengths are 4, 16, 2, 16 and 20, which add up
  // to 58.
  const size_t len[5] = {4, RADIUS_AUTH_LEN, valueOff - RADIUS_HDR_LEN, RADIUS_AUTH_LEN,
                         msg->used - valueOff - RADIUS_AUTH_LEN};
  hmacMd5Vector(secret, secretLen, 5, addr, len, mac);
}

// Appends the attribute with a zero value as a placeholder, so that the message has its final size
// before the HMAC is computed. The returned pointer holds only until the next append.
uint8_t* appendZeroMsgAuth(RadiusMsg* msg) {
  static const uint8_t zeros[RADIUS_AUTH_LEN] = {};
  uint8_t* attr = radius_msg_add_attr(msg, RADIUS_ATTR_MESSAGE_AUTHENTICATOR, zeros, sizeof zeros);
  if (!attr) printf("WARNING: Could not add Message-Authenticator\n");
  return attr;
}

// With a secret: appends the Message-Authenticator and fills it with the HMAC over
// the message, whose header then holds the length and `reqAuth` when given.
// Without one only the length is written.
int sealMsgAuth(RadiusMsg* msg, const uint8_t* secret, size_t secretLen, const uint8_t* reqAuth) {
  // The append comes first because the HMAC also covers the header's length field, which must
  // already count these 18 bytes.
  uint8_t* attr = secret ? appendZeroMsgAuth(msg) : nullptr;
  if (secret && !attr) return -1;
  if (msg->used > RADIUS_MAX_MSG_LEN) {
    printf("WARNING: too long RADIUS message (%lu)\n", static_cast<unsigned long>(msg->used));
    return -1;
  }
  writeLength(msg);
  // Has to precede the HMAC: msgAuthMac is called with a null auth below and so reads the
  // authenticator from the header.
  if (reqAuth) std::memcpy(msg->hdr->authenticator, reqAuth, RADIUS_AUTH_LEN);
  if (attr) {
    // No append happens after attr was obtained, so it still points into the current buffer and
    // the subtraction gives its offset.
    const size_t pos = static_cast<size_t>(attr - msg->buf);
    msgAuthMac(msg, pos, nullptr, secret, secretLen, msg->buf + pos + 2);
  }
  return 0;
}

// Returns a copy of the first sub-attribute that matches both vendor and subtype, without its two
// header bytes. An attribute's value is a 4-byte vendor number followed by sub-attributes, each
// with a type, a length that counts its own header, and data.
std::optional<RadiusBytes> vendorValue(const RadiusMsg* msg, uint32_t vendor, uint8_t subtype) {
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    if (a.type != RADIUS_ATTR_VENDOR_SPECIFIC || a.len < 4 || be32(a.value) != vendor) continue;
    const uint8_t* p = a.value + 4;
    size_t left = a.len - 4;
    while (left >= 2) {
      const size_t subLen = p[1];
      // A length below 2 would stop the walk from advancing, and one above left would run past the
      // attribute. The break gives up on this attribute only; the outer loop goes on with the
      // next.
      if (subLen < 2 || subLen > left) break;
      if (p[0] == subtype) return RadiusBytes(p + 2, p + subLen);
      p += subLen;
      left -= subLen;
    }
  }
  return std::nullopt;
}

}  // namespace

void radius_random(uint8_t* buf, size_t len) {
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what it already has. Any other error takes the OpenSSL path, and if that fails
  // too the process aborts, so callers never go on with an unfilled buffer.
  while (got < len) {
    const ssize_t n = getrandom(buf + got, len - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No getrandom in this kernel: OpenSSL's generator is seeded from the same source.
      if (RAND_bytes(buf + got, static_cast<int>(len - got)) != 1) abort();
      return;
    }
  }
}

// Never returns null, so the result can go straight to printf; the strings are literals and must
// not be freed.
const char* radius_code_name(uint8_t code) {
  switch (code) {
    case RADIUS_CODE_ACCESS_REQUEST: return "Access-Request";
    case RADIUS_CODE_ACCESS_ACCEPT: return "Access-Accept";
    case RADIUS_CODE_ACCESS_REJECT: return "Access-Reject";
    case RADIUS_CODE_ACCOUNTING_REQUEST: return "Accounting-Request";
    case RADIUS_CODE_ACCOUNTING_RESPONSE: return "Accounting-Response";
    case RADIUS_CODE_ACCESS_CHALLENGE: return "Access-Challenge";
    case RADIUS_CODE_STATUS_SERVER: return "Status-Server";
    case RADIUS_CODE_STATUS_CLIENT: return "Status-Client";
    case RADIUS_CODE_RESERVED: return "Reserved";
    default: return "?Unknown?";
  }
}

// The new message has a zero authenticator and a zero length field. For a request with a password,
// call radius_msg_new_authenticator before radius_msg_put_user_password, and seal last, since each
// step uses what the one before it wrote.
RadiusMsg* radius_msg_create(uint8_t code, uint8_t identifier) {
  auto* msg = new (std::nothrow) RadiusMsg;
  if (!msg) return nullptr;
  if (radius_msg_setup(msg, RADIUS_DEFAULT_CAPACITY) < 0) {
    delete msg;
    return nullptr;
  }
  radius_msg_set_code(msg, code, identifier);
  return msg;
}

int radius_msg_setup(RadiusMsg* msg, size_t capacity) {
  // The minimum leaves room for the header and also keeps capacity above zero, which the doubling
  // in radius_msg_add_attr needs in order to end. The message is then overwritten without freeing
  // anything, so one that still owns buffers must be released first.
  if (!msg || capacity < RADIUS_HDR_LEN) return -1;
  *msg = RadiusMsg{};
  auto* buf = static_cast<uint8_t*>(calloc(capacity, 1));
  auto* pos = static_cast<size_t*>(calloc(RADIUS_DEFAULT_ATTR_SLOTS, sizeof(size_t)));
  if (!buf || !pos) {
    // Either allocation may have succeeded alone; free accepts the null one, and msg stays in its
    // empty state.
    free(buf);
    free(pos);
    return -1;
  }
  msg->buf = buf;
  msg->capacity = capacity;
  // The header counts as used from the start, so the first attribute lands at offset 20. The
  // length field in the header does not follow this count; it is written on sealing.
  msg->used = RADIUS_HDR_LEN;
  msg->hdr = reinterpret_cast<RadiusHdr*>(buf);
  msg->attrPos = pos;
  msg->attrCapacity = RADIUS_DEFAULT_ATTR_SLOTS;
  return 0;
}

void radius_msg_set_code(RadiusMsg* msg, uint8_t code, uint8_t identifier) {
  msg->hdr->code = code;
  msg->hdr->identifier = identifier;
}

// Frees the buffers but not the struct, for a message set up in storage the caller owns. The reset
// to the empty state makes a second release harmless.
void radius_msg_release(RadiusMsg* msg) {
  if (!msg) return;
  free(msg->buf);
  free(msg->attrPos);
  *msg = RadiusMsg{};
}

void radius_msg_free(RadiusMsg* msg) {
  radius_msg_release(msg);
  delete msg;
}

// The view points into the message, so an append that moves the buffer invalidates it. The index
// is not checked against attrCount, and the subtraction relies on a length byte of at least 2,
// which both radius_msg_add_attr and radius_msg_decode guarantee.
RadiusAttrView radius_msg_attr(const RadiusMsg* msg, size_t i) {
  const uint8_t* a = msg->buf + msg->attrPos[i];
  return {a[0], a + 2, static_cast<size_t>(a[1] - 2)};
}

uint8_t* radius_msg_add_attr(RadiusMsg* msg, uint8_t type, const uint8_t* data, size_t len) {
  // The length byte counts the two header bytes as well, so 253 bytes of value give 255, the most
  // it can hold.
  if (len > RADIUS_MAX_ATTR_LEN) {
    printf("radius_msg_add_attr: too long attribute (%lu bytes)\n", static_cast<unsigned long>(len));
    return nullptr;
  }
  // Both the buffer and the index are grown before anything is written, so a failed allocation
  // leaves the contents and counts untouched. Since the buffer may move here, data must not point
  // into this same message.
  const size_t need = msg->used + 2 + len;
  if (need > msg->capacity) {
    // Doubling keeps repeated appends cheap: with 1000 bytes used of 1024 and a 50-byte value,
    // need is 1052 and the capacity becomes 2048.
    size_t cap = msg->capacity;
    while (cap < need) cap *= 2;
    auto* buf = static_cast<uint8_t*>(realloc(msg->buf, cap));
    if (!buf) return nullptr;
    std::memset(buf + msg->capacity, 0, cap - msg->capacity);
    msg->buf = buf;
    // The header pointer aliases the start of the buffer and would dangle after a move if it were
    // not set again.
    msg->hdr = reinterpret_cast<RadiusHdr*>(buf);
    msg->capacity = cap;
  }
  if (msg->attrCount == msg->attrCapacity) {
    auto* pos = static_cast<size_t*>(realloc(msg->attrPos, 2 * msg->attrCapacity * sizeof(size_t)));
    if (!pos) return nullptr;
    msg->attrPos = pos;
    msg->attrCapacity *= 2;
  }
  uint8_t* attr = msg->buf + msg->used;
  attr[0] = type;
  attr[1] = static_cast<uint8_t>(len + 2);
  if (len) std::memcpy(attr + 2, data, len);
  msg->attrPos[msg->attrCount++] = msg->used;
  msg->used = need;
  return attr;
}

// Returns 1 on success and 0 when the append failed, unlike the setup and seal functions, where 0
// is success.
int radius_msg_put_u32(RadiusMsg* msg, uint8_t type, uint32_t value) {
  uint8_t v[4];
  putBe32(v, value);
  return radius_msg_add_attr(msg, type, v, sizeof v) ? 1 : 0;
}

uint8_t* radius_msg_put_user_password(RadiusMsg* msg, const uint8_t* pw, size_t len, const uint8_t* secret,
                                      size_t secretLen) {
  // The limit matches the local buffer, and a longer password is refused, not cut. Null is
  // returned here as well as for a failed append.
  if (len > RADIUS_MAX_PASSWORD_LEN) return nullptr;
  uint8_t buf[RADIUS_MAX_PASSWORD_LEN] = {};
  if (len) std::memcpy(buf, pw, len);
  // Rounds up to whole blocks with at least one, the rest being zeros from the buffer: an empty
  // password takes 16 bytes, 16 take 16, and 17 take 32.
  const size_t padded = std::max<size_t>(MD5_DIGEST_LEN, (len + 15) / 16 * 16);
  // Keyed by the authenticator now in the header, so changing that afterwards would make the
  // password unreadable to the server.
  hideChain(buf, padded, false, secret, secretLen, msg->hdr->authenticator, nullptr, 0);
  uint8_t* attr = radius_msg_add_attr(msg, RADIUS_ATTR_USER_PASSWORD, buf, padded);
  OPENSSL_cleanse(buf, sizeof buf);
  return attr;
}

void radius_msg_new_authenticator(RadiusMsg* msg, const uint8_t* data, size_t len) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint32_t now[2] = {static_cast<uint32_t>(tv.tv_sec), static_cast<uint32_t>(tv.tv_usec)};
  // Sixteen random bytes make the authenticator unpredictable, which the
  // password hiding relies on; time and data only keep it unique.
  uint8_t rnd[16];
  radius_random(rnd, sizeof rnd);
  const uint8_t* addr[3] = {reinterpret_cast<const uint8_t*>(now), data, rnd};
  // A null data counts as empty whatever len says, so callers without extra input may pass null.
  const size_t lens[3] = {sizeof now, data ? len : 0, sizeof rnd};
  md5Vector(3, addr, lens, msg->hdr->authenticator);
}

// Returns a message that owns a copy of the datagram, to be freed with radius_msg_free, or null on
// malformed input or lack of memory. Only the structure is checked here; authenticity is left to
// the check functions.
RadiusMsg* radius_msg_decode(const uint8_t* data, size_t len) {
  if (!data || len < RADIUS_HDR_LEN) return nullptr;
  // The message's own length field decides where it ends. It may be smaller than the datagram,
  // whose surplus is ignored, but never larger.
  const size_t msgLen = be16(data + 2);
  if (msgLen < RADIUS_HDR_LEN || msgLen > len) {
    printf("Invalid RADIUS message length\n");
    return nullptr;
  }
  if (len > msgLen) printf("Ignored %lu extra bytes after RADIUS message\n", static_cast<unsigned long>(len - msgLen));
  // The attributes are checked before anything is allocated: a bad one yields no message.
  size_t count = 0;
  // The test for two remaining bytes comes first so that reading the length byte stays inside the
  // message. A length below 2 would stall or misplace the walk. With msgLen 26, an attribute at
  // offset 20 may be 6 bytes long and ends the loop exactly, while 7 is refused.
  for (size_t p = RADIUS_HDR_LEN; p < msgLen; p += data[p + 1], count++)
    if (msgLen - p < 2 || data[p + 1] < 2 || data[p + 1] > msgLen - p) return nullptr;
  auto* msg = new (std::nothrow) RadiusMsg;
  if (!msg || radius_msg_setup(msg, msgLen) < 0) {
    // A failed setup has already freed its own buffers, so only the struct remains, and deleting
    // null is harmless.
    delete msg;
    return nullptr;
  }
  std::memcpy(msg->buf, data, msgLen);
  msg->used = msgLen;
  // The index starts with 16 slots and doubles until everything fits: 40 attributes go through 32
  // to 64.
  if (count > msg->attrCapacity) {
    size_t slots = msg->attrCapacity;
    while (slots < count) slots *= 2;
    auto* pos = static_cast<size_t*>(realloc(msg->attrPos, slots * sizeof(size_t)));
    if (!pos) {
      // A failed realloc leaves the old index allocated, so the whole message is released and not
      // just the struct.
      radius_msg_free(msg);
      return nullptr;
    }
    msg->attrPos = pos;
    msg->attrCapacity = slots;
  }
  // No bounds checks are needed on this second walk, as the first one accepted the very same bytes
  // and sized the index by their count.
  for (size_t p = RADIUS_HDR_LEN; p < msgLen; p += data[p + 1]) msg->attrPos[msg->attrCount++] = p;
  return msg;
}

void radius_msg_print(const RadiusMsg* msg) {
  printf("RADIUS message: code=%d (%s) identifier=%d length=%d\n", msg->hdr->code, radius_code_name(msg->hdr->code),
         msg->hdr->identifier, ntohs(msg->hdr->length));
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    const AttrInfo* info = attrInfo(a.type);
    printf("   Attribute %d (%s) length=%d\n", a.type, info ? info->name : "?Unknown?", static_cast<int>(a.len + 2));
    if (!info) continue;
    switch (info->kind) {
      case KIND_TEXT:
        printf("      Value: '");
        // The value has no terminator and may hold any byte, so it is printed by length, with
        // bytes outside printable ASCII shown in hex, such as <0a> for a newline.
        for (size_t j = 0; j < a.len; j++) {
          if (a.value[j] >= ' ' && a.value[j] <= '~')
            putchar(a.value[j]);
          else
            printf("<%02x>", a.value[j]);
        }
        printf("'\n");
        break;
      case KIND_IP:
        // inet_ntop reads four bytes whatever the attribute's length, so other lengths must not
        // reach it.
        if (a.len == 4) {
          char text[INET_ADDRSTRLEN];
          inet_ntop(AF_INET, a.value, text, sizeof text);
          printf("      Value: %s\n", text);
        } else {
          printf("      Invalid IP address length %d\n", static_cast<int>(a.len));
        }
        break;
      case KIND_INT32:
        if (a.len == 4)
          printf("      Value: %u\n", be32(a.value));
        else
          printf("      Invalid INT32 length %d\n", static_cast<int>(a.len));
        break;
      case KIND_UNDIST:
      case KIND_HEX:
        printf("      Value:");
        for (size_t j = 0; j < a.len; j++) printf(" %02x", a.value[j]);
        printf("\n");
        break;
      case KIND_IPV6:
        break;
    }
  }
}

int radius_msg_check_reply(const RadiusMsg* reply, const uint8_t* secret, size_t secretLen, const RadiusMsg* req,
                           int requireMsgAuth) {
  // Returns 0 for a valid reply and 1 for every failure, including a missing request, so the
  // result must not be read as a boolean success.
  if (!req) {
    printf("No matching Access-Request message found\n");
    return 1;
  }
  // The request's authenticator is passed because the reply's header already holds the Response
  // Authenticator, which was computed after the HMAC.
  if (requireMsgAuth && radius_msg_check_msg_auth(reply, secret, secretLen, req->hdr->authenticator)) return 1;
  // Recomputes the digest as radius_msg_seal_reply does: the first four header bytes, the
  // request's authenticator, the attributes, then the secret. Both functions must keep the same
  // parts in the same order.
  const uint8_t* addr[4] = {reply->buf, req->hdr->authenticator, reply->buf + RADIUS_HDR_LEN, secret};
  const size_t len[4] = {4, RADIUS_AUTH_LEN, reply->used - RADIUS_HDR_LEN, secretLen};
  uint8_t hash[MD5_DIGEST_LEN];
  md5Vector(4, addr, len, hash);
  if (!sameBytes(hash, reply->hdr->authenticator, MD5_DIGEST_LEN)) {
    printf("Response Authenticator invalid!\n");
    return 1;
  }
  return 0;
}

int radius_msg_check_msg_auth(const RadiusMsg* msg, const uint8_t* secret, size_t secretLen,
                              const uint8_t* reqAuth) {
  const long i = singleMsgAuth(msg);
  if (i < 0) return 1;
  const RadiusAttrView a = radius_msg_attr(msg, static_cast<size_t>(i));
  uint8_t mac[MD5_DIGEST_LEN] = {};
  // A null reqAuth makes the HMAC use the message's own header authenticator, which fits a
  // request. The length test must come first, as msgAuthMac assumes a 16-byte value.
  if (a.len == RADIUS_AUTH_LEN) msgAuthMac(msg, msg->attrPos[i], reqAuth, secret, secretLen, mac);
  if (a.len != RADIUS_AUTH_LEN || !sameBytes(mac, a.value, MD5_DIGEST_LEN)) {
    printf("Invalid Message-Authenticator!\n");
    return 1;
  }
  return 0;
}

int radius_msg_verify_reply(const RadiusMsg* reply, const uint8_t* secret, size_t secretLen, const RadiusMsg* req) {
  const int hasMsgAuth = radius_msg_attr_count(reply, RADIUS_ATTR_MESSAGE_AUTHENTICATOR, 0) > 0;
  return radius_msg_check_reply(reply, secret, secretLen, req, hasMsgAuth);
}

// minLen applies to the value without its two header bytes; 0 counts every attribute of the type,
// even empty ones.
int radius_msg_attr_count(const RadiusMsg* msg, uint8_t type, size_t minLen) {
  int n = 0;
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    if (a.type == type && a.len >= minLen) n++;
  }
  return n;
}

// Leaves the authenticator as it is, so it must be set beforehand. Attributes added after sealing
// are covered by neither the length field nor the HMAC.
int radius_msg_seal(RadiusMsg* msg, const uint8_t* secret, size_t secretLen) {
  return sealMsgAuth(msg, secret, secretLen, nullptr);
}

int radius_msg_seal_reply(RadiusMsg* msg, const uint8_t* secret, size_t secretLen, const uint8_t* reqAuth) {
  if (sealMsgAuth(msg, secret, secretLen, reqAuth) < 0) return -1;
  // The order matters: the HMAC was made with reqAuth in the header, and this digest covers the
  // finished Message-Authenticator among the attributes. Only then does the result replace reqAuth
  // in the header.
  const uint8_t* addr[4] = {msg->buf, reqAuth, msg->buf + RADIUS_HDR_LEN, secret};
  const size_t len[4] = {4, RADIUS_AUTH_LEN, msg->used - RADIUS_HDR_LEN, secretLen};
  md5Vector(4, addr, len, msg->hdr->authenticator);
  return 0;
}

void radius_msg_seal_acct(RadiusMsg* msg, const uint8_t* secret, size_t secretLen) {
  if (msg->used > RADIUS_MAX_MSG_LEN)
    printf("WARNING: too long RADIUS messages (%lu)\n", static_cast<unsigned long>(msg->used));
  writeLength(msg);
  // The digest runs over the whole buffer, header included, so the field must be zero while it is
  // computed and is filled with the result afterwards.
  std::memset(msg->hdr->authenticator, 0, RADIUS_AUTH_LEN);
  const uint8_t* addr[2] = {msg->buf, secret};
  const size_t len[2] = {msg->used, secretLen};
  md5Vector(2, addr, len, msg->hdr->authenticator);
}

int radius_msg_put_ext_auth(RadiusMsg* msg, const uint8_t* data, size_t len) {
  // Splits data over consecutive attributes, so 600 bytes become 253, 253 and 94. Empty data adds
  // no attribute and still returns 1.
  for (size_t off = 0; off < len; off += RADIUS_MAX_ATTR_LEN)
    if (!radius_msg_add_attr(msg, RADIUS_ATTR_EAP_MESSAGE, data + off, std::min(RADIUS_MAX_ATTR_LEN, len - off)))
      return 0;
  return 1;
}

std::optional<RadiusBytes> radius_msg_take_ext_auth(const RadiusMsg* msg) {
  // Keeps a message without the attribute, which gives no value, apart from one whose attributes
  // are all empty, which gives an empty vector.
  if (radius_msg_attr_count(msg, RADIUS_ATTR_EAP_MESSAGE, 0) == 0) return std::nullopt;
  RadiusBytes out;
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    // Joins the pieces in message order, which undoes the split made by radius_msg_put_ext_auth.
    if (a.type == RADIUS_ATTR_EAP_MESSAGE) out.insert(out.end(), a.value, a.value + a.len);
  }
  return out;
}

// Three outcomes: 1 when copied, 0 when src has no such attribute, and -1 when the append failed.
// dst and src must be different messages, as the value points into src while the buffer of dst may
// move.
int radius_msg_copy_first(RadiusMsg* dst, const RadiusMsg* src, uint8_t type) {
  const uint8_t* value;
  size_t len;
  if (radius_msg_find_attr(src, type, &value, &len, nullptr) < 0) return 0;
  return radius_msg_add_attr(dst, type, value, len) ? 1 : -1;
}

int radius_msg_read_attr(const RadiusMsg* msg, uint8_t type, uint8_t* buf, size_t size) {
  const uint8_t* value;
  size_t len;
  if (radius_msg_find_attr(msg, type, &value, &len, nullptr) < 0) return -1;
  // Copies at most size bytes but returns the full length, so a result above size tells the caller
  // that the value was cut. A null buf merely asks for the length.
  if (buf && len) std::memcpy(buf, value, std::min(len, size));
  return static_cast<int>(len);
}

int radius_msg_find_attr(const RadiusMsg* msg, uint8_t type, const uint8_t** value, size_t* len,
                         const uint8_t* after) {
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    // To visit every attribute of a type, pass null first and then the value pointer from the
    // previous call; comparing addresses works because the index is in buffer order. An append in
    // between may move the buffer and void that pointer.
    if (a.type != type || (after && a.value <= after)) continue;
    *value = a.value;
    *len = a.len;
    return 0;
  }
  return -1;
}

std::optional<RadiusBytes> radius_msg_find_vendor(const RadiusMsg* msg, uint32_t vendor, uint8_t subtype) {
  return vendorValue(msg, vendor, subtype);
}

std::optional<RadiusBytes> ms_key_unwrap(const uint8_t* value, size_t len, const uint8_t* reqAuth,
                                         const uint8_t* secret, size_t secretLen) {
  // Two salt bytes and at least one 16-byte cipher block are needed, so 18 is the shortest usable
  // length.
  if (len <= 17) return std::nullopt;
  const size_t cipherLen = len - 2;
  if (cipherLen % 16) {
    printf("Invalid ms key len %lu\n", static_cast<unsigned long>(cipherLen));
    return std::nullopt;
  }
  RadiusBytes plain(value + 2, value + len);
  hideChain(plain.data(), plain.size(), true, secret, secretLen, reqAuth, value, 2);
  // The first plain byte is the key's length and the rest is key and padding. A 34-byte value
  // holds 32 cipher bytes, which decrypt to the length 16, the key and 15 bytes of padding.
  const size_t keyLen = plain[0];
  std::optional<RadiusBytes> key;
  // A wrong secret decrypts to noise, and this bound catches a length that cannot fit. A small
  // enough length still passes, so a returned key is no proof that the secret was right.
  if (keyLen > plain.size() - 1)
    printf("Failed to decrypt MPPE key\n");
  else
    key = RadiusBytes(plain.begin() + 1, plain.begin() + 1 + static_cast<long>(keyLen));
  OPENSSL_cleanse(plain.data(), plain.size());
  return key;
}

std::optional<RadiusBytes> ms_key_wrap(const uint8_t* key, size_t keyLen, uint16_t salt, const uint8_t* reqAuth,
                                       const uint8_t* secret, size_t secretLen) {
  if (keyLen > 255) return std::nullopt;
  // Room for the length byte and the key, rounded up to whole blocks: 15 key bytes give 16, 16
  // give 32, and 32 give 48.
  RadiusBytes cipher((keyLen + 1 + 15) / 16 * 16, 0);
  cipher[0] = static_cast<uint8_t>(keyLen);
  if (keyLen) std::memcpy(cipher.data() + 1, key, keyLen);
  const uint8_t saltBytes[2] = {static_cast<uint8_t>(salt >> 8), static_cast<uint8_t>(salt)};
  hideChain(cipher.data(), cipher.size(), false, secret, secretLen, reqAuth, saltBytes, 2);
  return cipher;
}

std::optional<RadiusMppeKeys> radius_msg_read_mppe_keys(const RadiusMsg* reply, const RadiusMsg* req,
                                                        const uint8_t* secret, size_t secretLen) {
  if (!reply || !req) return std::nullopt;
  RadiusMppeKeys keys;
  // The keys are hidden with the request's authenticator, so req must be the request that this
  // reply answers.
  const uint8_t* auth = req->hdr->authenticator;
  if (auto v = vendorValue(reply, RADIUS_VENDOR_MICROSOFT, RADIUS_MS_MPPE_SEND_KEY))
    keys.send = ms_key_unwrap(v->data(), v->size(), auth, secret, secretLen);
  if (auto v = vendorValue(reply, RADIUS_VENDOR_MICROSOFT, RADIUS_MS_MPPE_RECV_KEY))
    keys.recv = ms_key_unwrap(v->data(), v->size(), auth, secret, secretLen);
  // Either key may be absent, whether missing from the reply or failed to unwrap, so callers must
  // test each; no result at all means only that a message was null.
  return keys;
}

std::optional<RadiusMppeKeys> radius_msg_read_leap_key(const RadiusMsg* reply, const RadiusMsg* req,
                                                       const uint8_t* secret, size_t secretLen) {
  if (!reply || !req) return std::nullopt;
  constexpr std::string_view prefix = "leap:session-key=";
  // 17 characters of prefix, 2 of salt and 32 of cipher make 51; the last 34 bytes therefore have
  // the same layout as an MPPE key value.
  constexpr size_t valueLen = 51;
  RadiusMppeKeys keys;
  auto v = vendorValue(reply, RADIUS_VENDOR_CISCO, RADIUS_CISCO_AV_PAIR);
  if (v && v->size() == valueLen && std::equal(prefix.begin(), prefix.end(), v->begin()))
    keys.recv = ms_key_unwrap(v->data() + valueLen - 34, 34, req->hdr->authenticator, secret, secretLen);
  return keys;
}

int radius_msg_put_mppe_keys(RadiusMsg* msg, const uint8_t* reqAuth, const uint8_t* secret, size_t secretLen,
                             const uint8_t* send, size_t sendLen, const uint8_t* recv, size_t recvLen) {
  uint8_t rnd[2];
  radius_random(rnd, sizeof rnd);
  // The top bit is forced on, and flipping the lowest bit for the second key gives the two keys
  // different salts under one authenticator: 0x1234 becomes 0x9234 and 0x9235.
  const uint16_t salt = static_cast<uint16_t>((rnd[0] << 8 | rnd[1]) | 0x8000);
  const struct {
    uint8_t subtype;
    const uint8_t* key;
    size_t len;
    uint16_t salt;
  } parts[2] = {{RADIUS_MS_MPPE_SEND_KEY, send, sendLen, salt},
                {RADIUS_MS_MPPE_RECV_KEY, recv, recvLen, static_cast<uint16_t>(salt ^ 1)}};
  for (const auto& p : parts) {
    const auto cipher = ms_key_wrap(p.key, p.len, p.salt, reqAuth, secret, secretLen);
    // The sub-attribute's length byte counts 4 bytes beside the cipher. Ciphers are multiples of
    // 16, so the largest that fits is 240, which allows keys of up to 239 bytes.
    if (!cipher || cipher->size() + 4 > 255) return 0;
    RadiusBytes value(4 + 2 + 2);
    putBe32(value.data(), RADIUS_VENDOR_MICROSOFT);
    value[4] = p.subtype;
    // Covers subtype, length, salt and cipher but not the vendor number: a 16-byte key has a
    // 32-byte cipher and gives 36 here, in a value of 40 bytes.
    value[5] = static_cast<uint8_t>(4 + cipher->size());
    value[6] = static_cast<uint8_t>(p.salt >> 8);
    value[7] = static_cast<uint8_t>(p.salt);
    value.insert(value.end(), cipher->begin(), cipher->end());
    if (!radius_msg_add_attr(msg, RADIUS_ATTR_VENDOR_SPECIFIC, value.data(), value.size())) return 0;
  }
  return 1;
}

int radius_msg_tunnel_vlan(const RadiusMsg* msg) {
  struct Tunnel {
    int seen = 0;
    uint32_t type = 0;
    uint32_t medium = 0;
    int vlan = 0;
  };
  std::array<Tunnel, RADIUS_TUNNEL_TAGS> tun{};
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    if (a.len < 1) continue;
    // Attributes with the same tag byte describe one tunnel. A first byte of 32 or more is no tag
    // but already data, and falls into slot 0.
    Tunnel& t = tun[a.value[0] < RADIUS_TUNNEL_TAGS ? a.value[0] : 0];
    switch (a.type) {
      case RADIUS_ATTR_TUNNEL_TYPE:
      case RADIUS_ATTR_TUNNEL_MEDIUM_TYPE: {
        if (a.len != 4) break;
        const uint32_t v = static_cast<uint32_t>(a.value[1] << 16 | a.value[2] << 8 | a.value[3]);
        (a.type == RADIUS_ATTR_TUNNEL_TYPE ? t.type : t.medium) = v;
        t.seen++;
        break;
      }
      case RADIUS_ATTR_TUNNEL_PRIVATE_GROUP_ID: {
        const uint8_t* p = a.value;
        size_t n = a.len;
        // The tag is optional here: the bytes 01 "100" mean VLAN 100 in slot 1, while a bare "100"
        // starts with 0x31, which is 49, and is kept whole in slot 0.
        if (p[0] < RADIUS_TUNNEL_TAGS) {
          p++;
          n--;
        }
        // Nine characters leave room for the terminator atoi needs and keep the number within an
        // int. Text that is not a number becomes 0, which the final test rejects.
        if (n > 9) break;
        char text[10] = {};
        std::memcpy(text, p, n);
        t.vlan = atoi(text);
        t.seen++;
        break;
      }
      default: break;
    }
  }
  // Lower tags win when several tunnels qualify, and a tunnel needs its type, medium and a
  // positive VLAN id all under the same tag.
  for (const Tunnel& t : tun)
    if (t.seen && t.type == RADIUS_TUNNEL_TYPE_VLAN && t.medium == RADIUS_TUNNEL_MEDIUM_802 && t.vlan > 0)
      return t.vlan;
  return -1;
}

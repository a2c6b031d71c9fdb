// RADIUS messages in the layout of RFC 2865: building, hiding the password,
// sealing, parsing, checking and printing. A decode never reads past the
// datagram, and no secret, key or plain password is ever printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using RadiusBytes = std::vector<uint8_t>;

enum RadiusCode : uint8_t {
  RADIUS_CODE_ACCESS_REQUEST = 1,
  RADIUS_CODE_ACCESS_ACCEPT = 2,
  RADIUS_CODE_ACCESS_REJECT = 3,
  RADIUS_CODE_ACCOUNTING_REQUEST = 4,
  RADIUS_CODE_ACCOUNTING_RESPONSE = 5,
  RADIUS_CODE_ACCESS_CHALLENGE = 11,
  RADIUS_CODE_STATUS_SERVER = 12,
  RADIUS_CODE_STATUS_CLIENT = 13,
  RADIUS_CODE_RESERVED = 255,
};

enum RadiusAttrType : uint8_t {
  RADIUS_ATTR_USER_NAME = 1,
  RADIUS_ATTR_USER_PASSWORD = 2,
  RADIUS_ATTR_NAS_IP_ADDRESS = 4,
  RADIUS_ATTR_VENDOR_SPECIFIC = 26,
  RADIUS_ATTR_CALLING_STATION_ID = 31,
  RADIUS_ATTR_NAS_PORT_TYPE = 61,
  RADIUS_ATTR_TUNNEL_TYPE = 64,
  RADIUS_ATTR_TUNNEL_MEDIUM_TYPE = 65,
  RADIUS_ATTR_EAP_MESSAGE = 79,
  RADIUS_ATTR_MESSAGE_AUTHENTICATOR = 80,
  RADIUS_ATTR_TUNNEL_PRIVATE_GROUP_ID = 81,
};

constexpr size_t RADIUS_HDR_LEN = 20;
constexpr size_t RADIUS_AUTH_LEN = 16;
constexpr size_t RADIUS_MAX_ATTR_LEN = 253;
constexpr size_t RADIUS_MAX_PASSWORD_LEN = 128;
constexpr size_t RADIUS_MAX_MSG_LEN = 65535;
constexpr size_t RADIUS_DEFAULT_CAPACITY = 1024;
constexpr size_t RADIUS_DEFAULT_ATTR_SLOTS = 16;
constexpr uint32_t RADIUS_VENDOR_MICROSOFT = 311;
constexpr uint8_t RADIUS_MS_MPPE_SEND_KEY = 16;
constexpr uint8_t RADIUS_MS_MPPE_RECV_KEY = 17;
constexpr uint32_t RADIUS_VENDOR_CISCO = 9;
constexpr uint8_t RADIUS_CISCO_AV_PAIR = 1;
constexpr int RADIUS_TUNNEL_TAGS = 32;
constexpr uint32_t RADIUS_TUNNEL_TYPE_VLAN = 13;
constexpr uint32_t RADIUS_TUNNEL_MEDIUM_802 = 6;

// The header as it lies on the wire (length and numbers big-endian).
struct RadiusHdr {
  uint8_t code;
  uint8_t identifier;
  uint16_t length;
  uint8_t authenticator[RADIUS_AUTH_LEN];
};
static_assert(sizeof(RadiusHdr) == RADIUS_HDR_LEN);

// One message. The index holds each attribute's offset in the buffer, so a
// buffer that moves keeps every attribute reachable.
struct RadiusMsg {
  uint8_t* buf = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  RadiusHdr* hdr = nullptr;
  size_t* attrPos = nullptr;
  size_t attrCapacity = 0;
  size_t attrCount = 0;
};

// Read-only view of one attribute of a message.
struct RadiusAttrView {
  uint8_t type;
  const uint8_t* value;
  size_t len;
};

struct RadiusMppeKeys {
  std::optional<RadiusBytes> send;
  std::optional<RadiusBytes> recv;
};

const char* radius_code_name(uint8_t code);

RadiusMsg* radius_msg_create(uint8_t code, uint8_t identifier);
int radius_msg_setup(RadiusMsg* msg, size_t capacity);
void radius_msg_set_code(RadiusMsg* msg, uint8_t code, uint8_t identifier);
void radius_msg_release(RadiusMsg* msg);
// Release and delete of a message from radius_msg_create or radius_msg_decode.
void radius_msg_free(RadiusMsg* msg);
struct RadiusMsgDeleter {
  void operator()(RadiusMsg* m) const { radius_msg_free(m); }
};
using RadiusMsgPtr = std::unique_ptr<RadiusMsg, RadiusMsgDeleter>;

RadiusAttrView radius_msg_attr(const RadiusMsg* msg, size_t i);

// The attribute's start in the buffer (valid until the next append), or none.
uint8_t* radius_msg_add_attr(RadiusMsg* msg, uint8_t type, const uint8_t* data, size_t len);
int radius_msg_put_u32(RadiusMsg* msg, uint8_t type, uint32_t value);
uint8_t* radius_msg_put_user_password(RadiusMsg* msg, const uint8_t* pw, size_t len, const uint8_t* secret,
                                      size_t secretLen);
void radius_msg_new_authenticator(RadiusMsg* msg, const uint8_t* data, size_t len);

RadiusMsg* radius_msg_decode(const uint8_t* data, size_t len);
void radius_msg_print(const RadiusMsg* msg);

int radius_msg_check_reply(const RadiusMsg* reply, const uint8_t* secret, size_t secretLen, const RadiusMsg* req,
                           int requireMsgAuth);
int radius_msg_check_msg_auth(const RadiusMsg* msg, const uint8_t* secret, size_t secretLen,
                              const uint8_t* reqAuth);
// Every reply's check: the Response Authenticator, and the Message-Authenticator
// whenever the reply carries one (a server need not send it).
int radius_msg_verify_reply(const RadiusMsg* reply, const uint8_t* secret, size_t secretLen, const RadiusMsg* req);
int radius_msg_attr_count(const RadiusMsg* msg, uint8_t type, size_t minLen);

int radius_msg_seal(RadiusMsg* msg, const uint8_t* secret, size_t secretLen);
int radius_msg_seal_reply(RadiusMsg* msg, const uint8_t* secret, size_t secretLen, const uint8_t* reqAuth);
void radius_msg_seal_acct(RadiusMsg* msg, const uint8_t* secret, size_t secretLen);

int radius_msg_put_ext_auth(RadiusMsg* msg, const uint8_t* data, size_t len);
std::optional<RadiusBytes> radius_msg_take_ext_auth(const RadiusMsg* msg);
int radius_msg_copy_first(RadiusMsg* dst, const RadiusMsg* src, uint8_t type);
int radius_msg_read_attr(const RadiusMsg* msg, uint8_t type, uint8_t* buf, size_t size);
int radius_msg_find_attr(const RadiusMsg* msg, uint8_t type, const uint8_t** value, size_t* len,
                         const uint8_t* after);
std::optional<RadiusBytes> radius_msg_find_vendor(const RadiusMsg* msg, uint32_t vendor, uint8_t subtype);

std::optional<RadiusBytes> ms_key_unwrap(const uint8_t* value, size_t len, const uint8_t* reqAuth,
                                         const uint8_t* secret, size_t secretLen);
// The cipher without the salt; none for a key longer than a length byte can say.
std::optional<RadiusBytes> ms_key_wrap(const uint8_t* key, size_t keyLen, uint16_t salt, const uint8_t* reqAuth,
                                       const uint8_t* secret, size_t secretLen);
std::optional<RadiusMppeKeys> radius_msg_read_mppe_keys(const RadiusMsg* reply, const RadiusMsg* req,
                                                        const uint8_t* secret, size_t secretLen);
std::optional<RadiusMppeKeys> radius_msg_read_leap_key(const RadiusMsg* reply, const RadiusMsg* req,
                                                       const uint8_t* secret, size_t secretLen);
int radius_msg_put_mppe_keys(RadiusMsg* msg, const uint8_t* reqAuth, const uint8_t* secret, size_t secretLen,
                             const uint8_t* send, size_t sendLen, const uint8_t* recv, size_t recvLen);
int radius_msg_tunnel_vlan(const RadiusMsg* msg);

// Fills buf with bytes from the kernel's random source.
void radius_random(uint8_t* buf, size_t len);

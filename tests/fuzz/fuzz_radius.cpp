// A RADIUS datagram from anywhere: decode, then every reader of a reply (the
// checks, printing, vendor, MPPE, LEAP and tunnel walkers). No crash, no read
// past the datagram, and a decoded message always covers its attributes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/access/radius/radius_msg.h"

namespace {

const uint8_t kSecret[] = "fuzz-secret";

RadiusMsg* request() {
  static RadiusMsg* req = [] {
    RadiusMsg* m = radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, 0);
    std::memset(m->hdr->authenticator, 0x5a, RADIUS_AUTH_LEN);
    return m;
  }();
  return req;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The printing runs, its text goes nowhere.
  if (!freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RadiusMsg* msg = radius_msg_decode(data, size);
  if (!msg) return 0;
  if (msg->used < RADIUS_HDR_LEN || msg->used > size) std::abort();
  size_t end = RADIUS_HDR_LEN;
  for (size_t i = 0; i < msg->attrCount; i++) {
    const RadiusAttrView a = radius_msg_attr(msg, i);
    if (a.value + a.len > msg->buf + msg->used) std::abort();
    end += a.len + 2;
  }
  if (end != msg->used) std::abort();
  const size_t secretLen = sizeof kSecret - 1;
  radius_msg_check_reply(msg, kSecret, secretLen, request(), 1);
  radius_msg_check_reply(msg, kSecret, secretLen, request(), 0);
  radius_msg_verify_reply(msg, kSecret, secretLen, request());
  radius_msg_check_msg_auth(msg, kSecret, secretLen, nullptr);
  radius_msg_print(msg);
  radius_msg_find_vendor(msg, RADIUS_VENDOR_MICROSOFT, RADIUS_MS_MPPE_SEND_KEY);
  radius_msg_read_mppe_keys(msg, request(), kSecret, secretLen);
  radius_msg_read_leap_key(msg, request(), kSecret, secretLen);
  radius_msg_tunnel_vlan(msg);
  radius_msg_take_ext_auth(msg);
  uint8_t buf[8];
  radius_msg_read_attr(msg, RADIUS_ATTR_USER_NAME, buf, sizeof buf);
  // Appending to a decoded message grows it from its exact size.
  radius_msg_add_attr(msg, 24, buf, sizeof buf);
  radius_msg_free(msg);
  return 0;
}

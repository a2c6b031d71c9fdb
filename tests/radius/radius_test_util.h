// Small pieces shared by the RADIUS tests: bytes from hex, and the RFC's
// digests computed with OpenSSL directly, apart from the code under test.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/radius/radius_client.h"
#include "core/access/radius/radius_msg.h"

namespace radtest {

using Bytes = std::vector<uint8_t>;

inline Bytes unhex(std::string_view h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

inline std::string hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes md5(const Bytes& data) {
  Bytes out(16);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_md5(), nullptr);
  return out;
}

inline Bytes hmacMd5(const Bytes& key, const Bytes& data) {
  Bytes out(16);
  unsigned int n = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
  return out;
}

// The bytes a message holds on the wire.
inline Bytes wire(const RadiusMsg* m) { return Bytes(m->buf, m->buf + m->used); }

// A datagram from code, id, authenticator and raw attribute bytes; the length is filled in.
inline Bytes datagram(uint8_t code, uint8_t id, const Bytes& auth, const Bytes& attrs) {
  Bytes d{code, id, 0, 0};
  d.insert(d.end(), auth.begin(), auth.end());
  d.resize(20);
  d.insert(d.end(), attrs.begin(), attrs.end());
  d[2] = static_cast<uint8_t>(d.size() >> 8);
  d[3] = static_cast<uint8_t>(d.size());
  return d;
}

inline Bytes attr(uint8_t type, const Bytes& value) {
  Bytes a{type, static_cast<uint8_t>(value.size() + 2)};
  a.insert(a.end(), value.begin(), value.end());
  return a;
}

// Response Authenticator of RFC 2865 section 3 over a reply datagram.
inline Bytes responseAuth(const Bytes& reply, const Bytes& reqAuth, const Bytes& secret) {
  Bytes in(reply.begin(), reply.begin() + 4);
  in.insert(in.end(), reqAuth.begin(), reqAuth.end());
  in.insert(in.end(), reply.begin() + 20, reply.end());
  in.insert(in.end(), secret.begin(), secret.end());
  return md5(in);
}

// The handler the portal's task will be: an authentic reply ends its request
// and its code is kept; any other is a bad authenticator.
inline RadiusReplyHandler keepCodes(std::vector<int>& codes) {
  return [&codes](RadiusMsg* reply, RadiusMsg* req, const uint8_t* secret, size_t len, RadiusRetransmitEntry*) {
    if (radius_msg_verify_reply(reply, secret, len, req)) return RADIUS_REPLY_BAD_AUTH;
    codes.push_back(reply->hdr->code);
    return RADIUS_REPLY_DONE;
  };
}

}  // namespace radtest

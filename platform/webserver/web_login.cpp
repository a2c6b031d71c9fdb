/*
 * Holds the login rules that need no session store: reading and writing the session cookie,
 * hashing a typed password, and judging a call. The caller looks up the state for a cookie's value
 * and passes it to gate, which weighs it against the name's class.
 */
#include "platform/webserver/web_login.h"

#include <sys/random.h>

#include <array>
#include <cstdint>

#include "platform/rt/aes_pwd.h"

namespace web {

namespace {

constexpr int kLoggedIn = 2, kExpired = 3;

std::string hex(const uint8_t* bytes, size_t n, const char* digits) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xf];
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    const std::string_view pair = trim(header.substr(0, semi));
    // For the last pair semi is npos: the whole rest was taken above, and the emptied header ends
    // the loop.
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const size_t eq = pair.find('=');
    // The first match wins, and only the first = splits, so sid=a=b gives a=b.
    if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name) return std::string(trim(pair.substr(eq + 1)));
  }
  return "";
}

std::string passwordDigest(std::string_view typed) {
  uint8_t d[16];
  if (md5_calc(d, typed.data(), typed.size()) != 0) return "";
  return hex(d, sizeof d, "0123456789ABCDEF");
}

std::string newSessionCookie() {
  std::array<uint8_t, 16> r{};
  // A short result would leave zero bytes in the cookie, so it counts as failure.
  if (getrandom(r.data(), r.size(), 0) != static_cast<ssize_t>(r.size())) return "";
  return hex(r.data(), r.size(), "0123456789abcdef");
}

std::string sessionCookieHeader(const std::string& value, bool https) {
  std::string h = std::string(kSessionCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
  if (value.empty()) h += "; Max-Age=0";
  if (https) h += "; Secure";
  return h;
}

Gate gate(const NameDef& def, int state, const LoginRights& rights) {
  if (def.cls == WebClass::Open) return Gate::Serve;
  if (state == kExpired) return Gate::TimedOut;
  if (state != kLoggedIn) return Gate::LoginFirst;
  // Decided before the class check, so a forced login reaches the change call even if that name is
  // Admin and the login is not.
  if (rights.forced) return def.name == kForcedChangeName ? Gate::Serve : Gate::ChangePasswordFirst;
  if (def.cls == WebClass::Admin && !rights.admin) return Gate::Forbidden;
  return Gate::Serve;
}

}  // namespace web

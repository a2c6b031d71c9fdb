// The web login, without I/O: the session cookie in a request, the digest a
// login is checked with, and who may call a name in which session.
#pragma once

#include <string>
#include <string_view>

#include "platform/webserver/web_names.h"

namespace web {

inline constexpr std::string_view kSessionCookie = "sid";
// Names a login with the factory password may call until it changed it.
inline constexpr std::string_view kForcedChangeName = "imi_http_forceChpwd";

// The value of cookie `name` in a Cookie header ("a=1; sid=x"); "" when absent.
std::string cookieValue(std::string_view header, std::string_view name);
// The upper-case hex MD5 of a typed password.
std::string passwordDigest(std::string_view typed);
// 128 random bits as 32 hex characters; "" when the kernel gives none.
std::string newSessionCookie();
// The Set-Cookie value for `value` ("" ends the cookie).
std::string sessionCookieHeader(const std::string& value, bool https);

// What the login of a session may do; core's state of it decides the rest.
struct LoginRights {
  bool admin = false;
  bool forced = false;  // logged in with the factory password
};

enum class Gate { Serve, LoginFirst, TimedOut, Forbidden, ChangePasswordFirst };
// Whether a call of `def` is served: `state` is core's answer for the
// request's cookie (2 logged in, 3 expired, else none).
Gate gate(const NameDef& def, int state, const LoginRights& rights);

}  // namespace web

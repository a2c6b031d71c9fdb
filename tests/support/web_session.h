// The web login of the C++ device tests: the test process stands in for core
// with the account and session names, and logs in from the LAN side as the
// factory account, changing its password first as the web server asks.
#pragma once

#include <string>

#include "core/access/access_start.h"
#include "core/access/http_session.h"
#include "tests/support/test_util.h"

namespace testutil {

// Registers what a web login needs of core: accounts, the factory account, the session.
inline void webLoginRegister() {
  swUserInit();
  swUserDefaultAdd();
  swHttpSessionInit();
}

// curl from the device's LAN side.
inline std::string lanCurl(const std::string& args) {
  return runCommand("nsenter --net=/tmp/.apdev/lan.netns curl -s -i --max-time 60 " + args + " 2>/dev/null");
}

// The session cookie of an answer's Set-Cookie header, "" when none.
inline std::string sessionCookieOf(const std::string& answer) {
  const size_t at = answer.find("Set-Cookie: sid=");
  if (at == std::string::npos) return "";
  const size_t from = at + 12, end = answer.find(';', from);
  return answer.substr(from, end - from);
}

// Logs in at `device` ("http://192.168.0.254"); the curl arguments that carry
// the session ("-H 'Cookie: sid=...' "), or "" when no login succeeded.
inline std::string webLogin(const std::string& device) {
  const std::string name = "admin", factory = "admin", password = "Web-test-1";
  const std::string digest = "46F37305A4DC6FA28EDD24B634C677D5";  // MD5 of the password
  const auto login = [&](const std::string& pwd) {
    return lanCurl("-d name=" + name + " -d password=" + pwd + " " + device + "/login");
  };
  std::string cookie = sessionCookieOf(login(password));
  if (cookie.empty()) {
    const std::string first = login(factory);
    cookie = sessionCookieOf(first);
    if (cookie.empty() || first.find("\"forceChange\":\ttrue") == std::string::npos) return "";
    lanCurl("-H 'Cookie: " + cookie + "' -d new_username=" + name + " -d new_password=" + digest +
            " -d confirm_password=" + digest + " " + device + "/imi/imi_http_forceChpwd");
    cookie = sessionCookieOf(login(password));
  }
  return cookie.empty() ? "" : "-H 'Cookie: " + cookie + "' ";
}

}  // namespace testutil

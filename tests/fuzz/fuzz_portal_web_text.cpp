// The texts a wireless client or the web form hands the portal: the free-rule
// object "new", a "clientMAC", the custom time-out, and the SSID and values
// put into a page's script. What is accepted is within its field; nothing
// that leaves a script's string survives the escapes.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/access/portal_cli.h"
#include "core/access/portal_web.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The escaped text holds no character that ends the string or the script.
void checkEscaped(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    check(c != '"' && c != '\'' && c != '<' && c != '>' && c != '\n' && c != '\r');
    check(out.compare(i, 3, "\xe2\x80\xa8") != 0 && out.compare(i, 3, "\xe2\x80\xa9") != 0);
    if (c == '\\') {
      check(i + 1 < out.size());
      const char e = out[i + 1];
      check(e == '\\' || e == '"' || e == 'n' || e == 'r' || e == 'x' || e == 'u');
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      PortalFreeRule r;
      if (portalWebRuleParse(text.c_str(), &r)) {
        check(r.name[0] && strnlen(r.name, sizeof r.name) <= 32 && r.dstPort <= 65535);
        check(strnlen(r.srcIp, sizeof r.srcIp) <= 15 && strnlen(r.dstIp, sizeof r.dstIp) <= 15);
        check((r.srcIp[0] == 0 || r.srcPrefix <= 32) && (r.dstIp[0] == 0 || r.dstPrefix <= 32));
        uint8_t mac[6];
        check(r.srcMac[0] == 0 || (std::strlen(r.srcMac) == 17 && portalMacTextParse(r.srcMac, mac)));
      }
      break;
    }
    case 1: {
      uint8_t mac[6];
      if (portalMacTextParse(text, mac)) {
        check(text.size() == 17);
        for (size_t i = 0; i < 17; ++i)
          check(i % 3 == 2 ? (text[i] == ':' || text[i] == '-') : std::isxdigit(static_cast<unsigned char>(text[i])));
      }
      break;
    }
    case 2: {
      uint16_t d = 0, h = 0, m = 0;
      if (portalCustomTimeoutParse(text, &d, &h, &m)) check(d <= 29 && h <= 23 && m <= 59 && (d | h | m) != 0);
      break;
    }
    default: {
      const std::string enc = portalSsidEncode(text);
      for (char c : std::string("\"\\ +/?#&=")) check(enc.find(c) == std::string::npos);
      // Decoding gives the SSID back.
      std::string dec;
      for (size_t i = 0; i < enc.size(); ++i) {
        if (enc[i] == '%') {
          check(i + 2 < enc.size());
          dec += static_cast<char>(std::strtol(enc.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        } else {
          dec += enc[i];
        }
      }
      check(dec == text);
      checkEscaped(portalJsEscape(text));
      checkEscaped(portalJsEscape(enc));
    }
  }
  return 0;
}

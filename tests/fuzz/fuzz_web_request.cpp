// A request as the web server turns it into an IMI call: its Cookie header,
// its form fields (a login form too) and a name of the device's table, through
// the parameter builder (types, records) and the session gate.
// Input: byte 0 picks the name, byte 1 the session; then the Cookie header,
// a newline, and the URL-encoded body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include <httplib.h>

#include "platform/webserver/web_login.h"
#include "platform/webserver/web_names.h"

namespace {

web::NameTable load() {
  web::NameTable t;
  std::string error;
  if (!web::loadNameTable(WEB_NAMES_FILE, t, error) || t.empty()) abort();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const web::NameTable table = load();
  if (size < 2) return 0;
  const web::NameDef& def = std::next(table.begin(), data[0] % table.size())->second;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t nl = rest.find('\n');
  const std::string_view header = rest.substr(0, nl);
  const std::string body(nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1));

  const std::string cookie = web::cookieValue(header, web::kSessionCookie);
  if (cookie.find(';') != std::string::npos || header.find(cookie) == std::string_view::npos) abort();

  httplib::Params form;
  httplib::detail::parse_query_text(body, form);
  imi_param_t params;
  std::string why;
  if (!web::buildParams(def, form, params, why) && why.empty()) abort();
  imi_param_clear(&params);
  for (const auto& p : def.params) {
    if (p.type != web::ParamType::Record) continue;
    std::string rec;
    if (web::buildRecord(p, form, rec, why) && rec.size() != p.recordSize) abort();
  }

  const web::LoginRights rights{(data[1] & 8) != 0, (data[1] & 16) != 0};
  const web::Gate g = web::gate(def, data[1] % 5, rights);
  if (g == web::Gate::Serve && def.cls != web::WebClass::Open && data[1] % 5 != 2) abort();
  if (const auto pwd = form.find("password"); pwd != form.end() && web::passwordDigest(pwd->second).size() != 32)
    abort();
  return 0;
}

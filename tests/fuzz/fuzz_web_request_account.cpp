// The account names that web, controller and CLI requests reach, with any
// parameters: the CLI's add or change, the web change and the forced change.
// Input: byte 0 picks the name and the modes, then NUL-separated values in
// the order of the name's parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/access_start.h"
#include "core/access/cli_pwd.h"
#include "core/access/user.h"
#include "core/access/user_handlers.h"
#include "platform/rt/profile.h"

namespace {

bool init() {
  setenv("AP_PROFILE", AP_PROFILE_DEFAULT, 1);
  profileReload();
  return ucUserInit() == 0 && ucCliInitStore() == 0 && swUserDefaultAdd() != 0xffffffffu;
}

struct Name {
  int (*handler)(imi_conn_env*, imi_param_t*);
  std::vector<const char*> params;
};
const Name kNames[] = {
    {imi_cli_userConfig, {"name", "password"}},
    {imi_http_changeUserAccount, {"curUserName", "curPassword", "newPwd", "newUserName"}},
    {imi_http_forceChpwd, {"new_username", "new_password", "confirm_password"}},
    {imi_keltocs_changeUserAccount, {"curUserName", "curPassword", "newPwd", "newUserName"}},
    {imi_cli_userSetName, {"oldname", "newname"}},
    {imi_cli_noUserConfig, {"name"}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = init();
  if (!ready || size == 0) return 0;
  const Name& n = kNames[data[0] % std::size(kNames)];
  imi_param_t p;
  imi_param_clear(&p);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const char* name : n.params) {
    const size_t nul = rest.find('\0');
    const std::string value(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    if (!(data[0] & 0x80) || !value.empty()) imi_param_set_str(&p, name, value.c_str());
  }
  imi_param_set_int(&p, "inputMode", (data[0] >> 3) & 1);
  imi_param_set_int(&p, "displayMode", (data[0] >> 4) & 1);
  imi_param_set_int(&p, "type", (data[0] >> 5) & 1);
  n.handler(nullptr, &p);
  imi_param_clear(&p);
  // Whatever was accepted still makes lines the replay takes.
  ucUserRunningConfigGet(nullptr);
  if (ucUserGetNum() == 0) swUserDefaultAdd();
  return 0;
}

// The raw records the CLI server sends, of any length and content, through
// their handlers: a login "authstruct", and an "enablePwdStruct" that is then
// checked against a typed password and written as running-configuration lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/access/cli_pwd.h"
#include "core/access/user.h"
#include "platform/rt/profile.h"

namespace {

bool init() {
  setenv("AP_PROFILE", AP_PROFILE_DEFAULT, 1);
  profileReload();
  if (ucUserInit() != 0 || ucCliInitStore() != 0) abort();
  UserAccount a{};
  std::snprintf(a.name, sizeof a.name, "admin");
  swUserPwdMd5Hex(reinterpret_cast<char*>(a.password), "admin", 5);
  a.cipher = 1;
  a.level = 1;
  return ucUserAdd(&a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = init();
  if (!ready || size == 0) return 0;
  imi_param_t p;
  imi_param_clear(&p);
  if (data[0] & 1) {
    if (imi_param_set_mem(&p, "enablePwdStruct", data + 1, size - 1) != 0) return 0;
    imi_swCliSetEnablePwd(nullptr, &p);
    imi_param_clear(&p);
    imi_param_set_str(&p, "password", "typed");
    const int r = imi_swEnablePwdAuthentication(nullptr, &p);
    if (r != 0 && r != -1) abort();
    ucCli_setGlobal(nullptr);
  } else {
    if (imi_param_set_mem(&p, "authstruct", data + 1, size - 1) != 0) return 0;
    const int r = swLoginAuthentication(nullptr, &p);
    if (r != 0 && r != -1) abort();
    // Only the whole record of the right size can log in.
    if (r == 0 && size - 1 != sizeof(LoginAuthStruct)) abort();
  }
  return 0;
}

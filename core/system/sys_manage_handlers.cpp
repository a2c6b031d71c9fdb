// System management's IMI names and the address and file-name checks the CLI
// handlers use. A refused CLI value is reported with the CLI-line module's
// function id (its slot of shr_err_fun_id), as the CLI user knows it.
#include <arpa/inet.h>

#include <cstring>
#include <string_view>

#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"

namespace {

constexpr int kImiGroup = 1;
constexpr char kDescriItem[] = "systemDesRCC";
constexpr size_t kIpTextMin = 7;    // "1.2.3.4"
constexpr size_t kIpTextMax = 16;
constexpr size_t kFileNameMax = 59;
constexpr std::string_view kFileNameBadChars = "\\/:*?\"<>|";

int cliError(imi_conn_env* env, uint32_t err) {
  const uint32_t fun = shr_err_fun_id[errFunIdSlot(CFG_LAYER_CLI, SYS_MANAGE_MODULE)];
  return imi_cli_error(env, configResultFailure(CFG_LAYER_CLI, SYS_MANAGE_MODULE, fun, err), -1);
}

char* skipBlanks(char* text) {
  while (isBlank(*text)) ++text;
  return text;
}

}  // namespace

int imi_swSysGetSystemDescri(imi_conn_env* env, imi_param_t*) {
  SysDescri d;
  if (!configResultIsSuccess(swSysGetSystemDescri(&d))) return -1;
  return imi_obuff_put_mem(env, kDescriItem, &d, sizeof d) == 0 ? 0 : -1;
}

void swSysManageImiRegister() { imi_function_register(kImiGroup, "imi_swSysGetSystemDescri", imi_swSysGetSystemDescri); }

int l_sysIpAddrCheck(const char* text) {
  if (!text) return 0;
  const uint32_t ip = IpStr2Int(text);  // 0 for a text that is no dotted quad
  const uint32_t first = ip >> 24, last = ip & 0xff;
  return first >= 1 && first <= 223 && first != 127 && last != 0 && last != 255;
}

int l_cliIpAddrCheck(imi_conn_env* env, const char* text, uint32_t* addrOut) {
  if (!text || !addrOut) return cliError(env, SYS_ERR_IP_ADDR);
  while (isBlank(*text)) ++text;
  const size_t n = std::strlen(text);
  if (n < kIpTextMin || n > kIpTextMax || !l_sysIpAddrCheck(text)) return cliError(env, SYS_ERR_IP_ADDR);
  // The address the check read: inet_aton would take "010" as octal 8.
  *addrOut = htonl(IpStr2Int(text));
  return 0;
}

int l_cliFileNameCheck(imi_conn_env* env, char* text) {
  if (!text) return cliError(env, SYS_ERR_FILE_NAME);
  char* name = skipBlanks(text);
  const std::string_view v(name);
  if (v.size() > kFileNameMax) return cliError(env, SYS_ERR_FILE_NAME_LONG);
  if (v.empty() || v.front() == '.' || v.find_first_of(kFileNameBadChars) != v.npos)
    return cliError(env, SYS_ERR_FILE_NAME);
  // Not only dots (it would have begun with one): something stays.
  for (size_t end = v.size(); name[end - 1] == '.'; --end) name[end - 1] = '\0';
  return 0;
}

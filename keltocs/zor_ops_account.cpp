// The login account with its credential check (operation 51), the system log
// of mzsyslogd (46, 47) and the controller address discovery reads (60).
// No password, digest or log-mail password ever reaches a log line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/helpers.h"

namespace {

// Serves the login account, the system log and the controller address. The account and log
// handlers check the JSON they get, pack parameters into a ZorBlock where the call takes any, and
// turn core's answer into a JSON reply, a return code or both. An account change must first pass
// ZOR_check_user_pw, which makes its own core call with a block of its own. The controller address
// bypasses core: l_set_controllerIp validates it and writes a file, and getControllerIp reads that
// file back. The register functions at the end tie the handlers to their operation numbers.
constexpr size_t kAccountReply = 1024;
constexpr size_t kLoginReply = 20;
constexpr size_t kChangeReply = 200;
constexpr size_t kLogListReply = 300000;
// With its NUL the longest address fills 256 bytes, exactly kControllerIpRead, so getControllerIp
// can read it back whole.
constexpr size_t kCtrlIpMax = 255;

// A host name: labels of 1 to 63 letters, digits and hyphens joined by dots,
// and an optional final dot.
bool host_name_ok(std::string_view t) {
  // Only one dot is dropped: "ap." passes as "ap", while "ap.." still ends in a dot, leaves
  // `label` at 0 and fails at the last return.
  if (!t.empty() && t.back() == '.') t.remove_suffix(1);
  if (t.empty()) return false;
  size_t label = 0;
  for (char c : t) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ldh = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ldh || ++label > 63) return false;
  }
  return label > 0;
}

bool controller_ip_ok(const char* t) {
  // The scan stops at 256 characters, so an overlong text gives n = 256 and is refused without
  // looking for its end.
  const size_t n = strnlen(t, kCtrlIpMax + 1);
  if (n == 0 || n > kCtrlIpMax) return false;
  return chkLegalIpAddr(t) == 0 || host_name_ok(std::string_view(t, n));
}

int l_get(const cJSON*, cJSON** out) {
  if (!out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  *out = zor_call_parsed("imi_keltocs_getUserAccount", kAccountReply);
  return 0;
}

int l_set(const cJSON* item, cJSON** out) {
  const cJSON* curName = zor_member(item, "curUserName");
  const cJSON* curPwd = zor_member(item, "curPassword");
  if (!curName || !curPwd) {
    ZOR_ERR("no curUserName or curPassword found.\n\n\r");
    return -1;
  }
  // cJSON_GetStringValue gives null for a member that is not a text, and the check answers 0 for
  // null. Past this point both current values are therefore texts, and `valuestring` can be used
  // directly.
  if (ZOR_check_user_pw(cJSON_GetStringValue(curName), cJSON_GetStringValue(curPwd)) != 1) {
    ZOR_ERR("check user password Fail!\n\n\r");
    return -1;
  }
  ZorBlock b;
  if (imi_param_set_str(&b.p, "curUserName", curName->valuestring) != 0 ||
      imi_param_set_str(&b.p, "curPassword", curPwd->valuestring) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  const cJSON* newName = zor_member(item, "newUserName");
  const cJSON* newPwd = zor_member(item, "newPassword");
  if (!newName || !newPwd) {
    ZOR_ERR("no newUserName or newPwd found.\n\n\r");
    return -1;
  }
  if (!cJSON_IsString(newName) || !newName->valuestring || !cJSON_IsString(newPwd) || !newPwd->valuestring) {
    ZOR_ERR("newUserName or newPwd value is NULL.\n\n\r");
    return -1;
  }
  // The parameter names are not uniform: JSON "newPassword" goes to core as "newPwd", while
  // "curPassword" keeps its name.
  if (imi_param_set_str(&b.p, "newUserName", newName->valuestring) != 0 ||
      imi_param_set_str(&b.p, "newPwd", newPwd->valuestring) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kChangeReply);
  const int r = zor_imi_call(&reply, "imi_keltocs_changeUserAccount", &b.p);
  // A refusal by core shows twice, as a false success in the reply and as the nonzero return; the
  // earlier exits leave `out` untouched.
  zor_put_success(out, r == 0);
  return r;
}

int l_get_systemLogShow(const cJSON*, cJSON** out) {
  if (!out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  *out = zor_call_parsed("imi_keltocs_LogListGet", kLogListReply, true);
  return 0;
}

int l_get_systemLogSetting(const cJSON*, cJSON** out) {
  zor_put_success(out, true);
  return 0;
}

// Once there is an item, a failure is told only through the success value in `out` and the return
// stays 0, unlike in l_set.
int l_set_systemLogSetting(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  ZorBlock b;
  if (zor_param_set_element(&b.p, "log_Config", item, ZorTextKind::Jumbo) != 0) {
    zor_put_success(out, false);
    return 0;
  }
  zor_put_success(out, zor_imi_call_syslog(nullptr, "imi_keltocs_LogCfgSet", &b.p) == 0);
  return 0;
}

// Written whole or not at all, so discovery never reads half an address.
int l_set_controllerIp(const cJSON* item, cJSON**) {
  if (!item) {
    ZOR_ERR("in JSON is NULL.\n\n\r");
    return -1;
  }
  const cJSON* ip = zor_member(item, "ip");
  if (!ip) {
    ZOR_ERR("no ip found in json.\n\n\r");
    return -1;
  }
  const char* text = cJSON_GetStringValue(ip);
  if (!text || !controller_ip_ok(text)) {
    ZOR_ERR("invalid ip = %s\n\n\r", text ? printable(std::string_view(text, strnlen(text, kCtrlIpMax + 1))).c_str()
                                          : "(not a text)");
    return -1;
  }
  if (!replaceFileAtomic(zor_rwfs_path("controller_ip").c_str(), std::string_view(text, std::strlen(text) + 1)))
    return -1;
  return 0;
}

constexpr ZorRegInfo kUserAccount{0, l_get, l_set};
constexpr ZorRegInfo kLogShow{0, l_get_systemLogShow, nullptr};
constexpr ZorRegInfo kLogSetting{0, l_get_systemLogSetting, l_set_systemLogSetting};
constexpr ZorRegInfo kControllerInfo{0, nullptr, l_set_controllerIp};

}  // namespace

// Turns core's convention round: its 0 becomes 1 here, and a null argument, a refused parameter or
// any other result becomes 0.
int ZOR_check_user_pw(const char* name, const char* password) {
  if (!name || !password) {
    ZOR_ERR("user: %08x, pw: %08x\n\n\r", name ? 1u : 0u, password ? 1u : 0u);
    return 0;
  }
  ZorBlock b;
  if (imi_param_set_str(&b.p, "name", name) != 0 || imi_param_set_str(&b.p, "password", password) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return 0;
  }
  ZorReply reply(kLoginReply);
  if (zor_imi_call(&reply, "imi_keltocs_LoginCheck", &b.p) != 0) {
    ZOR_ERR("check user password fail!\n\n\r");
    return 0;
  }
  return 1;
}

int getControllerIp(char* buf) {
  if (!buf) {
    ZOR_ERR("param NULL\n\n\r");
    return -1;
  }
  const int fd = open(zor_rwfs_path("controller_ip").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::memcpy(buf, "0.0.0.0", sizeof "0.0.0.0");
    return 0;
  }
  ssize_t n = 0, got;
  // One read may deliver less than asked, so it repeats until the buffer is full, the file ends or
  // a read fails; bytes already read are kept.
  while (n < static_cast<ssize_t>(kControllerIpRead) &&
         (got = read(fd, buf + n, kControllerIpRead - static_cast<size_t>(n))) > 0)
    n += got;
  close(fd);
  if (n < static_cast<ssize_t>(kControllerIpRead)) buf[n < 0 ? 0 : n] = '\0';
  return 0;
}

int ZOR_user_reg() { return ZOR_reg_op(51, &kUserAccount); }
int ZOR_log_reg() { return ZOR_reg_op(46, &kLogShow) | ZOR_reg_op(47, &kLogSetting); }
int ZOR_ctrlIp_reg() { return ZOR_reg_op(60, &kControllerInfo); }

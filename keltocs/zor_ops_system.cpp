// The controller's device-wide settings and commands (operations 1, 49, 52 to
// 56, 59, 63 to 65): LAN, clock, reboot and reset, configuration version, LED,
// trunk, management VLAN and SSH. core checks the values; these only carry them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "keltocs/zor_clock.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/helpers.h"

namespace {

// Sizes handed to ZorReply or zor_call_parsed for core's answers. kCliReply serves the setters,
// which pass a reply but never read it.
constexpr size_t kLanReply = 1024;
constexpr size_t kCliReply = 200;
constexpr size_t kVlanReply = 100;
constexpr size_t kSshReply = 100;

// Set before main by the fuzzer, so made at first use.
std::string& rwfs_dir() {
  // A namespace-scope string could be constructed after an early zor_set_rwfs_dir call and
  // overwrite its value. A function-local static is built by the first call itself, so that
  // setting survives.
  static std::string dir = "/mnt/rwfs";
  return dir;
}

// An on-or-off text: on only for exactly "on". A member that is missing, not
// a text or empty gives null.
const char* switch_text(const cJSON* item, const char* name) {
  // Folding the missing, wrong-type and empty cases into null lets the LED and SSH setters refuse
  // them with one test. Otherwise they would read as off.
  const char* t = zor_member_text(item, name);
  return t && *t ? t : nullptr;
}
// Case matters: "ON", "1" and "true" all mean off. The argument must not be null, as a string_view
// cannot be built from a null pointer, so callers test it first.
bool text_on(const char* t) { return std::string_view(t) == "on"; }

// Operations 1, 52 and 53: the item as core reads it again.
int pass_item(const cJSON* item, cJSON** out, const char* param, const char* imiName) {
  if (!item) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  ZorBlock b;
  // `param` is the key under which core finds the item. If it cannot be stored, core is not called
  // and `out` stays untouched.
  if (zor_param_set_element(&b.p, param, item, ZorTextKind::Str) != 0) return -1;
  const int r = zor_imi_call(nullptr, imiName, &b.p);
  // A refusal by core shows twice here, as success false in the item and as the nonzero result.
  // The LED, trunk, VLAN and SSH setters return 0 in that case and report it only in the item.
  zor_put_success(out, r == 0);
  return r;
}

int l_get_IPSetting(const cJSON*, cJSON** out) {
  if (!out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  *out = zor_call_parsed("imi_keltocs_LanCfgGet", kLanReply);
  return 0;
}
int l_set_IPSetting(const cJSON* item, cJSON** out) {
  return pass_item(item, out, "lanConfig", "imi_keltocs_LanCfgSet");
}

// Nothing asks the clock settings back; the controller keeps its own.
int placeholder_get(const char* what, cJSON** out) {
  std::printf("%s: get is not supported.\r\n", what);
  // Stdout is usually block-buffered when it is not a terminal, so without the flush the line
  // could appear much later.
  std::fflush(stdout);
  zor_put_success(out, true);
  return 0;
}
int l_get_TimeCFG(const cJSON*, cJSON** out) { return placeholder_get("timeSetting", out); }
int l_set_TimeCFG(const cJSON* item, cJSON** out) {
  return pass_item(item, out, "timeSetting", "imi_keltocs_DateTimeCfgSet");
}
int l_getDaylightCFG(const cJSON*, cJSON** out) { return placeholder_get("daylightSaving", out); }
int l_setDaylightCFG(const cJSON* item, cJSON** out) {
  // This key goes to core exactly as spelled, and it differs from the name the getter prints.
  // Changing either one does not change the other.
  return pass_item(item, out, "daylightSaveing", "imi_keltocs_DstCfgSet");
}

int l_set_system(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Param in is NULL!\n\n\r");
    return -1;
  }
  const cJSON* action = zor_member(item, "action");
  if (!action) {
    ZOR_ERR("action is NULL!\n\n\r");
    return -1;
  }
  // The test uses valuedouble because valueint is truncated: 0.5 would become 0 and reboot the
  // device. Only exact 0 (reboot) and 1 (reset) get through.
  if (!cJSON_IsNumber(action) || (action->valuedouble != 0 && action->valuedouble != 1)) return -1;
  const int a = action->valueint;
  ZorBlock b;
  if (zor_imi_call(nullptr, a == 0 ? "imi_keltocs_rebootSys" : "imi_keltocs_resetSys", &b.p) != 0) {
    if (a == 0)
      ZOR_ERR("Fuction------DO_REBOOT------Fail!\n\n\r");
    else
      ZOR_ERR("Fuction------DO_RESET------Fail!\n\n\r");
    return -1;
  }
  if (out) {
    // The item is handed over only when complete. If a member cannot be added, ZorJson frees the
    // object and `out` stays as it was, but the result is still 0 because core has accepted the
    // action.
    ZorJson obj(cJSON_CreateObject());
    if (obj && cJSON_AddNumberToObject(obj.get(), "action", a) && cJSON_AddBoolToObject(obj.get(), "success", true))
      *out = obj.release();
  }
  return 0;
}

int l_reset_config(const cJSON*, cJSON** out) {
  ZorBlock b;
  // A refusal returns -1 with no item, as in l_set_system and unlike pass_item, which still writes
  // success false.
  if (zor_imi_call(nullptr, "imi_clear_running_config", &b.p) != 0) {
    ZOR_ERR("Fuction------DO_RESET------Fail!\n\n\r");
    return -1;
  }
  zor_put_success(out, true);
  return 0;
}

// The version file: the low 16 bits, little-endian (the controller's devices
// all are), 2 bytes.
int l_set_config_version(const cJSON* item, cJSON** out) {
  // cJSON_IsNumber is false for a null item, so this covers a missing one too. Infinity and NaN
  // must stop here, since fmod would turn them into NaN and converting that to an integer is
  // undefined.
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) {
    ZOR_ERR("Param in is error!\n\n\r");
    return -1;
  }
  // fmod keeps any finite number in range before the conversion.
  const double low = std::fmod(std::trunc(item->valuedouble), 65536.0);
  // fmod keeps the sign, so negatives are shifted up by 65536: -1 becomes 65535. 70000 becomes
  // 4464 (0x1170), stored as the bytes 70 11.
  const auto v = static_cast<uint16_t>(static_cast<int32_t>(low < 0 ? low + 65536.0 : low));
  const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  // The length is given explicitly because either byte may be zero: version 1 is 01 00, and
  // version 0 would otherwise look like an empty text.
  if (!replaceFileAtomic(zor_rwfs_path("cs_cfg_version").c_str(), std::string_view(bytes, 2))) return -1;
  zor_put_success(out, true);
  return 0;
}

int l_get_config_version(const cJSON*, cJSON** out) {
  if (!out) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  // The zeros are the fallback: a version file that is missing or cannot be opened reports version
  // 0, not an error. A one-byte file leaves the high byte 0.
  unsigned char bytes[2] = {0, 0};
  const int fd = open(zor_rwfs_path("cs_cfg_version").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, bytes, sizeof bytes) < 0) bytes[0] = bytes[1] = 0;
    close(fd);
  }
  ZorJson obj(cJSON_CreateObject());
  // The shift binds tighter than the OR, so 70 11 gives 0x70 | 0x1100 = 4464, the value the setter
  // stored. The bytes are unsigned, so a high byte of 0x80 or more does not turn the version
  // negative.
  if (!obj || !cJSON_AddNumberToObject(obj.get(), "configVersion", bytes[0] | bytes[1] << 8)) {
    ZOR_ERR("cannot build the version item.\n\n\r");
    return -1;
  }
  *out = obj.release();
  return 0;
}

int l_check_upgrade_firmware(const cJSON*, cJSON** out) {
  ZorBlock b;
  const int r = zor_imi_call(nullptr, "imi_keltocs_UpgradeFirmware", &b.p);
  zor_put_success(out, r == 0);
  return r;
}

int l_set_ColorLedCtrl(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Param in is NULL!\n\n\r");
    return -1;
  }
  const char* enable = switch_text(item, "enable");
  if (!enable) {
    ZOR_ERR("The set string is null.\n\n\r");
    return -1;
  }
  ZorBlock b;
  // Any non-empty text other than "on" is sent as 0, so a misspelt value switches the LED setting
  // off and is not refused.
  if (imi_param_set_uint(&b.p, "enable", text_on(enable) ? 1 : 0) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kCliReply);
  zor_put_success(out, zor_imi_call(&reply, "imi_keltocsLedGreenSet", &b.p) == 0);
  return 0;
}

int l_set_TrunkCtrl(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Param in is NULL!\n\n\r");
    return -1;
  }
  // The switch takes a moment after the controller's previous change.
  zor_sleep(std::chrono::seconds(1));
  const cJSON* enable = zor_member(item, "enable");
  // This is also false for a null pointer, so a missing member and one of the wrong type take the
  // same exit.
  if (!cJSON_IsNumber(enable)) {
    ZOR_ERR("The set enable is null.\n\n\r");
    return -1;
  }
  const cJSON* mode = zor_member(item, "mode");
  if (!cJSON_IsNumber(mode)) {
    ZOR_ERR("The set mode is null.\n\n\r");
    return -1;
  }
  ZorBlock b;
  // The numbers go on without a range check here, and the cast wraps negatives: -1 is sent as
  // 4294967295. Both parameters travel in one block for a single call.
  if (imi_param_set_uint(&b.p, "trunkEnable", static_cast<uint32_t>(enable->valueint)) != 0 ||
      imi_param_set_uint(&b.p, "trunkMode", static_cast<uint32_t>(mode->valueint)) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kCliReply);
  zor_put_success(out, zor_imi_call(&reply, "imi_keltocs_switchTrunkSet", &b.p) == 0);
  return 0;
}

int l_setVlanManageCFG(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Param in is NULL!\n\n\r");
    return -1;
  }
  // Unlike the LED and SSH switches, a missing or empty text is accepted here and counts as off.
  const char* enable = zor_member_text(item, "managementVlanEnable");
  // A missing id means VLAN 1, while an id of 10 is passed on as 10.
  const cJSON* id = zor_member(item, "managementVlanId");
  // A present id that is no number goes as 0, which core refuses.
  const int vid = !id ? 1 : cJSON_IsNumber(id) ? id->valueint : 0;
  ZorBlock b;
  if (imi_param_set_uint(&b.p, "vlanManage-vid", static_cast<uint32_t>(vid)) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  // core's CLI messages land in the reply and are not read.
  ZorReply reply(kCliReply);
  int r = zor_imi_call(&reply, "imi_cli_vlanManageVid", &b.p);
  // The id has already gone to core by now, so a failure here returns -1 with the id call made and
  // the enable call not. The block is not cleared between the two calls.
  if (imi_param_set_uint(&b.p, "vlanManage-enable", enable && text_on(enable) ? 1 : 0) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  // The OR runs the second call even if the first was refused, and r is 0 only when both
  // succeeded.
  r |= zor_imi_call(&reply, "imi_cli_vlanManageEnable", &b.p);
  zor_put_success(out, r == 0);
  return 0;
}

// Operations 64 and 65: a refused call gives no item (64's reply is then no
// VLAN to name a bridge by; core refuses 65's without a configuration phase).
int cli_get(cJSON** out, const char* imiName, size_t replySize) {
  ZorBlock b;
  ZorReply reply(replySize);
  if (zor_imi_call(&reply, imiName, &b.p) != 0) return -1;
  // Without `out` the call is still made, and its success alone decides the result.
  if (!out) return 0;
  *out = zor_parse_reply(reply);
  if (!*out) {
    ZOR_ERR("cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  return 0;
}
int l_getVlanManageCFG(const cJSON*, cJSON** out) { return cli_get(out, "imi_cli_VlanMamage_VidGet", kVlanReply); }

int l_set_Ssh(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Param in is NULL!\n\n\r");
    return -1;
  }
  const char* enable = switch_text(item, "sshenable");
  if (!enable) {
    ZOR_ERR("The set string is null.\n\n\r");
    return -1;
  }
  const cJSON* port = zor_member(item, "sshserverPort");
  if (!port) {
    ZOR_ERR("Param in is NULL!\n\n\r");
    return -1;
  }
  ZorBlock b;
  // Both values are stored before either SSH call, so a failure here leaves core untouched. The
  // VLAN setter, in contrast, stores its second value between its calls.
  if (imi_param_set_uint(&b.p, "ssh-enable", text_on(enable) ? 1 : 0) != 0 ||
      imi_param_set_uint(&b.p, "ssh-port", static_cast<uint32_t>(port->valueint)) != 0) {
    ZOR_ERR("fail to set imi param\n\n\r");
    return -1;
  }
  ZorReply reply(kCliReply);
  // The switch goes before the port, and the port is sent even when the switch was refused. Both
  // calls share one block and one reply.
  int r = zor_imi_call(&reply, "imi_cli_sshEnable", &b.p);
  r |= zor_imi_call(&reply, "imi_cli_sshPort", &b.p);
  zor_put_success(out, r == 0);
  return 0;
}

int l_get_Ssh(const cJSON*, cJSON** out) { return cli_get(out, "imi_cli_ssh_config_get", kSshReply); }

// In these records the getter comes before the setter, and nullptr marks a direction with no
// handler. They are registered by address, so they need static storage, which namespace scope
// gives them.
constexpr ZorRegInfo kLan{0, l_get_IPSetting, l_set_IPSetting};
constexpr ZorRegInfo kTime{0, l_get_TimeCFG, l_set_TimeCFG};
constexpr ZorRegInfo kDst{0, l_getDaylightCFG, l_setDaylightCFG};
constexpr ZorRegInfo kSystem{0, nullptr, l_set_system};
constexpr ZorRegInfo kResetForCs{0, nullptr, l_reset_config};
constexpr ZorRegInfo kConfigVersion{0, l_get_config_version, l_set_config_version};
constexpr ZorRegInfo kFirmware{0, nullptr, l_check_upgrade_firmware};
constexpr ZorRegInfo kLed{0, nullptr, l_set_ColorLedCtrl};
constexpr ZorRegInfo kTrunk{0, nullptr, l_set_TrunkCtrl};
constexpr ZorRegInfo kVlanManage{0, l_getVlanManageCFG, l_setVlanManageCFG};
constexpr ZorRegInfo kSsh{0, l_get_Ssh, l_set_Ssh};

}  // namespace

// Null restores the default directory. Paths are built afresh on each use, so a change applies
// from the next version read or write.
void zor_set_rwfs_dir(const char* dir) { rwfs_dir() = dir ? dir : "/mnt/rwfs"; }
std::string zor_rwfs_path(const char* file) { return rwfs_dir() + "/" + file; }

int ZOR_system_reg() {
  // A plain | is deliberate: || would stop at the first nonzero result and leave later operations
  // unregistered. The sum is 0 only if every registration returned 0.
  return ZOR_reg_op(54, &kSystem) | ZOR_reg_op(55, &kResetForCs) | ZOR_reg_op(56, &kConfigVersion) |
         ZOR_reg_op(59, &kFirmware);
}
int ZOR_time_reg() { return ZOR_reg_op(52, &kTime); }
int ZOR_dst_reg() { return ZOR_reg_op(53, &kDst); }
int ZOR_led_reg() { return ZOR_reg_op(49, &kLed); }
int ZOR_ssh_reg() { return ZOR_reg_op(65, &kSsh); }
int ZOR_lan_reg() { return ZOR_reg_op(1, &kLan); }
int ZOR_trunk_reg() { return ZOR_reg_op(63, &kTrunk); }
int ZOR_VlanManage_reg() { return ZOR_reg_op(64, &kVlanManage); }

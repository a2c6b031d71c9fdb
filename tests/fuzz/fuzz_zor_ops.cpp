// Every operation of keltocs's registry, get and set, with any JSON item,
// against an in-process responder that answers any text with any result
// (large replies included): no crash, no leak, and an item only on success
// where a get made one; names, MACs and the association text that reach the
// responder fit core's fields. The operations' files go to a scratch folder
// of the build, and a file that is there must keep its form.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"

namespace {

std::string_view g_reply;
int g_result = 0;
size_t g_repeat = 1;

// Texts that reach core must fit its fields: keltocs refuses, never cuts.
size_t longest(std::string_view name, std::string_view param) {
  if (name == "imi_KeltocsMacFilterSetAssoc") return 2047;
  if (name == "imi_keltocs_scheduleSetAssoSsid") return param == "ssid" ? 32 : 127;
  if (name.find("Profile") != name.npos) return param == "oldProfileName" ? 31 : 35;
  return IMI_JUMBO_STR_MAX;
}

// The association text: four lines an element, each within its field.
bool assoc_text_ok(std::string_view t) {
  static constexpr size_t kField[] = {35, 31, 3, 6};
  size_t line = 0;
  while (!t.empty()) {
    const size_t nl = t.find('\n');
    if (nl == t.npos) return false;
    const std::string_view v = t.substr(0, nl);
    if (v.size() > kField[line % 4] || (line % 4 == 3 && v != "" && v != "2.4GHz" && v != "5GHz")) return false;
    t.remove_prefix(nl + 1);
    ++line;
  }
  return line % 4 == 0;
}

// "AA-BB-CC-DD-EE-0F": capitals and dashes only.
bool ap_mac_ok(std::string_view m) {
  if (m.size() != 17) return false;
  for (size_t i = 0; i < m.size(); ++i)
    if (i % 3 == 2 ? m[i] != '-' : !std::isxdigit(static_cast<unsigned char>(m[i])) || std::islower(m[i]))
      return false;
  return true;
}

int respond(const void* key, int, const char* name, imi_param_t* block) {
  const std::string_view called(name);
  imi_param_walk(block, [&](const imi_param_value& v) {
    if (v.type == imi_param_type::Str || v.type == imi_param_type::Jumbo) {
      if (v.text.size() > longest(called, v.name)) abort();
      if (v.name == "association" && !assoc_text_ok(v.text)) abort();
      if (called == "imi_keltocs_scheduleSetAssoAp" && v.name == "mac" && !ap_mac_ok(v.text)) abort();
    }
    return true;
  });
  for (size_t i = 0; i < g_repeat; ++i) zor_imi_print(key, std::string(g_reply).c_str());
  return g_result;
}

const int g_setup = [] {
  zor_log_init("/dev/null");
  mkdir(ZOR_FUZZ_SCRATCH, 0700);
  zor_set_rwfs_dir(ZOR_FUZZ_SCRATCH);
  zor_imi_set_exec(respond);
  ZOR_reg_op_clear();
  return ZOR_reg_init();
}();

}  // namespace

// Input: op, type, result selector, repeat count, then the item's text and
// the reply's text separated by the first NUL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_setup != 0) abort();
  if (size < 4) return 0;
  const int op = static_cast<int>(data[0] % (kZorOpCount + 2)) - 1;
  const int type = data[1] % 4;
  static const int kResults[] = {0, -1, 1, 17893, IMI_ERR_UNREACHABLE, IMI_ERR_NO_NAME};
  g_result = kResults[data[2] % 6];
  // A few repeats of a long text go past the reply limit.
  g_repeat = data[3] < 250 ? 1 : (data[3] - 248) * 400;
  const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
  const size_t cut = rest.find('\0');
  const std::string itemText(rest.substr(0, cut));
  g_reply = cut == rest.npos ? std::string_view() : rest.substr(cut + 1);

  // The trunk's one-second pause would stall the run; its checks come after it
  // and are those of the other switch operations.
  if (op == 63 && type == kZorOpSet) return 0;
  ZorJson item(cJSON_Parse(itemText.c_str()));
  cJSON* out = nullptr;
  const int r = ZOR_op_handler(op, type, item.get(), &out);
  ZorJson owned(out);
  if (type == kZorOpGet && r != 0 && out) abort();  // a failed get leaves no item
  if (op == 60 && type == kZorOpSet) {
    // The controller address is whole: a text of 1 to 255 characters and its
    // NUL, read back as it was given.
    struct stat sb{};
    if (stat(zor_rwfs_path("controller_ip").c_str(), &sb) == 0 && (sb.st_size < 2 || sb.st_size > 256)) abort();
    char back[kControllerIpRead + 1] = {};
    if (r == 0 && (getControllerIp(back) != 0 ||
                   std::string_view(back) != cJSON_GetStringValue(cJSON_GetObjectItem(item.get(), "ip"))))
      abort();
  }
  if (type == kZorOpSet) {
    switch (op) {
      case 13: case 14: case 35:  // RSSI filter and scan never fail
        if (r != 0 || out) abort();
        break;
      case 15: case 18:  // client actions and portal users make no item
        if (out || (op == 15 && r != 0 && r != -1)) abort();
        break;
      case 34:  // trust: a refusal shows only through "success"
        if (r != 0 && (r != -1 || out)) abort();
        break;
      case 11: case 12: case 16: case 17: case 31: case 61:  // {"success": result is 0}, or no item
        if (out && (cJSON_GetArraySize(out) != 1 ||
                    cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(out, "success")) != (r == 0)))
          abort();
        break;
      default: break;
    }
  }
  if (op == 56 && type == kZorOpSet && r == 0) {
    struct stat sb{};
    if (stat(zor_rwfs_path("cs_cfg_version").c_str(), &sb) != 0 || sb.st_size != 2) abort();
  }
  return 0;
}

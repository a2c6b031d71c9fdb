// The controller's captive-portal settings, free rules and authorised users
// (operations 16, 17, 18) and access-control rules (61). keltocs never looks
// inside them: each object goes to core as printed JSON, which core parses.
#include <cstdio>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/profile.h"

namespace {

constexpr size_t kStationReply = 512;  // per station the radios can hold

int l_get_portal_cfg(const cJSON*, cJSON**) {
  std::printf("%s****************FIXME****************\n", "l_get_portal_cfg");
  return 0;
}

int l_set_portal_cfg(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  ZorBlock b;
  if (zor_param_set_element(&b.p, "portalConfig", item, ZorTextKind::Jumbo) != 0) {
    ZOR_ERR("cJSON_Print item fail.\n\n\r");
    return -1;
  }
  const int r = zor_call_logged(__func__, nullptr, "imi_keltocs_PortalSet", &b.p);
  zor_put_success(out, r == 0);
  return r;
}

int l_get_portal_free_policy(const cJSON*, cJSON**) {
  std::printf("%s****************FIXME****************\n", "l_get_portal_free_policy");
  return 0;
}

int l_set_portal_free_policy(const cJSON* item, cJSON** out) {
  if (!item) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  const cJSON* rules = zor_member(item, "portalFreePolicy");
  if (!cJSON_IsArray(rules)) {
    ZOR_ERR("portalFreePolicy error.\n\n\r");
    return -1;
  }
  int last = 0;
  if (zor_pass_elements(__func__, rules, "imi_keltocs_PortalFreeRulesSet", "portalFreePolicyItem", ZorTextKind::Str,
                        &last) != 0)
    return -1;
  zor_put_success(out, last == 0);
  return last;
}

// Core answers only the users it authorised since its last answer, so the
// inform carries each one once.
int l_get_portal_user(const cJSON*, cJSON** out) {
  const int stations = getRadioMaxSta() * getRadioNum();
  ZorReply reply(stations > 0 ? static_cast<size_t>(stations) * kStationReply : 0);
  ZorBlock b;
  if (zor_call_logged(__func__, &reply, "imi_keltocs_PortalGetUsers", &b.p) != 0) return -1;
  if (!out) return 0;
  *out = zor_parse_reply(reply);
  if (!*out) {
    ZOR_ERR("cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  return 0;
}

// Runs on the portal-users message with its whole body; no reply item.
int l_set_portal_user(const cJSON* item, cJSON**) {
  if (!item) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  const cJSON* users = zor_member(item, "authedUsers");
  if (!cJSON_IsArray(users)) {
    ZOR_ERR("portal authed Users Array error.\n\n\r");
    return -1;
  }
  int last = 0;
  if (zor_pass_elements(__func__, users, "imi_keltocs_PortalSetUser", "keltocsAuthedUser", ZorTextKind::Str, &last) !=
      0)
    return -1;
  return last;
}

// A rule that cannot be passed (over the jumbo limit) was not applied, so the
// walk ends as failed, not as success.
int l_set_accessCtrl_entry(const cJSON* item, cJSON** out) {
  if (!cJSON_IsArray(item)) {
    ZOR_ERR("Invalid args.\n\n\r");
    return -1;
  }
  int result = 0;
  if (zor_pass_elements(__func__, item, "imi_keltocs_accessCtrl_entry", "accessCtrl_entry", ZorTextKind::Jumbo,
                        &result) != 0)
    result = -1;
  zor_put_success(out, result == 0);
  return result;
}

constexpr ZorRegInfo kPortalCfg{0, l_get_portal_cfg, l_set_portal_cfg};
constexpr ZorRegInfo kPortalFreePolicy{0, l_get_portal_free_policy, l_set_portal_free_policy};
constexpr ZorRegInfo kPortalUser{0, l_get_portal_user, l_set_portal_user};
constexpr ZorRegInfo kAccessCtrl{0, nullptr, l_set_accessCtrl_entry};

}  // namespace

int ZOR_portal_reg() {
  return ZOR_reg_op(16, &kPortalCfg) | ZOR_reg_op(17, &kPortalFreePolicy) | ZOR_reg_op(18, &kPortalUser);
}

int ZOR_accessCtrl_reg() { return ZOR_reg_op(61, &kAccessCtrl); }

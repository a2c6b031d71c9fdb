// Builds every message the access point sends and frames it. Documents the
// session keeps are replaced or refreshed only after the new parts are whole,
// so a failed build leaves the kept document as it was.
#include "keltocs/zor_msg.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_reg.h"

namespace {

// Scans start on informs 1, 8, 15 ... while rogue-AP detection stays on.
int g_rogueCountdown = 0;
// Number of informs without a scan between two scans: inform 1 sets the countdown to 6, informs 2
// to 7 count it down to 0, and inform 8 scans again.
constexpr int kRogueScanEvery = 6;

// Log lines and portal users are handed out once: what an inform fetched is
// kept here until a send delivers it.
struct Carry {
  const char* member;
  // Null or an array. It is a copy of its own, separate from the one in the inform document, so
  // replacing a member there does not touch it.
  ZorJson items;
};
// Kept for the whole process, not per session: elements a session could not deliver wait for the
// next one unless zor_carry_clear runs. The names must equal the inform's body member names,
// because carry_merge looks them up by text.
std::array<Carry, 2> g_carry = {{{"systemLog", nullptr}, {"authedUsers", nullptr}}};

Carry* carry_of(const char* member) {
  for (Carry& c : g_carry)
    if (std::strcmp(c.member, member) == 0) return &c;
  return nullptr;
}

// `fresh` with the undelivered elements before its own; the result is kept
// as undelivered until a send clears it. Not an array: taken as it is.
cJSON* carry_merge(const char* member, cJSON* fresh) {
  // Takes ownership of `fresh` and returns an item the caller owns. Example: an inform with 3 log
  // entries is built but not sent; the next read brings 2, the message then holds 5 with the older
  // 3 first, and those 5 are kept until a send succeeds.
  Carry* c = carry_of(member);
  if (!c || !cJSON_IsArray(fresh)) return fresh;
  // The kept array itself becomes the start of the merged one, so the carry is empty from here
  // until the duplicate is stored below.
  ZorJson merged(c->items ? c->items.release() : cJSON_CreateArray());
  if (!merged) return fresh;
  while (cJSON* e = cJSON_DetachItemFromArray(fresh, 0)) cJSON_AddItemToArray(merged.get(), e);
  cJSON_Delete(fresh);
  int dropped = 0;
  // The array is in order of age, so cutting at index 0 gives up the oldest elements. With 1000
  // kept and 50 fresh, 26 go and kZorCarryMax remain.
  while (cJSON_GetArraySize(merged.get()) > kZorCarryMax) {
    cJSON_DeleteItemFromArray(merged.get(), 0);
    ++dropped;
  }
  if (dropped > 0) ZOR_ERR("%d undelivered %s elements dropped.\n\n\r", dropped, member);
  // A deep copy stays here because the returned tree becomes part of the inform document, which
  // frees it when the member is next replaced.
  c->items.reset(cJSON_Duplicate(merged.get(), true));
  return merged.release();
}

// The address is in network byte order, as it stands in a sockaddr_in. If the conversion fails the
// text is empty.
std::string dotted(uint32_t addr_n) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &addr_n, text, sizeof text);
  return text;
}

// A new document with the four header members.
cJSON* new_message(const ZorSession* sess, int type, int error, cJSON** body) {
  // Both out pointers point into the tree that `root` owns, so a failed add frees them along with
  // it. The caller may use `body` only when the result is not null.
  cJSON* header = nullptr;
  ZorJson root(ZOR_cJSON_create(&header, body));
  if (!root) return nullptr;
  const auto mac = zor_mac_text(sess->ownMac);
  if (!cJSON_AddStringToObject(header, "version", kZorVersion) || !cJSON_AddStringToObject(header, "mac", mac.data()) ||
      !cJSON_AddNumberToObject(header, "type", type) || !cJSON_AddNumberToObject(header, "error", error))
    return nullptr;
  return root.release();
}

// {"mac": "aa-bb-..."}: the parameter item of the status reads.
cJSON* mac_item(const ZorSession* sess) {
  // The separator here is '-', while the message header uses the default of zor_mac_text. The two
  // texts are not interchangeable.
  ZorJson p(cJSON_CreateObject());
  if (!p || !cJSON_AddStringToObject(p.get(), "mac", zor_mac_text(sess->ownMac, '-').data())) return nullptr;
  return p.release();
}

// Whatever the handler put out is owned at once, so it is freed even when the handler reports
// failure. Callers need only test for null, which covers a failed read as well as a successful one
// without data.
ZorJson get_op(int op, const cJSON* item, int* result = nullptr) {
  cJSON* out = nullptr;
  const int r = ZOR_op_handler(op, kZorOpGet, item, &out);
  if (result) *result = r;
  ZorJson owned(out);
  if (r != 0) owned.reset();
  return owned;
}

// One body member read for an inform. `name` is the key in the body and `logName` the word used in
// error lines; they can differ, as with "systemLog" and "sysLogShow". `item` is released once the
// document has taken it.
struct Part {
  const char* name;
  const char* logName;
  ZorJson item;
};

}  // namespace

// The header is added before the body, which fixes their order in the printed text. The out
// pointers are written only on success and stay owned by the root.
cJSON* ZOR_cJSON_create(cJSON** header, cJSON** body) {
  ZorJson root(cJSON_CreateObject());
  cJSON* h = root ? cJSON_AddObjectToObject(root.get(), "header") : nullptr;
  cJSON* b = h ? cJSON_AddObjectToObject(root.get(), "body") : nullptr;
  if (!b) {
    ZOR_ERR("NULL\n\n\r");
    return nullptr;
  }
  if (header) *header = h;
  if (body) *body = b;
  return root.release();
}

cJSON* ZOR_cJSON_append_body(cJSON** root, const char* name, cJSON* item) {
  cJSON* body = root && *root ? cJSON_GetObjectItem(*root, "body") : nullptr;
  // On success the tree owns `item` and the caller must release its own pointer; on null the
  // caller still has to free it. An existing member of the same name is not looked for, so a kept
  // document is updated through ZOR_cJSON_replace_body instead.
  if (!body || !name || !item || !cJSON_AddItemToObject(body, name, item)) {
    ZOR_ERR("NULL\n\n\r");
    return nullptr;
  }
  return item;
}

cJSON* ZOR_cJSON_replace_body(cJSON** root, const char* name, cJSON* item) {
  if (!root || !name || !*root || !item) {
    ZOR_ERR("root=%08lx, name=%08lx, (*root)=%08lx, obj=%08lx\n\n\r", reinterpret_cast<unsigned long>(root),
            reinterpret_cast<unsigned long>(name), reinterpret_cast<unsigned long>(root ? *root : nullptr),
            reinterpret_cast<unsigned long>(item));
    return nullptr;
  }
  cJSON* body = cJSON_GetObjectItem(*root, "body");
  // The new item takes the old one's position, so the printed order stays the same. The old item
  // is freed, and pointers into it are dead after this call.
  if (!body || !cJSON_GetObjectItem(body, name) || !cJSON_ReplaceItemInObject(body, name, item)) {
    ZOR_ERR("NULL\n\n\r");
    return nullptr;
  }
  return item;
}

cJSON* ZOR_cJSON_set_number(cJSON* item, double value) {
  if (!cJSON_IsNumber(item)) {
    ZOR_ERR("NULL\n\n\r");
    return nullptr;
  }
  // The helper sets valuedouble and valueint together, with valueint held to the int range.
  // Writing only one of them would leave readers of the other with the old number.
  if (item->valuedouble != value || item->valueint != static_cast<int>(value)) cJSON_SetNumberHelper(item, value);
  return item;
}

cJSON* ZOR_cJSON_set_string(cJSON* item, const char* text) {
  // A reference item does not own its text, so the text must not be changed or freed through it.
  if (!cJSON_IsString(item) || !text || (item->type & cJSON_IsReference) != 0) {
    ZOR_ERR("NULL\n\n\r");
    return nullptr;
  }
  if (std::strcmp(item->valuestring, text) != 0 && !cJSON_SetValuestring(item, text)) {
    ZOR_ERR("NULL\n\n\r");
    return nullptr;
  }
  return item;
}

// With `refresh` 0 a new document is built and put in sess->discJs; otherwise the two members of
// the kept one are exchanged. Both device reads and their checks come first, so a failed read
// returns -1 before the kept document is touched.
int ZOR_build_disc_js(ZorSession* sess, int refresh) {
  ZorJson p(mac_item(sess));
  if (!p) {
    ZOR_ERR("create fail.\n\n\r");
    return -1;
  }
  ZorJson info = get_op(36, p.get());
  if (!info) {
    ZOR_ERR("ZOR_op_handler() deviceInfo fail.\n\n\r");
    return -1;
  }
  ZorJson misc = get_op(37, p.get());
  if (!misc) {
    ZOR_ERR("ZOR_op_handler() deviceMisc fail.\n\n\r");
    return -1;
  }
  // A device info without a model, or with an empty one, counts as a failed read and no discovery
  // document comes out of it.
  const char* model = zor_member_text(info.get(), "model");
  if (!model || !*model) {
    ZOR_ERR("Get device info fail.\n\n\r");
    return -1;
  }
  if (!cJSON_AddStringToObject(info.get(), "ip", dotted(sess->localAddr.sin_addr.s_addr).c_str()) ||
      !cJSON_AddStringToObject(info.get(), "mask", "255.255.255.0")) {
    ZOR_ERR("create fail.\n\n\r");
    return -1;
  }
  if (!refresh) {
    ZorJson doc(new_message(sess, ZOR_MSG_DISC, 0, nullptr));
    if (!doc) {
      ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
      return -1;
    }
    cJSON* root = doc.get();
    if (!ZOR_cJSON_append_body(&root, "deviceInfo", info.get())) {
      ZOR_ERR("ZOR_cJSON_append_body() deviceInfo fail.\n\n\r");
      return -1;
    }
    // The document owns the item now. Without this release it would be freed twice, once here and
    // once with the document.
    info.release();
    if (!ZOR_cJSON_append_body(&root, "deviceMisc", misc.get())) {
      ZOR_ERR("ZOR_cJSON_append_body() deviceMisc fail.\n\n\r");
      return -1;
    }
    misc.release();
    sess->discJs = std::move(doc);
    return 0;
  }
  if (!sess->discJs) {
    ZOR_ERR("SESS_DISC_JS(sess) is null.\n\n\r");
    return -1;
  }
  // Both members must be there before either is replaced.
  cJSON* root = sess->discJs.get();
  const cJSON* body = cJSON_GetObjectItem(root, "body");
  if (!cJSON_GetObjectItem(body, "deviceInfo")) {
    ZOR_ERR("ZOR_cJSON_append_body() deviceInfo fail.\n\n\r");
    return -1;
  }
  if (!cJSON_GetObjectItem(body, "deviceMisc")) {
    ZOR_ERR("ZOR_cJSON_append_body() deviceMisc fail.\n\n\r");
    return -1;
  }
  // Ownership passes only when the replacement worked; otherwise the unique pointer still frees
  // the new item at the end of the function.
  if (ZOR_cJSON_replace_body(&root, "deviceInfo", info.get())) info.release();
  if (ZOR_cJSON_replace_body(&root, "deviceMisc", misc.get())) misc.release();
  return 0;
}

cJSON* ZOR_build_adopting_inform_js(ZorSession* sess) {
  if (!sess) {
    ZOR_ERR("invalid parameters: sess = %p\n\n\r", static_cast<void*>(sess));
    return nullptr;
  }
  cJSON* doc = new_message(sess, ZOR_MSG_ADOPTING_INFORM, 0, nullptr);
  if (!doc) ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
  return doc;
}

int ZOR_build_adopting_key_js(ZorSession* sess, const char* /*status*/, int type, const char* key) {
  cJSON* body = nullptr;
  // Having a key decides the header's error: 0 with one, 1 without. In the second case the body
  // has no "key" member at all.
  ZorJson doc(new_message(sess, type, key ? 0 : 1, &body));
  if (!doc) {
    ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
    return -1;
  }
  ZorJson version = get_op(56, nullptr);
  const cJSON* v = zor_member(version.get(), "configVersion");
  // Only the low 16 bits are sent, so a stored version of 65537 goes out as 1. If the version
  // cannot be read the member is left out and the message is still built.
  if (cJSON_IsNumber(v)) cJSON_AddNumberToObject(body, "configVersion", v->valueint & 0xffff);
  if (key) cJSON_AddStringToObject(body, "key", key);
  sess->adoptJs = std::move(doc);
  return 0;
}

int ZOR_build_adopting_config_js(ZorSession* sess, int errcode, int type) {
  cJSON* body = nullptr;
  ZorJson doc(new_message(sess, type, 0, &body));
  if (!doc || !cJSON_AddNumberToObject(body, "errcode", errcode)) {
    ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
    return -1;
  }
  // The previous adopting document is freed here, after the new one is complete; an earlier return
  // leaves it in place.
  sess->adoptJs = std::move(doc);
  return 0;
}

cJSON* ZOR_build_mngr_set_rsp_js(ZorSession* sess, int errcode, uint32_t sequenceId) {
  cJSON* body = nullptr;
  ZorJson doc(new_message(sess, ZOR_MSG_CONFIG_RSP, 0, &body));
  // The id goes back as an unsigned number: cJSON holds it as a double, which represents any
  // 32-bit value exactly, so 4294967295 is printed unchanged.
  if (!doc || !cJSON_AddNumberToObject(body, "sequenceId", sequenceId) ||
      !cJSON_AddNumberToObject(body, "errcode", errcode)) {
    ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
    return nullptr;
  }
  return doc.release();
}

cJSON* ZOR_build_mngr_upgrade_rsp_js(ZorSession* sess, int errcode) {
  cJSON* body = nullptr;
  ZorJson doc(new_message(sess, ZOR_MSG_UPGRADE_RSP, 0, &body));
  if (!doc || !cJSON_AddNumberToObject(body, "errcode", errcode)) {
    ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
    return nullptr;
  }
  return doc.release();
}

cJSON* ZOR_build_mngr_portal_req_js(ZorSession* sess, const uint8_t* waiting) {
  if (!sess || !waiting) {
    ZOR_ERR("invalid parameters: sess = %p\n\n\r", static_cast<void*>(sess));
    return nullptr;
  }
  // The payload's SSID field runs from offset 23 to the radio byte at 56.
  constexpr size_t kSsidAt = 23, kRadioAt = 56;
  std::array<uint8_t, 6> mac{};
  std::memcpy(mac.data(), waiting, mac.size());
  // The field is 56 - 23 = 33 bytes, room for a 32-byte SSID and a zero. strnlen stops at the
  // field's end, so a name without a zero does not run into the radio byte.
  const std::string ssid(reinterpret_cast<const char*>(waiting + kSsidAt),
                         strnlen(reinterpret_cast<const char*>(waiting + kSsidAt), kRadioAt - kSsidAt));
  cJSON* body = nullptr;
  ZorJson doc(new_message(sess, ZOR_MSG_PORTAL_REQ, 0, &body));
  cJSON* list = doc ? cJSON_AddArrayToObject(body, "queryInfos") : nullptr;
  cJSON* one = cJSON_CreateObject();
  if (!list || !one) {
    // `one` is not in the tree yet and has to be freed by hand; deleting null does nothing. Once
    // it is added to the list, `doc` frees it.
    cJSON_Delete(one);
    ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
    return nullptr;
  }
  cJSON_AddItemToArray(list, one);
  if (!cJSON_AddStringToObject(one, "clientMac", zor_mac_text(mac).data()) ||
      !cJSON_AddStringToObject(one, "ssid", ssid.c_str()) || !cJSON_AddNumberToObject(one, "radioId", waiting[kRadioAt])) {
    ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
    return nullptr;
  }
  return doc.release();
}

// Reads the body members into `parts` first and only then touches a document, so a failed read
// returns -1 with the kept inform unchanged. One parameter item is reused across the reads and
// altered between them, which makes the order of the reads significant.
int ZOR_build_mngr_inform_js(ZorSession* sess, const char* /*status*/, int type, int refresh) {
  ZorJson p(mac_item(sess));
  if (!p) {
    ZOR_ERR("create fail.\n\n\r");
    return -1;
  }
  const bool multi = sess->multiRadio != 0;
  // The body members in their order; a null item is a failed read.
  std::vector<Part> parts;
  // Room for the full set of 14 members. The vector does not move while it is filled, so
  // references returned by `find` stay good.
  parts.reserve(14);
  auto need = [&](const char* name, const char* logName, int op, const cJSON* item, const char* failText) {
    ZorJson got = get_op(op, item);
    if (!got) {
      ZOR_ERR("%s\n\n\r", failText ? failText : "ZOR_op_handler() fail.");
      return false;
    }
    parts.push_back({name, logName, std::move(got)});
    return true;
  };
  auto find = [&](const char* name) -> ZorJson& {
    for (Part& part : parts)
      if (std::strcmp(part.name, name) == 0) return part.item;
    static ZorJson none;
    return none;
  };
  if (!need("deviceInfo", "deviceInfo", 36, p.get(), nullptr)) return -1;
  cJSON_AddStringToObject(find("deviceInfo").get(), "ip", dotted(sess->localAddr.sin_addr.s_addr).c_str());
  if (!need("clients", "clients", 43, p.get(), nullptr) ||
      !need("portalAuthClients", "portalAuthClients", 44, p.get(), nullptr))
    return -1;
  // The reads above this line get only the MAC. From here the item also names an interface,
  // changed in place from WIFI0 to WIFI1 (with more than one radio) and then LAN; moving a read
  // across one of these changes would query another interface.
  cJSON_AddStringToObject(p.get(), "interface", "WIFI0");
  if (!need("radioTraffic_2G", "radioTraffic_2G", 41, p.get(), nullptr) ||
      !need("wSettings_2G", "wSettings_2G", 38, p.get(), nullptr))
    return -1;
  cJSON* iface = cJSON_GetObjectItem(p.get(), "interface");
  if (!iface) {
    ZOR_ERR("No interface obj found here.\n\n\r");
    return -1;
  }
  if (multi) {
    ZOR_cJSON_set_string(iface, "WIFI1");
    if (!need("radioTraffic_5G", "radioTraffic_5G", 41, p.get(), nullptr) ||
        !need("wSettings_5G", "wSettings_5G", 38, p.get(), nullptr))
      return -1;
  }
  ZOR_cJSON_set_string(iface, "LAN");
  if (!need("lanTraffic", "lanTraffic", 41, p.get(), nullptr) ||
      !need("systemLog", "sysLogShow", 46, p.get(), "ZOR_op_handler() get sysLog fail."))
    return -1;
  // Merged straight after the read because the source hands these elements out once: if a later
  // read makes the build fail, they are already kept for the next inform.
  find("systemLog").reset(carry_merge("systemLog", find("systemLog").release()));
  if (!need("authedUsers", "authedUserList", 18, p.get(), "ZOR_op_handler() get portal authed user list fail."))
    return -1;
  find("authedUsers").reset(carry_merge("authedUsers", find("authedUsers").release()));
  p.reset();
  ZorJson r(cJSON_CreateObject());
  if (!r || !cJSON_AddNumberToObject(r.get(), "radioId", 0)) {
    ZOR_ERR("create fail.\n\n\r");
    return -1;
  }
  if (!need("ssidStats_2G", "ssidStats_2G", 42, r.get(), nullptr)) return -1;
  cJSON* radio = cJSON_GetObjectItem(r.get(), "radioId");
  if (!radio) {
    ZOR_ERR("No radioId obj found here.\n\n\r");
    return -1;
  }
  if (multi) {
    // The same item is turned from radio 0 to radio 1, so the 2G statistics must have been read
    // before this.
    ZOR_cJSON_set_number(radio, 1);
    if (!need("ssidStats_5G", "ssidStats_5G", 42, r.get(), nullptr)) return -1;
  }
  r.reset();

  ZorJson rogue = get_op(31, nullptr);
  if (!zor_is_on(zor_member(zor_member(rogue.get(), "rogueApGlobal"), "enable"))) {
    // Switching detection off clears the countdown, so the first inform after it is switched on
    // again starts a scan at once.
    g_rogueCountdown = 0;
  } else if (g_rogueCountdown == 0) {
    ZOR_op_handler(35, kZorOpSet, nullptr, nullptr);
    g_rogueCountdown = kRogueScanEvery;
  } else {
    --g_rogueCountdown;
  }
  rogue.reset();
  if (!need("rogueApList", "rogueApList", 32, nullptr, nullptr) ||
      !need("trustApList", "trustApList", 33, nullptr, nullptr))
    return -1;

  // The order in the printed body, which is not the order of reading: ssidStats_2G is read after
  // lanTraffic but stands before it. Names without a part, such as the 5G ones on a single radio,
  // are passed over.
  static constexpr const char* kOrder[] = {"deviceInfo",      "clients",      "portalAuthClients", "radioTraffic_2G",
                                           "wSettings_2G",    "ssidStats_2G", "radioTraffic_5G",   "wSettings_5G",
                                           "ssidStats_5G",    "lanTraffic",   "systemLog",         "authedUsers",
                                           "rogueApList",     "trustApList"};
  ZorJson doc;
  if (!refresh) {
    doc.reset(new_message(sess, type, 0, nullptr));
    if (!doc) {
      ZOR_ERR("ZOR_cJSON_create() fail.\n\n\r");
      return -1;
    }
  } else if (!sess->informJs) {
    ZOR_ERR("SESS_MNGR_SND_JS(sess) is null.\n\n\r");
    return -1;
  }
  // A member that cannot be put in is logged and the others go on.
  cJSON* root = refresh ? sess->informJs.get() : doc.get();
  for (const char* name : kOrder) {
    for (Part& part : parts) {
      if (std::strcmp(part.name, name) != 0) continue;
      // Both functions share one signature and one ownership rule: the item is taken when the
      // result is not null. An item that was not taken stays in `parts` and is freed with it.
      if ((refresh ? ZOR_cJSON_replace_body : ZOR_cJSON_append_body)(&root, name, part.item.get()))
        part.item.release();
      else
        ZOR_ERR("%s body %s fail.\n\n\r", refresh ? "replace" : "append", part.logName);
    }
  }
  // Only a first build has a new document to hand over; a refresh has already changed the kept one
  // in place.
  if (!refresh) sess->informJs = std::move(doc);
  return 0;
}

char* _build_adopting_inform_js(ZorSession* sess) {
  ZorJson doc(ZOR_build_adopting_inform_js(sess));
  if (!doc) {
    ZOR_ERR("build adopting infom cJson failed.\n\n\r");
    return nullptr;
  }
  ZorJsonText text(cJSON_Print(doc.get()));
  if (!text || std::strcmp(text.get(), "false") == 0) {
    ZOR_ERR("print json failed.\n\n\r");
    return nullptr;
  }
  return text.release();
}

int _managed_writeInformReq(ZorSession* sess, int waitWriteTmo) {
  if (!sess || waitWriteTmo < 0) {
    ZOR_ERR("invalid parameters, sess = %p, waitWriteTmo = %d\n\n\r", static_cast<void*>(sess), waitWriteTmo);
    return -1;
  }
  // The first inform of a session builds the document, and later ones refresh it for as long as
  // the session keeps it.
  const int refresh = sess->informJs ? 1 : 0;
  if (ZOR_build_mngr_inform_js(sess, "success", ZOR_MSG_INFORM, refresh) != 0 || !sess->informJs) {
    ZOR_ERR("build inform js failed\n\n\r");
    return -1;
  }
  ZorJsonText text(cJSON_Print(sess->informJs.get()));
  if (!text || std::strcmp(text.get(), "false") == 0) {
    ZOR_ERR("cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  const int ret = zor_managed_write_frame(sess, text.get(), waitWriteTmo);
  // Both -1 and kZorFrameBroken return before the carry is cleared, so the log lines and portal
  // users of this inform are sent again at the head of the next one.
  if (ret != 0) return ret;
  zor_carry_clear();
  return 0;
}

int zor_managed_write_frame(ZorSession* sess, const char* text, int waitWriteTmo) {
  // The size includes the 4-byte length word and the closing zero: the text "{}" gives a length
  // word of 3 and a size of 7.
  const int size = zor_frame_put(&sess->pktBuf, text, true);
  if (size < 0) {
    ZOR_ERR("not enough space in pkt buf.\n\n\r");
    return -1;
  }
  BIO* bio = sess->mngrBio.get();
  const int fd = sess->mngrFd.get();
  // Nothing has been written yet, so a timeout here is -1 and the session may go on. The timeout
  // applies to this wait and again to the one before the text, not to their sum.
  if (ZOR_wait_to_send(fd, waitWriteTmo) <= 0) {
    ZOR_ERR("wait to send inform js failed\n\n\r");
    return -1;
  }
  int ret = bio ? ZOR_BIO_write_until(bio, sess->pktBuf.data.get(), 4) : -1;
  if (ret != 4) {
    ZOR_ERR("BIO_write err, ret = %d, buf_len = %d\n\n\r", ret, 4);
    return -1;
  }
  // From here on the controller has part of a frame: a failure puts the
  // stream out of step for good.
  ret = ZOR_wait_to_send(fd, waitWriteTmo);
  if (ret <= 0) {
    if (ret == 0)
      ZOR_ERR("wait to send js timeout\n\n\r");
    else
      ZOR_ERR("wait to send js failed\n\n\r");
    return kZorFrameBroken;
  }
  // Starts behind the length word, which has already gone out. A short write counts as a broken
  // frame because the controller still expects the bytes that were announced.
  ret = ZOR_BIO_write_until(bio, sess->pktBuf.data.get() + 4, size - 4);
  if (ret != size - 4) {
    ZOR_ERR("BIO_write err, ret = %d, buf_len = %d\n\n\r", ret, size - 4);
    return kZorFrameBroken;
  }
  return 0;
}

void zor_print_hex(const void* data, size_t len) {
  if (!data || len == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  // Starts a new line before bytes 0, 16, 32 and so on, 16 bytes to a line.
  for (size_t i = 0; i < len; ++i) std::printf("%s%02x", i % 16 == 0 ? "\n" : "", p[i]);
  std::printf("\n");
}

uint32_t zor_sequence_id(const cJSON* number) {
  // Converting NaN, an infinity or a value outside the int64 range to an integer is undefined, so
  // these become 0 first. Within range the low 32 bits count: 4294967295 stays as it is,
  // 4294967296 gives 0 and -1 gives 4294967295. A result of 0 can therefore also be a real id.
  if (!cJSON_IsNumber(number) || !std::isfinite(number->valuedouble)) return 0;
  const double d = std::trunc(number->valuedouble);
  // valueint saturates at INT_MAX; the wire value is any u32 (and wraps like one).
  if (d >= 0x1p63 || d <= -0x1p63) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(d));
}

int zor_frame_put(ZorPktBuf* buf, const char* text, bool nul) {
  if (!buf || !buf->data || !text) return -1;
  const size_t len = std::strlen(text) + (nul ? 1 : 0);
  // The capacity is tested against 4 first because the subtraction is unsigned and would wrap to a
  // huge number for a smaller buffer. Nothing is written before this check.
  if (buf->cap < 4 || len > buf->cap - 4) return -1;
  uint8_t* d = buf->data.get();
  const auto n = static_cast<uint32_t>(len);
  // Highest byte first: a length of 300 is written as 0, 0, 1, 44.
  d[0] = static_cast<uint8_t>(n >> 24);
  d[1] = static_cast<uint8_t>(n >> 16);
  d[2] = static_cast<uint8_t>(n >> 8);
  d[3] = static_cast<uint8_t>(n);
  std::memcpy(d + 4, text, len);  // with `nul`, the zero is the last byte copied
  buf->len = static_cast<int32_t>(len + 4);
  return buf->len;
}

int zor_carry_count(const char* member) {
  const Carry* c = member ? carry_of(member) : nullptr;
  return c && c->items ? cJSON_GetArraySize(c->items.get()) : 0;
}

// Empties both lists together, since one inform carries both. Call it only once that inform has
// gone out completely, or undelivered elements are lost.
void zor_carry_clear() {
  for (Carry& c : g_carry) c.items.reset();
}

// The MAC filter's IMI names: twelve for the web pages, thirteen for the CLI
// (the running-configuration producer among them), eight for the controller.
// Every MAC text is checked before anything is stored, and a refused change is
// reported as one: web "success" false with the store's code, -1 elsewhere.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/framework/running_config.h"
#include "core/wireless/macfilter.h"
#include "core/wireless/macfilter_priv.h"
#include "core/wireless/mssid.h"
#include "platform/rt/profile.h"
#include "platform/rt/helpers.h"
#include "platform/rt/syslog.h"

namespace {

// Turns the parameters of each IMI call into ids, names and addresses, hands them to the apply
// layer and translates its result for the caller. Web handlers answer with JSON built from the
// store after the attempt, so a page sees the current state even when a change was refused;
// controller handlers only return a code. Lists named by text are resolved to ids first, except
// for associations, which the apply layer resolves by name. Printing works on a snapshot or under
// the store's lock. The registration functions at the end tie each name to its handler, and
// swMacFilterInit has to call them before a name can be reached.
constexpr int kGroup = 1;
constexpr int kProducerModule = 0;
constexpr int kProducerPriority = 50;
constexpr uint32_t LOG_ENABLED = 0x50e00003;
constexpr uint32_t LOG_DISABLED = 0x50e00004;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The result of the lookup is not looked at: a parameter that is absent leaves `preset` in place.
// The usual preset 0 has a meaning further on, such as "give me a new id" in swMacListAdd.
int32_t intParam(const imi_param_t* params, const char* name, int32_t preset = 0) {
  int32_t v = preset;
  imi_param_get_int(params, name, &v);
  return v;
}

// A text parameter in place, or nullptr when absent.
const char* textParam(const imi_param_t* params, const char* name) {
  const char* p = nullptr;
  return imi_param_get_ptr(params, name, &p) == 0 ? p : nullptr;
}

// Any value other than 0 counts as on, and an absent "enable" reads as 0, which switches the
// filter off.
int setEnable(const imi_param_t* params) {
  const int32_t v = intParam(params, "enable");
  swMacFilterSetEnable(v);
  syslogAdd(v != 0 ? LOG_ENABLED : LOG_DISABLED);
  return 0;
}

// The id of the list named `name`; nullopt after the "not found" line.
std::optional<int32_t> namedList(const char* name) {
  int32_t id = 0;
  if (name != nullptr && swMacListName2Id(name, &id) == 0) return id;
  MACFILTER_ERROR("maclistName:%s not found", name != nullptr ? name : "");
  return std::nullopt;
}

// Like namedList but without its own error line, and with 0 for a missing or unknown name. 0 can
// stand for "no list" because swMacListAdd swaps it for a new id.
int32_t listIdOf(const char* name) {
  int32_t id = 0;
  if (name != nullptr) swMacListName2Id(name, &id);
  return id;
}

// ---- Replies -----------------------------------------------------------------

// {"success", "timeout", "error", "data": data, ["others": {"max_rules": n}]}.
void printReply(imi_conn_env* env, int rc, cJSON* data, int maxRules) {
  // Takes over `data`: it is freed together with the root object, or right here when the root
  // cannot be made. Callers must not touch it afterwards.
  Json root(cJSON_CreateObject(), cJSON_Delete);
  if (!root) {
    cJSON_Delete(data);
    return;
  }
  cJSON_AddBoolToObject(root.get(), "success", rc == 0);
  cJSON_AddBoolToObject(root.get(), "timeout", false);
  cJSON_AddNumberToObject(root.get(), "error", rc);
  cJSON_AddItemToObject(root.get(), "data", data);
  // Lists pass 8 and addresses 500, which tells the page its limit; with 0 the "others" object is
  // left out.
  if (maxRules > 0) {
    cJSON* others = cJSON_AddObjectToObject(root.get(), "others");
    if (others != nullptr) cJSON_AddNumberToObject(others, "max_rules", maxRules);
  }
  imi_printJson(env, root.get());
}

void printSwitch(imi_conn_env* env, int32_t value) {
  cJSON* data = cJSON_CreateObject();
  if (data != nullptr) cJSON_AddStringToObject(data, "status", value != 0 ? "on" : "off");
  printReply(env, 0, data, 0);
}

void printLists(imi_conn_env* env, int rc) {
  // Taken after the change was tried, so the rows show its outcome, whatever `rc` is.
  const MacFilterView v = swMacFilterSnapshot();
  cJSON* data = cJSON_CreateArray();
  for (const MacFilterList& l : v.lists) {
    cJSON* o = cJSON_CreateObject();
    // When memory runs out, the row is skipped and the rest of the reply still goes out.
    if (o == nullptr) continue;
    cJSON_AddNumberToObject(o, "listId", l.id);
    // The same id goes out twice, as "listId" and as the row's "key".
    cJSON_AddNumberToObject(o, "key", l.id);
    cJSON_AddStringToObject(o, "listName", l.name);
    cJSON_AddNumberToObject(o, "nMacCount", l.count);
    cJSON_AddItemToArray(data, o);
  }
  printReply(env, rc, data, MACFILTER_LIST_MAX);
}

// The addresses of the list with `listId` (none when no list has it).
void printAddrs(imi_conn_env* env, int rc, int32_t listId) {
  cJSON* data = cJSON_CreateArray();
  {
    // Reads the store in place, since a snapshot would copy every list to show one. The block ends
    // before printReply, so the lock is not held while the reply is printed.
    MacFilterLock lock(ucMacFilterMutex());
    for (int i = 0; const MacFilterList* l = ucMacFilterListAt(i); ++i) {
      if (l->id != listId) continue;
      char text[18];
      for (int e = 0; e < l->count; ++e) {
        cJSON* o = cJSON_CreateObject();
        if (o == nullptr) continue;
        // One text buffer serves all rows, because cJSON copies the string it is given.
        cJSON_AddStringToObject(o, "mac", ether2str(l->entries[e].mac, text, 1));
        cJSON_AddNumberToObject(o, "key", l->entries[e].id);
        cJSON_AddStringToObject(o, "maclistName", l->name);
        cJSON_AddNumberToObject(o, "maclistId", l->entries[e].listId);
        cJSON_AddItemToArray(data, o);
      }
      // A list id belongs to one list, so the search ends with the first match.
      break;
    }
  }
  printReply(env, rc, data, MACFILTER_ADDR_MAX);
}

void printAssocs(imi_conn_env* env, int rc) {
  const MacFilterView v = swMacFilterSnapshot();
  const bool show5g = swMacFilter5gAvailable() != 0;
  cJSON* data = cJSON_CreateArray();
  for (const MacFilterAssoc& a : v.assocs) {
    const int band = a.radioId >> 4;
    // Only the row is hidden: the association stays in the store and shows again once event 40
    // reports the band usable. The CLI outputs do not apply this filter.
    if (band == 5 && !show5g) continue;
    cJSON* o = cJSON_CreateObject();
    if (o == nullptr) continue;
    cJSON_AddStringToObject(o, "band", macFilterBandText(a.radioId));
    cJSON_AddStringToObject(o, "ssid", a.ssid);
    cJSON_AddStringToObject(o, "maclist", a.listName);
    cJSON_AddNumberToObject(o, "maclistId", a.listId);
    cJSON_AddNumberToObject(o, "action", a.action);
    cJSON_AddItemToArray(data, o);
  }
  printReply(env, rc, data, 0);
}

// A refused web change returns 0 because its JSON reply already carries the store's code. For a
// duplicate (-2) the page reads "error": -2 and the handler returns 0, while zorResult gives the
// controller -1, having no reply to put the code in.
int webResult(int rc) { return rc == 0 ? MACFILTER_WEB_APPLIED : 0; }
int zorResult(int rc) { return rc == 0 ? MACFILTER_WEB_APPLIED : -1; }

// ---- JSON texts ----------------------------------------------------------------

// "maclistName" of the "newMacList" parameter; nullopt (with its line) when it is not there.
std::optional<std::string> newListName(const imi_param_t* params) {
  return macFilterNewListName(textParam(params, "newMacList"));
}

// The list is already resolved to an id here, but the MAC is still unchecked text; entryOf checks
// it.
struct NewAddr {
  int32_t listId;
  std::string mac;
};

// The "newMacAddr" parameter, its list an existing one.
std::optional<NewAddr> newAddr(const imi_param_t* params) {
  // The JSON is read first and the list looked up second, so a malformed text is reported as such
  // and not as a missing list.
  const auto req = macFilterNewAddr(textParam(params, "newMacAddr"));
  if (!req) return std::nullopt;
  const auto id = namedList(req->listName.c_str());
  if (!id) return std::nullopt;
  return NewAddr{*id, req->mac};
}

// An entry of list `listId` with id `id` and the MAC of `text`; nullopt for no address.
std::optional<MacFilterEntry> entryOf(int32_t id, int32_t listId, const char* text) {
  // Zeroed so that the padding never holds stray bytes. An id of 0 makes swMacListAddMacAddress
  // draw a new one, and a listId of 0 makes swMacListDelMacAddress find the list itself.
  MacFilterEntry e{};
  e.id = id;
  e.listId = listId;
  if (text == nullptr || !macFilterReadMac(text, e.mac)) {
    MACFILTER_ERROR("mac address:%s is no MAC address", text != nullptr ? text : "");
    return std::nullopt;
  }
  return e;
}

// Every record of an association text bound or unbound; 0 when all were.
int applyAssocText(const imi_param_t* params) {
  const char* text = textParam(params, "association");
  // A missing parameter is an error, whereas a text without a complete record changes nothing and
  // gives 0.
  if (text == nullptr) return -1;
  int rc = 0;
  for (const MacFilterAssocRecord& r : macFilterParseAssocText(text)) {
    // ifname and listId stay zero: the caller knows only SSID, radio and list name, and
    // swMacListBandVap finds the id from the name.
    MacFilterAssoc a{};
    // Longer texts are cut to the fields, 35 characters for the SSID and 32 for the list name.
    snprintf(a.ssid, sizeof a.ssid, "%s", r.ssid.c_str());
    snprintf(a.listName, sizeof a.listName, "%s", r.listName.c_str());
    a.action = r.action;
    a.radioId = r.radioId;
    // The first four characters decide, so a list name that merely begins with "++++" unbinds too.
    const bool none = r.listName.compare(0, 4, MACFILTER_NO_LIST) == 0;
    // A later record still runs after one that failed.
    if ((none ? swMacListUnBandVap(&a) : swMacListBandVap(&a)) != 0) rc = -1;
  }
  return rc;
}

// ---- CLI ---------------------------------------------------------------------

// A CLI association: "macListName", "ssid", "action" allow|deny, "band" 2.4GHz|5GHz.
int cliAssoc(const imi_param_t* params, bool unbind) {
  const char* action = textParam(params, "action");
  const char* band = textParam(params, "band");
  const char* list = textParam(params, "macListName");
  const char* ssid = textParam(params, "ssid");
  MacFilterAssoc a{};
  // The action is required for unbinding as well, because swMacListUnBandVap stores it along with
  // the empty binding.
  if (action != nullptr && strcmp(action, "allow") == 0) a.action = 1;
  else if (action != nullptr && strcmp(action, "deny") == 0) a.action = 0;
  else {
    MACFILTER_ERROR("action:%s error must be allow or deny", action != nullptr ? action : "");
    return -1;
  }
  const auto radio = band != nullptr ? macFilterBandRadio(band) : std::nullopt;
  if (!radio) {
    MACFILTER_ERROR("band error, must be 2.4GHz or 5GHz");
    return -1;
  }
  // Only a binding needs a list name; for an unbinding the one given is ignored.
  if (ssid == nullptr || (!unbind && list == nullptr)) return -1;
  a.radioId = *radio;
  snprintf(a.ssid, sizeof a.ssid, "%s", ssid);
  snprintf(a.listName, sizeof a.listName, "%s", unbind ? MACFILTER_NO_LIST : list);
  // Binding to "++++" is carried out as an unbinding. The running configuration writes unbound
  // SSIDs with that name on an association line, so replaying such a line ends up here and
  // restores the action.
  const bool none = strcmp(a.listName, MACFILTER_NO_LIST) == 0;
  return none ? swMacListUnBandVap(&a) : swMacListBandVap(&a);
}

void showList(imi_conn_env* env, const MacFilterList& l) {
  imi_printf(env, "maclist %s info:\n", l.name);
  imi_printf(env, "with %d mac addresses in list\n", l.count);
  // Three buffers, because all three texts are alive in the same imi_printf call; a shared one
  // would print the last address three times.
  char t[3][18];
  for (int i = 0; i < l.count; i += 3) {
    const char* f[3];
    // The last row is filled up with empty texts: 4 addresses give a row of three (i = 0) and a
    // row with one address and two blanks (i = 3).
    for (int k = 0; k < 3; ++k) f[k] = i + k < l.count ? ether2str(l.entries[i + k].mac, t[k], 0) : "";
    imi_printf(env, "%s\t%s\t%s\n", f[0], f[1], f[2]);
  }
  if (l.count == 0) imi_print(env, "\tempty!\n");
}

// The quoted CLI form of a name; its text alone for a name without quotes,
// backslashes or control bytes.
std::string quoted(const char* name) {
  char out[256];
  // A name that cannot be converted becomes a pair of quotes, so the words after it keep their
  // position on the line.
  return conv2CliStr(name, -1, out, sizeof out) >= 0 ? std::string(out) : std::string("\"\"");
}

// The associations in the order of the SSID blocks of the running configuration,
// any other after them. The replay recreates the associations in that order, so
// the lines come back the same after a reboot (creation order would not: a
// factory 5 GHz SSID made before a 2.4 GHz one moves behind it).
std::vector<const MacFilterAssoc*> inSsidOrder(const std::vector<MacFilterAssoc>& assocs) {
  // Holds pointers into `assocs`, which must outlive the result and not be resized meanwhile.
  std::vector<const MacFilterAssoc*> out;
  // Marks the associations already placed, so that each one comes out exactly once.
  std::vector<bool> taken(assocs.size());
  // One row for each SSID slot of each radio: 8 slots on 2 radios would give 16 rows.
  const int rows = getMssidNumPerRadio() * getRadioNum();
  auto table = mssidTableNew(rows);
  // Without the table nothing is marked as taken, and the last loop returns the associations in
  // store order.
  if (table && swMssidGetTable(getRadioNum(), table.get()) == 0) {
    // Bounded by the allocated rows too, so a larger reported count cannot lead past the table.
    for (int i = 0; i < table->count && i < rows; ++i) {
      for (size_t k = 0; k < assocs.size(); ++k) {
        // The radio must match as well as the name, because both bands may carry the same SSID.
        if (taken[k] || assocs[k].radioId != table->row[i].radioID ||
            strncmp(assocs[k].ssid, table->row[i].essid, sizeof assocs[k].ssid) != 0)
          continue;
        taken[k] = true;
        out.push_back(&assocs[k]);
        // One association per SSID row, then on to the next row.
        break;
      }
    }
  }
  // Associations without a row are added at the end, so none is lost from the saved configuration.
  for (size_t k = 0; k < assocs.size(); ++k)
    if (!taken[k]) out.push_back(&assocs[k]);
  return out;
}

}  // namespace

// ---- Texts ---------------------------------------------------------------------

std::optional<std::string> macFilterNewListName(const char* text) {
  // A null text and a text that does not parse both leave the root empty and share the one error
  // path.
  Json root(text != nullptr ? cJSON_Parse(text) : nullptr, cJSON_Delete);
  if (!root) {
    MACFILTER_ERROR("root is NULL.");
    return std::nullopt;
  }
  const cJSON* name = cJSON_GetObjectItemCaseSensitive(root.get(), "maclistName");
  // An empty string passes this check; only a missing value or one of another type is refused.
  if (!cJSON_IsString(name) || name->valuestring == nullptr) {
    MACFILTER_ERROR("maclistName is NULL.");
    return std::nullopt;
  }
  // Copied, because the JSON tree that owns the characters is freed on return.
  return std::string(name->valuestring);
}

std::optional<MacFilterNewAddr> macFilterNewAddr(const char* text) {
  Json root(text != nullptr ? cJSON_Parse(text) : nullptr, cJSON_Delete);
  if (!root) {
    MACFILTER_ERROR("Add MacAddr: root is NULL.");
    return std::nullopt;
  }
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(root.get(), "listName");
  // Checked before the address, so a text lacking both is reported for its list name.
  if (!cJSON_IsString(list) || list->valuestring == nullptr) {
    MACFILTER_ERROR("Add MacAddr: listName Error.");
    return std::nullopt;
  }
  const cJSON* mac = cJSON_GetObjectItemCaseSensitive(root.get(), "mac_addr");
  if (!cJSON_IsString(mac) || mac->valuestring == nullptr) {
    MACFILTER_ERROR("Add MacAddr: mac addr Error.");
    return std::nullopt;
  }
  // Both texts become strings before the tree is freed.
  return MacFilterNewAddr{list->valuestring, mac->valuestring};
}

// Cuts the text into groups of four lines: SSID, list name, action, band. "Home\nkids\n1\n5GHz\n"
// gives one record with SSID "Home", list "kids", action 1 and radio 0x50.
std::vector<MacFilterAssocRecord> macFilterParseAssocText(std::string_view text) {
  std::vector<MacFilterAssocRecord> out;
  std::string_view lines[4];
  for (;;) {
    // Lines are taken from `rest`, and `text` moves on only after four were found, so a partial
    // group yields no record.
    std::string_view rest = text;
    int n = 0;
    for (; n < 4; ++n) {
      const size_t nl = rest.find('\n');
      // A line counts only with its "\n": a fourth line that lacks it leaves the record
      // incomplete.
      if (nl == std::string_view::npos) break;
      lines[n] = rest.substr(0, nl);
      rest.remove_prefix(nl + 1);
    }
    if (n < 4) return out;  // an incomplete record at the end is ignored
    text = rest;
    // atoi needs a terminated string, which a view into the text is not. A word such as "allow" is
    // no number and gives 0, which means deny.
    const std::string action(lines[2]);
    out.push_back({std::string(lines[0]), std::string(lines[1]), static_cast<int32_t>(atoi(action.c_str())),
                   macFilterBandRadio(lines[3]).value_or(0)});
  }
}

// The match is exact, case included: "5ghz" is not accepted.
std::optional<int32_t> macFilterBandRadio(std::string_view band) {
  if (band == "2.4GHz") return MACFILTER_RADIO_24G;
  if (band == "5GHz") return MACFILTER_RADIO_5G;
  return std::nullopt;
}

// Looks only at the band code, so 0x21 also reads "2.4GHz" (0x21 >> 4 is 2).
const char* macFilterBandText(int32_t radioId) { return (radioId >> 4) == 2 ? "2.4GHz" : "5GHz"; }

bool macFilterReadMac(const char* text, uint8_t mac[6]) {
  return text != nullptr && str2ether(text, mac) == 0;
}

// ---- Web -----------------------------------------------------------------------

int imi_HttpMacFilterGetEnable(imi_conn_env* env, imi_param_t*) {
  int32_t v = 0;
  swMacFilterGetEnable(&v);
  printSwitch(env, v);
  return 0;
}

int imi_HttpMacFilterSetEnable(imi_conn_env* env, imi_param_t* params) {
  setEnable(params);
  // The reply shows the value that was asked for; it is not read back from the store.
  printSwitch(env, intParam(params, "enable"));
  return MACFILTER_WEB_APPLIED;
}

int imi_HttpMacFilterGetMacList(imi_conn_env* env, imi_param_t*) {
  printLists(env, 0);
  return 0;
}

int imi_HttpMacFilterAddMacList(imi_conn_env* env, imi_param_t* params) {
  const auto name = newListName(params);
  // Without a usable name there is no JSON reply, only -1. A name the store refuses does get one,
  // with the store's code in it.
  if (!name) return -1;
  int32_t id = 0;
  const int rc = swMacListAdd(&id, name->c_str());
  printLists(env, rc);
  return webResult(rc);
}

int imi_HttpMacFilterModifyMacList(imi_conn_env* env, imi_param_t* params) {
  // The list to rename comes as an id in its own parameter; only the new name is inside the JSON
  // text.
  const int32_t id = intParam(params, "macListId");
  const auto name = newListName(params);
  if (!name) return -1;
  const int rc = swMacListModify(id, name->c_str());
  printLists(env, rc);
  return webResult(rc);
}

int imi_HttpMacFilterDelMacList(imi_conn_env* env, imi_param_t* params) {
  // An absent "macListId" reads as 0 and goes to the same deletion as any other id.
  const int rc = swMacListDel(intParam(params, "macListId"));
  printLists(env, rc);
  return webResult(rc);
}

int imi_HttpMacFilterGetMacAddr(imi_conn_env* env, imi_param_t* params) {
  const char* name = textParam(params, "macListName");
  int32_t id = 0;
  // An absent, empty or unknown name leaves id 0, which no list carries, so the page gets an empty
  // array and not an error.
  if (name != nullptr && *name != '\0' && swMacListName2Id(name, &id) != 0) id = 0;
  printAddrs(env, 0, id);
  return 0;
}

int imi_HttpMacFilterAddMacAddr(imi_conn_env* env, imi_param_t* params) {
  const auto req = newAddr(params);
  if (!req) return -1;
  const auto e = entryOf(0, req->listId, req->mac.c_str());
  // A copy that can be changed, since swMacListAddMacAddress writes the new id into it. It stays
  // zeroed for a bad MAC and is then not passed on.
  MacFilterEntry entry = e.value_or(MacFilterEntry{});
  const int rc = e ? swMacListAddMacAddress(&entry) : MACFILTER_ERR_ARG;
  // A bad MAC still gets a reply, with error -1 and the unchanged addresses, because the list
  // itself is known by now.
  printAddrs(env, rc, req->listId);
  return webResult(rc);
}

int imi_HttpMacFilterModifyMacAddr(imi_conn_env* env, imi_param_t* params) {
  const int32_t id = intParam(params, "macAddrId");
  const auto req = newAddr(params);
  if (!req) return -1;
  // Keeps the given address id and takes list and MAC from the JSON text, so the entry is changed
  // in place and not added anew.
  const auto e = entryOf(id, req->listId, req->mac.c_str());
  MacFilterEntry entry = e.value_or(MacFilterEntry{});
  const int rc = e ? swMacListModifyMacAddress(&entry) : MACFILTER_ERR_ARG;
  printAddrs(env, rc, req->listId);
  return webResult(rc);
}

int imi_HttpMacFilterDelMacAddr(imi_conn_env* env, imi_param_t* params) {
  MacFilterEntry e{};
  e.id = intParam(params, "macAddrId");
  // Only the address id is known, so listId goes in as 0. The call finds the list and writes its
  // id into `e`, which printAddrs then uses to show the right list.
  const int rc = swMacListDelMacAddress(&e);
  printAddrs(env, rc, e.listId);
  return webResult(rc);
}

int imi_HttpMacFilterGetAssoc(imi_conn_env* env, imi_param_t*) {
  printAssocs(env, 0);
  return 0;
}

int imi_HttpMacFilterSetAssoc(imi_conn_env* env, imi_param_t* params) {
  // Records are applied one by one, so after a failure the reply can already show changes made by
  // the other records.
  const int rc = applyAssocText(params);
  printAssocs(env, rc);
  return webResult(rc);
}

// ---- CLI -----------------------------------------------------------------------

int imi_Cli_MacFilterConfig_get(imi_conn_env* env, imi_param_t* params) {
  // Answers for one kind of configuration only; a request for another prints nothing.
  if (intParam(params, "config_type", -1) != RUN_CFG_MAIN) return -1;
  const MacFilterView v = swMacFilterSnapshot();
  if (v.enable != 0) imi_print(env, "mac-filter enable");
  char mac[18];
  // Lists and their addresses come before the associations, because on replay swMacListBandVap
  // refuses a list that does not exist yet.
  for (const MacFilterList& l : v.lists) {
    const std::string name = quoted(l.name);
    // The list gets a line of its own, so one without addresses also survives a replay.
    imi_printf(env, "mac-filter mac-list %s", name.c_str());
    for (int i = 0; i < l.count; ++i)
      imi_printf(env, "mac-filter mac-list %s mac-rules %s", name.c_str(), ether2str(l.entries[i].mac, mac, 0));
  }
  for (const MacFilterAssoc* a : inSsidOrder(v.assocs))
    imi_printf(env, "mac-filter mac-list %s association %s %s %s", quoted(a->listName).c_str(),
               macFilterBandText(a->radioId), quoted(a->ssid).c_str(), a->action != 0 ? "allow" : "deny");
  return 0;  // the lines end without a "#"
}

int imi_Cli_MacFilterShow(imi_conn_env* env, imi_param_t*) {
  const MacFilterView v = swMacFilterSnapshot();
  imi_print(env, "macfilter status:\n");
  imi_printf(env, "\t%s\n", v.enable != 0 ? "enabled" : "disabled");
  imi_print(env, "maclist in system:\n");
  for (const MacFilterList& l : v.lists) imi_printf(env, "\t %s\n", l.name);
  if (v.lists.empty()) imi_print(env, "\tempty!\n");
  imi_print(env, "association in system:\n");
  for (const MacFilterAssoc& a : v.assocs) {
    // Unbound SSIDs are left out here, although the running configuration does write them.
    if (strcmp(a.listName, MACFILTER_NO_LIST) == 0) continue;
    imi_printf(env, "\t%s ssid:%s-->%s in %s mode\n", macFilterBandText(a.radioId), a.ssid, a.listName,
               a.action != 0 ? "allow" : "deny");
  }
  if (v.assocs.empty()) imi_print(env, "\tempty!\n");
  return 0;
}

int imi_Cli_MacFilterMacListShow(imi_conn_env* env, imi_param_t* params) {
  const char* name = textParam(params, "maclistName");
  if (name == nullptr) return 0;
  // "all" and "ALL" stand for every list; other spellings are taken as a list name.
  const bool all = strcmp(name, "all") == 0 || strcmp(name, "ALL") == 0;
  const MacFilterView v = swMacFilterSnapshot();
  for (const MacFilterList& l : v.lists)
    if (all || strncmp(l.name, name, sizeof l.name) == 0) showList(env, l);
  return 0;
}

int imi_Cli_MacFilterCleanAllList(imi_conn_env* env, imi_param_t*) {
  // Held over the whole loop, so the record stays valid between printing its name and deleting it.
  // swMacListDel locks the same recursive mutex again.
  MacFilterLock lock(ucMacFilterMutex());
  while (const MacFilterList* l = ucMacFilterListAt(0)) {
    // Printed before the deletion, as the name is gone afterwards.
    imi_printf(env, "maclist %s removed\n", l->name);
    if (swMacListDel(l->id) != 0) return -1;
  }
  return 0;
}

int imi_Cli_MacFilterEnable(imi_conn_env*, imi_param_t* params) { return setEnable(params); }

int imi_Cli_MacFilterAddMacList(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "maclistName");
  int32_t id = 0;
  return name != nullptr && swMacListAdd(&id, name) == 0 ? 0 : -1;
}

int imi_Cli_MacFilterDelMacList(imi_conn_env*, imi_param_t* params) {
  // A missing or unknown name arrives as id 0, and whatever code the deletion gives back is
  // reduced to -1.
  return swMacListDel(listIdOf(textParam(params, "maclistName"))) == 0 ? 0 : -1;
}

int imi_Cli_MacFilterModifyMacList(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "newmaclistName");
  const char* old = textParam(params, "oldmaclistName");
  if (name == nullptr || old == nullptr) return -1;
  int32_t id = 0;
  // The old name has to exist; the change itself works on its id.
  if (swMacListName2Id(old, &id) != 0) return -1;
  return swMacListModify(id, name) == 0 ? 0 : -1;
}

int imi_Cli_MacFilterMacListAddMacAddr(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "maclistName");
  const auto listId = namedList(name);
  if (!listId) return -1;
  // Id 0 has the apply layer draw a new address id.
  auto e = entryOf(0, *listId, textParam(params, "macAddr"));
  return e && swMacListAddMacAddress(&*e) == 0 ? 0 : -1;
}

int imi_Cli_MacFilterMacListDelMacAddr(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "maclistName");
  // Needed only to check and convert the MAC. The next lookup adds the address id, and listId
  // stays 0, so swMacListDelMacAddress finds the list from that id.
  auto e = entryOf(0, 0, textParam(params, "macAddr"));
  if (!e || name == nullptr) return -1;
  if (swMacAddrlistNameAndAddr2Id(name, e->mac, &e->id) != 0) return -1;
  return swMacListDelMacAddress(&*e) == 0 ? 0 : -1;
}

int imi_Cli_MacFilterMacListModifyMacAddr(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "maclistName");
  const auto listId = namedList(name);
  if (!listId) return -1;
  const auto old = entryOf(0, *listId, textParam(params, "oldAddr"));
  auto e = entryOf(0, *listId, textParam(params, "newAddr"));
  // Gives the new MAC the id found for the old one, so the entry keeps its id. Both addresses are
  // checked first, which also makes sure `e` holds a value before its id is written.
  if (!old || !e || swMacAddrlistNameAndAddr2Id(name, old->mac, &e->id) != 0) return -1;
  return swMacListModifyMacAddress(&*e) == 0 ? 0 : -1;
}

int imi_Cli_MacFilterAssociation(imi_conn_env*, imi_param_t* params) { return cliAssoc(params, false); }
int imi_Cli_MacFilterUnassociation(imi_conn_env*, imi_param_t* params) { return cliAssoc(params, true); }

// ---- Controller ----------------------------------------------------------------

int imi_KeltocsMacFilterSetEnable(imi_conn_env*, imi_param_t* params) {
  setEnable(params);
  return MACFILTER_WEB_APPLIED;
}

int imi_KeltocsMacFilterAddMacList(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "macListName");
  // The controller may choose the list id itself; without one, 0 asks for a new id.
  int32_t id = intParam(params, "macListId");
  return zorResult(name != nullptr ? swMacListAdd(&id, name) : -1);
}

int imi_KeltocsMacFilterModifyMacList(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "macListName");
  const char* old = textParam(params, "oldListName");
  int32_t id = 0;
  // An unknown old name returns before the store is changed.
  if (name == nullptr || old == nullptr || swMacListName2Id(old, &id) != 0) return -1;
  return zorResult(swMacListModify(id, name));
}

int imi_KeltocsMacFilterDelMacList(imi_conn_env*, imi_param_t* params) {
  return zorResult(swMacListDel(listIdOf(textParam(params, "macListName"))));
}

int imi_KeltocsMacFilterAddMacAddr(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "macListName");
  const auto listId = namedList(name);
  if (!listId) return -1;
  // As with lists, the controller may bring its own address id, and an absent one reads as 0 and
  // gets a new id.
  auto e = entryOf(intParam(params, "macAddrId"), *listId, textParam(params, "macAddr"));
  return zorResult(e ? swMacListAddMacAddress(&*e) : -1);
}

int imi_KeltocsMacFilterModifyMacAddr(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "macListName");
  const auto listId = namedList(name);
  if (!listId) return -1;
  const auto old = entryOf(0, *listId, textParam(params, "oldMacAddr"));
  auto e = entryOf(0, *listId, textParam(params, "macAddr"));
  // The entry is found by its old MAC and keeps its id, as in the CLI's change.
  if (!old || !e || swMacAddrlistNameAndAddr2Id(name, old->mac, &e->id) != 0) return -1;
  return zorResult(swMacListModifyMacAddress(&*e));
}

int imi_KeltocsMacFilterDelMacAddr(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "macListName");
  // The address to delete comes in "oldMacAddr", the same parameter that names the replaced
  // address in a change.
  auto e = entryOf(0, 0, textParam(params, "oldMacAddr"));
  if (!e || name == nullptr || swMacAddrlistNameAndAddr2Id(name, e->mac, &e->id) != 0) return -1;
  return zorResult(swMacListDelMacAddress(&*e));
}

int imi_KeltocsMacFilterSetAssoc(imi_conn_env*, imi_param_t* params) { return zorResult(applyAssocText(params)); }

// ---- Registration --------------------------------------------------------------

namespace {
using NameRow = std::pair<const char*, imi_handler_t>;
// The array is taken by reference so that its length N is deduced; a table can grow without a
// count to maintain. A failed row does not stop the rows after it, but makes the result -1.
template <size_t N>
int registerAll(const NameRow (&rows)[N]) {
  int rc = 0;
  for (const auto& [name, fn] : rows) rc |= imi_function_register(kGroup, name, fn);
  return rc != 0 ? -1 : 0;
}
}  // namespace

int macFilterRegisterWebNames() {
  // Callers reach a handler by its text, so renaming a function must leave the string on the left
  // alone.
  static constexpr NameRow kWeb[] = {
      {"imi_HttpMacFilterGetEnable", imi_HttpMacFilterGetEnable},
      {"imi_HttpMacFilterSetEnable", imi_HttpMacFilterSetEnable},
      {"imi_HttpMacFilterGetMacList", imi_HttpMacFilterGetMacList},
      {"imi_HttpMacFilterAddMacList", imi_HttpMacFilterAddMacList},
      {"imi_HttpMacFilterModifyMacList", imi_HttpMacFilterModifyMacList},
      {"imi_HttpMacFilterDelMacList", imi_HttpMacFilterDelMacList},
      {"imi_HttpMacFilterGetMacAddr", imi_HttpMacFilterGetMacAddr},
      {"imi_HttpMacFilterAddMacAddr", imi_HttpMacFilterAddMacAddr},
      {"imi_HttpMacFilterModifyMacAddr", imi_HttpMacFilterModifyMacAddr},
      {"imi_HttpMacFilterDelMacAddr", imi_HttpMacFilterDelMacAddr},
      {"imi_HttpMacFilterGetAssoc", imi_HttpMacFilterGetAssoc},
      {"imi_HttpMacFilterSetAssoc", imi_HttpMacFilterSetAssoc},
  };
  return registerAll(kWeb);
}

int macFilterRegisterCliNames() {
  // Registered apart from the table because the same name is passed on below as the producer of
  // this part of the running configuration. Both strings must stay equal, or the producer is not
  // found by its name.
  int rc = imi_function_register(kGroup, "imi_Cli_MacFilterConfig_get", imi_Cli_MacFilterConfig_get);
  rc |= cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_Cli_MacFilterConfig_get", kProducerPriority);
  static constexpr NameRow kCli[] = {
      {"imi_Cli_MacFilterShow", imi_Cli_MacFilterShow},
      {"imi_Cli_MacFilterMacListShow", imi_Cli_MacFilterMacListShow},
      {"imi_Cli_MacFilterCleanAllList", imi_Cli_MacFilterCleanAllList},
      {"imi_Cli_MacFilterEnable", imi_Cli_MacFilterEnable},
      {"imi_Cli_MacFilterAddMacList", imi_Cli_MacFilterAddMacList},
      {"imi_Cli_MacFilterDelMacList", imi_Cli_MacFilterDelMacList},
      {"imi_Cli_MacFilterModifyMacList", imi_Cli_MacFilterModifyMacList},
      {"imi_Cli_MacFilterMacListAddMacAddr", imi_Cli_MacFilterMacListAddMacAddr},
      {"imi_Cli_MacFilterMacListDelMacAddr", imi_Cli_MacFilterMacListDelMacAddr},
      {"imi_Cli_MacFilterMacListModifyMacAddr", imi_Cli_MacFilterMacListModifyMacAddr},
      {"imi_Cli_MacFilterAssociation", imi_Cli_MacFilterAssociation},
      {"imi_Cli_MacFilterUnassociation", imi_Cli_MacFilterUnassociation},
  };
  // The table is registered even when one of the two calls above failed, and either failure gives
  // -1.
  return (rc | registerAll(kCli)) != 0 ? -1 : 0;
}

int macFilterRegisterZorNames() {
  static constexpr NameRow kZor[] = {
      {"imi_KeltocsMacFilterSetEnable", imi_KeltocsMacFilterSetEnable},
      {"imi_KeltocsMacFilterAddMacList", imi_KeltocsMacFilterAddMacList},
      {"imi_KeltocsMacFilterModifyMacList", imi_KeltocsMacFilterModifyMacList},
      {"imi_KeltocsMacFilterDelMacList", imi_KeltocsMacFilterDelMacList},
      {"imi_KeltocsMacFilterAddMacAddr", imi_KeltocsMacFilterAddMacAddr},
      {"imi_KeltocsMacFilterModifyMacAddr", imi_KeltocsMacFilterModifyMacAddr},
      {"imi_KeltocsMacFilterDelMacAddr", imi_KeltocsMacFilterDelMacAddr},
      {"imi_KeltocsMacFilterSetAssoc", imi_KeltocsMacFilterSetAssoc},
  };
  return registerAll(kZor);
}

// The access-control module interface "swAccessCtrl": the store's operations
// for the handlers and the SSID module, and event 44, sent only once the
// store's mutex is released (its receiver comes back here through event 43).
#include <cstring>

#include "common/notify_events.h"
#include "core/access/access_ctrl.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"

namespace {

// Builds the event 44 record zero-filled, so copying at most 32 characters leaves both names
// terminated. A null newName, as a delete passes, leaves that field empty.
void notifyChange(uint32_t op, const char* name, const char* newName) {
  AccessCtrlNotify n{};
  n.op = op;
  std::strncpy(n.name, name, sizeof n.name - 1);
  if (newName) std::strncpy(n.newName, newName, sizeof n.newName - 1);
  notify_call(NOTIFY_ACCESS_CTRL_CHANGE, &n, static_cast<int>(sizeof n));
}

// notifyChange keeps only 32 characters of a name, so a longer one is refused up front and the
// event never carries a cut name.
bool overLong(const char* name) { return std::strlen(name) > kAccessCtrlNameMax; }

}  // namespace

int swAccessCtrlEntryNameIsValid(const char* name) { return name ? ucAccessCtrlEntryNameIsValid(name) : -1; }

int swAccessCtrlEntryAdd(const AccessCtrlEntry* entry) { return entry ? ucAccessCtrlEntryAdd(entry) : -1; }

int swAccessCtrlEntryDel(const char* name) {
  if (!name || overLong(name)) return -1;
  const int rc = ucAccessCtrlEntryDelByName(name);
  if (rc == 0) notifyChange(ACCESS_CTRL_NOTIFY_DELETED, name, nullptr);
  return rc;
}

int swAccessCtrlEntryMod(const AccessCtrlEntry* entry, const char* oldName) {
  if (!entry || !oldName || overLong(oldName)) return -1;
  // The zeroed buffer takes 32 of the 33 name bytes, so it ends in a terminator even if the
  // caller's name does not; the store refuses such a name, and then no event goes out.
  char newName[33] = {};
  std::memcpy(newName, entry->name, sizeof newName - 1);
  const int rc = ucAccessCtrlEntryMod(entry, oldName);
  // An edit that keeps the name, such as a new mode or subnet, succeeds without an event; only a
  // real rename is announced, with the old name first.
  if (rc == 0 && std::strncmp(newName, oldName, sizeof newName) != 0)
    notifyChange(ACCESS_CTRL_NOTIFY_RENAMED, oldName, newName);
  return rc;
}

int swAccessCtrlGetEntryByName(AccessCtrlEntry* inOut) {
  return inOut && inOut->name[0] ? ucAccessCtrlGetEntryByName(inOut) : -1;
}

int swAccessCtrlGetAllEntries(AccessCtrlStore* out) { return out ? ucAccessCtrlGetAllEntries(out) : -1; }

uint32_t swAccessCtrlGetStoreSize() {
  // The sizes of the two leading counters and of the 16 entries are worked out separately and
  // added, following the layout of AccessCtrlStore.
  return getMemSize(sizeof(uint32_t), 2) + getMemSize(sizeof(AccessCtrlEntry), kAccessCtrlMaxEntries);
}

void swAccessCtrlShowSsidRules(imi_conn_env* env) { ucAccessCtrlShowSsidRules(env); }

int swAccessCtrl_addRule(const char* ssid, const char* ifName, const char* entryName) {
  return ucAccessCtrl_api_addRule(ssid, ifName, entryName);
}

int swAccessCtrl_delRule(const char* ssid, const char* ifName) { return ucAccessCtrl_api_delRule(ssid, ifName); }

int swAccessCtrlClearAll() { return ucAccessCtrlEntryDelAll(); }

void swAccessCtrlDeinit() { ucAccessCtrlDeinit(); }

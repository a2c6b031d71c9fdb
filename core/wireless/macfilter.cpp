// The MAC filter's apply side: each change goes into the store, then to the
// driver restriction (mode and list) of every SSID bound to the list concerned;
// the associations follow the SSIDs (event 41), the 5 GHz flag the radios (40).
// The store's mutex is held across each whole operation, driver steps included.
#include <cstring>
#include <vector>

#include "common/notify_events.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/framework/config_file.h"
#include "core/wireless/macfilter.h"
#include "core/wireless/macfilter_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/syslog.h"

namespace {

// Carries each MAC filter request to the store and to the driver interfaces of the SSIDs
// concerned. Changes to lists, addresses and bindings go to the store first, and a refusal there
// returns before any driver step. The driver holds two settings per interface: the mode, which is
// 0 for an unbound SSID or while the switch is off, and the address list, which is loaded on
// binding even with the switch off. Turning the switch therefore only has to set modes. The two
// event handlers keep associations and the 5 GHz flag current, and swMacFilterInit connects them
// and the IMI names.
enum : uint32_t {
  LOG_INIT_OK = 0x70e00001,
  LOG_LIST_ADDED = 0x60e10005,
  LOG_LIST_DELETED = 0x60e10006,
  LOG_ADDR_DELETED = 0x60e20008,
  LOG_BOUND = 0x60e20009,
  LOG_UNBOUND = 0x60e2000a,
  LOG_LISTS_FULL = 0x40e0000b,
  LOG_ADDRS_FULL = 0x40e1000c,
  LOG_LIST_EXISTS = 0x30e1000d,
  LOG_LIST_MISSING = 0x30e1000e,
  LOG_ADDR_EXISTS = 0x30e2000f,
  LOG_ADDR_MISSING = 0x30e20010,
};

constexpr int kNotifyFlag = 10;

// 1 at start; event 40 clears it while the 5 GHz band is unsupported.
int g5gAvailable = 1;

// The name decides, not listId: an association without a list carries "++++" as its list name.
bool bound(const MacFilterAssoc& a) { return strcmp(a.listName, MACFILTER_NO_LIST) != 0; }
// Allow (1) gives driver mode 2 and deny (0) gives mode 1; mode 0 is left for no filtering.
int modeOf(int32_t action) { return action != 0 ? 2 : 1; }

// ---- Adapter steps ------------------------------------------------------------

int l_swMacFilterAdpterFlash(const char* ifname) {
  // A null address empties the interface's list, while l_swMacFilterAdpterAddMacAddr sends a real
  // one through the same call.
  if (adWlanMacRestrictMacSet(ifname, nullptr) != 0) {
    MACFILTER_ERROR("clean %s adWlan maclist failed", ifname);
    return -1;
  }
  return 0;
}

// Replaces the interface's list: the flush comes first so that addresses of a list bound earlier
// do not stay behind.
int l_swMacFilterAdpterAddMacList(const char* ifname, const MacFilterList* list) {
  if (ifname == nullptr || list == nullptr) {
    MACFILTER_ERROR("ifname or maclist NULL");
    return -1;
  }
  if (l_swMacFilterAdpterFlash(ifname) != 0) return -1;
  // Only the first `count` entries are in use; an empty list gives an empty vector.
  std::vector<WlMacAddr> macs(static_cast<size_t>(list->count));
  for (size_t i = 0; i < macs.size(); ++i) memcpy(macs[i].data(), list->entries[i].mac, 6);
  adWlanMacRestrictListSet(ifname, macs);  // its result is not looked at: the store holds what was asked
  return 0;
}

// Sends the one new address without a flush, so the addresses already loaded stay in place.
int l_swMacFilterAdpterAddMacAddr(const char* ifname, const MacFilterEntry& entry) {
  char text[18];
  adWlanMacRestrictMacSet(ifname, ether2str(entry.mac, text, 0));
  return 0;
}

// Removes an address by flushing and reloading the list from the store, so the store must already
// be changed. If the list is gone, the interface stays empty and the result is -1.
int l_swMacFilterAdpterDelMacAddr(const char* ifname, int32_t listId) {
  if (l_swMacFilterAdpterFlash(ifname) != 0) return -1;
  MacFilterList* l = nullptr;
  if (ucMacFilterGetMacListById(listId, &l) != 0) return -1;
  return l_swMacFilterAdpterAddMacList(ifname, l);
}

int l_swMacFilterAdpterSetMode(const char* ifname, int mode) {
  if (mode < 0 || mode > 2) return -1;
  if (adWlanMacRestrictModeSet(ifname, mode) != 0) {
    MACFILTER_ERROR("set %s mac filter mode failed", ifname);
    return -1;
  }
  return 0;
}

// Every association bound to list `listId` (caller holds the lock).
template <typename Fn>
void forBound(int32_t listId, Fn fn) {
  // Slots are filled without gaps, so the first nullptr ends the walk.
  for (int i = 0; MacFilterAssoc* a = ucMacFilterAssocAt(i); ++i)
    if (a->listId == listId && bound(*a)) fn(*a);
}

// The whole list again on every SSID bound to it.
void reloadBound(int32_t listId) {
  forBound(listId, [&](const MacFilterAssoc& a) { l_swMacFilterAdpterDelMacAddr(a.ifname, listId); });
}

// Returns a copy, which stays usable after the record is deleted; an unknown id gives an empty
// text.
std::string listNameOf(int32_t listId) {
  MacFilterList* l = nullptr;
  return ucMacFilterGetMacListById(listId, &l) == 0 ? std::string(l->name) : std::string();
}

}  // namespace

// Binds by list name and fills in listId itself. An unknown SSID fails at the store's modify step,
// an unknown list before it.
int swMacListBandVap(MacFilterAssoc* assoc) {
  if (assoc == nullptr) return -1;
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterAssoc stored{};
  // The same list with the same action is already in force, so neither the store nor the driver is
  // touched.
  if (ucMacFilterGetAssociation(assoc->ssid, assoc->radioId, &stored) == 0 &&
      strncmp(stored.listName, assoc->listName, sizeof stored.listName) == 0 && stored.action == assoc->action)
    return 0;
  MacFilterList* l = nullptr;
  if (ucMacFilterGetMacListByName(assoc->listName, &l) != 0) return -1;
  assoc->listId = l->id;
  if (ucMacFilterModifyAssociation(assoc) != 0) {
    MACFILTER_ERROR("uc layer failed");
    return -1;
  }
  int32_t enable = 0;
  ucMacFilterGetEnable(&enable);
  // With the switch off the mode stays as it is; swMacFilterSetEnable later derives it from the
  // stored action.
  if (enable != 0) l_swMacFilterAdpterSetMode(assoc->ifname, modeOf(assoc->action));
  l_swMacFilterAdpterAddMacList(assoc->ifname, l);
  syslogAdd(LOG_BOUND, l->name, assoc->ssid);
  return 0;
}

int swMacListUnBandVap(MacFilterAssoc* assoc) {
  if (assoc == nullptr) return -1;
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterAssoc stored{};
  if (ucMacFilterGetAssociation(assoc->ssid, assoc->radioId, &stored) != 0) return -1;
  // An unbound SSID with another action still goes on, so that the new action gets stored.
  if (!bound(stored) && stored.action == assoc->action) return 0;
  snprintf(assoc->listName, sizeof assoc->listName, "%s", MACFILTER_NO_LIST);
  assoc->listId = 0;
  if (ucMacFilterModifyAssociation(assoc) != 0) {
    MACFILTER_ERROR("uc layer failed");
    return -1;
  }
  int32_t enable = 0;
  ucMacFilterGetEnable(&enable);
  if (enable != 0) l_swMacFilterAdpterSetMode(assoc->ifname, 0);
  l_swMacFilterAdpterFlash(assoc->ifname);
  // The old name comes from `stored`, because the caller's record now says "++++".
  syslogAdd(LOG_UNBOUND, stored.listName, assoc->ssid);
  return 0;
}

int swMacListAdd(int32_t* id, const char* name) {
  if (id == nullptr || name == nullptr) return -1;
  MacFilterLock lock(ucMacFilterMutex());
  // Drawn under the lock that also covers the add, so two callers cannot be handed the same free
  // id.
  if (*id == 0) *id = ucMacFilterNewListId();
  const int rc = ucMacFilterAddMacList(*id, name);
  // The log gets at most 32 characters: a name of 40 is logged as its first 32.
  char cut[MACFILTER_NAME_MAX + 1];
  snprintf(cut, sizeof cut, "%s", name);
  if (rc == 0) syslogAdd(LOG_LIST_ADDED, cut);
  else if (rc == MACFILTER_ERR_DUP) syslogAdd(LOG_LIST_EXISTS, cut);
  else if (rc == MACFILTER_ERR_FULL) syslogAdd(LOG_LISTS_FULL);
  return rc;
}

int swMacListDel(int32_t id) {
  MacFilterLock lock(ucMacFilterMutex());
  // Read before the deletion, since the name cannot be looked up afterwards.
  const std::string name = listNameOf(id);
  const int rc = ucMacFilterDelMacList(id);
  if (rc == MACFILTER_ERR_GONE) syslogAdd(LOG_LIST_MISSING, name.c_str());
  if (rc != 0) return rc;
  // Matches on listId alone instead of using forBound, so it does not depend on what the
  // association's list name says after the store's deletion.
  for (int i = 0; MacFilterAssoc* a = ucMacFilterAssocAt(i); ++i) {
    if (a->listId != id) continue;
    l_swMacFilterAdpterSetMode(a->ifname, 0);
    l_swMacFilterAdpterFlash(a->ifname);
    // swMacFilterIfnameIsFiltered reads listId 0 as "no list".
    a->listId = 0;
  }
  syslogAdd(LOG_LIST_DELETED, name.c_str());
  return 0;
}

// A rename changes no address and no mode, so no driver step follows.
int swMacListModify(int32_t id, const char* name) { return ucMacFilterModifyMacList(id, name); }

int swMacListAddMacAddress(MacFilterEntry* entry) {
  if (entry == nullptr) return -1;
  MacFilterLock lock(ucMacFilterMutex());
  if (entry->id == 0) entry->id = ucMacFilterNewMacAddrId();
  const int rc = ucMacListAddMacAddress(entry->listId, entry);
  char text[18];
  // Only the new entry is sent; the rest of the list was loaded when the SSID was bound.
  if (rc == 0) forBound(entry->listId, [&](const MacFilterAssoc& a) { l_swMacFilterAdpterAddMacAddr(a.ifname, *entry); });
  else if (rc == MACFILTER_ERR_DUP) syslogAdd(LOG_ADDR_EXISTS, ether2str(entry->mac, text, 1), listNameOf(entry->listId).c_str());
  else if (rc == MACFILTER_ERR_FULL) syslogAdd(LOG_ADDRS_FULL, listNameOf(entry->listId).c_str());
  return rc;
}

int swMacListDelMacAddress(MacFilterEntry* entry) {
  if (entry == nullptr) return -1;
  MacFilterLock lock(ucMacFilterMutex());
  // With listId 0 the address id alone finds the list. The entry is then read in full before the
  // deletion, because the log lines need its MAC.
  if (entry->listId == 0) {
    if (ucMacListGetMacListId(entry->id, &entry->listId) != 0) return -1;
    if (ucMacListGetMacAddress(entry->listId, entry->id, entry) != 0) return -1;
  }
  const int rc = ucMacListDelMacAddress(entry->listId, entry->id);
  const std::string list = listNameOf(entry->listId);
  char text[18];
  if (rc == MACFILTER_ERR_GONE) syslogAdd(LOG_ADDR_MISSING, ether2str(entry->mac, text, 1), list.c_str());
  if (rc != 0) return rc;
  reloadBound(entry->listId);
  syslogAdd(LOG_ADDR_DELETED, ether2str(entry->mac, text, 1), list.c_str());
  return 0;
}

int swMacListModifyMacAddress(MacFilterEntry* entry) {
  if (entry == nullptr) return -1;
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterEntry stored{};
  if (ucMacListGetMacAddress(entry->listId, entry->id, &stored) != 0 ||
      ucMacListModifyMacAddress(entry->listId, entry) != 0) {
    MACFILTER_ERROR("uc layer failed");
    return -1;
  }
  // The old address has to leave the driver too, so the whole list is loaded again.
  reloadBound(entry->listId);
  return 0;
}

int swMacFilterSetEnable(int32_t value) {
  MacFilterLock lock(ucMacFilterMutex());
  int32_t stored = 0;
  ucMacFilterGetEnable(&stored);
  if (value != stored) {
    // Visits unbound SSIDs as well. Switching on gives a bound allow SSID mode 2, a bound deny
    // SSID mode 1 and an unbound one 0; switching off gives 0 throughout.
    for (int i = 0; MacFilterAssoc* a = ucMacFilterAssocAt(i); ++i)
      l_swMacFilterAdpterSetMode(a->ifname, value != 0 && bound(*a) ? modeOf(a->action) : 0);
  }
  return ucMacFilterSetEnable(value);
}

int swMacFilterGetEnable(int32_t* value) { return ucMacFilterGetEnable(value); }

int swMacListName2Id(const char* name, int32_t* id) {
  if (name == nullptr || id == nullptr) {
    MACFILTER_ERROR("param invalid");
    return -1;
  }
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; MacFilterList* l = ucMacFilterListAt(i); ++i) {
    // A name of 33 characters or more never matches, so it is not taken for a stored name that
    // equals its first 32.
    if (strncmp(l->name, name, sizeof l->name) == 0 && strnlen(name, sizeof l->name) < sizeof l->name) {
      *id = l->id;
      return 0;
    }
  }
  MACFILTER_ERROR("name:%s not found", name);
  return -1;
}

int swMacAddrlistNameAndAddr2Id(const char* listName, const uint8_t mac[6], int32_t* addrId) {
  if (listName == nullptr || mac == nullptr || addrId == nullptr) {
    MACFILTER_ERROR("param invalid");
    return -1;
  }
  // Held over both lookups and the scan, so `l` stays valid; swMacListName2Id can lock again
  // because the mutex is recursive.
  MacFilterLock lock(ucMacFilterMutex());
  int32_t listId = 0;
  MacFilterList* l = nullptr;
  if (swMacListName2Id(listName, &listId) != 0 || ucMacFilterGetMacListById(listId, &l) != 0) {
    MACFILTER_ERROR("maclist name: %s not found", listName);
    return -1;
  }
  for (int i = 0; i < l->count; ++i) {
    if (memcmp(l->entries[i].mac, mac, 6) == 0) {
      *addrId = l->entries[i].id;
      return 0;
    }
  }
  MACFILTER_ERROR("macAddr not found");
  return -1;
}

// Copies whole records, 44 + 16 * 500 = 8044 bytes per list, so that callers can print without
// holding the lock.
MacFilterView swMacFilterSnapshot() {
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterView v;
  ucMacFilterGetEnable(&v.enable);
  for (int i = 0; const MacFilterList* l = ucMacFilterListAt(i); ++i) v.lists.push_back(*l);
  for (int i = 0; const MacFilterAssoc* a = ucMacFilterAssocAt(i); ++i) v.assocs.push_back(*a);
  return v;
}

int swMacFilterIfnameIsFiltered(const char* ifname) {
  if (ifname == nullptr) return 0;
  MacFilterLock lock(ucMacFilterMutex());
  int32_t enable = 0;
  ucMacFilterGetEnable(&enable);
  if (enable == 0) return 0;
  for (int i = 0; const MacFilterAssoc* a = ucMacFilterAssocAt(i); ++i)
    if (strncmp(a->ifname, ifname, sizeof a->ifname) == 0) return a->listId != 0 ? 1 : 0;
  return 0;
}

int swMacFilter5gAvailable() {
  MacFilterLock lock(ucMacFilterMutex());
  return g5gAvailable;
}

int swMacFilterClearAll() {
  MacFilterLock lock(ucMacFilterMutex());
  // Slot 0 is asked for again on each pass, because a deletion changes what the slots hold.
  while (const MacFilterList* l = ucMacFilterListAt(0))
    if (swMacListDel(l->id) != 0) return -1;  // never loops on a list it cannot delete
  return 0;
}

void l_swMacFilterRecvSsidNotify(void* payload, int len) {
  if (payload == nullptr || len < static_cast<int>(sizeof(WlanSsidEvent))) {
    MACFILTER_ERROR("arg is NULL");
    return;
  }
  WlanSsidEvent ev;
  // Works on a copy, so ending the texts below does not write into the sender's payload.
  memcpy(&ev, payload, sizeof ev);
  // The event's texts are bounded by their fields, whatever the sender wrote.
  ev.essid[sizeof ev.essid - 1] = '\0';
  ev.bssif[sizeof ev.bssif - 1] = '\0';
  MacFilterLock lock(ucMacFilterMutex());
  switch (ev.type) {
    case NOTIFY_WLAN_SSID_ADD:
      if (ucMacFilterAssociationNew(ev.essid, ev.bssif, ev.radioID) != 0) {
        MACFILTER_ERROR("assoc list is full");
        return;
      }
      // A new SSID has no list yet, so its interface starts unfiltered.
      l_swMacFilterAdpterSetMode(ev.bssif, 0);
      return;
    case NOTIFY_WLAN_SSID_CHANGE:
      ucMacFilterAssociationChange(ev.bssif, ev.essid);
      return;
    case NOTIFY_WLAN_SSID_DELETE:
      ucMacFilterAssociationDestory(ev.essid, ev.radioID);
      return;
    default:
      MACFILTER_ERROR("msg type invalid");
  }
}

void l_swMacFilterRecvRegionNotify(void* payload, int len) {
  if (payload == nullptr || len < static_cast<int>(sizeof(RadioChangeEvent))) return;
  RadioChangeEvent ev;
  memcpy(&ev, payload, sizeof ev);
  // The band code is the high nibble: 0x50 >> 4 is 5 and passes, 0x20 >> 4 is 2 and is ignored.
  if ((ev.radioID >> 4) != 5) return;
  MacFilterLock lock(ucMacFilterMutex());
  g5gAvailable = ev.type == BAND_UNSUPPORTED ? 0 : 1;
}

int swMacFilterInit() {
  // Results are gathered with |=, so one failed registration does not keep the later ones from
  // being tried.
  int rc = macFilterRegisterWebNames();
  rc |= macFilterRegisterCliNames();
  rc |= macFilterRegisterZorNames();
  rc |= notify_reg(NOTIFY_WLAN_SSID, l_swMacFilterRecvSsidNotify, kNotifyFlag);
  rc |= notify_reg(NOTIFY_WLAN_RADIO_CHANGE, l_swMacFilterRecvRegionNotify, kNotifyFlag);
  ucClearHookRegister(ucClearHook::MacFilter, swMacFilterClearAll);
  syslogAdd(LOG_INIT_OK);
  return rc != 0 ? -1 : 0;
}

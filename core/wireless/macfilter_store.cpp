// The MAC filter store ("ucMacFilter"): the lists with their addresses, one
// association per SSID and the switch, in packed slot arrays. It only checks
// names, duplicates and limits: it never touches the driver and never logs.
// Every name is held with its NUL and compared within its field.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "core/wireless/macfilter.h"
#include "core/wireless/macfilter_priv.h"
#include "platform/rt/helpers.h"

void macfilter::errorLine(const char* func, int line, const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Names come from the pages and the controller: no raw control bytes reach core's log.
  printf("[MACFILTER_ERROR],[%s,%d]%s\n", func, line, printable(text).c_str());
}

namespace {

struct Table {
  int32_t enable = 0;
  int32_t listCount = 0;
  int32_t assocCount = 0;
  std::array<std::unique_ptr<MacFilterList>, MACFILTER_LIST_MAX> lists;
  std::array<std::unique_ptr<MacFilterAssoc>, MACFILTER_ASSOC_MAX> assocs;
};

Table gTable;

template <size_t N>
void setText(char (&dst)[N], const char* src) {
  const size_t n = strnlen(src, N - 1);
  memcpy(dst, src, n);
  memset(dst + n, 0, N - n);
}

template <size_t N>
bool sameText(const char (&field)[N], const char* text) {
  return strncmp(field, text, N) == 0 && strnlen(text, N) < N;
}

// Drops slot `at` of a packed array and moves the later ones down.
template <typename T, size_t N>
void removeSlot(std::array<std::unique_ptr<T>, N>& slots, int32_t& count, int at) {
  slots[static_cast<size_t>(at)].reset();
  std::move(slots.begin() + at + 1, slots.begin() + count, slots.begin() + at);
  --count;
}

MacFilterList* listById(int32_t id) {
  for (int i = 0; i < gTable.listCount; ++i)
    if (gTable.lists[static_cast<size_t>(i)]->id == id) return gTable.lists[static_cast<size_t>(i)].get();
  return nullptr;
}

MacFilterAssoc* assocOf(const char* ssid, int32_t radioId) {
  for (int i = 0; i < gTable.assocCount; ++i) {
    MacFilterAssoc* a = gTable.assocs[static_cast<size_t>(i)].get();
    if (a->radioId == radioId && sameText(a->ssid, ssid)) return a;
  }
  return nullptr;
}

int entryIndex(const MacFilterList& l, int32_t addrId) {
  for (int i = 0; i < l.count; ++i)
    if (l.entries[i].id == addrId) return i;
  return -1;
}

const char* macText(const uint8_t mac[6], char (&buf)[18]) { return ether2str(mac, buf, 1); }

}  // namespace

std::recursive_mutex& ucMacFilterMutex() {
  static std::recursive_mutex m;
  return m;
}

int ucMacFilterSetEnable(int32_t value) {
  MacFilterLock lock(ucMacFilterMutex());
  gTable.enable = value;
  return 0;
}

int ucMacFilterGetEnable(int32_t* value) {
  if (value == nullptr) return MACFILTER_ERR_ARG;
  MacFilterLock lock(ucMacFilterMutex());
  *value = gTable.enable;
  return 0;
}

int ucMacFilterListCount() {
  MacFilterLock lock(ucMacFilterMutex());
  return gTable.listCount;
}

int ucMacFilterAssocCount() {
  MacFilterLock lock(ucMacFilterMutex());
  return gTable.assocCount;
}

MacFilterList* ucMacFilterListAt(int slot) {
  MacFilterLock lock(ucMacFilterMutex());
  return slot >= 0 && slot < gTable.listCount ? gTable.lists[static_cast<size_t>(slot)].get() : nullptr;
}

MacFilterAssoc* ucMacFilterAssocAt(int slot) {
  MacFilterLock lock(ucMacFilterMutex());
  return slot >= 0 && slot < gTable.assocCount ? gTable.assocs[static_cast<size_t>(slot)].get() : nullptr;
}

int ucMacFilterGetMacListById(int32_t id, MacFilterList** out) {
  if (out == nullptr) {
    MACFILTER_ERROR("macList invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(id);
  if (l == nullptr) {
    MACFILTER_ERROR("macListName:%d not found", id);
    return MACFILTER_ERR_ARG;
  }
  *out = l;
  return 0;
}

int ucMacFilterGetMacListByName(const char* name, MacFilterList** out) {
  if (name == nullptr || out == nullptr) {
    MACFILTER_ERROR("macList invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; i < gTable.listCount; ++i) {
    if (sameText(gTable.lists[static_cast<size_t>(i)]->name, name)) {
      *out = gTable.lists[static_cast<size_t>(i)].get();
      return 0;
    }
  }
  MACFILTER_ERROR("macListName:%s not found", name);
  return MACFILTER_ERR_ARG;
}

int ucMacFilterAddMacList(int32_t id, const char* name) {
  if (name == nullptr) {
    MACFILTER_ERROR("macList invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  char cut[MACFILTER_NAME_MAX + 1];
  setText(cut, name);
  for (int i = 0; i < gTable.listCount; ++i) {
    if (sameText(gTable.lists[static_cast<size_t>(i)]->name, cut)) {
      MACFILTER_ERROR("maclistName:%s has been exist", cut);
      return MACFILTER_ERR_DUP;
    }
  }
  if (gTable.listCount >= MACFILTER_LIST_MAX) {
    MACFILTER_ERROR("macList number is over the max:%d", MACFILTER_LIST_MAX);
    return MACFILTER_ERR_FULL;
  }
  auto l = std::make_unique<MacFilterList>();
  memset(l.get(), 0, sizeof *l);
  l->id = id;
  setText(l->name, cut);
  gTable.lists[static_cast<size_t>(gTable.listCount++)] = std::move(l);
  return 0;
}

int ucMacFilterDelMacList(int32_t id) {
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; i < gTable.listCount; ++i) {
    if (gTable.lists[static_cast<size_t>(i)]->id != id) continue;
    removeSlot(gTable.lists, gTable.listCount, i);
    // The listId stays for the caller, which clears it after its driver steps.
    for (int a = 0; a < gTable.assocCount; ++a) {
      MacFilterAssoc* as = gTable.assocs[static_cast<size_t>(a)].get();
      if (as->listId == id) setText(as->listName, MACFILTER_NO_LIST);
    }
    return 0;
  }
  MACFILTER_ERROR("macListName:%d not found", id);
  return MACFILTER_ERR_GONE;
}

int ucMacFilterModifyMacList(int32_t id, const char* name) {
  if (name == nullptr) {
    MACFILTER_ERROR("macList invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  char cut[MACFILTER_NAME_MAX + 1];
  setText(cut, name);
  MacFilterList* target = nullptr;
  for (int i = 0; i < gTable.listCount; ++i) {
    MacFilterList* l = gTable.lists[static_cast<size_t>(i)].get();
    if (l->id != id && sameText(l->name, cut)) {
      MACFILTER_ERROR("maclistName:%s has been exist", cut);
      return MACFILTER_ERR_ARG;
    }
    if (l->id == id && target == nullptr) target = l;
  }
  if (target == nullptr) {
    MACFILTER_ERROR("maclistId:%d not found", id);
    return MACFILTER_ERR_ARG;
  }
  setText(target->name, cut);
  for (int a = 0; a < gTable.assocCount; ++a) {
    MacFilterAssoc* as = gTable.assocs[static_cast<size_t>(a)].get();
    if (as->listId == id) setText(as->listName, cut);
  }
  return 0;
}

int32_t ucMacFilterNewListId() {
  MacFilterLock lock(ucMacFilterMutex());
  int32_t top = 0;
  for (int i = 0; i < gTable.listCount; ++i) top = std::max(top, gTable.lists[static_cast<size_t>(i)]->id);
  return top + 1;
}

int ucMacListAddMacAddress(int32_t listId, const MacFilterEntry* entry) {
  if (entry == nullptr) {
    MACFILTER_ERROR("MacAddress invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  if (l == nullptr) {
    MACFILTER_ERROR("maclistId:%d not found", listId);
    return MACFILTER_ERR_ARG;
  }
  char text[18];
  for (int i = 0; i < l->count; ++i) {
    if (memcmp(l->entries[i].mac, entry->mac, 6) == 0) {
      MACFILTER_ERROR("mac address:%s has been exist", macText(entry->mac, text));
      return MACFILTER_ERR_DUP;
    }
  }
  if (l->count >= MACFILTER_ADDR_MAX) {
    MACFILTER_ERROR("macaddress number is over %d", MACFILTER_ADDR_MAX);
    return MACFILTER_ERR_FULL;
  }
  l->entries[l->count++] = *entry;
  return 0;
}

int ucMacListDelMacAddress(int32_t listId, int32_t addrId) {
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  if (l == nullptr) {
    MACFILTER_ERROR("maclistId:%d not found", listId);
    return MACFILTER_ERR_ARG;
  }
  const int at = entryIndex(*l, addrId);
  if (at < 0) {
    MACFILTER_ERROR("macaddrId:%d not found", addrId);
    return MACFILTER_ERR_GONE;
  }
  std::copy(l->entries + at + 1, l->entries + l->count, l->entries + at);
  l->entries[--l->count] = MacFilterEntry{};
  return 0;
}

int ucMacListModifyMacAddress(int32_t listId, const MacFilterEntry* entry) {
  if (entry == nullptr) {
    MACFILTER_ERROR("MacAddress invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  if (l == nullptr) {
    MACFILTER_ERROR("maclistId:%d not found", listId);
    return MACFILTER_ERR_ARG;
  }
  char text[18];
  for (int i = 0; i < l->count; ++i) {
    if (l->entries[i].id != entry->id && memcmp(l->entries[i].mac, entry->mac, 6) == 0) {
      MACFILTER_ERROR("mac address:%s has been exist", macText(entry->mac, text));
      return MACFILTER_ERR_ARG;
    }
  }
  const int at = entryIndex(*l, entry->id);
  if (at < 0) {
    MACFILTER_ERROR("macAddrId:%d not found", entry->id);
    return MACFILTER_ERR_ARG;
  }
  l->entries[at] = *entry;
  return 0;
}

int ucMacListGetMacAddress(int32_t listId, int32_t addrId, MacFilterEntry* out) {
  if (out == nullptr) {
    MACFILTER_ERROR("MacAddress invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  if (l == nullptr) {
    MACFILTER_ERROR("maclistId:%d not found", listId);
    return MACFILTER_ERR_ARG;
  }
  const int at = entryIndex(*l, addrId);
  if (at < 0) {
    MACFILTER_ERROR("macAddrId %d not found", addrId);
    return MACFILTER_ERR_ARG;
  }
  *out = l->entries[at];
  return 0;
}

int ucMacListGetMacListId(int32_t addrId, int32_t* listId) {
  if (listId == nullptr) {
    MACFILTER_ERROR("MacAddress invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; i < gTable.listCount; ++i) {
    const MacFilterList& l = *gTable.lists[static_cast<size_t>(i)];
    if (entryIndex(l, addrId) >= 0) {
      *listId = l.id;
      return 0;
    }
  }
  MACFILTER_ERROR("maclistId:%d not found", addrId);
  return MACFILTER_ERR_ARG;
}

int32_t ucMacFilterNewMacAddrId() {
  MacFilterLock lock(ucMacFilterMutex());
  // Only the last entry of each list counts: the id of a list's newest address
  // comes back once that address is deleted.
  int32_t top = 0;
  for (int i = 0; i < gTable.listCount; ++i) {
    const MacFilterList& l = *gTable.lists[static_cast<size_t>(i)];
    if (l.count > 0) top = std::max(top, l.entries[l.count - 1].id);
  }
  return top + 1;
}

int ucMacFilterAssociationNew(const char* ssid, const char* ifname, int32_t radioId) {
  if (ssid == nullptr || ifname == nullptr) {
    MACFILTER_ERROR("ssid invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  if (gTable.assocCount >= MACFILTER_ASSOC_MAX) {
    MACFILTER_ERROR("assoc list is full");
    return MACFILTER_ERR_ARG;
  }
  auto a = std::make_unique<MacFilterAssoc>();
  memset(a.get(), 0, sizeof *a);
  setText(a->ssid, ssid);
  setText(a->ifname, ifname);
  setText(a->listName, MACFILTER_NO_LIST);
  a->radioId = radioId;
  gTable.assocs[static_cast<size_t>(gTable.assocCount++)] = std::move(a);
  return 0;
}

int ucMacFilterAssociationDestory(const char* ssid, int32_t radioId) {
  if (ssid == nullptr) {
    MACFILTER_ERROR("ssid invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; i < gTable.assocCount; ++i) {
    const MacFilterAssoc& a = *gTable.assocs[static_cast<size_t>(i)];
    if (a.radioId == radioId && sameText(a.ssid, ssid)) {
      removeSlot(gTable.assocs, gTable.assocCount, i);
      return 0;
    }
  }
  MACFILTER_ERROR("destory ssid:%s not found", ssid);
  return MACFILTER_ERR_ARG;
}

int ucMacFilterAssociationChange(const char* ifname, const char* ssid) {
  if (ifname == nullptr || ssid == nullptr) {
    MACFILTER_ERROR("ssid invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; i < gTable.assocCount; ++i) {
    MacFilterAssoc* a = gTable.assocs[static_cast<size_t>(i)].get();
    if (sameText(a->ifname, ifname)) {
      setText(a->ssid, ssid);
      return 0;
    }
  }
  MACFILTER_ERROR("destory ifname:%s not found", ifname);
  return MACFILTER_ERR_ARG;
}

int ucMacFilterGetAssociation(const char* ssid, int32_t radioId, MacFilterAssoc* out) {
  if (ssid == nullptr || out == nullptr) {
    MACFILTER_ERROR("ssid or Assoc invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  const MacFilterAssoc* a = assocOf(ssid, radioId);
  if (a == nullptr) {
    MACFILTER_ERROR("ssid:%s not found", ssid);
    return MACFILTER_ERR_ARG;
  }
  *out = *a;
  return 0;
}

int ucMacFilterModifyAssociation(MacFilterAssoc* assoc) {
  if (assoc == nullptr) {
    MACFILTER_ERROR("Association invalid");
    return MACFILTER_ERR_ARG;
  }
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterAssoc* a = assocOf(assoc->ssid, assoc->radioId);
  if (a == nullptr) {
    MACFILTER_ERROR("Association ssid:%s not found", assoc->ssid);
    return MACFILTER_ERR_ARG;
  }
  a->action = assoc->action;
  a->listId = assoc->listId;
  setText(a->listName, assoc->listName);
  setText(assoc->ifname, a->ifname);
  return 0;
}

void ucMacFilterResetForTest() {
  MacFilterLock lock(ucMacFilterMutex());
  gTable.lists = {};
  gTable.assocs = {};
  gTable.listCount = gTable.assocCount = gTable.enable = 0;
}

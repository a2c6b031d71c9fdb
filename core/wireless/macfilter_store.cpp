// The MAC filter store ("ucMacFilter"): the lists with their addresses, one
// association per SSID and the switch, in packed slot arrays. It only checks
// names, duplicates and limits: it never touches the driver and never logs.
// Every name is held with its NUL and compared within its field.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <span>

#include "core/wireless/macfilter.h"
#include "core/wireless/macfilter_priv.h"
#include "platform/rt/helpers.h"

// Keeps lists and associations as heap objects behind packed pointer arrays in one static table,
// guarded by one recursive mutex. Public calls turn away null pointers, take the mutex, find their
// slot with the small lookup helpers and then read or change it. An association points at its list
// by id and also carries a copy of the list's name, so renaming or deleting a list has to rewrite
// those copies. Pointers handed out lead into the table itself, and stay usable only while the
// object is not deleted. Refusals print one line, cut to 511 characters, and return an error code.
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

// Slots below a count hold an object and the slots from the count on are null, so loops over the
// used part dereference without a check. The objects sit on the heap: removing one list shifts
// pointers, but the address of another list does not change.
struct Table {
  int32_t enable = 0;
  int32_t listCount = 0;
  int32_t assocCount = 0;
  std::array<std::unique_ptr<MacFilterList>, MACFILTER_LIST_MAX> lists;
  std::array<std::unique_ptr<MacFilterAssoc>, MACFILTER_ASSOC_MAX> assocs;
};

Table gTable;

// Cuts `src` to N - 1 characters and zeroes the rest of the field. With N = 4, "abcde" is stored
// as "abc" plus NUL and "a" as one letter plus three NULs, so no tail of an older, longer name
// remains.
template <size_t N>
void setText(char (&dst)[N], const char* src) {
  const size_t n = strnlen(src, N - 1);
  memcpy(dst, src, n);
  memset(dst + n, 0, N - n);
}

// The second test demands that the NUL of `text` lies within N characters. Without it a field
// filled to the last byte would equal any longer text that starts the same way.
template <size_t N>
bool sameText(const char (&field)[N], const char* text) {
  return strncmp(field, text, N) == 0 && strnlen(text, N) < N;
}

// Drops slot `at` of a packed array and moves the later ones down.
template <typename T, size_t N>
void removeSlot(std::array<std::unique_ptr<T>, N>& slots, int32_t& count, int at) {
  // Needs 0 <= at < count. With count 4 and at 1, the object in slot 1 is freed, slots 2 and 3
  // move to 1 and 2, and slot 3 is left null by the move. The count drops last because the move
  // still needs the old one.
  slots[static_cast<size_t>(at)].reset();
  std::move(slots.begin() + at + 1, slots.begin() + count, slots.begin() + at);
  --count;
}

// The used slots, in slot order.
std::span<std::unique_ptr<MacFilterList>> usedLists() {
  // The span is fixed when it is made. A loop that adds or removes a slot must leave at once or
  // ask for a new span.
  return {gTable.lists.data(), static_cast<size_t>(gTable.listCount)};
}
std::span<std::unique_ptr<MacFilterAssoc>> usedAssocs() {
  return {gTable.assocs.data(), static_cast<size_t>(gTable.assocCount)};
}

// Returns the first match in slot order, or null. The caller holds the mutex for as long as it
// uses the pointer.
MacFilterList* listById(int32_t id) {
  for (auto& l : usedLists())
    if (l->id == id) return l.get();
  return nullptr;
}

MacFilterList* listByName(const char* name) {
  for (auto& l : usedLists())
    if (sameText(l->name, name)) return l.get();
  return nullptr;
}

// Radio and SSID must both match, because the same name may be served on more than one radio.
MacFilterAssoc* assocOf(const char* ssid, int32_t radioId) {
  for (auto& a : usedAssocs())
    if (a->radioId == radioId && sameText(a->ssid, ssid)) return a.get();
  return nullptr;
}

int entryIndex(const MacFilterList& l, int32_t addrId) {
  for (int i = 0; i < l.count; ++i)
    if (l.entries[i].id == addrId) return i;
  return -1;
}

// Eighteen bytes hold six pairs of digits, five separators and the NUL: 12 + 5 + 1.
const char* macText(const uint8_t mac[6], char (&buf)[18]) { return ether2str(mac, buf, 1); }

}  // namespace

// Built on the first call, so it is ready even for code that runs during static initialisation. It
// is recursive so that a caller can hold it over several store calls, each of which locks it
// again.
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

// The count may be stale once the lock is released. To walk the slots by index, hold the mutex
// around the count and the reads that follow.
int ucMacFilterListCount() {
  MacFilterLock lock(ucMacFilterMutex());
  return gTable.listCount;
}

int ucMacFilterAssocCount() {
  MacFilterLock lock(ucMacFilterMutex());
  return gTable.assocCount;
}

// An index outside the used slots gives null. The lock taken here ends with the call, so a caller
// that goes on to use the list holds the mutex itself.
MacFilterList* ucMacFilterListAt(int slot) {
  MacFilterLock lock(ucMacFilterMutex());
  return slot >= 0 && slot < gTable.listCount ? gTable.lists[static_cast<size_t>(slot)].get() : nullptr;
}

MacFilterAssoc* ucMacFilterAssocAt(int slot) {
  MacFilterLock lock(ucMacFilterMutex());
  return slot >= 0 && slot < gTable.assocCount ? gTable.assocs[static_cast<size_t>(slot)].get() : nullptr;
}

// `out` is written only on success; a refusal leaves the caller's pointer as it was.
int ucMacFilterGetMacListById(int32_t id, MacFilterList** out) {
  MACFILTER_REFUSE_IF(out == nullptr, MACFILTER_ERR_ARG, "macList invalid");
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(id);
  MACFILTER_REFUSE_IF(l == nullptr, MACFILTER_ERR_ARG, "macListName:%d not found", id);
  *out = l;
  return 0;
}

int ucMacFilterGetMacListByName(const char* name, MacFilterList** out) {
  MACFILTER_REFUSE_IF(name == nullptr || out == nullptr, MACFILTER_ERR_ARG, "macList invalid");
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listByName(name);
  MACFILTER_REFUSE_IF(l == nullptr, MACFILTER_ERR_ARG, "macListName:%s not found", name);
  *out = l;
  return 0;
}

// The id is stored unchecked; ucMacFilterNewListId supplies a free one.
int ucMacFilterAddMacList(int32_t id, const char* name) {
  MACFILTER_REFUSE_IF(name == nullptr, MACFILTER_ERR_ARG, "macList invalid");
  MacFilterLock lock(ucMacFilterMutex());
  char cut[MACFILTER_NAME_MAX + 1];
  // Cutting comes before the duplicate check. Two long names that differ only past
  // MACFILTER_NAME_MAX characters would be stored alike, so the second is refused as a duplicate.
  setText(cut, name);
  MACFILTER_REFUSE_IF(listByName(cut) != nullptr, MACFILTER_ERR_DUP, "maclistName:%s has been exist", cut);
  MACFILTER_REFUSE_IF(gTable.listCount >= MACFILTER_LIST_MAX, MACFILTER_ERR_FULL, "macList number is over the max:%d",
                      MACFILTER_LIST_MAX);
  auto l = std::make_unique<MacFilterList>();
  memset(l.get(), 0, sizeof *l);
  l->id = id;
  setText(l->name, cut);
  // The old count is the index: with two lists the new one lands in slot 2 and the count becomes
  // 3.
  gTable.lists[static_cast<size_t>(gTable.listCount++)] = std::move(l);
  return 0;
}

int ucMacFilterDelMacList(int32_t id) {
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; i < gTable.listCount; ++i) {
    if (gTable.lists[static_cast<size_t>(i)]->id != id) continue;
    // Slot i now holds the next list, or null, so the loop must not go on; the function returns
    // after tidying the associations.
    removeSlot(gTable.lists, gTable.listCount, i);
    // The listId stays for the caller, which clears it after its driver steps.
    for (auto& a : usedAssocs())
      if (a->listId == id) setText(a->listName, MACFILTER_NO_LIST);
    return 0;
  }
  MACFILTER_ERROR("macListName:%d not found", id);
  return MACFILTER_ERR_GONE;
}

int ucMacFilterModifyMacList(int32_t id, const char* name) {
  MACFILTER_REFUSE_IF(name == nullptr, MACFILTER_ERR_ARG, "macList invalid");
  MacFilterLock lock(ucMacFilterMutex());
  char cut[MACFILTER_NAME_MAX + 1];
  setText(cut, name);
  // The list's own id is skipped, so saving a list under its present name succeeds. The checks
  // finish before the first write, and a refusal changes nothing.
  for (auto& l : usedLists())
    MACFILTER_REFUSE_IF(l->id != id && sameText(l->name, cut), MACFILTER_ERR_ARG, "maclistName:%s has been exist", cut);
  MacFilterList* target = listById(id);
  MACFILTER_REFUSE_IF(target == nullptr, MACFILTER_ERR_ARG, "maclistId:%d not found", id);
  setText(target->name, cut);
  // Associations hold their own copy of the name, which would otherwise keep the old one.
  for (auto& a : usedAssocs())
    if (a->listId == id) setText(a->listName, cut);
  return 0;
}

int32_t ucMacFilterNewListId() {
  MacFilterLock lock(ucMacFilterMutex());
  // Ids 2 and 5 give 6, and an empty store gives 1. Hold the mutex over this call and the add that
  // uses the id, or two threads can receive the same one.
  int32_t top = 0;
  for (auto& l : usedLists()) top = std::max(top, l->id);
  return top + 1;
}

int ucMacListAddMacAddress(int32_t listId, const MacFilterEntry* entry) {
  MACFILTER_REFUSE_IF(entry == nullptr, MACFILTER_ERR_ARG, "MacAddress invalid");
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  MACFILTER_REFUSE_IF(l == nullptr, MACFILTER_ERR_ARG, "maclistId:%d not found", listId);
  char text[18];
  // Duplicates are sought by address within this list only, so the same address may stand in
  // several lists. This runs before the limit check: a known address in a full list is reported as
  // a duplicate.
  for (int i = 0; i < l->count; ++i)
    MACFILTER_REFUSE_IF(memcmp(l->entries[i].mac, entry->mac, 6) == 0, MACFILTER_ERR_DUP,
                        "mac address:%s has been exist", macText(entry->mac, text));
  MACFILTER_REFUSE_IF(l->count >= MACFILTER_ADDR_MAX, MACFILTER_ERR_FULL, "macaddress number is over %d", MACFILTER_ADDR_MAX);
  l->entries[l->count++] = *entry;
  return 0;
}

int ucMacListDelMacAddress(int32_t listId, int32_t addrId) {
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  MACFILTER_REFUSE_IF(l == nullptr, MACFILTER_ERR_ARG, "maclistId:%d not found", listId);
  const int at = entryIndex(*l, addrId);
  MACFILTER_REFUSE_IF(at < 0, MACFILTER_ERR_GONE, "macaddrId:%d not found", addrId);
  // With count 4 and at 1, entries 2 and 3 move to 1 and 2, and the freed last entry is then
  // blanked. Order is kept, which matters because ucMacFilterNewMacAddrId reads the last entry.
  std::copy(l->entries + at + 1, l->entries + l->count, l->entries + at);
  l->entries[--l->count] = MacFilterEntry{};
  return 0;
}

int ucMacListModifyMacAddress(int32_t listId, const MacFilterEntry* entry) {
  MACFILTER_REFUSE_IF(entry == nullptr, MACFILTER_ERR_ARG, "MacAddress invalid");
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  MACFILTER_REFUSE_IF(l == nullptr, MACFILTER_ERR_ARG, "maclistId:%d not found", listId);
  char text[18];
  // The entry being changed is left out, so it may keep its own address while its other fields
  // change.
  for (int i = 0; i < l->count; ++i)
    MACFILTER_REFUSE_IF(l->entries[i].id != entry->id && memcmp(l->entries[i].mac, entry->mac, 6) == 0,
                        MACFILTER_ERR_ARG, "mac address:%s has been exist", macText(entry->mac, text));
  const int at = entryIndex(*l, entry->id);
  MACFILTER_REFUSE_IF(at < 0, MACFILTER_ERR_ARG, "macAddrId:%d not found", entry->id);
  l->entries[at] = *entry;
  return 0;
}

int ucMacListGetMacAddress(int32_t listId, int32_t addrId, MacFilterEntry* out) {
  MACFILTER_REFUSE_IF(out == nullptr, MACFILTER_ERR_ARG, "MacAddress invalid");
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterList* l = listById(listId);
  MACFILTER_REFUSE_IF(l == nullptr, MACFILTER_ERR_ARG, "maclistId:%d not found", listId);
  const int at = entryIndex(*l, addrId);
  MACFILTER_REFUSE_IF(at < 0, MACFILTER_ERR_ARG, "macAddrId %d not found", addrId);
  *out = l->entries[at];
  return 0;
}

int ucMacListGetMacListId(int32_t addrId, int32_t* listId) {
  MACFILTER_REFUSE_IF(listId == nullptr, MACFILTER_ERR_ARG, "MacAddress invalid");
  MacFilterLock lock(ucMacFilterMutex());
  // Lists are searched in slot order and the first one holding the address id answers.
  for (auto& l : usedLists()) {
    if (entryIndex(*l, addrId) >= 0) {
      *listId = l->id;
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
  // Lists ending in ids 4 and 7 give 8; with no addresses at all the answer is 1.
  for (auto& l : usedLists())
    if (l->count > 0) top = std::max(top, l->entries[l->count - 1].id);
  return top + 1;
}

int ucMacFilterAssociationNew(const char* ssid, const char* ifname, int32_t radioId) {
  MACFILTER_REFUSE_IF(ssid == nullptr || ifname == nullptr, MACFILTER_ERR_ARG, "ssid invalid");
  MacFilterLock lock(ucMacFilterMutex());
  MACFILTER_REFUSE_IF(gTable.assocCount >= MACFILTER_ASSOC_MAX, MACFILTER_ERR_ARG, "assoc list is full");
  auto a = std::make_unique<MacFilterAssoc>();
  // Action and listId start at zero, and the list name says that no list is bound yet.
  memset(a.get(), 0, sizeof *a);
  setText(a->ssid, ssid);
  setText(a->ifname, ifname);
  setText(a->listName, MACFILTER_NO_LIST);
  a->radioId = radioId;
  gTable.assocs[static_cast<size_t>(gTable.assocCount++)] = std::move(a);
  return 0;
}

int ucMacFilterAssociationDestory(const char* ssid, int32_t radioId) {
  MACFILTER_REFUSE_IF(ssid == nullptr, MACFILTER_ERR_ARG, "ssid invalid");
  MacFilterLock lock(ucMacFilterMutex());
  for (int i = 0; i < gTable.assocCount; ++i) {
    const MacFilterAssoc& a = *gTable.assocs[static_cast<size_t>(i)];
    if (a.radioId == radioId && sameText(a.ssid, ssid)) {
      // `a` refers to the object freed here, so nothing may read it afterwards.
      removeSlot(gTable.assocs, gTable.assocCount, i);
      return 0;
    }
  }
  MACFILTER_ERROR("destory ssid:%s not found", ssid);
  return MACFILTER_ERR_ARG;
}

int ucMacFilterAssociationChange(const char* ifname, const char* ssid) {
  MACFILTER_REFUSE_IF(ifname == nullptr || ssid == nullptr, MACFILTER_ERR_ARG, "ssid invalid");
  MacFilterLock lock(ucMacFilterMutex());
  // Found by interface name, since the SSID is what changes. The action and the list binding
  // survive the rename.
  for (auto& a : usedAssocs()) {
    if (sameText(a->ifname, ifname)) {
      setText(a->ssid, ssid);
      return 0;
    }
  }
  MACFILTER_ERROR("destory ifname:%s not found", ifname);
  return MACFILTER_ERR_ARG;
}

int ucMacFilterGetAssociation(const char* ssid, int32_t radioId, MacFilterAssoc* out) {
  MACFILTER_REFUSE_IF(ssid == nullptr || out == nullptr, MACFILTER_ERR_ARG, "ssid or Assoc invalid");
  MacFilterLock lock(ucMacFilterMutex());
  // The caller gets a copy, which it can read without the mutex.
  const MacFilterAssoc* a = assocOf(ssid, radioId);
  MACFILTER_REFUSE_IF(a == nullptr, MACFILTER_ERR_ARG, "ssid:%s not found", ssid);
  *out = *a;
  return 0;
}

int ucMacFilterModifyAssociation(MacFilterAssoc* assoc) {
  MACFILTER_REFUSE_IF(assoc == nullptr, MACFILTER_ERR_ARG, "Association invalid");
  MacFilterLock lock(ucMacFilterMutex());
  MacFilterAssoc* a = assocOf(assoc->ssid, assoc->radioId);
  MACFILTER_REFUSE_IF(a == nullptr, MACFILTER_ERR_ARG, "Association ssid:%s not found", assoc->ssid);
  // Works both ways: action and list go into the store, and the stored interface name comes back
  // in the caller's record. SSID and radio are the search key and stay unchanged.
  a->action = assoc->action;
  a->listId = assoc->listId;
  setText(a->listName, assoc->listName);
  setText(assoc->ifname, a->ifname);
  return 0;
}

void ucMacFilterResetForTest() {
  MacFilterLock lock(ucMacFilterMutex());
  // Assigning empty arrays frees the objects, so list and association pointers obtained earlier
  // are dead from here on.
  gTable.lists = {};
  gTable.assocs = {};
  gTable.listCount = gTable.assocCount = gTable.enable = 0;
}

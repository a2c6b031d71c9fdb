// The MAC filter's text inputs from arbitrary bytes: the first byte picks the
// reader ("newMacList" JSON, "newMacAddr" JSON, the association text, a MAC
// text), the rest is the text. What a reader accepts goes into the store
// (without bindings, so no driver step runs), which must keep its limits,
// terminated names and unique addresses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/wireless/macfilter.h"

namespace {

void checkStore() {
  const MacFilterView v = swMacFilterSnapshot();
  if (v.lists.size() > MACFILTER_LIST_MAX) abort();
  for (const MacFilterList& l : v.lists) {
    if (memchr(l.name, 0, sizeof l.name) == nullptr || l.count < 0 || l.count > MACFILTER_ADDR_MAX) abort();
    for (int i = 0; i < l.count; ++i)
      for (int k = i + 1; k < l.count; ++k)
        if (memcmp(l.entries[i].mac, l.entries[k].mac, 6) == 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      if (const auto name = macFilterNewListName(text.c_str())) {
        int32_t id = 0;
        const int rc = swMacListAdd(&id, name->c_str());
        if (rc == 0 && swMacListDel(id) != 0) abort();
      }
      break;
    case 1:
      if (const auto req = macFilterNewAddr(text.c_str())) {
        if (ucMacFilterListCount() == 0) {
          int32_t id = 0;
          swMacListAdd(&id, "fuzz");
        }
        MacFilterEntry e{};
        if (swMacListName2Id(req->listName.c_str(), &e.listId) == 0 && macFilterReadMac(req->mac.c_str(), e.mac))
          swMacListAddMacAddress(&e);
      }
      break;
    case 2:
      for (const MacFilterAssocRecord& r : macFilterParseAssocText(text)) {
        if (r.radioId != 0 && r.radioId != MACFILTER_RADIO_24G && r.radioId != MACFILTER_RADIO_5G) abort();
        MacFilterAssoc a{};
        snprintf(a.ssid, sizeof a.ssid, "%s", r.ssid.c_str());
        snprintf(a.listName, sizeof a.listName, "%s", r.listName.c_str());
        a.radioId = r.radioId;
        a.action = r.action;
        // No SSID has an association here: both must refuse.
        if (swMacListBandVap(&a) == 0 || swMacListUnBandVap(&a) == 0) abort();
      }
      break;
    default: {
      uint8_t mac[6];
      if (macFilterReadMac(text.c_str(), mac) && text.size() != 17) abort();
      break;
    }
  }
  checkStore();
  return 0;
}

// MAC filter: named lists of client addresses, each bound to SSIDs as an allow
// or a deny list, and a global switch. "ucMacFilter" is the store, "swMacFilter"
// and "swMacList" push changes to each bound SSID's driver restriction, then the
// IMI names of the web, the CLI and the controller.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imi/imi.h"

inline constexpr int MACFILTER_LIST_MAX = 8;
inline constexpr int MACFILTER_ADDR_MAX = 500;
inline constexpr int MACFILTER_ASSOC_MAX = 16;
inline constexpr int MACFILTER_NAME_MAX = 32;  // characters of a list name
inline constexpr const char* MACFILTER_NO_LIST = "++++";
inline constexpr int MACFILTER_WEB_APPLIED = 17893;
inline constexpr uint8_t MACFILTER_RADIO_24G = 0x20;
inline constexpr uint8_t MACFILTER_RADIO_5G = 0x50;

// Store results.
enum : int {
  MACFILTER_ERR_ARG = -1,   // bad argument, not found, or a name/address taken (modify)
  MACFILTER_ERR_DUP = -2,   // name or address already there (add)
  MACFILTER_ERR_FULL = -3,  // limit reached (add)
  MACFILTER_ERR_GONE = -4,  // no such list or address (delete)
};

struct MacFilterEntry {
  int32_t id;
  int32_t listId;
  uint8_t mac[6];
  uint8_t pad[2];
};
static_assert(sizeof(MacFilterEntry) == 16);

// Names hold 32 characters and their NUL, so a full-length name stays terminated.
struct MacFilterList {
  int32_t id;
  char name[MACFILTER_NAME_MAX + 1];
  uint8_t pad[3];
  int32_t count;
  MacFilterEntry entries[MACFILTER_ADDR_MAX];
};
static_assert(sizeof(MacFilterList) == 44 + 16 * MACFILTER_ADDR_MAX);

struct MacFilterAssoc {
  char ssid[36];
  char ifname[12];
  char listName[MACFILTER_NAME_MAX + 1];  // MACFILTER_NO_LIST when none is bound
  uint8_t pad[3];
  int32_t listId;
  int32_t radioId;  // radioID of the SSID's radio (band code in bits 4-7)
  int32_t action;   // 1 allow, 0 deny
};
static_assert(sizeof(MacFilterAssoc) == 96);

// A copy of the whole store for replies and shows, taken under its lock.
struct MacFilterView {
  int32_t enable = 0;
  std::vector<MacFilterList> lists;  // in slot order
  std::vector<MacFilterAssoc> assocs;
};

// ---- Store ("ucMacFilter") ---------------------------------------------------
// One recursive mutex guards the table: handlers run on several IMI threads and
// events 40 and 41 come from radio and SSID operations on others; the apply
// layer holds it across a whole operation, which calls the store again.
std::recursive_mutex& ucMacFilterMutex();
using MacFilterLock = std::lock_guard<std::recursive_mutex>;

// Records handed out by pointer stay valid only while the caller holds the lock.
int ucMacFilterSetEnable(int32_t value);
int ucMacFilterGetEnable(int32_t* value);
int ucMacFilterListCount();
int ucMacFilterAssocCount();
MacFilterList* ucMacFilterListAt(int slot);  // nullptr past the used slots
MacFilterAssoc* ucMacFilterAssocAt(int slot);

int ucMacFilterGetMacListById(int32_t id, MacFilterList** out);
int ucMacFilterGetMacListByName(const char* name, MacFilterList** out);
int ucMacFilterAddMacList(int32_t id, const char* name);
int ucMacFilterDelMacList(int32_t id);
int ucMacFilterModifyMacList(int32_t id, const char* name);
int32_t ucMacFilterNewListId();

int ucMacListAddMacAddress(int32_t listId, const MacFilterEntry* entry);
int ucMacListDelMacAddress(int32_t listId, int32_t addrId);
int ucMacListModifyMacAddress(int32_t listId, const MacFilterEntry* entry);
int ucMacListGetMacAddress(int32_t listId, int32_t addrId, MacFilterEntry* out);
int ucMacListGetMacListId(int32_t addrId, int32_t* listId);
int32_t ucMacFilterNewMacAddrId();

int ucMacFilterAssociationNew(const char* ssid, const char* ifname, int32_t radioId);
int ucMacFilterAssociationDestory(const char* ssid, int32_t radioId);
int ucMacFilterAssociationChange(const char* ifname, const char* ssid);
int ucMacFilterGetAssociation(const char* ssid, int32_t radioId, MacFilterAssoc* out);
int ucMacFilterModifyAssociation(MacFilterAssoc* assoc);

// Every list and association dropped, the switch off (tests only; the device's
// clear keeps associations and the switch).
void ucMacFilterResetForTest();

// ---- Apply ("swMacFilter", "swMacList") --------------------------------------
int swMacListBandVap(MacFilterAssoc* assoc);
int swMacListUnBandVap(MacFilterAssoc* assoc);
int swMacListAdd(int32_t* id, const char* name);  // *id 0 asks for a new id, written back
int swMacListDel(int32_t id);
int swMacListModify(int32_t id, const char* name);
int swMacListAddMacAddress(MacFilterEntry* entry);
int swMacListDelMacAddress(MacFilterEntry* entry);
int swMacListModifyMacAddress(MacFilterEntry* entry);
int swMacFilterSetEnable(int32_t value);
int swMacFilterGetEnable(int32_t* value);
int swMacListName2Id(const char* name, int32_t* id);
int swMacAddrlistNameAndAddr2Id(const char* listName, const uint8_t mac[6], int32_t* addrId);
MacFilterView swMacFilterSnapshot();
// 1 when filtering is on and the SSID on `ifname` has a list bound, else 0.
int swMacFilterIfnameIsFiltered(const char* ifname);
int swMacFilter5gAvailable();
int swMacFilterClearAll();
int swMacFilterInit();

// Events 41 and 40 (the payloads of common/notify_events.h).
void l_swMacFilterRecvSsidNotify(void* payload, int len);
void l_swMacFilterRecvRegionNotify(void* payload, int len);

// ---- Texts of the names ------------------------------------------------------
// One record of an association text: four lines, each ended by "\n".
struct MacFilterAssocRecord {
  std::string ssid;
  std::string listName;
  int32_t action;
  int32_t radioId;  // 0x20 "2.4GHz", 0x50 "5GHz", 0 anything else
};
// The complete records in order; text after the last complete record is ignored.
std::vector<MacFilterAssocRecord> macFilterParseAssocText(std::string_view text);
// radioID of a band word, nullopt for another word.
std::optional<int32_t> macFilterBandRadio(std::string_view band);
// "2.4GHz" for band code 2, "5GHz" for any other.
const char* macFilterBandText(int32_t radioId);
// "maclistName" of a "newMacList" JSON text; nullopt (with its line) when the
// text does not parse or lacks the string.
std::optional<std::string> macFilterNewListName(const char* text);
struct MacFilterNewAddr {
  std::string listName;
  std::string mac;
};
// "listName" and "mac_addr" of a "newMacAddr" JSON text; nullopt likewise.
std::optional<MacFilterNewAddr> macFilterNewAddr(const char* text);
// Six address bytes from a MAC text; false for a text that is no address.
bool macFilterReadMac(const char* text, uint8_t mac[6]);

int macFilterRegisterWebNames();
int macFilterRegisterCliNames();
int macFilterRegisterZorNames();

int imi_HttpMacFilterGetEnable(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterSetEnable(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterGetMacList(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterAddMacList(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterModifyMacList(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterDelMacList(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterGetMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterAddMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterModifyMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterDelMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterGetAssoc(imi_conn_env* env, imi_param_t* params);
int imi_HttpMacFilterSetAssoc(imi_conn_env* env, imi_param_t* params);

int imi_Cli_MacFilterConfig_get(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterShow(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterMacListShow(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterCleanAllList(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterEnable(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterAddMacList(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterDelMacList(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterModifyMacList(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterMacListAddMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterMacListDelMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterMacListModifyMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterAssociation(imi_conn_env* env, imi_param_t* params);
int imi_Cli_MacFilterUnassociation(imi_conn_env* env, imi_param_t* params);

int imi_KeltocsMacFilterSetEnable(imi_conn_env* env, imi_param_t* params);
int imi_KeltocsMacFilterAddMacList(imi_conn_env* env, imi_param_t* params);
int imi_KeltocsMacFilterModifyMacList(imi_conn_env* env, imi_param_t* params);
int imi_KeltocsMacFilterDelMacList(imi_conn_env* env, imi_param_t* params);
int imi_KeltocsMacFilterAddMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_KeltocsMacFilterModifyMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_KeltocsMacFilterDelMacAddr(imi_conn_env* env, imi_param_t* params);
int imi_KeltocsMacFilterSetAssoc(imi_conn_env* env, imi_param_t* params);

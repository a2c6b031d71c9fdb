// The SSID store ("ucMssid"): the SSIDs of every radio in one block under
// "ucSsid_mutex", the allocation of keys and VAP indexes, lookups, table copies,
// factory values and the SSID lines of the running configuration.
// Never touches the driver; the apply side validates what it stores.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/radio_id.h"
#include "core/wireless/mssid_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// idMask and ssid_num move separately: ucMssidAllocID sets a bit before any record exists, and
// ucMssidAddConfig raises the count later without touching the mask. Records stay packed in slots
// 0 to ssid_num - 1, and deletion clears the slot it vacates at the end.
struct RadioHead {
  uint8_t ssid_num;
  uint32_t idMask;  // bit i: VAP index i in use (reserved at allocation)
  MssidConfig* records;
};

// count is the sum of ssid_num over the radios, so add and delete must change both under the
// mutex. ucMssidGetTable reports it as the row count of the whole-store table.
struct StoreHead {
  uint8_t count;
  uint32_t factory;
  RadioHead* radio;
};

pal_mutex_t gMutex = nullptr;
StoreHead* gStore = nullptr;
// Read once in ucMssidInit, before the block is laid out, and used as loop bounds over it from
// then on. They must not change while the block lives.
int gRadios = 0, gPerRadio = 0;

// The radio head of a radioID this product has, or nullptr.
RadioHead* headOf(uint8_t radioID) {
  // The result is dereferenced unchecked by the public operations, so each of them must have
  // refused an unknown radioID first.
  const int i = mssidRadioTableIndex(radioID);
  return i < 0 ? nullptr : &gStore->radio[i];
}

bool storeAndRecord(const void* p, adwlan::Where at = adwlan::Where::here()) {
  if (gStore != nullptr && p != nullptr) return true;
  adwlan::assertLine(at, "(NULL != pucSsidGlobal && NULL != pSsid)", "Invalid parameter");
  return false;
}

// Every radio head must exist for the radioID: the radio of another product is refused too.
bool radioOk(uint8_t radioID, adwlan::Where at = adwlan::Where::here()) {
  if (!mssid::radioIdOk(radioID, "(RADIO_ID_VALID(pSsid->radioID))", at)) return false;
  if (mssidRadioTableIndex(radioID) >= 0) return true;
  char text[48];
  snprintf(text, sizeof text, "Invalid radioID: %x", radioID);
  adwlan::assertLine(at, "(RADIO_ID_VALID(pSsid->radioID))", text);
  return false;
}

// Cuts one block into the store head, the radio heads and then the records. The offsets must use
// the same getMemSize terms as the size sum in ucMssidInit, or the last records run past the
// block. With 8 SSIDs per radio, the records of radio 1 start at slot 8.
void ucMssid_setBaseAddr(uint8_t* block) {
  gStore = reinterpret_cast<StoreHead*>(block);
  const uint32_t headSize = getMemSize(sizeof(StoreHead), 1);
  const uint32_t radioSize = getMemSize(sizeof(RadioHead), static_cast<uint32_t>(gRadios));
  gStore->radio = reinterpret_cast<RadioHead*>(block + headSize);
  auto* slots = reinterpret_cast<MssidConfig*>(block + headSize + radioSize);
  for (int i = 0; i < gRadios; ++i) gStore->radio[i].records = slots + static_cast<ptrdiff_t>(i) * gPerRadio;
}

// Caller holds the mutex.
bool keyInUse(uint32_t key) {
  // Searches every radio, because a key is unique across the store: ucMssidGetConfigByKey finds a
  // record by key alone.
  for (int r = 0; r < gRadios; ++r)
    for (int i = 0; i < gStore->radio[r].ssid_num; ++i)
      if (gStore->radio[r].records[i].key == key) return true;
  return false;
}

// The largest key plus 1; past 0xFFFFFFFF 1 when free, else the lowest free key.
// Caller holds the mutex.
uint32_t nextKey() {
  uint32_t largest = 0;
  for (int r = 0; r < gRadios; ++r)
    for (int i = 0; i < gPerRadio; ++i) largest = std::max(largest, gStore->radio[r].records[i].key);
  // With keys 2 and 7 stored the result is 8. If 0xFFFFFFFF is stored too, adding 1 would wrap to
  // 0, so the search restarts at 1 and returns 1, or 3 if 1 and 2 are taken.
  if (largest != 0xFFFFFFFFu) return largest + 1;
  uint32_t key = 1;
  while (keyInUse(key)) ++key;  // at most getRadioNum() * getMssidNumPerRadio() keys are taken
  return key;
}

// Caller holds the mutex.
int findSlot(const RadioHead& h, uint32_t key) {
  // The slot number holds only while the caller keeps the mutex, since a deletion shifts later
  // records down.
  for (int i = 0; i < h.ssid_num; ++i)
    if (h.records[i].key == key) return i;
  return -1;
}

void appendLine(imi_conn_env* env, const std::string& line) { imi_print(env, line.c_str()); }

// Any bytes of a name or key whole, as one quoted CLI word.
std::string cliText(const char* text, size_t field) {
  // strnlen stops at the field size, so a name that fills its field without a terminator is still
  // read correctly. The buffer allows four output characters per byte plus three more: 10 bytes
  // get 43. A negative conversion result becomes an empty string.
  const size_t len = strnlen(text, field);
  std::string out(len * 4 + 3, '\0');
  const int n = conv2CliStr(text, static_cast<int>(len), out.data(), static_cast<int>(out.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// Runs under the mutex taken by ucMssid_setCfg. Broadcast, VLAN, portal and isolation are printed
// only where they differ from the factory getters, so a changed factory value also changes which
// lines appear for SSIDs already stored.
void printSsid(imi_conn_env* env, const MssidConfig& s) {
  const int band = radioIdBand(s.radioID);
  char head[32];
  // The radio index counts from 0 but is printed from 1: the first 2.4 GHz radio gives 1/0/1 and
  // the first 5 GHz radio 1/1/1.
  snprintf(head, sizeof head, " dot11radio 1/%d/%d", band == RADIO_BAND_2G ? 0 : 1, radioIdIndex(s.radioID) + 1);
  appendLine(env, "ssid " + cliText(s.essid, WLAN_MAX_ESSID_LEN) + head);
  if (s.broadcast != static_cast<uint32_t>(getMssidBcast())) appendLine(env, s.broadcast == 1 ? "no hide-ssid" : "hide-ssid");
  if (s.vlan != static_cast<uint32_t>(getMssidVlan())) appendLine(env, "vlan " + std::to_string(s.vlan));
  if (s.portal != static_cast<uint32_t>(getMssidPortal()))
    appendLine(env, std::string("portal ") + (s.portal ? "enable" : "disable"));
  // An empty name and the word "None" both mean that no access list is set, so neither prints a
  // line.
  const std::string acl(s.accessCtrlName, strnlen(s.accessCtrlName, sizeof s.accessCtrlName - 1));
  if (!acl.empty() && acl != "None") appendLine(env, "access-ctrl " + acl);
  if (s.isolation != static_cast<uint32_t>(getMssidIsolation()))
    appendLine(env, std::string("client-isolation ") + (s.isolation ? "enable" : "disable"));
  if (s.rateLimit != 0)
    appendLine(env, "bandwidth enable up " + std::to_string(static_cast<int32_t>(s.upLimit)) + " down " +
                        std::to_string(static_cast<int32_t>(s.downLimit)));
  const MssidSecurity& sec = s.security;
  char ip[16];
  switch (sec.authType) {
    case MSSID_AUTH_WEP: {
      // The mask keeps the array index within 0 to 3 whatever the record holds. The command counts
      // keys from 1, so a stored 0 is printed as default-key 1.
      const MssidWepKey& k = sec.wep.key[sec.wep.wepDefKey & 3];
      // Any subtype other than 1 or 2 prints as auto, including the 3 that ucMssidConfigSetDefault
      // stores.
      const char* auth = sec.wep.wepSubType == 1 ? "open-system" : sec.wep.wepSubType == 2 ? "shared-key" : "auto";
      appendLine(env, "security wep default-key " + std::to_string(sec.wep.wepDefKey + 1) + " " +
                          mssid::wepTypeWord(k.wepKeyType) + " " + (k.wepKeyFormat == 1 ? "hex" : "ascii") + " " +
                          cliText(k.wepKey, sizeof k.wepKey - 1) + " authentication " + auth);
      break;
    }
    case MSSID_AUTH_PSK:
      appendLine(env, std::string("security wpa-psk version ") + mssid::versionWord(sec.psk.wpaVersion) +
                          " encryption " + mssid::cipherWord(sec.psk.cipherSuit) + " " +
                          cliText(sec.psk.pskKey, sizeof sec.psk.pskKey - 1) + " gtk-rekey " +
                          std::to_string(static_cast<int32_t>(sec.psk.gtkReky)));
      break;
    case MSSID_AUTH_RADIUS:
      appendLine(env, std::string("security wpa-radius version ") + mssid::versionWord(sec.radius.wpaVersion) +
                          " encryption " + mssid::cipherWord(sec.radius.cipherSuit) + " ip " +
                          IpInt2Str(sec.radius.radiusIp, ip) + " port " +
                          std::to_string(static_cast<int32_t>(sec.radius.radiusPort)) + " secret " +
                          cliText(sec.radius.secret, sizeof sec.radius.secret - 1) + " gtk-rekey " +
                          std::to_string(static_cast<int32_t>(sec.radius.gtkReky)));
      break;
    // Any other authentication type prints no security line at all.
    default:
      break;
  }
  // Printed even at its factory value, unlike the settings above, and followed by the "#" that
  // closes the SSID's block.
  appendLine(env, s.status == 1 ? "status enable" : "status disable");
  appendLine(env, "#");
}

}  // namespace

// The tables come from pal_calloc, so their smart pointer has to release them through pal_free
// rather than delete.
void MssidPalFree::operator()(void* p) const { pal_free(p, "wlan"); }

namespace {
// Allocates the table header and its rows as one zeroed block. A negative row count is taken as 0,
// and a failed allocation gives an empty pointer, which the caller must test before filling the
// table.
template <class T, class Row>
MssidTablePtr<T> tableNew(int rows) {
  const size_t size = sizeof(T) + sizeof(Row) * static_cast<size_t>(rows < 0 ? 0 : rows);
  return MssidTablePtr<T>(static_cast<T*>(pal_calloc(1, size, "wlan")));
}
}  // namespace

MssidTablePtr<MssidTable> mssidTableNew(int rows) { return tableNew<MssidTable, MssidConfig>(rows); }
MssidTablePtr<MssidStatusTable> mssidStatusTableNew(int rows) {
  return tableNew<MssidStatusTable, MssidStatusRecord>(rows);
}
MssidTablePtr<MssidStaTable> mssidStaTableNew(int rows) { return tableNew<MssidStaTable, MssidStaRecord>(rows); }

// Table order is all 2.4 GHz radios, then all 5 GHz radios. With two 2.4 GHz radios, the first 5
// GHz radio has index 2. An index beyond the product's radio count gives -1. It needs no store, so
// it also works before ucMssidInit.
int mssidRadioTableIndex(uint8_t radioID) {
  const int index = radioIdIndex(radioID);
  if (radioIdBand(radioID) == RADIO_BAND_2G) return index < getRadioNum2g() ? index : -1;
  if (radioIdBand(radioID) == RADIO_BAND_5G) return index < getRadioNum5g() ? getRadioNum2g() + index : -1;
  return -1;
}

bool ucMssidReady() { return gStore != nullptr; }

// Can be called again: an existing mutex and store are kept with their SSIDs, and only the factory
// flag is set anew. If the block can't be allocated the mutex remains, and a later call tries just
// the block again.
int ucMssidInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucSsid_mutex")) == nullptr) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != ucSsid_mutex)", "!!!failed to create ucSsid_mutex");
    return -1;
  }
  if (gStore == nullptr) {  // kept for the life of core
    gRadios = getRadioNum();
    gPerRadio = getMssidNumPerRadio();
    const uint32_t size = getMemSize(sizeof(StoreHead), 1) +
                          getMemSize(sizeof(RadioHead), static_cast<uint32_t>(gRadios)) +
                          getMemSize(sizeof(MssidConfig), static_cast<uint32_t>(gRadios * gPerRadio));
    auto* block = static_cast<uint8_t*>(pal_calloc(1, size, "wlan"));
    if (block == nullptr) {
      adwlan::assertLine(adwlan::Where::here(), "(NULL != addr)", "!!!failed to alloc memory for mssid uc data");
      return -1;
    }
    ucMssid_setBaseAddr(block);
  }
  gStore->factory = 1;
  return 0;
}

// Expects the interface names to be filled in and the VAP index already reserved by
// ucMssidAllocID. A refusal leaves that reservation in place, so the caller has to give it back
// with ucMssidFreeID.
int ucMssidAddConfig(MssidConfig* ssid) {
  if (!storeAndRecord(ssid) || !radioOk(ssid->radioID)) return -1;
  ADWLAN_ASSERT_RET(0 != ssid->radioif[0] && 0 != ssid->bssif[0], -1, "Invalid ifname");
  PalMutexHold lock(gMutex);  // key, name test and insert together: adds run on several threads
  RadioHead& h = *headOf(ssid->radioID);
  if (h.ssid_num >= gPerRadio) return -1;
  // A key supplied by the caller is kept if no radio uses it; only MSSID_KEY_NOUSED asks for a new
  // one.
  if (ssid->key != MSSID_KEY_NOUSED && keyInUse(ssid->key)) {
    MSSID_ERROR("key %u in use", ssid->key);
    return -1;
  }
  // Names are unique per radio only, so the same SSID name may exist on two radios.
  for (int i = 0; i < h.ssid_num; ++i)
    if (mssid::sameName(h.records[i].essid, ssid->essid)) return -1;
  // Allocated after the other tests, so a refused record keeps MSSID_KEY_NOUSED. On success the
  // caller reads the new key from its own record.
  if (ssid->key == MSSID_KEY_NOUSED) {
    ssid->key = nextKey();
    MSSID_DEBUG("allocate new key: %u", ssid->key);
  }
  h.records[h.ssid_num] = *ssid;
  ++h.ssid_num;
  ++gStore->count;
  return 0;
}

// Replaces the whole record found by key on the given radio; a key stored on another radio is not
// found. Neither the name nor the VAP index is compared and idMask is not updated, so callers
// should start from the stored record and test a rename beforehand.
int ucMssidSetConfig(const MssidConfig* ssid) {
  if (!storeAndRecord(ssid) || !radioOk(ssid->radioID)) return -1;
  if (ssid->key == MSSID_KEY_NOUSED) return -1;
  PalMutexHold lock(gMutex);
  RadioHead& h = *headOf(ssid->radioID);
  const int i = findSlot(h, ssid->key);
  if (i < 0) return -1;
  h.records[i] = *ssid;
  return 0;
}

int ucMssidDelConfig(const MssidConfig* ssid) {
  if (!storeAndRecord(ssid) || !radioOk(ssid->radioID)) return -1;
  MSSID_DEBUG("del ssid: %.32s, key: %u, radioID: %x", ssid->essid, ssid->key, ssid->radioID);
  PalMutexHold lock(gMutex);
  RadioHead& h = *headOf(ssid->radioID);
  const int i = ssid->key == MSSID_KEY_NOUSED ? -1 : findSlot(h, ssid->key);
  if (i < 0) return -1;
  // The VAP index of the stored record: the caller's copy may be stale.
  const uint32_t vap = h.records[i].vapID & 0xffu;
  // Closes the gap while keeping the order: deleting slot 1 of 4 moves 2 to 1 and 3 to 2, then
  // slot 3 is cleared. Lookups stop at ssid_num and would miss a record left beyond a gap.
  for (int j = i; j + 1 < h.ssid_num; ++j) h.records[j] = h.records[j + 1];
  h.records[h.ssid_num - 1] = MssidConfig{};
  // The range test is needed because shifting a 32-bit value by 32 or more is undefined.
  if (vap < 32) h.idMask &= ~(1u << vap);
  MSSID_DEBUG("current id mask: %08x", h.idMask);
  --h.ssid_num;
  --gStore->count;
  return 0;
}

// Only the key is read from the caller's record. The radioID is ignored on input and, like
// everything else, overwritten by the match; on failure the record is left unchanged.
int ucMssidGetConfigByKey(MssidConfig* ssid) {
  if (!storeAndRecord(ssid)) return -1;
  ADWLAN_ASSERT_RET(MSSID_KEY_NOUSED != ssid->key, -1, "Invalid key");
  PalMutexHold lock(gMutex);
  for (int r = 0; r < gRadios; ++r) {
    const int i = findSlot(gStore->radio[r], ssid->key);
    if (i >= 0) {
      *ssid = gStore->radio[r].records[i];
      return 0;
    }
  }
  return -1;
}

// The record is both query and result: radioID and name go in, the full stored record comes out.
// Without a match it stays as it was.
int ucMssidGetConfigByEssid(MssidConfig* ssid) {
  if (!storeAndRecord(ssid) || !radioOk(ssid->radioID)) return -1;
  PalMutexHold lock(gMutex);
  const RadioHead& h = *headOf(ssid->radioID);
  for (int i = 0; i < h.ssid_num; ++i)
    if (mssid::sameName(h.records[i].essid, ssid->essid)) {
      *ssid = h.records[i];
      return 0;
    }
  return -1;
}

// Addresses a slot, not a stored SSID. An index at or above ssid_num but below the per-radio limit
// still returns 0, with a cleared record, so the caller must recognise an empty slot itself.
int ucMssidGetConfigByIndex(int index, MssidConfig* ssid) {
  if (!storeAndRecord(ssid)) return -1;
  if (index < 0 || index >= gPerRadio) {
    char text[32];
    snprintf(text, sizeof text, "Invalid index: %d", index);
    adwlan::assertLine(adwlan::Where::here(), "(index >= 0 && index < WLAN_MAX_RADIO_SSID_NUM)", text);
    return -1;
  }
  if (!radioOk(ssid->radioID)) return -1;
  MSSID_DEBUG("get radio: %x, index: %d", ssid->radioID, index);
  PalMutexHold lock(gMutex);
  *ssid = headOf(ssid->radioID)->records[index];
  return 0;
}

// An index below the radio count selects one radio, and an index equal to it selects all. With 2
// radios of 8 SSIDs, index 0 or 1 writes 8 rows and index 2 writes up to 16.
int ucMssidGetTable(int index, MssidTable* table) {
  if (gStore == nullptr || table == nullptr) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != pucSsidGlobal && NULL != pTable)", "Invalid parameter");
    return -1;
  }
  if (index < 0 || index > gRadios) {
    char text[32];
    snprintf(text, sizeof text, "Invalid index: %d", index);
    adwlan::assertLine(adwlan::Where::here(), "(index >= 0 && index <= RADIO_ALL_NUM)", text);
    return -1;
  }
  PalMutexHold lock(gMutex);
  if (index < gRadios) {
    const RadioHead& h = gStore->radio[index];
    table->count = h.ssid_num;
    // Copies the unused slots too, so the table needs room for the per-radio maximum even when
    // count is smaller.
    for (int i = 0; i < gPerRadio; ++i) table->row[i] = h.records[i];
    return 0;
  }
  table->count = gStore->count;
  int n = 0;
  for (int r = 0; r < gRadios; ++r)
    for (int i = 0; i < gStore->radio[r].ssid_num; ++i) table->row[n++] = gStore->radio[r].records[i];
  return 0;
}

// Has two failure values: 0xffff for a missing store or unknown radio, and 0 when the radio is
// full. Callers must test for both. The bit is set under the mutex, so two concurrent adds can't
// receive the same index.
uint16_t ucMssidAllocID(uint8_t radioID) {
  if (gStore == nullptr) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != pucSsidGlobal)", "Invalid parameter");
    return 0xffff;
  }
  if (!mssid::radioIdOk(radioID, "(RADIO_ID_VALID(radioID))") || mssidRadioTableIndex(radioID) < 0) return 0xffff;
  PalMutexHold lock(gMutex);
  RadioHead& h = *headOf(radioID);
  if (h.ssid_num >= gPerRadio) {
    MSSID_ERROR("!!!ssid is full configuration");
    return 0;
  }
  // Takes the lowest clear bit: mask 0x05 yields index 1 and becomes 0x07. The result carries the
  // radioID in its high byte and the index in its low byte, which ucMssidFreeID takes apart again.
  for (int i = 0; i < gPerRadio && i < 32; ++i) {
    if (h.idMask & (1u << i)) continue;
    h.idMask |= 1u << i;
    MSSID_DEBUG("current id mask: %08x", h.idMask);
    return static_cast<uint16_t>((radioID << 8) | i);
  }
  MSSID_ERROR("!!!ssid is full configuration, id mask: %x", h.idMask);
  return 0;
}

// Undoes a reservation whose SSID was never stored. For a stored SSID it changes nothing, because
// ucMssidDelConfig clears the bit together with the record.
void ucMssidFreeID(uint16_t vapID) {
  if (gStore == nullptr) return;
  const int r = mssidRadioTableIndex(static_cast<uint8_t>(vapID >> 8));
  const uint32_t vap = vapID & 0xffu;
  if (r < 0 || vap >= 32) return;
  PalMutexHold lock(gMutex);
  RadioHead& h = gStore->radio[r];
  // Only an index no stored SSID holds: a failed add never stored its record.
  for (int i = 0; i < h.ssid_num; ++i)
    if ((h.records[i].vapID & 0xffu) == vap) return;
  h.idMask &= ~(1u << vap);
}

// Returns 1 if the name exists, 0 if not and -1 for bad arguments, so a plain truth test would
// take an error for a match. The answer can be outdated once the mutex is released, which is why
// ucMssidAddConfig tests the name again.
int ucMssidEssidExist(uint8_t radioID, const char* essid) {
  if (gStore == nullptr || essid == nullptr) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != pEssid)", "Invalid parameter");
    return -1;
  }
  if (!mssid::radioIdOk(radioID, "(RADIO_ID_VALID(radioID))") || mssidRadioTableIndex(radioID) < 0) return -1;
  PalMutexHold lock(gMutex);
  const RadioHead& h = *headOf(radioID);
  for (int i = 0; i < h.ssid_num; ++i)
    if (mssid::sameName(h.records[i].essid, essid)) return 1;
  return 0;
}

// Works on the caller's record alone, without store or mutex, and checks only the band of the
// radioID. Name, interface names, access list and rate limits are not touched, so the caller must
// set or clear them.
int ucMssidConfigSetDefault(MssidConfig* ssid) {
  if (ssid == nullptr) return -1;
  if (!mssid::radioIdOk(ssid->radioID, "(RADIO_ID_VALID(pSsid->radioID))")) return -1;
  memset(ssid->description, 0, sizeof ssid->description);
  // Makes a following ucMssidAddConfig allocate a fresh key, even if the record was copied from a
  // stored SSID.
  ssid->key = MSSID_KEY_NOUSED;
  ssid->status = 1;
  ssid->broadcast = static_cast<uint32_t>(getMssidBcast());
  ssid->vlan = static_cast<uint16_t>(getMssidVlan());
  ssid->portal = static_cast<uint32_t>(getMssidPortal());
  ssid->isolation = static_cast<uint32_t>(getMssidIsolation());
  MssidSecurity& sec = ssid->security;
  // Clears the security settings of all schemes first, so no key or secret from earlier use of the
  // record survives under the factory values.
  sec = MssidSecurity{};
  sec.wep.wepSubType = 3;
  sec.wep.wepDefKey = 0;
  for (MssidWepKey& k : sec.wep.key) {
    k.wepKeyFormat = MSSID_WEP_FORMAT_ASCII;
    k.wepKeyType = 5;
    mssid::copyText(k.wepKey, sizeof k.wepKey, getMssidWepKey());
  }
  sec.psk.wpaVersion = 3;
  sec.psk.cipherSuit = MSSID_CIPHER_AUTO;
  sec.radius.wpaVersion = 3;
  sec.radius.cipherSuit = MSSID_CIPHER_AUTO;
  return 0;
}

// Holds the mutex for the whole output, so the printed SSIDs are one consistent state, and adds,
// changes and deletions wait until it ends. Radios come in table order, and SSIDs in the order
// they were added.
int ucMssid_setCfg(imi_conn_env* env) {
  if (env == nullptr || gStore == nullptr) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != ptr_env && NULL != pucSsidGlobal)", "Invalid param");
    return -1;
  }
  PalMutexHold lock(gMutex);
  for (int r = 0; r < gRadios; ++r)
    for (int i = 0; i < gStore->radio[r].ssid_num; ++i) printSsid(env, gStore->radio[r].records[i]);
  return 0;
}

// Both values are taken under one lock and so belong together. The mask may have more bits set
// than ssidNum counts, while an index is reserved but its SSID is not yet stored.
int ucMssidRadioState(uint8_t radioID, uint32_t* idMask, int* ssidNum) {
  if (gStore == nullptr || idMask == nullptr || ssidNum == nullptr || mssidRadioTableIndex(radioID) < 0) return -1;
  PalMutexHold lock(gMutex);
  const RadioHead& h = *headOf(radioID);
  *idMask = h.idMask;
  *ssidNum = h.ssid_num;
  return 0;
}

// The SSID module's operations: its start, the live and CLI families of add,
// change, enable, disable and delete, the tables other modules read, the
// handlers of events 44 (access control) and 45 (schedule), the factory SSIDs
// and the clear hook. Each operation checks before the radio goes down and
// stores only after the driver steps; no key ever reaches a line or a log.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/notify_events.h"
#include "common/radio_id.h"
#include "core/framework/config_file.h"
#include "core/system/sys_config_file.h"
#include "core/wireless/bandwidth.h"
#include "core/wireless/mssid_priv.h"
#include "core/wireless/mssid_handlers.h"
#include "core/wireless/wireless_start.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

using namespace mssid;

namespace {

// A name that is not valid counts as taken.
bool nameUnusable(const MssidConfig& s) {
  // The order matters: the store is asked about the name only once the radio and the name itself
  // are valid. Every nonzero answer from it, not just 1, counts as taken.
  return !radioIdValid(s.radioID) || !swMssidEssidValid(s.essid) || ucMssidEssidExist(s.radioID, s.essid) != 0;
}

// Steps 1 to 5 of both adds: arguments, validation, a free name and key, the VAP index.
int addChecks(MssidConfig* s, bool validate) {
  ADWLAN_ASSERT_RET(NULL != s, -1, "Invalid parameters");
  if (!radioIdOk(s->radioID, "(RADIO_ID_VALID(pNew->radioID))")) return -1;
  // Comes before the checks and log lines below, which read the texts as C strings.
  terminateTexts(s);
  // The CLI add passes false: it creates a disabled SSID from defaults, and swMssidEnable does
  // this validation before the SSID goes on the air.
  if (validate && !swMssidConfigValid(s)) {
    syslogAdd(LOG_MSSID_CREATE_FAILED, s->essid);
    return -1;
  }
  if (nameUnusable(*s)) {
    syslogAdd(LOG_MSSID_EXISTS, s->essid);
    syslogAdd(LOG_MSSID_CREATE_FAILED, s->essid);
    return -1;
  }
  if (s->key != MSSID_KEY_NOUSED) {  // one key, one SSID: a set would overwrite two
    // A separate record for the lookup, which would otherwise write the found SSID over the one
    // being added.
    MssidConfig other{};
    other.key = s->key;
    if (swMssidGetConfigByKey(&other) == 0) {
      syslogAdd(LOG_MSSID_CREATE_FAILED, s->essid);
      return -1;
    }
  }
  // The last check, so no refusal above has an index to give back. From here on the index is
  // taken, and a caller that fails later must return it with ucMssidFreeID.
  const uint16_t vap = ucMssidAllocID(s->radioID);
  // Both 0 and 0xffff mean that the radio has no index left.
  if (vap == 0 || vap == 0xffff) {
    syslogAdd(LOG_MSSID_RADIO_FULL, static_cast<int>(s->radioID));
    syslogAdd(LOG_MSSID_CREATE_FAILED, s->essid);
    return -1;
  }
  s->vapID = vap;
  syslogAdd(LOG_MSSID_VAP_ALLOCATED, s->essid, static_cast<int>(vap));
  return 0;
}

void addDone(const MssidConfig& s) {
  MSSID_DEBUG("finish mssid work now, do notify: NOTIFY_WLAN_SSID_ADD");
  // Sent after the store has the record, so a listener that reads the tables finds the new SSID in
  // them.
  notifySsid(NOTIFY_WLAN_SSID_ADD, s);
  syslogAdd(LOG_MSSID_CREATED, s.essid);
}

// Enable and disable: the stored SSID of the record's radio and name into
// `stored`, or false after the log line.
bool switchChecks(MssidConfig* s, MssidConfig* stored) {
  ADWLAN_ASSERT_RET(NULL != s, false, "Invalid parameters");
  terminateTexts(s);
  // Only the radio and the name go into the lookup. Keeping the result apart from `s` lets the
  // caller compare the old status with the one it is about to set.
  stored->radioID = s->radioID;
  copyText(stored->essid, sizeof stored->essid, s->essid);
  if (radioIdValid(s->radioID) && ucMssidGetConfigByEssid(stored) == 0) return true;
  syslogAdd(LOG_MSSID_GET_FAILED, s->essid);
  return false;
}

// Takes the whole stored record rather than a key, because the driver steps address the interface
// and VAP recorded in it. Both delete functions therefore look the SSID up first.
int deleteStored(const MssidConfig& s) {
  radioDown(s);
  bssDown(s.bssif);
  unsetVap(s);
  destroyVap(s);
  // The radio went down for all its SSIDs, so it has to be brought up and started again for those
  // that remain.
  radioUp(s);
  authenticatorRestart();
  radioStart(s);
  if (ucMssidDelConfig(&s) != 0) {
    syslogAdd(LOG_MSSID_DELETE_FAILED, s.essid);
    return -1;
  }
  uptBssBandSteer();
  MSSID_DEBUG("do notify: NOTIFY_WLAN_SSID_DELETE");
  // The store no longer has the SSID at this point; listeners get its data from the copy in `s`.
  notifySsid(NOTIFY_WLAN_SSID_DELETE, s);
  syslogAdd(LOG_MSSID_DELETED, s.essid);
  return 0;
}

MssidTablePtr<MssidTable> allSsids() {
  // Room for every radio at once: two radios with eight SSIDs each need 16 rows.
  auto table = mssidTableNew(getRadioNum() * getMssidNumPerRadio());
  if (!table) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != pTable)", "failed to alloc memory");
    return table;
  }
  // An index equal to the number of radios, one past the last, asks for the SSIDs of all of them;
  // smaller ones pick a single radio, as in swMssidClearCfg. After a failure the result is null,
  // which each caller has to test.
  if (swMssidGetTable(getRadioNum(), table.get()) != 0) {
    MSSID_ERROR("failed to get ssid config ");
    table.reset();
  }
  return table;
}

void onAccessCtrl(void* payload, int len) {
  // The length is checked before the copy, since a shorter payload would be read past its end.
  if (payload == nullptr || len < static_cast<int>(sizeof(AccessCtrlNotify))) return;
  AccessCtrlNotify n;
  // Working on a copy lets the terminators go in without changing the sender's buffer.
  memcpy(&n, payload, sizeof n);
  n.name[sizeof n.name - 1] = n.newName[sizeof n.newName - 1] = '\0';
  MSSID_DEBUG("%d", n.op);
  MSSID_DEBUG("%s %s", printable(n.name).c_str(), printable(n.newName).c_str());
  auto table = allSsids();
  if (!table) return;
  for (int i = 0; i < table->count; ++i) {
    // The row is copied so that swMssidSetConfig gets a full record in which only the binding
    // differs.
    MssidConfig s = table->row[i];
    if (strncmp(s.accessCtrlName, n.name, sizeof s.accessCtrlName) != 0) continue;
    // A rename writes the new name and a deletion empties the field. For any other operation the
    // record goes to swMssidSetConfig as it was.
    if (n.op == ACCESS_CTRL_NOTIFY_RENAMED)
      copyText(s.accessCtrlName, sizeof s.accessCtrlName, n.newName);
    else if (n.op == ACCESS_CTRL_NOTIFY_DELETED)
      memset(s.accessCtrlName, 0, sizeof s.accessCtrlName);
    swMssidSetConfig(&s);
  }
}

// The schedule's "on" brings up only enabled SSIDs: a disabled one stays off the air.
void allVaps(bool up) {
  auto table = allSsids();
  if (!table) return;
  for (int i = 0; i < table->count; ++i) {
    // Off takes every BSS down whatever its status. The stored status is not changed in either
    // direction, which is how "on" can tell later which SSIDs to bring back.
    if (!up)
      bssDown(table->row[i].bssif);
    else if (table->row[i].status == 1)
      bssUp(table->row[i].bssif);
  }
}

void onSchedule(void* payload, int len) {
  if (payload == nullptr || len < static_cast<int>(sizeof(ScheduleNotifyMsg))) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != arg)", "Invalid parameter");
    return;
  }
  ScheduleNotifyMsg msg;
  // Copied for the same reason as in onAccessCtrl: the name is terminated below, in this copy
  // only.
  memcpy(&msg, payload, sizeof msg);
  switch (msg.type) {
    case SCHEDULE_SSID_OFF:
    case SCHEDULE_SSID_ON: {
      msg.info.ssid_msg.ssid[sizeof msg.info.ssid_msg.ssid - 1] = '\0';
      if (msg.info.ssid_msg.ssid[0] == '\0') {
        adwlan::assertLine(adwlan::Where::here(), "(0 != msg->info.ssid_msg.ssid[0])", "essid is empty");
        return;
      }
      const int index = msg.info.ssid_msg.radioIndex;
      // The message counts radios from 0, the records use radio IDs. An index past the last radio
      // becomes 0, and the check on the next line decides about it.
      const int radioID = index < getRadioNum() ? radioNumToRadioId(index, getRadioNum2g()) : 0;
      if (!radioIdOk(static_cast<uint32_t>(radioID), "(RADIO_ID_VALID(ssid.radioID))")) return;
      MssidConfig s{};
      s.radioID = static_cast<uint8_t>(radioID);
      copyText(s.essid, sizeof s.essid, msg.info.ssid_msg.ssid);
      // Fills in the interface name and status that the switch below needs. A schedule may name an
      // SSID that no longer exists, so this is only a debug line.
      if (ucMssidGetConfigByEssid(&s) != 0) {
        MSSID_DEBUG("no such ssid to process the event. radio :%x, ssid: %s", radioID,
                    printable(msg.info.ssid_msg.ssid).c_str());
        return;
      }
      const bool on = msg.type == SCHEDULE_SSID_ON;
      MSSID_DEBUG(on ? "recv noify: set ssid on, radio: %x, ssid: %s, ifname: %s"
                     : "recv noify: set ssid off, radio: %x, ssid: %s, ifname: %s",
                  radioID, printable(s.essid).c_str(), s.bssif);
      // "On" for a disabled SSID matches neither branch and does nothing; with a plain else it
      // would take the BSS down.
      if (on && s.status == 1)
        bssUp(s.bssif);
      else if (!on)
        bssDown(s.bssif);
      return;
    }
    case SCHEDULE_ALL_OFF:
      MSSID_DEBUG("recv notify: set ap off, down all ssid");
      allVaps(false);
      return;
    case SCHEDULE_ALL_ON:
      MSSID_DEBUG("recv notify: set ap on, up all ssid");
      allVaps(true);
      return;
    default:
      MSSID_DEBUG("Ignored msg type: %d", static_cast<int>(msg.type));
      return;
  }
}

// The limits the module's fixed tables assume, against this product's profile.
void checkProfileLimits() {
  char text[96];
  // A limit that is exceeded is only logged; the start goes on.
  if (getRadioNum2g() > 1 || getRadioNum5g() > 1) {
    snprintf(text, sizeof text, "one radio per band supported, profile has %d and %d", getRadioNum2g(),
             getRadioNum5g());
    adwlan::assertLine(adwlan::Where::here(), "(getRadioNum2g() <= 1 && getRadioNum5g() <= 1)", text);
  }
  // The two limits on the rows are tested separately: 2 radios with 8 SSIDs give 16 and pass, with
  // 10 they give 20 and log the MAC filter line alone, with 17 they give 34 and log both.
  const int rows = getRadioNum() * getMssidNumPerRadio();
  if (rows > 32) {
    snprintf(text, sizeof text, "%d SSIDs beyond the 32 band-steering rows", rows);
    adwlan::assertLine(adwlan::Where::here(), "(RADIO_NUM * SSID_NUM <= 32)", text);
  }
  if (rows > 16) {
    snprintf(text, sizeof text, "%d SSIDs beyond the 16 MAC filter associations", rows);
    adwlan::assertLine(adwlan::Where::here(), "(RADIO_NUM * SSID_NUM <= 16)", text);
  }
}

}  // namespace

int mssidModuleInit() {
  checkProfileLimits();
  adWlanBssInit();
  // The store starts before the names and event handlers are registered, since those lead into it.
  // The codes are gathered with OR, so each step runs even after another has failed.
  int rc = ucMssidInit();
  rc |= imiCliMssidInit();
  rc |= imiHttpMssidInit();
  rc |= imiZorMssidInit();
  rc |= notify_reg(NOTIFY_WLAN_SCHEDULE, onSchedule, 10);
  rc |= notify_reg(NOTIFY_ACCESS_CTRL_CHANGE, onAccessCtrl, 10);
  ucClearHookRegister(ucClearHook::Mssid, swMssidClearCfg);
  // This line is where a failed step shows; the return value is 0 in both cases.
  syslogAdd(rc == 0 ? LOG_MSSID_INIT_OK : LOG_MSSID_INIT_FAILED);
  return 0;
}

int swMssidConfigSetDefault(MssidConfig* ssid) { return ucMssidConfigSetDefault(ssid); }

int swMssidAddConfig(MssidConfig* s) {
  if (addChecks(s, true) != 0) return -1;
  // The steps below address the SSID by its interface names, so the names have to be in the record
  // before the first of them.
  setIfnameToConfig(s);
  radioDown(*s);
  bool ok = true;
  createVap(*s);
  if (setVap(*s) != 0) {
    MSSID_ERROR("failed to set vap, ssid: %s", printable(s->essid).c_str());
    ok = false;
  }
  if (ok) {
    radioUp(*s);
    bssUp(s->bssif);
    adWlanVifsHwaddrSet(s->radioif);
    bridgeSet(s->bssif, s->vlan);
    authenticatorRestart();
    radioStart(*s);
    // Stored last, so a VAP that could not be set up never leaves a record behind.
    ok = ucMssidAddConfig(s) == 0;
  }
  // One undo path for a failed setVap and a failed store, so it may undo a step that never ran,
  // such as the bridge after a failed setVap. The radio is started again for its other SSIDs, and
  // the index is given back or it would stay taken.
  if (!ok) {
    destroyVap(*s);
    radioUp(*s);
    bridgeUnset(s->bssif, s->vlan);
    authenticatorRestart();
    radioStart(*s);
    ucMssidFreeID(s->vapID);
    syslogAdd(LOG_MSSID_CREATE_FAILED, s->essid);
    return -1;
  }
  uptBssBandSteer();
  addDone(*s);
  return 0;
}

int swMssidCliAddConfig(MssidConfig* s) {
  if (addChecks(s, false) != 0) return -1;
  ucMssidConfigSetDefault(s);
  // Written after the defaults, so it stands whatever they set. As the SSID starts disabled, the
  // radio is not restarted here; it goes on the air through swMssidEnable.
  s->status = 0;
  setIfnameToConfig(s);
  createVap(*s);
  if (setVap(*s) != 0) {
    // Only the VAP and its index need undoing, because the radio and the bridge were not touched.
    destroyVap(*s);
    ucMssidFreeID(s->vapID);
    syslogAdd(LOG_MSSID_CREATE_FAILED, s->essid);
    return -1;
  }
  if (ucMssidAddConfig(s) != 0) {
    syslogAdd(LOG_MSSID_SET_FAILED, s->essid);
    destroyVap(*s);
    ucMssidFreeID(s->vapID);
    syslogAdd(LOG_MSSID_CREATE_FAILED, s->essid);
    return -1;
  }
  addDone(*s);
  return 0;
}

int swMssidCliSetConfig(MssidConfig* s) {
  MssidConfig stored{};
  if (!setChecks(s, &stored)) return -1;
  if (stored.status == 1 && memcmp(s->description, stored.description, WLAN_MAX_ESSID_LEN) == 0) {
    MSSID_ERROR("ssid is enable, please disable before setting");
    syslogAdd(LOG_MSSID_CONFIG_FAILED, s->essid);
    return -1;
  }
  if (renameRefused(*s, stored)) return -1;
  // With the descriptions made equal, the compare below sees only the other fields: a new
  // description alone skips the driver and goes straight to the store.
  memcpy(stored.description, s->description, sizeof stored.description);
  if (!(stored == *s) && compareSetVap(*s, stored) == -1) {
    MSSID_ERROR("failed to set ssid, vapID: %x", s->vapID);
    syslogAdd(LOG_MSSID_CONFIG_FAILED, s->essid);
    return -1;
  }
  if (ucMssidSetConfig(s) != 0) {
    syslogAdd(LOG_MSSID_SET_FAILED, s->essid);
    syslogAdd(LOG_MSSID_CONFIG_FAILED, s->essid);
    return -1;
  }
  return 0;
}

int swMssidEnable(MssidConfig* s) {
  MssidConfig stored{};
  if (!switchChecks(s, &stored)) return -1;
  s->status = 1;
  // Already on: success without a restart, which would take the radio's other SSIDs off the air as
  // well.
  if (stored.status != 0) {
    syslogAdd(LOG_MSSID_ENABLED, s->essid);
    return 0;
  }
  // The CLI add does not validate, so an incomplete SSID is stopped here, before the radio goes
  // down.
  if (!swMssidConfigValid(s)) {
    syslogAdd(LOG_MSSID_INVALID, s->essid);
    return -1;
  }
  // A radio that is off (disabled, no channel) brings its SSIDs up when it starts.
  const bool radioRan = radioRunning(*s);
  // `radioRan` had to be read before this step; afterwards a radio that was running would look
  // like one that was off.
  radioDown(*s);
  adWlanBssEnableSet(s->bssif, 1);
  radioUp(*s);
  bssUp(s->bssif);
  adWlanVifsHwaddrSet(s->radioif);
  bridgeSet(s->bssif, s->vlan);
  authenticatorRestart();
  radioStart(*s);
  // A restart step that did not run (a program that could not start on a busy
  // device) leaves the radio or the BSS down: the restart once more, then the
  // enable is undone and refused, never stored as on.
  const auto onAir = [&] { return !radioRan || adWlanBssIsUp(s->bssif) == 1; };
  // For a radio that was off, onAir() is true: neither the retry nor the undo runs, and the enable
  // is stored for the radio's next start.
  if (!onAir()) {
    MSSID_ERROR("ssid %s not up after the restart, restarting again", s->essid);
    radioDown(*s);
    radioUp(*s);
    bssUp(s->bssif);
    radioStart(*s);
  }
  if (!onAir()) {
    MSSID_ERROR("failed to bring up ssid %s", s->essid);
    radioDown(*s);
    bssDown(s->bssif);
    bridgeUnset(s->bssif, s->vlan);
    // Cleared before the radio comes up again, or the start would bring up the SSID that is being
    // refused.
    adWlanBssEnableSet(s->bssif, 0);
    radioUp(*s);
    radioStart(*s);
    syslogAdd(LOG_MSSID_SET_FAILED, s->essid);
    return -1;
  }
  // Reached only when the SSID is up or its radio was off from the beginning, so the store does
  // not record an enable that failed.
  if (ucMssidSetConfig(s) != 0) {
    syslogAdd(LOG_MSSID_SET_FAILED, s->essid);
    return -1;
  }
  uptBssBandSteer();
  swBandWidthCtrlSetByIfname(s);
  syslogAdd(LOG_MSSID_ENABLED, s->essid);
  return 0;
}

int swMssidDisable(MssidConfig* s) {
  MssidConfig stored{};
  if (!switchChecks(s, &stored)) return -1;
  s->status = 0;
  // An SSID that is already off needs neither a restart nor a write to the store, and the call
  // still succeeds.
  if (stored.status == 1) {
    // The restart order with its up step, or the radio's other SSIDs stay off
    // the air; the VAP's enable goes off too, or the start brings it back.
    radioDown(*s);
    bssDown(s->bssif);
    bridgeUnset(s->bssif, s->vlan);
    adWlanBssEnableSet(s->bssif, 0);
    radioUp(*s);
    authenticatorRestart();
    radioStart(*s);
    if (ucMssidSetConfig(s) != 0) {
      syslogAdd(LOG_MSSID_SET_FAILED, s->essid);
      return -1;
    }
    uptBssBandSteer();
  }
  syslogAdd(LOG_MSSID_DISABLED, s->essid);
  return 0;
}

int swMssidDelConfigByKey(uint32_t key) {
  MssidConfig s{};
  s.key = key;
  if (key == MSSID_KEY_NOUSED || ucMssidGetConfigByKey(&s) != 0) {
    // The name is empty because without a record only the key is known.
    syslogAdd(LOG_MSSID_DELETE_FAILED, "");
    return -1;
  }
  return deleteStored(s);
}

int swMssidDelConfigByEssid(uint8_t radioID, const char* essid) {
  ADWLAN_ASSERT_RET(NULL != essid, -1, "Invalid parameters");
  if (!radioIdOk(radioID, "(RADIO_ID_VALID(radioId))")) return -1;
  MssidConfig s{};
  s.radioID = radioID;
  copyText(s.essid, sizeof s.essid, essid);
  // Besides finding the SSID, the lookup completes `s` with the interface and VAP that
  // deleteStored works on.
  if (ucMssidGetConfigByEssid(&s) != 0) {
    syslogAdd(LOG_MSSID_DELETE_FAILED, s.essid);
    return -1;
  }
  return deleteStored(s);
}

int swMssidClearCfg() {
  MSSID_DEBUG("clear all ssid config");
  auto table = mssidTableNew(getMssidNumPerRadio());
  if (!table) return 0;
  for (int r = 0; r < getRadioNum(); ++r) {
    // A radio whose table cannot be read is passed over, so the others are still cleared.
    if (swMssidGetTable(r, table.get()) != 0) continue;
    for (int i = 0; i < table->count; ++i) {
      MSSID_DEBUG("clear ssid: %s", printable(table->row[i].essid).c_str());
      // The table is a copy read before the loop, so deleting an SSID does not shift the rows
      // still to come. A failed deletion does not stop the loop.
      swMssidDelConfigByKey(table->row[i].key);
    }
  }
  return 0;
}

int swMssidGetTable(int index, MssidTable* table) {
  ADWLAN_ASSERT_RET(NULL != table, -1, "Invalid parameters");
  return ucMssidGetTable(index, table);
}

int swMssidGetConfigByEssid(MssidConfig* ssid) {
  ADWLAN_ASSERT_RET(NULL != ssid, -1, "Invalid parameters");
  if (!radioIdOk(ssid->radioID, "(RADIO_ID_VALID(pSsid->radioID))")) return -1;
  // `ssid` is both key and result: the radio and name go in, and on success the stored record
  // comes back in their place.
  return ucMssidGetConfigByEssid(ssid);
}

int swMssidGetConfigByKey(MssidConfig* ssid) {
  ADWLAN_ASSERT_RET(NULL != ssid, -1, "Invalid parameters");
  return ucMssidGetConfigByKey(ssid);
}

int swMssidGetConfigByIndex(int index, MssidConfig* ssid) {
  ADWLAN_ASSERT_RET(NULL != ssid, -1, "Invalid parameters");
  return ucMssidGetConfigByIndex(index, ssid);
}

int swMssidGetStatusTable(MssidStatusTable* table) {
  ADWLAN_ASSERT_RET(NULL != table, -1, "Invalid parameter");
  auto all = allSsids();
  if (!all) {
    MSSID_ERROR("failed to get ssid config table");
    return -1;
  }
  table->count = all->count;
  // The caller's table needs a row for every SSID of all radios, since its size is not known here.
  for (int i = 0; i < all->count; ++i) {
    table->row[i].cfg = all->row[i];
    table->row[i].staNum = static_cast<uint32_t>(adWlanBssClientNumGet(all->row[i].bssif));
  }
  return 0;
}

int swMssidGetStaPerSsid(const MssidConfig* ssid, MssidStaTable* table) {
  if (ssid == nullptr || table == nullptr) return -1;
  // The length passed is ADWLAN_ASSOC_MAX whatever the table really holds, so the caller must have
  // allocated that many rows, as swMssidGetStaTable does for `work`.
  return adWlanStationListGet(ssid->bssif, &table->count, {table->row, static_cast<size_t>(ADWLAN_ASSOC_MAX)});
}

int swMssidGetStaTable(MssidStaTable* table) {
  ADWLAN_ASSERT_RET(NULL != table, -1, "Invalid param");
  auto all = allSsids();
  if (!all) {
    MSSID_ERROR("failed to get ssid config table");
    return -1;
  }
  auto work = mssidStaTableNew(ADWLAN_ASSOC_MAX);
  if (!work) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != pStaInnerTbl)", "failed to alloc memory");
    return -1;
  }
  // The number of rows the caller's table must have, and the ceiling for all SSIDs together.
  const uint32_t room = static_cast<uint32_t>(getRadioMaxSta() * getRadioNum());
  table->count = 0;
  for (int i = 0; i < all->count; ++i) {
    const MssidConfig& s = all->row[i];
    if (s.status == 0) continue;
    work->count = 0;
    // An SSID whose stations cannot be read is left out; the others are still listed and the call
    // succeeds.
    if (swMssidGetStaPerSsid(&s, work.get()) == -1) continue;
    // The smallest of what was reported, what `work` can hold and what is still free: with room
    // for 128 and 120 rows filled, 20 stations give 8. As the count never passes `room`, the
    // subtraction cannot wrap.
    const uint32_t n = std::min({work->count, static_cast<uint32_t>(ADWLAN_ASSOC_MAX), room - table->count});
    for (uint32_t k = 0; k < n; ++k) {
      MssidStaRecord& row = table->row[table->count + k];
      row = work->row[k];
      // The radio and name are set after the whole row was copied, or the copy would overwrite
      // them.
      row.radioID = s.radioID;
      memcpy(row.essid, s.essid, sizeof row.essid);
    }
    table->count += n;
  }
  return 0;
}

int mssidFactorySsidInit() {
  // With a 1 from this check no SSID is created, and that counts as success.
  if (swSysCheckConfigModel() == 1) return 0;
  for (int i = 0; i < getRadioNum(); ++i) {
    MssidConfig s{};
    s.radioID = static_cast<uint8_t>(radioNumToRadioId(i, getRadioNum2g()));
    uint8_t mac[6] = {};
    adWlanGetMac(adWlanRadioIndexToName(s.radioID), mac);
    // The last three bytes of the radio's MAC address tell devices apart: 0A, 1B and 2C on a 2.4
    // GHz radio end the name in "2.4G_0A1B2C".
    snprintf(s.essid, sizeof s.essid, "MORVANE_%s_%02X%02X%02X",
             radioIdBand(s.radioID) == RADIO_BAND_2G ? "2.4G" : "5G", mac[3], mac[4], mac[5]);
    // Called with the radio and name already in the record, as in the CLI add, so the defaults
    // must leave both alone.
    ucMssidConfigSetDefault(&s);
    // The first failure ends the loop; the SSIDs made for earlier radios stay.
    if (swMssidAddConfig(&s) == -1) return -1;
  }
  return 0;
}

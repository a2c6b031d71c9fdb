// The rogue-AP names of the controller, the web and the CLI. They read
// parameters, call the engine and print the reply; SSIDs heard on the air
// reach JSON only as UTF-8 and a terminal only with non-printable octets escaped.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/monitoring/gbk.h"
#include "core/monitoring/rogueap.h"
#include "core/monitoring/rogueap_priv.h"
#include "platform/rt/helpers.h"
#include "platform/webserver/web_file.h"

namespace {

// registerAll passes this one group number with each name of the three lists below.
constexpr int kGroup = 1;
// Returned by the web handlers that change something. The status handler and the trusted-list
// handlers return it even when the engine refuses the change, because the envelope already carries
// the outcome.
constexpr int kWebApplied = 17893;
// Limits the rogue arrays in JSON to 100 entries although the table has room for 256. The trusted
// arrays and the CLI listings go up to ROGUEAP_SLOTS instead.
constexpr uint32_t kListCap = 100;
constexpr int kScanTime = 15;
constexpr int kImportTime = 10;

// The web import's mode and last result (the page asks for them later).
std::atomic<int32_t> gImportMode{0};
// Written by the import handler and read by the import-state handler, which run in separate
// requests. It starts at 0, so before the first import the page is told error 0.
std::atomic<int32_t> gLastImport{0};

// A parameter that can't be read counts as 0, so the caller can't tell it from a real 0. A missing
// "enable" therefore switches detection off, and a missing "trust" means delete.
int32_t intOr0(const imi_param_t* params, const char* name) {
  int32_t v = 0;
  return imi_param_get_int(params, name, &v) == 0 ? v : 0;
}

// A BSSID memory value of exactly 6 bytes.
std::optional<std::array<uint8_t, 6>> bssidParam(const imi_param_t* params, const char* name) {
  std::array<uint8_t, 6> mac{};
  if (imi_param_get(params, name, mac.data(), mac.size()) != 0) return std::nullopt;
  return mac;
}

std::string macText(const uint8_t* m) {
  // Six hex pairs and five colons make 17 characters, and the closing zero makes 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

// Lets a unique_ptr own a whole cJSON tree, so the early returns below free what was built so far.
// Whoever passes a tree on to another owner must call release() first.
struct JsonDel {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDel>;

// Member names of one list form: the controller's or the web page's.
struct ListNames {
  // The beacon and signal names are used by the rogue array alone; the trusted array has no such
  // members.
  const char *mac, *ssid, *channel, *security, *beacon, *signal;
};
constexpr ListNames kZorNames{"mac", "ssid", "channel", "securityMode", "beaconInterval", "signal"};
constexpr ListNames kWebNames{"MAC", "SSID", "Channel", "Security", "bcnInvl", "Signal"};

// Two overloads let entryArray treat both tables alike. A rogue entry exists because a scan heard
// it, while a trusted entry may be listed without having been heard.
bool heard(const RogueApScanEntry&) { return true; }
bool heard(const TrustedApViewEntry& e) { return e.found != 0; }

// At most `cap` entries: MAC, SSID as UTF-8 ("" when not heard), then what
// `numbers` adds; null when an SSID does not convert.
template <typename Table, typename Numbers>
Json entryArray(const Table& t, uint32_t cap, const ListNames& n, Numbers numbers) {
  Json arr(cJSON_CreateArray());
  if (!arr) return nullptr;
  // The smallest of three limits ends the loop: a count of 150 with a cap of 100 gives 100 items,
  // and a count above 256 can't lead past the array.
  for (uint32_t i = 0; i < std::min({t.count, cap, static_cast<uint32_t>(ROGUEAP_SLOTS)}); ++i) {
    const auto& e = t.entries[i];
    // Zeroed for each entry, so a trusted BSSID that was not heard gets "" and not the text of the
    // entry before it.
    char ssid[gbk::kSsidUtf8Size] = {};
    // The order matters: an entry that was not heard skips the conversion. A single SSID that does
    // not convert drops the whole array, and arr frees the items already added.
    if (heard(e) && !ssidGbkToUtf8(e.ssid, ssid)) {
      RA_CONSOLE("The SSID String is too long !");
      return nullptr;
    }
    cJSON* item = cJSON_CreateObject();
    if (!item) return nullptr;
    // The item joins the array before it is filled, so from here on arr owns it and a later
    // failure frees it too.
    cJSON_AddItemToArray(arr.get(), item);
    cJSON_AddStringToObject(item, n.mac, macText(e.bssid).c_str());
    cJSON_AddStringToObject(item, n.ssid, ssid);
    numbers(item, e);
  }
  return arr;
}

Json rogueArray(const RogueApTable& t, const ListNames& n) {
  return entryArray(t, kListCap, n, [&](cJSON* item, const RogueApScanEntry& e) {
    cJSON_AddNumberToObject(item, n.channel, e.channel);
    cJSON_AddNumberToObject(item, n.security, e.security);
    cJSON_AddNumberToObject(item, n.beacon, e.beaconInterval);
    // The signal is the distance between rssi and noise: -60 and -95 give 35. Working in double
    // keeps extreme int32 values from overflowing in the subtraction.
    cJSON_AddNumberToObject(item, n.signal, static_cast<double>(e.rssi) - e.noise);
  });
}

Json trustedArray(const TrustedApView& v, const ListNames& n) {
  return entryArray(v, ROGUEAP_SLOTS, n, [&](cJSON* item, const TrustedApViewEntry& e) {
    // -1 marks a BSSID the last survey did not hear. Zero would not do for the security member,
    // where 0 already means open.
    cJSON_AddNumberToObject(item, n.channel, e.found != 0 ? e.channel : -1);
    cJSON_AddNumberToObject(item, n.security, e.found != 0 ? e.security : -1);
  });
}

// The rogue table when detection is on, else an empty one. The engine's result.
int rogueTable(RogueApTable* t) {
  // Set before the status check, so the path with detection off hands back an empty table whatever
  // the caller passed in.
  t->count = 0;
  // Detection being off is no error: callers get 0 and print an empty array.
  if (ucRogueApDetect_getStatus() == 0) return 0;
  return swRogueApDetect_getRATable(t);
}

// The web envelope; a member whose value is absent is left out.
struct Envelope {
  // Left empty by the scan-state and file-mode replies, which then have no "error" member at all.
  std::optional<double> error;
  bool success;
  Json data;
};

// Takes the envelope by value because the data tree is moved out of it into the printed root.
void printEnvelope(imi_conn_env* env, Envelope e) {
  Json root(cJSON_CreateObject());
  if (!root) return;
  if (e.error) cJSON_AddNumberToObject(root.get(), "error", *e.error);
  cJSON_AddBoolToObject(root.get(), "success", e.success);
  // This member is the string "false", unlike "success", which is a JSON boolean.
  cJSON_AddStringToObject(root.get(), "timeout", "false");
  // release() is needed because root frees its children; keeping ownership in e as well would free
  // the data twice.
  if (e.data) cJSON_AddItemToObject(root.get(), "data", e.data.release());
  imi_printJson(env, root.get());
}

// Wraps one value under one name and takes the value over, so callers pass a fresh cJSON or a
// released one. A null value leaves the object empty.
Json object1(const char* name, cJSON* value) {
  Json o(cJSON_CreateObject());
  if (o && value) cJSON_AddItemToObject(o.get(), name, value);
  return o;
}

// Adds or deletes a trusted BSSID; a failure is said on the console.
int changeTrusted(const uint8_t* mac, bool add) {
  const int rc = add ? swRogueApDetect_addEntry(mac) : swRogueApDetect_delEntry(mac);
  if (rc != 0) {
    if (add)
      RA_CONSOLE("RogueApDetect add entry failed.\r\n");
    else
      RA_CONSOLE("RogueApDetect del entry failed.\r\n");
  }
  return rc;
}

// Add or delete from the web: "error" 0, or -1 as the unsigned 4294967295.
int webTrustedChange(imi_conn_env* env, const imi_param_t* params, const char* name, bool add) {
  const auto mac = bssidParam(params, name);
  // Without a valid 6-byte BSSID the engine is not called and the change counts as failed.
  const int rc = mac ? changeTrusted(mac->data(), add) : -1;
  // A full list, an absent BSSID and a bad parameter all show the page the same error number; the
  // console line is where an engine failure can be told apart as add or delete.
  printEnvelope(env, {rc == 0 ? 0.0 : 4294967295.0, rc == 0, nullptr});
  return mac ? kWebApplied : -1;
}

// The CLI gives the BSSID as text, unlike the web and the controller, which give 6 raw bytes. A
// text that does not parse returns the parser's own result, and the trusted list stays as it was.
int cliTrustedChange(const imi_param_t* params, const char* name, bool add) {
  char text[32] = {};
  if (imi_param_get_str(params, name, text, sizeof text) != 0) return -1;
  uint8_t mac[6];
  if (const int rc = str2ether(text, mac); rc != 0) return rc;
  return changeTrusted(mac, add);
}

// A CLI listing of the rogue table or the trusted view; `gap` goes before "ssid".
template <typename Table>
void printListing(imi_conn_env* env, int rc, const Table& t, const char* failed, const char* title, const char* gap) {
  imi_print(env, "\r\n");
  if (rc != 0) {
    imi_print(env, failed);
    return;
  }
  imi_print(env, title);
  // The count is limited again here, so a table with a larger count can't be read past its last
  // slot.
  for (uint32_t i = 0; i < std::min<uint32_t>(t.count, ROGUEAP_SLOTS); ++i) {
    const uint8_t* m = t.entries[i].bssid;
    // Positions count from 0 and are padded to two digits. The SSID goes through printable()
    // because its octets come from the air and could otherwise steer the terminal.
    imi_printf(env, "\trogue ap %02d :   mac [%02X:%02X:%02X:%02X:%02X:%02X],%sssid [%s].\r\n", static_cast<int>(i), m[0],
               m[1], m[2], m[3], m[4], m[5], gap, printable(t.entries[i].ssid).c_str());
  }
}

// Writes the export file anew (never through a link) and sends it; the file goes afterwards.
int sendExport(imi_conn_env* env, const std::string& text) {
  const char* path = ROGUEAP_EXPORT_FILE;
  // Clears a file or link left under this name; with one still there, O_EXCL below makes the open
  // fail.
  unlink(path);
  // O_EXCL makes the open fail if the name reappears after the unlink, so the text can't land in a
  // file or link somebody else put there. Mode 0600 leaves the file to its owner.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    RA_CONSOLE("%s open failed.\r\n", path);
    return -1;
  }
  const bool written = writeAll(fd, text);
  close(fd);
  // Stays -1 when the write failed, since the sending step that would replace it is then skipped.
  int rc = -1;
  if (!written) {
    RA_CONSOLE("%s write failed.\r\n", path);
  } else if ((rc = imi_httpBlockPutFileContent(env, path)) != 0) {
    RA_CONSOLE("imi_httpBlockPutFileContent() failed.\r\n");
  }
  // Reached after a failed write or send as well as after success. The one earlier return is the
  // failed open, which created no file.
  unlink(path);
  return rc;
}

}  // namespace

// release() gives the tree to the caller, who has to free it with cJSON_Delete.
cJSON* rogueApRogueJson(const RogueApTable& t, bool controller) {
  return rogueArray(t, controller ? kZorNames : kWebNames).release();
}

// Controller.
int imi_keltocs_RADGlobalGet(imi_conn_env* env, imi_param_t*) {
  Json inner(cJSON_CreateObject());
  if (!inner) return 0;
  cJSON_AddBoolToObject(inner.get(), "enable", ucRogueApDetect_getStatus() != 0);
  Json root = object1("rogueApGlobal", inner.release());
  imi_printJson(env, root.get());
  return 0;
}

int imi_keltocs_RADGlobalSet(imi_conn_env*, imi_param_t* params) {
  return swRogueApDetect_setStatus(intOr0(params, "enable"));
}

int imi_keltocs_RaListlGet(imi_conn_env* env, imi_param_t*) {
  // The table takes about 15 KB (256 entries of 60 bytes), so it lives on the heap and not on the
  // handler's stack.
  auto t = std::make_unique<RogueApTable>();
  const int rc = rogueTable(t.get());
  // A null array prints nothing, while the returned result is still the engine's.
  if (Json arr = rogueArray(*t, kZorNames)) imi_printJson(env, arr.get());
  return rc;
}

int imi_keltocs_TaListlGet(imi_conn_env* env, imi_param_t*) {
  auto v = std::make_unique<TrustedApView>();
  const int rc = swRogueApDetect_getTATable(v.get());
  // A failed read may have filled part of the view; with count 0 the controller gets an empty
  // array.
  if (rc != 0) v->count = 0;
  if (Json arr = trustedArray(*v, kZorNames)) imi_printJson(env, arr.get());
  return rc;
}

int imi_keltocs_TrustApSet(imi_conn_env*, imi_param_t* params) {
  const auto mac = bssidParam(params, "bssid");
  if (!mac) return -1;
  // Exactly 1 adds the BSSID. Any other value, a missing "trust" included, deletes it.
  const int rc = intOr0(params, "trust") == 1 ? swRogueApDetect_addEntry(mac->data())
                                              : swRogueApDetect_delEntry(mac->data());
  // The controller builds its "success" from this result.
  return rc == 0 ? 0 : -1;
}

int imi_keltocs_ScanSet(imi_conn_env*, imi_param_t*) { return swRogueApDetect_VACScan(); }

// Web.
int imi_Http_RAD_getStatus(imi_conn_env* env, imi_param_t*) {
  printEnvelope(env, {0.0, true, object1("ra_status", cJSON_CreateString(ucRogueApDetect_getStatus() == 1 ? "on" : "off"))});
  return 0;
}

int imi_Http_RAD_setStatus(imi_conn_env* env, imi_param_t* params) {
  const int32_t status = intOr0(params, "status");
  const int rc = swRogueApDetect_setStatus(status);
  if (rc != 0) RA_CONSOLE("save config to flash failed.\r\n");
  // "ra_status" repeats the requested status and is not read back from the store; whether it was
  // applied is told by "error" and "success".
  printEnvelope(env, {static_cast<double>(rc), rc == 0, object1("ra_status", cJSON_CreateString(status == 1 ? "on" : "off"))});
  return kWebApplied;
}

// Asks the engine for a scan and replies without any entries; those are fetched later through the
// table handlers.
int imi_Http_RAD_scan(imi_conn_env* env, imi_param_t*) {
  const int rc = swRogueApDetect_VACScan();
  if (rc != 0) RA_CONSOLE("swRogueApDetect_VACScan() failed.\r\n");
  printEnvelope(env, {0.0, rc == 0, object1("scanTime", cJSON_CreateNumber(kScanTime))});
  return rc;
}

int imi_Http_RAD_scanState(imi_conn_env* env, imi_param_t*) {
  // Preset to 0 because the engine's result is not checked: if state is not filled, "refresh" is
  // false.
  int32_t state = 0;
  swRogueApDetect_getScanState(&state);
  printEnvelope(env, {std::nullopt, true, object1("refresh", cJSON_CreateBool(state == 2))});
  return 0;
}

int imi_Http_RAD_getRATable(imi_conn_env* env, imi_param_t*) {
  auto t = std::make_unique<RogueApTable>();
  const int rc = rogueTable(t.get());
  if (rc != 0) RA_CONSOLE("swRogueApDetect_getRATable() failed.\r\n");
  if (Json arr = rogueArray(*t, kWebNames)) printEnvelope(env, {static_cast<double>(rc), rc == 0, std::move(arr)});
  return rc;
}

int imi_Http_RAD_getTATable(imi_conn_env* env, imi_param_t*) {
  auto v = std::make_unique<TrustedApView>();
  const int rc = swRogueApDetect_getTATable(v.get());
  if (rc != 0) {
    RA_CONSOLE("swRogueApDetect_getTATable() failed.\r\n");
    v->count = 0;
  }
  if (Json arr = trustedArray(*v, kWebNames)) printEnvelope(env, {static_cast<double>(rc), rc == 0, std::move(arr)});
  return rc;
}

int imi_Http_RAD_addTAEntry(imi_conn_env* env, imi_param_t* params) {
  return webTrustedChange(env, params, "bssid_add", true);
}

int imi_Http_RAD_delTAEntry(imi_conn_env* env, imi_param_t* params) {
  return webTrustedChange(env, params, "bssid_del", false);
}

int imi_Http_RAD_fileOp(imi_conn_env* env, imi_param_t* params) {
  int32_t mode = 0;
  const int rc = imi_param_get_int(params, "fileOpMode", &mode);
  // Kept for the import request that follows. An unreadable mode leaves the earlier one in force,
  // and as there is one value for the whole process, the latest request decides.
  if (rc == 0) gImportMode.store(mode);
  printEnvelope(env, {std::nullopt, rc == 0, object1("importTime", cJSON_CreateNumber(kImportTime))});
  return rc;
}

int imi_Http_RAD_import(imi_conn_env* env, imi_param_t*) {
  const int rc = swRogueApDetect_importTATable(gImportMode.load());
  if (rc != 0) RA_CONSOLE("swRogueApDetect_setTATable() failed.\r\n");
  // Stored before the reply goes out, so a state request made after that reply finds this import's
  // result.
  gLastImport.store(rc);
  printEnvelope(env, {static_cast<double>(rc), rc == 0, nullptr});
  return rc != 0 ? rc : kWebApplied;
}

int imi_Http_RAD_importState(imi_conn_env* env, imi_param_t*) {
  int32_t state = 0;
  swRogueApDetect_getImportState(&state);
  // The two members differ in time: "error" is the result of the last finished import, "refresh"
  // tells the engine's state now.
  printEnvelope(env, {static_cast<double>(gLastImport.load()), true, object1("refresh", cJSON_CreateBool(state == 2))});
  return 0;
}

int imi_Http_RAD_export(imi_conn_env* env, imi_param_t*) {
  auto list = std::make_unique<RogueApCfg>();
  if (swRogueApDetect_exportTATable(list.get()) != 0) {
    RA_CONSOLE("swRogueApDetect_getTATable() failed.\r\n");
    return -1;
  }
  return sendExport(env, rogueApExportText(*list));
}

// CLI.
int imi_cli_RADScan(imi_conn_env*, imi_param_t*) {
  const int rc = swRogueApDetect_VACScan();
  if (rc != 0) RA_CONSOLE("swRogueApDetect_VACScan() failed.\r\n");
  return rc;
}

int imi_cli_RADStatusSet(imi_conn_env*, imi_param_t* params) {
  const int rc = swRogueApDetect_setStatus(intOr0(params, "enable"));
  if (rc != 0) RA_CONSOLE("save config to flash failed.\r\n");
  return rc;
}

int imi_cli_RADTatableAdd(imi_conn_env*, imi_param_t* params) { return cliTrustedChange(params, "bssid_cli_add", true); }
int imi_cli_RADTatableDel(imi_conn_env*, imi_param_t* params) { return cliTrustedChange(params, "bssid_cli_del", false); }

int imi_cli_showRADStatus(imi_conn_env* env, imi_param_t*) {
  imi_print(env, "\r\n");
  imi_printf(env, "\tCurrent rogue ap detect status : %s\r\n", ucRogueApDetect_getStatus() != 0 ? "enable" : "disable");
  return 0;
}

int imi_cli_showRADRatable(imi_conn_env* env, imi_param_t*) {
  // Asked here and not through rogueTable, because the terminal should say that detection is off,
  // where the JSON callers get an empty array.
  if (ucRogueApDetect_getStatus() == 0) {
    imi_print(env, "\r\n");
    imi_print(env, "\tCurrent rogue ap detect is disable !!\r\n");
    return 0;
  }
  auto t = std::make_unique<RogueApTable>();
  const int rc = swRogueApDetect_getRATable(t.get());
  // An engine failure is printed as part of the listing, so the command itself still returns 0.
  printListing(env, rc, *t, "\tswRogueApDetect_getRATable() failed.\r\n", "\trogue ap table:\r\n", "    ");
  return 0;
}

int imi_cli_showRADTatable(imi_conn_env* env, imi_param_t*) {
  auto v = std::make_unique<TrustedApView>();
  const int rc = swRogueApDetect_getTATable(v.get());
  printListing(env, rc, *v, "\tswRogueApDetect_getTATable() failed.\r\n", "\trogue ap rable:\r\n", "     ");
  return 0;
}

namespace {

int registerAll(std::initializer_list<std::pair<const char*, imi_handler_t>> names) {
  int rc = 0;
  // Results are combined with OR and the loop goes on after a failure, so one refused name does
  // not keep the later ones from being registered.
  for (const auto& [name, fn] : names) rc |= imi_function_register(kGroup, name, fn);
  // Different failure codes combined by OR have no meaning of their own, so any nonzero mix
  // becomes -1.
  return rc != 0 ? -1 : 0;
}

}  // namespace

int rogueApRegisterZorNames() {
  // The strings are what gets registered; renaming a handler function does not change the name it
  // is called by.
  return registerAll({
      {"imi_keltocs_RADGlobalGet", imi_keltocs_RADGlobalGet},
      {"imi_keltocs_RADGlobalSet", imi_keltocs_RADGlobalSet},
      {"imi_keltocs_RaListlGet", imi_keltocs_RaListlGet},
      {"imi_keltocs_TaListlGet", imi_keltocs_TaListlGet},
      {"imi_keltocs_TrustApSet", imi_keltocs_TrustApSet},
      {"imi_keltocs_ScanSet", imi_keltocs_ScanSet},
  });
}

int rogueApRegisterWebNames() {
  return registerAll({
      {"imi_Http_RAD_getStatus", imi_Http_RAD_getStatus},
      {"imi_Http_RAD_setStatus", imi_Http_RAD_setStatus},
      {"imi_Http_RAD_scan", imi_Http_RAD_scan},
      {"imi_Http_RAD_scanState", imi_Http_RAD_scanState},
      {"imi_Http_RAD_getRATable", imi_Http_RAD_getRATable},
      {"imi_Http_RAD_getTATable", imi_Http_RAD_getTATable},
      {"imi_Http_RAD_addTAEntry", imi_Http_RAD_addTAEntry},
      {"imi_Http_RAD_delTAEntry", imi_Http_RAD_delTAEntry},
      {"imi_Http_RAD_fileOp", imi_Http_RAD_fileOp},
      {"imi_Http_RAD_import", imi_Http_RAD_import},
      {"imi_Http_RAD_export", imi_Http_RAD_export},
      {"imi_Http_RAD_importState", imi_Http_RAD_importState},
  });
}

int rogueApRegisterCliNames() {
  return registerAll({
      {"imi_cli_RADScan", imi_cli_RADScan},
      {"imi_cli_RADStatusSet", imi_cli_RADStatusSet},
      {"imi_cli_RADTatableAdd", imi_cli_RADTatableAdd},
      {"imi_cli_RADTatableDel", imi_cli_RADTatableDel},
      {"imi_cli_showRADStatus", imi_cli_showRADStatus},
      {"imi_cli_showRADRatable", imi_cli_showRADRatable},
      {"imi_cli_showRADTatable", imi_cli_showRADTatable},
  });
}

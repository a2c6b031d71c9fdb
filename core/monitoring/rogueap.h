// Rogue-AP detection: the trusted list and enable flag (the store), the scan
// thread and its cache of BSSIDs heard, the rogue and trusted views, the
// import of a trusted list and the module start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imi/imi.h"

inline constexpr int ROGUEAP_SLOTS = 256;
inline constexpr const char* ROGUEAP_IMPORT_FILE = "/tmp/httpUploadFile.bin";
inline constexpr const char* ROGUEAP_EXPORT_FILE = "/tmp/rougeap";

struct TrustedApEntry {
  uint32_t index;  // its position in the list
  uint8_t bssid[6];
};

struct RogueApCfg {
  uint32_t enable;
  uint32_t count;
  TrustedApEntry entries[ROGUEAP_SLOTS];  // insertion order
};

struct RogueApScanEntry {
  uint8_t bssid[6];
  char ssid[33];  // the octets as heard (GBK text), then a zero
  uint16_t channel;
  uint16_t beaconInterval;
  int32_t rssi;
  int32_t noise;
  uint8_t security;  // 0 open, 1 privacy only, 2 WPA, 3 RSN, 4 both
  uint8_t securityExt;
  uint32_t stamp;  // uptime in seconds at the request whose survey heard it
};

struct RogueApTable {
  uint32_t count;
  RogueApScanEntry entries[ROGUEAP_SLOTS];
};

struct TrustedApViewEntry {
  uint32_t index;
  uint8_t bssid[6];
  char ssid[33];  // empty when not heard
  uint16_t channel;
  uint8_t security;
  uint8_t securityExt;
  uint32_t found;  // 1 when the last survey heard it
};

struct TrustedApView {
  uint32_t count;
  TrustedApViewEntry entries[ROGUEAP_SLOTS];
};

// Store: handler context only, no I/O.
int ucRogueApDetect_getStatus();
int ucRogueApDetect_setStatus(int32_t enable);
int ucRogueApDetect_addEntry(const uint8_t bssid[6]);  // 0 or -2 (full)
int ucRogueApDetect_delEntry(const uint8_t bssid[6]);  // 0 or -1 (absent)
int ucRogueApDetect_getTaTable(RogueApCfg* out);     // count and entries
int ucRogueApDetect_setTaTable(const RogueApCfg* in);
int ucRogueApDetect_mergeTaTable(const RogueApCfg* list);
int ucRogueApDetect_setFactory();

// Engine.
int swRogueApDetect_setStatus(int32_t enable);
int swRogueApDetect_addEntry(const uint8_t* bssid);
int swRogueApDetect_delEntry(const uint8_t* bssid);
int swRogueApDetect_getRATable(RogueApTable* out);
int swRogueApDetect_getTATable(TrustedApView* out);
int swRogueApDetect_exportTATable(RogueApCfg* out);
int swRogueApDetect_importTATable(int32_t mode);  // 0, -1, -3 or the MAC parser's result
int swRogueApDetect_VACScan();
int swRogueApDetect_getScanState(int32_t* state);
int swRogueApDetect_getImportState(int32_t* state);
int swRogueApDetect_clearCfg();
int imi_RAD_config_get(imi_conn_env* env, imi_param_t* params);
int swRogueApDetectInit();

// Pure parts, shared by the engine, the handlers and the tests.
// Sorts by BSSID (stable) and keeps the last report of each BSSID.
void rogueApDetect_sortScanResult(RogueApScanEntry* entries, uint32_t* count);
// Cache `a` and scanned `b`, both sorted, into `a` (at most 256 entries).
void rogueApDetect_mergeList(RogueApTable* a, const RogueApTable* b);
// The text of an uploaded trusted list, at most `max` entries into `out`
// (index = position). 0, -3 for a token that is no MAC text (also one over
// 127 characters), or the MAC parser's result; `notes` gets the lines to print.
int rogueApParseImport(std::string_view text, int max, RogueApCfg* out, std::vector<std::string>* notes);
// The export file's text: 18 bytes a BSSID and a final newline.
std::string rogueApExportText(const RogueApCfg& list);

// Seams for tests: the survey (default: every radio through swRadioScan), and
// the import file.
using RogueApSurvey = void (*)(RogueApTable* out);
void rogueApSetSurveyForTest(RogueApSurvey survey);
void rogueApSetImportFileForTest(const char* path);
// Starts the scan thread and the views without registering names (the module
// start does both); idempotent.
int rogueApEngineStart();

// The controller's (or the web page's) array of the first 100 rogue entries,
// SSIDs as UTF-8; null when an SSID does not convert. The caller frees it.
struct cJSON;
cJSON* rogueApRogueJson(const RogueApTable& t, bool controller);
// Marks the views stale as every change does (for the benchmark's rebuilds).
void rogueApMarkViewsStale();

// Names of the handlers (registered by the module start).
int rogueApRegisterZorNames();
int rogueApRegisterWebNames();
int rogueApRegisterCliNames();

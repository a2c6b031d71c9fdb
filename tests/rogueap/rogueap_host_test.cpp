// The rogue-AP store and engine on the host: the trusted list, the scan order
// and merge, the views, the scan state machine against a survey seam (no
// request lost, none answered with the old table), the import and export texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/monitoring/rogueap.h"
#include "platform/rt/profile.h"
#include "tests/support/log_capture.h"

namespace {

// Drives the trusted list, the scan engine and the import and export texts, with fakeSurvey
// standing in for the radio. A test fills gAir through setAir, scan() requests a survey and waits
// for state 2, and rogueMacs and trustedMacs read the outcome. The engine starts once for the
// suite and keeps its state between tests, so SetUp resets the list, the air and any unread
// result. Surveys run on another thread than the tests, hence the mutex and the atomics. The
// constants are the log ids that captured logs are compared with.
constexpr uint32_t kLogEnabled = 0x60200003, kLogDisabled = 0x60200004, kLogAdded = 0x70200005,
                   kLogDeleted = 0x70200006, kLogScanStart = 0x60200007, kLogScanDone = 0x70200008;

using Mac = std::array<uint8_t, 6>;
// The fifth byte ranks above the last when addresses are sorted, so mac(0, 1) comes after mac(5).
// It also gives tests more than 256 distinct addresses.
Mac mac(uint8_t last, uint8_t fifth = 0) { return {0x00, 0x11, 0x22, 0x33, fifth, last}; }

RogueApScanEntry heard(const Mac& m, const char* ssid, int32_t rssi = -50, uint16_t channel = 6) {
  RogueApScanEntry e{};
  std::memcpy(e.bssid, m.data(), 6);
  std::strncpy(e.ssid, ssid, 32);
  e.channel = channel;
  e.beaconInterval = 100;
  e.rssi = rssi;
  e.noise = -95;
  e.security = 3;
  return e;
}

// What the simulated air holds, and how long a survey takes.
std::mutex gAirMutex;
// Guarded by gAirMutex, since a test may replace it while a survey is copying it.
std::vector<RogueApScanEntry> gAir;
std::atomic<int> gSurveyMs{0};
std::atomic<int> gSurveys{0};
std::atomic<bool> gHold{false};

// The count goes up before any waiting, so a test can tell that a survey has begun while gHold
// still keeps it from ending. The air is read last, so a setAir during the wait still reaches this
// survey.
void fakeSurvey(RogueApTable* out) {
  gSurveys.fetch_add(1);
  while (gHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (int ms = gSurveyMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::lock_guard lock(gAirMutex);
  // Capped at the table's slots, so a larger air cannot write past entries.
  out->count = static_cast<uint32_t>(std::min<size_t>(gAir.size(), ROGUEAP_SLOTS));
  std::copy_n(gAir.begin(), out->count, out->entries);
}

void setAir(std::vector<RogueApScanEntry> air) {
  std::lock_guard lock(gAirMutex);
  gAir = std::move(air);
}

// Polls the scan state until it reads 2 (each read of 2 resets it); false after the hang guard.
bool waitScanDone() {
  // 20000 polls with a sleep of 1 ms each allow at least 20 seconds before giving up.
  for (int i = 0; i < 20000; ++i) {
    int32_t s = 0;
    swRogueApDetect_getScanState(&s);
    if (s == 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::vector<Mac> rogueMacs() {
  auto t = std::make_unique<RogueApTable>();
  EXPECT_EQ(swRogueApDetect_getRATable(t.get()), 0);
  std::vector<Mac> out;
  for (uint32_t i = 0; i < t->count; ++i) out.push_back(Mac{t->entries[i].bssid[0], t->entries[i].bssid[1],
                                                            t->entries[i].bssid[2], t->entries[i].bssid[3],
                                                            t->entries[i].bssid[4], t->entries[i].bssid[5]});
  return out;
}

std::vector<Mac> trustedMacs() {
  auto c = std::make_unique<RogueApCfg>();
  ucRogueApDetect_getTaTable(c.get());
  std::vector<Mac> out;
  for (uint32_t i = 0; i < c->count; ++i) {
    // Checked on each read, so every test that reads the list also proves that indexes stay equal
    // to positions after a delete or an import.
    EXPECT_EQ(c->entries[i].index, i);
    Mac m;
    std::memcpy(m.data(), c->entries[i].bssid, 6);
    out.push_back(m);
  }
  return out;
}

class RogueAp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the engine starts, so that no survey can run without the fake.
    rogueApSetSurveyForTest(fakeSurvey);
    ASSERT_EQ(rogueApEngineStart(), 0);
  }
  void SetUp() override {
    gSurveyMs = 0;
    gHold = false;
    setAir({});
    swRogueApDetect_clearCfg();
    int32_t s;
    // Read for its effect: a 2 left by an earlier test is used up here and cannot pass for the end
    // of this test's scan.
    swRogueApDetect_getScanState(&s);
    swRogueApDetect_getImportState(&s);
  }
  // A scan with detection on, finished.
  void scan() {
    // With detection off this also returns 0 but starts nothing, and the wait below would run to
    // its limit. Tests therefore call setStatus(1) first.
    ASSERT_EQ(swRogueApDetect_VACScan(), 0);
    ASSERT_TRUE(waitScanDone());
  }
  // Constructed before SetUp runs, so it may already hold entries from the reset; tests clear it
  // before they compare ids.
  testutil::LogCapture logs;
};

TEST_F(RogueAp, TrustedListOperations) {
  const Mac a = mac(1), b = mac(2), c = mac(3);
  EXPECT_EQ(swRogueApDetect_addEntry(a.data()), 0);
  EXPECT_EQ(swRogueApDetect_addEntry(b.data()), 0);
  EXPECT_EQ(swRogueApDetect_addEntry(c.data()), 0);
  logs.clear();
  // An entry already there: 0, unchanged, still logged.
  EXPECT_EQ(swRogueApDetect_addEntry(b.data()), 0);
  EXPECT_EQ(trustedMacs(), (std::vector<Mac>{a, b, c}));
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{kLogAdded});
  logs.clear();
  // Absent: -1, no log. The first of three: the rest stays in order.
  const Mac absent = mac(9);
  EXPECT_EQ(swRogueApDetect_delEntry(absent.data()), -1);
  EXPECT_TRUE(logs.ids().empty());
  EXPECT_EQ(swRogueApDetect_delEntry(a.data()), 0);
  EXPECT_EQ(trustedMacs(), (std::vector<Mac>{b, c}));
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{kLogDeleted});
  EXPECT_STREQ(logs.entries().at(0).message, "Deleted trusted ap MAC 00:11:22:33:00:01 successfully.");
  EXPECT_EQ(swRogueApDetect_addEntry(nullptr), -1);
}

TEST_F(RogueAp, FullListRefusesWithoutLog) {
  const int max = getTrustedAPMaxNum();
  ASSERT_GT(max, 0);
  // The index is spread over two bytes, so 300 becomes last 44 and fifth 1. The addresses must
  // differ, because adding a known one returns 0 without growing the list, which would then never
  // fill.
  for (int i = 0; i < max; ++i) ASSERT_EQ(ucRogueApDetect_addEntry(mac(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)).data()), 0);
  logs.clear();
  const Mac extra = mac(0, 0xEE);
  EXPECT_EQ(swRogueApDetect_addEntry(extra.data()), -2);
  EXPECT_TRUE(logs.ids().empty());
  EXPECT_EQ(trustedMacs().size(), static_cast<size_t>(max));
  // A merge stops quietly at the limit.
  auto list = std::make_unique<RogueApCfg>();
  list->count = 1;
  std::memcpy(list->entries[0].bssid, extra.data(), 6);
  // Returns 0 although the new address found no room, where a single add gives -2.
  EXPECT_EQ(ucRogueApDetect_mergeTaTable(list.get()), 0);
  EXPECT_EQ(trustedMacs().size(), static_cast<size_t>(max));
}

// Of the two reports for mac(1) the later in the input survives, and the result is in ascending
// address order. The count is passed in and out: 5 goes in, 4 comes back.
TEST_F(RogueAp, SortKeepsTheLastReportOfEachBssid) {
  RogueApScanEntry e[5] = {heard(mac(5), "five"), heard(mac(1), "one-early"), heard(mac(3), "three"),
                           heard(mac(1), "one-late"), heard(mac(0, 1), "big")};
  uint32_t n = 5;
  rogueApDetect_sortScanResult(e, &n);
  ASSERT_EQ(n, 4u);
  const char* want[] = {"one-late", "three", "five", "big"};
  for (uint32_t i = 0; i < n; ++i) EXPECT_STREQ(e[i].ssid, want[i]);
}

TEST_F(RogueAp, MergeTakesTheNewReportUnlessTheCachedIsRecentAndStronger) {
  struct Case {
    const char* what;
    uint32_t oldStamp, newStamp;
    int32_t oldRssi, newRssi;
    const char* wantSsid;
  };
  // The cached report wins only when it is both recent and stronger. A stamp 2 behind counts as
  // recent, one 4 behind does not, and -40 is stronger than -60.
  const Case cases[] = {
      {"recent and stronger cached", 100, 102, -40, -60, "old"},
      {"recent, weaker cached", 100, 102, -60, -40, "new"},
      {"stronger cached but old", 100, 104, -40, -60, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = std::make_unique<RogueApTable>();
    auto b = std::make_unique<RogueApTable>();
    a->count = 2;
    a->entries[0] = heard(mac(1), "old", c.oldRssi);
    a->entries[0].stamp = c.oldStamp;
    a->entries[1] = heard(mac(3), "a-only");
    b->count = 2;
    b->entries[0] = heard(mac(1), "new", c.newRssi);
    b->entries[0].stamp = c.newStamp;
    b->entries[1] = heard(mac(2), "b-only");
    // Both inputs are in address order and so is the result, which replaces the first table: 2 + 2
    // entries with one address shared make 3.
    rogueApDetect_mergeList(a.get(), b.get());
    ASSERT_EQ(a->count, 3u);
    EXPECT_STREQ(a->entries[0].ssid, c.wantSsid);
    EXPECT_STREQ(a->entries[1].ssid, "b-only");
    EXPECT_STREQ(a->entries[2].ssid, "a-only");
  }
}

TEST_F(RogueAp, ScanWithDetectionOffDoesNothing) {
  logs.clear();
  EXPECT_EQ(swRogueApDetect_VACScan(), 0);
  // Starts at -1 so that the 0 below must have been written by the call.
  int32_t s = -1;
  swRogueApDetect_getScanState(&s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(logs.ids().empty());
}

TEST_F(RogueAp, ScanFinishesOnceAndFeedsTheViews) {
  swRogueApDetect_setStatus(1);
  // Nothing heard still finishes, with its log.
  logs.clear();
  scan();
  // Compared as soon as state 2 is seen, so the done log has to be out before the state changes.
  EXPECT_EQ(logs.ids(), (std::vector<uint32_t>{kLogScanStart, kLogScanDone}));
  int32_t s = -1;
  swRogueApDetect_getScanState(&s);
  EXPECT_EQ(s, 0);  // 2 was read once

  const Mac trustedHeard = mac(1), rogue = mac(2), trustedQuiet = mac(7);
  // The rogue is reported twice and out of address order, and channel 11 differs from the default
  // of 6, so the trusted view's channel can only come from this report.
  setAir({heard(rogue, "rogue"), heard(trustedHeard, "mine", -50, 11), heard(rogue, "rogue-again")});
  ASSERT_EQ(swRogueApDetect_addEntry(trustedHeard.data()), 0);
  ASSERT_EQ(swRogueApDetect_addEntry(trustedQuiet.data()), 0);
  // Makes the engine build its views from the empty table, so a view wrongly kept past the next
  // scan would fail the checks below.
  EXPECT_TRUE(rogueMacs().empty());  // views built before the scan
  scan();
  // Read at once after "done": never the table of before.
  auto t = std::make_unique<RogueApTable>();
  swRogueApDetect_getRATable(t.get());
  // Three reports leave one rogue: the two for the same address fold together and the trusted one
  // is left out.
  ASSERT_EQ(t->count, 1u);
  EXPECT_STREQ(t->entries[0].ssid, "rogue-again");
  auto v = std::make_unique<TrustedApView>();
  swRogueApDetect_getTATable(v.get());
  ASSERT_EQ(v->count, 2u);
  EXPECT_EQ(v->entries[0].found, 1u);
  EXPECT_STREQ(v->entries[0].ssid, "mine");
  EXPECT_EQ(v->entries[0].channel, 11);
  EXPECT_EQ(v->entries[1].found, 0u);
  EXPECT_STREQ(v->entries[1].ssid, "");
  // A trusted entry removed becomes a rogue at once.
  ASSERT_EQ(swRogueApDetect_delEntry(trustedHeard.data()), 0);
  // No scan runs between the delete and this read; the view is worked out again from the cached
  // table.
  EXPECT_EQ(rogueMacs(), (std::vector<Mac>{trustedHeard, rogue}));
}

TEST_F(RogueAp, SwitchOffEmptiesTheCacheAndDiscardsASurveyInFlight) {
  setAir({heard(mac(4), "x")});
  swRogueApDetect_setStatus(1);
  scan();
  EXPECT_EQ(rogueMacs().size(), 1u);
  logs.clear();
  swRogueApDetect_setStatus(0);
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{kLogDisabled});
  // Switched on again so that the empty result speaks for the cache, not for detection being off.
  swRogueApDetect_setStatus(1);
  EXPECT_TRUE(rogueMacs().empty());

  // A survey that ends after a switch-off leaves nothing behind.
  gHold = true;
  // Taken before the request, so the loop below can wait for the count to change. Without that
  // wait the switch-off could come before the survey had started, and nothing would be in flight.
  const int before = gSurveys.load();
  ASSERT_EQ(swRogueApDetect_VACScan(), 0);
  for (int i = 0; i < 20000 && gSurveys.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  swRogueApDetect_setStatus(0);
  swRogueApDetect_setStatus(1);
  gHold = false;
  // The discarded survey still has to bring the state to 2, or a caller polling for the end would
  // wait forever.
  ASSERT_TRUE(waitScanDone());
  EXPECT_TRUE(rogueMacs().empty());
}

TEST_F(RogueAp, EnableValuesOtherThanZeroAreOne) {
  // From the second value on, detection is already enabled, yet each call logs again.
  for (int32_t v : {2, -1, 1}) {
    logs.clear();
    swRogueApDetect_setStatus(v);
    EXPECT_EQ(ucRogueApDetect_getStatus(), 1) << v;
    EXPECT_EQ(logs.ids(), std::vector<uint32_t>{kLogEnabled});
  }
}

// Requests at random moments against surveys of 0 to 50 ms: each reaches state 2.
TEST_F(RogueAp, NoScanRequestIsLost) {
  swRogueApDetect_setStatus(1);
  setAir({heard(mac(1), "a"), heard(mac(2), "b")});
  std::mt19937 rng(44);
  std::uniform_int_distribution<int> surveyMs(0, 50), pause(0, 3), extra(0, 4);
  for (int i = 0; i < 1000; ++i) {
    // Of the 51 values from 0 to 50, 17 divide by 3, so about one survey in three gets a second
    // draw as its delay; the rest take no time, which keeps 1000 rounds short.
    gSurveyMs = surveyMs(rng) % 3 == 0 ? surveyMs(rng) : 0;
    ASSERT_EQ(swRogueApDetect_VACScan(), 0);
    // Sometimes more requests while the survey runs.
    for (int k = extra(rng); k > 2; --k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
      ASSERT_EQ(swRogueApDetect_VACScan(), 0);
    }
    ASSERT_TRUE(waitScanDone()) << "request " << i << " stayed at 1";
    ASSERT_EQ(rogueMacs().size(), 2u) << i;
  }
}

struct ImportCase {
  const char* what;
  // An empty string is not the same as none: an empty file imports successfully, a missing one
  // fails.
  std::optional<std::string> text;  // none: no file
  int mode;
  int want;
  std::vector<Mac> wantList;  // empty with `unchanged`: the list before
  bool unchanged;
};

TEST_F(RogueAp, ImportCases) {
  char dir[] = "/tmp/rogueap_import_XXXXXX";
  // mkdtemp writes the final name over the X characters, so dir has to be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/upload.bin";
  rogueApSetImportFileForTest(path.c_str());
  const Mac before = mac(0xAA);
  const Mac m55{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, m66{0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
  // A refused text leaves the list untouched even when a good address came first, so nothing may
  // be stored until the whole text has been parsed. Mode 1 replaces the list and mode 2 adds after
  // the entries already there. A token of wrong length or with a non-hex digit gives -3, mixed
  // separators give -1.
  const ImportCase cases[] = {
      {"both separators, a repeat", "00:11:22:33:44:55 00-11-22-33-44-66\n00:11:22:33:44:55\n", 1, 0, {m55, m66}, false},
      {"merge keeps the list and adds", "00:11:22:33:44:55\n", 2, 0, {before, m55}, false},
      {"14 characters", "00:11:22:33:44", 1, -3, {}, true},
      {"not hex", "0g:11:22:33:44:55", 1, -3, {}, true},
      {"a bad token after a good one", "00:11:22:33:44:55 junk", 1, -3, {}, true},
      {"a 200-character token", std::string(200, 'a'), 1, -3, {}, true},
      {"separators mixed inside a token", "00:11-22:33:44:55", 1, -1, {}, true},
      {"binary data", std::string("\x01\x02\xff\xfe\x00\x10\x80", 7), 1, -3, {}, true},
      {"empty file replaces with nothing", "", 1, 0, {}, false},
      {"empty file merges nothing", "", 2, 0, {before}, false},
      {"mode 3", "00:11:22:33:44:55", 3, -1, {}, true},
      {"missing file", std::nullopt, 1, -1, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    swRogueApDetect_clearCfg();
    ASSERT_EQ(swRogueApDetect_addEntry(before.data()), 0);
    // Removes the previous row's file, so a row without text really finds none.
    unlink(path.c_str());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // import reads it.
    if (c.text) std::ofstream(path, std::ios::binary) << *c.text;
    EXPECT_EQ(swRogueApDetect_importTATable(c.mode), c.want);
    EXPECT_EQ(trustedMacs(), c.unchanged ? std::vector<Mac>{before} : c.wantList);
    int32_t s = -1;
    swRogueApDetect_getImportState(&s);
    // The state becomes 2 after a failed import as well, and reading it once resets it.
    EXPECT_EQ(s, 2);
    swRogueApDetect_getImportState(&s);
    EXPECT_EQ(s, 0);
  }
  unlink(path.c_str());
  rmdir(dir);
  // The path setting outlives this test, so it is reset once the directory is gone.
  rogueApSetImportFileForTest(nullptr);
}

TEST(RogueApText, ImportStopsAtTheLimit) {
  std::string text;
  for (int i = 0; i < 5; ++i) text += "00:00:00:00:00:0" + std::to_string(i) + "\n";
  auto list = std::make_unique<RogueApCfg>();
  std::vector<std::string> notes;
  // Reaching the limit is not an error: the first 3 of 5 addresses are kept, and one note covers
  // all that were dropped.
  EXPECT_EQ(rogueApParseImport(text, 3, list.get(), &notes), 0);
  EXPECT_EQ(list->count, 3u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("not more than 3"), std::string::npos);
}

TEST(RogueApText, Export) {
  auto list = std::make_unique<RogueApCfg>();
  EXPECT_EQ(rogueApExportText(*list), "\n");
  list->count = 7;
  for (uint8_t i = 0; i < 7; ++i) {
    const uint8_t m[6] = {0xAA, 0xbb, 0, 0, 0, i};
    std::memcpy(list->entries[i].bssid, m, 6);
    list->entries[i].index = i;
  }
  const std::string text = rogueApExportText(*list);
  // Seven addresses of 17 characters make 119, a separator after each makes 126, and the closing
  // newline makes 127. The separator after the fifth address is a newline, the others are spaces.
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text,
            "AA:BB:00:00:00:00 AA:BB:00:00:00:01 AA:BB:00:00:00:02 AA:BB:00:00:00:03 AA:BB:00:00:00:04\n"
            "AA:BB:00:00:00:05 AA:BB:00:00:00:06 \n");
  // What is exported imports again.
  auto back = std::make_unique<RogueApCfg>();
  // The trailing space and newline must not be read as a bad token, and the notes pointer may be
  // null.
  EXPECT_EQ(rogueApParseImport(text, 128, back.get(), nullptr), 0);
  EXPECT_EQ(back->count, 7u);
  // Compares the indexes along with the addresses, so the import has to number its entries from 0
  // as well.
  EXPECT_EQ(std::memcmp(back->entries, list->entries, 7 * sizeof(TrustedApEntry)), 0);
}

}  // namespace

// The WMM module inside a device, this process standing for core: what a fresh
// start leaves in the driver, the CLI setters against nvram, the command log and
// the log, the running-configuration lines, the show text, the refusal of WMM
// off in the modes that need it, and the web and controller names.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/wireless/qos.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

using Strings = std::vector<std::string>;

// The web set handler's return code after it applied a request. A refused request returns 0
// instead and reports the error in its body.
constexpr int kWebApplied = 17893;
// Radio ids with the band in the high digit: shifted right by four they give the 2 or 5 that
// radioFactoryMode() takes. Other handlers take the radio index, 0 or 1, in place of the id.
constexpr uint8_t k2g = 0x20, k5g = 0x50;

// An independent copy of the factory table: aifs, cwmin, cwmax, txop of
// best effort, background, video, voice; access point, then stations.
constexpr uint16_t kFactory[8][4] = {{3, 15, 63, 0},   {7, 15, 1023, 0}, {1, 7, 15, 3008}, {2, 3, 7, 1504},
                                     {3, 15, 1023, 0}, {7, 15, 1023, 0}, {2, 7, 15, 3008}, {2, 3, 7, 1504}};
// The order of both lists is that of the rows of kFactory, so a row is side * 4 + queue: "sta"
// with "vi" is row 6. Reordering one of them breaks the expected values of the fresh start.
const char* const kSide[] = {"ap", "sta"};
const char* const kAc[] = {"be", "bk", "vi", "vo"};

// Builds the parameters of one handler call in a single expression, since each setter returns the
// object. Setting a name a second time is expected to replace the first value, which the "no such
// radio" case relies on.
struct Params {
  imi_param_t p;
  Params() { imi_param_clear(&p); }
  Params& i(const char* name, int32_t v) {
    imi_param_set_int(&p, name, v);
    return *this;
  }
  Params& u(const char* name, uint32_t v) {
    imi_param_set_uint(&p, name, v);
    return *this;
  }
  Params& s(const char* name, const char* v) {
    imi_param_set_str(&p, name, v);
    return *this;
  }
};

struct Reply {
  int rc;
  std::string text;  // the prints, each followed by "|"
};
// The parameters are taken by value, so one set can be used for several calls, as the refusal test
// does for the web and the controller.
Reply call(const char* name, Params params = {}) {
  Reply r{};
  r.text = wltest::callCaptured(name, &params.p, &r.rc);
  return r;
}
// The prints as one text.
std::string joined(const std::string& text) {
  // A handler may print its JSON in pieces, and the separators between them have to go before the
  // text can be parsed. A bar inside the content would be dropped too.
  std::string out;
  for (char c : text)
    if (c != '|') out += c;
  return out;
}

// Reads the whole log on each call. Tests work with line counts: they remember the size before an
// action and look at what was added after it.
Strings commandLog() {
  Strings lines;
  std::istringstream in(testutil::readFile("/tmp/log/commands.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// An unset key becomes a visible word. Building a string from the null pointer would be undefined,
// and this way the failure message shows what was missing.
std::string nv(const std::string& key) {
  const char* v = nvram_get(key.c_str());
  return v ? v : "<unset>";
}

// The WMM keys as "key=value" lines, by `value` of each key name ("wme", "wme_ap_be" ...).
template <typename Value>
std::string wmeLines(const std::string& prefix, Value value) {
  // Writes eleven lines, three switches and then eight queues, in a fixed order. The expected and
  // the observed text both come from here, so they can be compared line by line.
  std::string out;
  for (const char* k : {"wme", "wme_apsd", "wme_no_ack"}) out += prefix + k + "=" + value(std::string(k)) + "\n";
  for (const char* side : kSide)
    for (const char* ac : kAc) {
      const std::string key = std::string("wme_") + side + "_" + ac;
      out += prefix + key + "=" + value(key) + "\n";
    }
  return out;
}

// The chipset's value of a key of one interface (`wlsim show`).
std::string chipset(const std::string& ifname, const std::string& key) {
  const std::string all = testutil::runCommand("wlsim show");
  // The newline belongs to the search text, so that "eth1" cannot match a longer name starting
  // with it.
  const size_t block = all.find("ifname=" + ifname + "\n");
  if (block == std::string::npos) return "<no " + ifname + ">";
  // The leading newline and the "=" pin the whole key: "wme" must not match "wme_apsd" or the tail
  // of a longer key.
  const size_t at = all.find("\n" + key + "=", block);
  // Interfaces are separated by a blank line. A hit beyond the next one belongs to another
  // interface and counts as absent. In the last block there may be no blank line; find() then
  // returns npos, the largest value, and the hit stands.
  if (at == std::string::npos || at > all.find("\n\n", block)) return "<none>";
  // Skips the newline, the key and the "=", hence the 2.
  const size_t from = at + key.size() + 2;
  return all.substr(from, all.find('\n', from) - from);
}

WmmCfg stored(uint32_t radioIdx) {
  WmmCfg c{};
  c.radioIdx = radioIdx;
  EXPECT_EQ(swQosGetWmmCfg(&c), 0);
  return c;
}

void setMode(uint8_t radioID, uint8_t mode) {
  // Reads the radio first so that only its mode changes. The assertions leave this helper alone,
  // not the test that called it.
  RadioConfig r{};
  r.radioID = radioID;
  ASSERT_EQ(swRadioGetConfig(&r), 0);
  r.mode = mode;
  ASSERT_EQ(swRadioSetConfig(&r), 0) << int{mode};
}

// The caller owns the tree and has to release it with cJSON_Delete. Text that is not JSON gives
// null, which the tests check before they look inside.
cJSON* parse(const std::string& text) { return cJSON_Parse(joined(text).c_str()); }
Strings keysOf(const cJSON* obj) {
  // Follows the child list, which keeps the order of the text, so a comparison also catches keys
  // in the wrong place. A null object gives an empty list and a readable failure.
  Strings keys;
  for (const cJSON* c = obj ? obj->child : nullptr; c; c = c->next) keys.push_back(c->string);
  return keys;
}

// The web and controller keys as the Part lists them, rows voice, video, best effort, background.
Strings webKeys() {
  // Two sides of four queues with four values make 32 keys, and the three switches follow. The
  // fourth value is named by side: ap_vo_maxBurst, but sta_vo_txopLimit.
  Strings k;
  for (const char* side : {"ap", "sta"})
    for (const char* q : {"vo", "vi", "be", "bk"})
      for (const char* v : {"aifs", "cwmin", "cwmax", side[0] == 'a' ? "maxBurst" : "txopLimit"})
        k.push_back(std::string(side) + "_" + q + "_" + v);
  for (const char* s : {"wmm_enable", "noAck_enable", "uapsd_enable"}) k.push_back(s);
  return k;
}
Strings controllerKeys() {
  // The same order as the web keys, in camel case and with the radio in front: apVoMaxBurst,
  // staVoTxopLimit.
  Strings k{"radioId"};
  for (const char* side : {"ap", "sta"})
    for (const char* q : {"Vo", "Vi", "Be", "Bk"})
      for (const char* v : {"Aifs", "CwMin", "CwMax", side[0] == 'a' ? "MaxBurst" : "TxopLimit"})
        k.push_back(std::string(side) + q + v);
  for (const char* s : {"wmmEnable", "noAckEnable", "uapsdEnable"}) k.push_back(s);
  return k;
}

// A full web or controller set of radio 0 with these eight strings (ap vo, vi, be, bk, sta ...).
Params fullSet(const Strings& strings, uint32_t wmm = 1, uint32_t noAck = 0, uint32_t uapsd = 1) {
  // An empty string leaves its parameter out altogether, which is how the "one missing" case is
  // made. The strings are matched to names by position, so their order has to be that of the list
  // below.
  Params p;
  p.u("radioIdx", 0).u("wmm_enable", wmm).u("noAck_enable", noAck).u("uapsd_enable", uapsd);
  const char* const names[] = {"ap_vo_parameters",  "ap_vi_parameters",  "ap_be_parameters",  "ap_bk_parameters",
                               "sta_vo_parameters", "sta_vi_parameters", "sta_be_parameters", "sta_bk_parameters"};
  for (size_t i = 0; i < strings.size() && i < 8; ++i)
    if (!strings[i].empty()) p.s(names[i], strings[i].c_str());
  return p;
}
// Each string reads aifs, cwmin, cwmax, txop, and the rows run voice, video, best effort,
// background. That row order is the reverse of the queue pairs in kFactory, and nvram has yet
// another field order, with aifs third.
const Strings kFactoryStrings = {"2 3 7 1504", "1 7 15 3008", "3 15 63 0",  "7 15 1023 0",
                                 "2 3 7 1504", "2 7 15 3008", "3 15 1023 0", "7 15 1023 0"};

class Qos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // What the start leaves behind is recorded here once, because the SetUp before the first test
    // already overwrites it. The command log is measured right before and after swQosInit, so the
    // radio start does not count as commands of the WMM module.
    ASSERT_EQ(getRadioNum2g(), 1);
    ASSERT_EQ(getRadioNum5g(), 1);
    ASSERT_EQ(swRegionInit(), 0);
    ASSERT_EQ(swRadioModuleInit(), 0);
    startCommands = commandLog().size();
    ASSERT_EQ(wltest::startImi([] { initResult = swQosInit(); }), 0);
    startCommandsEnd = commandLog().size();
    // Takes the nvram keys first, then those of eth1 and eth2. The fresh-start test builds its
    // expected text in the same sequence.
    startKeys = wmeLines("nvram wl_", [](const std::string& k) { return nv("wl_" + k); });
    for (const char* ifname : {"eth1", "eth2"})
      startKeys += wmeLines(std::string(ifname) + " ", [&](const std::string& k) { return chipset(ifname, k); });
  }

  void SetUp() override {
    // Puts the modes back first and then the WMM records, so a mode or setting left by an earlier
    // test does not reach the next. Some tests also call this between their own cases.
    for (uint8_t id : {k2g, k5g}) {
      RadioConfig r{};
      r.radioID = id;
      ASSERT_EQ(swRadioGetConfig(&r), 0);
      r.mode = radioFactoryMode(id >> 4);
      ASSERT_EQ(swRadioSetConfig(&r), 0);
    }
    for (uint32_t i = 0; i < 2; ++i) {
      const WmmCfg f = qosFactoryRecord(i);
      ASSERT_EQ(swQosSetWmmCfg(&f), 0);
    }
    // Comes last: the resets above may log and run commands themselves, and those must not count
    // towards the test.
    logs.clear();
    mark = commandLog().size();
  }

  Strings commandsSinceMark() const {
    // If the log has become shorter than the mark, the minimum gives an empty list and not an
    // iterator past the end.
    const Strings all = commandLog();
    return Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
  }

  // Starts at a value other than the 0 expected of the init, so an init that did not run shows up
  // as a failure.
  static inline int initResult = -2;
  static inline size_t startCommands = 0, startCommandsEnd = 0;
  static inline std::string startKeys;
  testutil::LogCapture logs;
  size_t mark = 0;
};

// One restart of the first radio. Comparing the whole list with this shows that a change restarted
// the radio exactly once and did not touch eth2.
const Strings kRestart1 = {"wlconf eth1 down", "wlconf eth1 up 2>/dev/null", "wlconf eth1 start"};

TEST_F(Qos, AFreshStartPushesNothingAndTheDriverDefaultsDifferFromFactoryOnlyAsListed) {
  EXPECT_EQ(initResult, 0);
  EXPECT_EQ(startCommandsEnd, startCommands) << "swQosInit must not restart a radio";
  // The driver defaults the adapter wrote at start (nvram) and what the chipset
  // runs with, against the factory record.
  const auto factory = [](const std::string& key) -> std::string {
    if (key == "wme" || key == "wme_apsd") return "on";
    if (key == "wme_no_ack") return "off";
    // rfind() with position 0 is a test for the prefix. The queue is what follows the last
    // underscore: "wme_sta_bk" gives side 1 and queue 1, so row 5 of kFactory.
    const int side = key.rfind("wme_ap_", 0) == 0 ? 0 : 1;
    const std::string ac = key.substr(key.rfind('_') + 1);
    const int q = static_cast<int>(std::find(std::begin(kAc), std::end(kAc), ac) - std::begin(kAc));
    const uint16_t* f = kFactory[side * 4 + q];
    char v[64];
    // The driver's order is cwmin, cwmax, aifs and then txop twice. Row 5, {7, 15, 1023, 0},
    // becomes "15 1023 7 0 0 off off".
    snprintf(v, sizeof v, "%u %u %u %u %u off off", f[1], f[2], f[0], f[3], f[3]);
    return v;
  };
  std::string want = wmeLines("nvram wl_", factory);
  for (const char* ifname : {"eth1 ", "eth2 "}) want += wmeLines(ifname, factory);
  Strings differences;
  std::istringstream w(want), g(startKeys);
  // Walks both texts in step and keeps each line that differs, with the observed value first and
  // the factory value behind it. The loop ends with the shorter text.
  for (std::string a, b; std::getline(w, a) && std::getline(g, b);)
    if (a != b) differences.push_back(b + " (factory record: " + a.substr(a.find('=') + 1) + ")");
  // The same two keys differ in nvram and on both interfaces: the switch is "auto", and access
  // point voice has aifs 1, the third number, where the record has 2.
  EXPECT_EQ(differences, (Strings{"nvram wl_wme=auto (factory record: on)",
                                  "nvram wl_wme_ap_vo=3 7 1 1504 1504 off off (factory record: 3 7 2 1504 1504 off off)",
                                  "eth1 wme=auto (factory record: on)",
                                  "eth1 wme_ap_vo=3 7 1 1504 1504 off off (factory record: 3 7 2 1504 1504 off off)",
                                  "eth2 wme=auto (factory record: on)",
                                  "eth2 wme_ap_vo=3 7 1 1504 1504 off off (factory record: 3 7 2 1504 1504 off off)"}));
}

TEST_F(Qos, TheStoreStartsWithThePartsFactoryTable) {
  for (uint32_t i = 0; i < 2; ++i) {
    const WmmCfg c = qosFactoryRecord(i);
    EXPECT_EQ(c.radioIdx, i);
    EXPECT_EQ(c.wmm, 1u);
    EXPECT_EQ(c.uapsd, 1u);
    EXPECT_EQ(c.noAck, 0u);
    for (int e = 0; e < 8; ++e) {
      // Puts the fields in the column order of kFactory, so one comparison covers an entry.
      const uint16_t got[4] = {c.edca[e].aifs, c.edca[e].cwmin, c.edca[e].cwmax, c.edca[e].txop};
      EXPECT_TRUE(std::equal(got, got + 4, kFactory[e])) << "entry " << e;
    }
  }
}

TEST_F(Qos, AtFactoryValuesEachRadioPrintsItsHeaderAndHash) {
  // The running configuration holds just what differs from factory, so an untouched radio prints
  // its header and the closing hash. The middle number of the header is the radio index.
  const Reply r = call("imi_cli_qos_config_get", Params().i("config_type", 1));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, "interface dot11radio 1/0/1|#|interface dot11radio 1/1/1|#|");
  // These configuration types are not answered by this handler: it fails and prints nothing, not
  // even the headers.
  for (int type : {0, 6, 7}) {
    const Reply other = call("imi_cli_qos_config_get", Params().i("config_type", type));
    EXPECT_EQ(other.rc, -1) << type;
    EXPECT_EQ(other.text, "") << type;
  }
}

TEST_F(Qos, EachCliSetterReachesTheDriverTheLogAndItsLine) {
  // Queue numbers follow kAc: 0 is best effort, 3 is voice. In the first case cwmax of {3, 15, 63,
  // 0} becomes 127, so nvram reads "15 127 3 0 0 off off" while the other values of the queue
  // stay.
  const struct {
    const char* handler;
    Params params;
    uint32_t logId;
    const char* key;    // wl0_...
    const char* value;  // its nvram value after the set
    const char* line;   // the running-configuration line
  } cases[] = {
      {"imi_cli_qosApEdcaCW", Params().u("queue", 0).u("cwmin", 15).u("cwmax", 127), 0x61100005, "wl0_wme_ap_be",
       "15 127 3 0 0 off off", "wmm ap-edca best-effort cw cwmin 15 cwmax 127"},
      {"imi_cli_qosApEdcaAifs", Params().u("queue", 1).u("aifs", 65535), 0x61100005, "wl0_wme_ap_bk",
       "15 1023 65535 0 0 off off", "wmm ap-edca background aifs 65535"},
      {"imi_cli_qosApEdcaMaxburst", Params().u("queue", 2).u("maxburst", 0), 0x61100005, "wl0_wme_ap_vi",
       "7 15 1 0 0 off off", "wmm ap-edca video maxburst 0"},
      {"imi_cli_qosStaEdcaTxoplimit", Params().u("queue", 3).u("txoplimit", 2000), 0x61100007, "wl0_wme_sta_vo",
       "3 7 2 2000 2000 off off", "wmm sta-edca voice txoplimit 2000"},
      {"imi_cli_qosStaEdcaAifs", Params().u("queue", 0).u("aifs", 5), 0x61100007, "wl0_wme_sta_be",
       "15 1023 5 0 0 off off", "wmm sta-edca best-effort aifs 5"},
      {"imi_cli_qosStaEdcaCW", Params().u("queue", 2).u("cwmin", 3).u("cwmax", 15), 0x61100007, "wl0_wme_sta_vi",
       "3 15 2 3008 3008 off off", "wmm sta-edca video cw cwmin 3 cwmax 15"},
      {"imi_cli_qosUapsd", Params().u("uapsd", 0), 0x6110000c, "wl0_wme_apsd", "off", "no wmm uapsd"},
      {"imi_cli_qosNoAck", Params().u("noAck", 1), 0x61100009, "wl0_wme_no_ack", "on", "wmm no-ack"},
      {"imi_cli_qosEnable", Params().u("qos-enable", 0), 0x51100004, "wl0_wme", "off", "no wmm enable"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.handler);
    // Back to factory before every case. Otherwise the changes would add up, and the running
    // configuration would print the lines of earlier cases as well.
    SetUp();
    c.params.i("radioPort", k2g);
    const Reply r = call(c.handler, c.params);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "");
    // One log entry per command, with an id that depends on the setting: access point queues,
    // station queues and each switch have their own.
    EXPECT_EQ(logs.ids(), std::vector<uint32_t>{c.logId});
    EXPECT_EQ(nv(c.key), c.value);
    EXPECT_EQ(commandsSinceMark(), kRestart1);
    // Exactly one line appears, under the first radio. The second radio stays at its bare header,
    // so the setter reached the radio it was given.
    EXPECT_EQ(call("imi_cli_qos_config_get", Params().i("config_type", 1)).text,
              std::string("interface dot11radio 1/0/1|") + c.line + "|#|interface dot11radio 1/1/1|#|");
  }
}

TEST_F(Qos, ASetterGivenTheStoredValueChangesNothing) {
  const struct {
    const char* handler;
    Params params;
  } cases[] = {
      {"imi_cli_qosApEdcaAifs", Params().u("queue", 0).u("aifs", 3)},
      {"imi_cli_qosApEdcaCW", Params().u("queue", 1).u("cwmin", 15).u("cwmax", 1023)},
      {"imi_cli_qosApEdcaMaxburst", Params().u("queue", 3).u("maxburst", 1504)},
      {"imi_cli_qosStaEdcaAifs", Params().u("queue", 2).u("aifs", 2)},
      {"imi_cli_qosStaEdcaCW", Params().u("queue", 0).u("cwmin", 15).u("cwmax", 1023)},
      {"imi_cli_qosStaEdcaTxoplimit", Params().u("queue", 2).u("txoplimit", 3008)},
      {"imi_cli_qosEnable", Params().u("qos-enable", 1)},
      {"imi_cli_qosUapsd", Params().u("uapsd", 1)},
      {"imi_cli_qosNoAck", Params().u("noAck", 0)},
  };
  // Every value equals the factory record, so the handler has to compare before it applies. A
  // needless restart would take the interface down and up again. No reset is needed between the
  // cases, as none of them changes anything.
  for (auto c : cases) {
    SCOPED_TRACE(c.handler);
    c.params.i("radioPort", k5g);
    const Reply r = call(c.handler, c.params);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(logs.ids().empty());
    EXPECT_TRUE(commandsSinceMark().empty());
  }
}

TEST_F(Qos, BadCliRequestsAreRefusedWithTheirLineAndChangeNothing) {
  // The oversized values are chosen to expose a cut to 16 bits before the range check: 65536 + 63
  // would turn into 63, the factory cwmax, and pass as no change, and 65536 would turn into 0.
  const struct {
    const char* what;
    const char* handler;
    Params params;
    const char* text;
  } cases[] = {
      {"no such band", "imi_cli_qosApEdcaAifs", Params().i("radioPort", 0x30).u("queue", 0).u("aifs", 4),
       " Invalid radio index.\r\n|"},
      {"no second 5 GHz radio", "imi_cli_qosUapsd", Params().i("radioPort", 0x51).u("uapsd", 0),
       " Invalid radio index.\r\n|"},
      {"no radio port", "imi_cli_qosNoAck", Params().u("noAck", 1), " Invalid radio index.\r\n|"},
      {"queue 4", "imi_cli_qosStaEdcaAifs", Params().i("radioPort", k2g).u("queue", 4).u("aifs", 4),
       " Invalid queue.\r\n|"},
      {"value beyond 16 bits", "imi_cli_qosApEdcaMaxburst",
       Params().i("radioPort", k2g).u("queue", 0).u("maxburst", 65536),
       " Invalid value, the range is 0-65535.\r\n|"},
      {"cwmax beyond 16 bits", "imi_cli_qosApEdcaCW",
       Params().i("radioPort", k2g).u("queue", 0).u("cwmin", 15).u("cwmax", 65536 + 63),
       " Invalid value, the range is 0-65535.\r\n|"},
      {"switch 2", "imi_cli_qosUapsd", Params().i("radioPort", k2g).u("uapsd", 2), " Invalid value, 0 or 1.\r\n|"},
  };
  // A refusal prints a single line, returns -1 and leaves no log entry. A missing radio port is
  // answered like an unknown radio.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = call(c.handler, c.params);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.text, c.text);
    EXPECT_TRUE(logs.ids().empty());
    EXPECT_TRUE(commandsSinceMark().empty());
    // The record is compared whole, so a change to another queue or switch would be noticed too.
    EXPECT_EQ(stored(0), qosFactoryRecord(0));
  }
}

TEST_F(Qos, WmmStaysOnInTheModesThatNeedIt) {
  const struct {
    uint8_t radioID;
    uint8_t mode;
    const char* refusal;
  } cases[] = {
      {k2g, RADIO_MODE_N, " WMM can not be disabled when the wireless mode is 802.11n only.\r\n|"},
      {k5g, RADIO_MODE_AC, " WMM can not be disabled when the wireless mode is 802.11ac only or 802.11n/ac mixed.\r\n|"},
      {k5g, RADIO_MODE_NAC,
       " WMM can not be disabled when the wireless mode is 802.11ac only or 802.11n/ac mixed.\r\n|"},
      {k2g, RADIO_MODE_BGN, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.mode});
    SetUp();
    setMode(c.radioID, c.mode);
    // The mark is set again because changing the mode can run commands of its own, which must not
    // be taken for those of the WMM switch.
    mark = commandLog().size();
    logs.clear();
    const Reply r = call("imi_cli_qosEnable", Params().i("radioPort", c.radioID).u("qos-enable", 0));
    // The refusal for the mode returns 0 like a success, unlike the bad parameters above. The
    // printed line and the unchanged state are what tell the two apart.
    EXPECT_EQ(r.rc, 0);
    const uint32_t index = c.radioID == k2g ? 0 : 1;
    const std::string key = "wl" + std::to_string(index) + "_wme";
    if (c.refusal) {
      EXPECT_EQ(r.text, c.refusal);
      EXPECT_EQ(stored(index).wmm, 1u);
      EXPECT_EQ(nv(key), "on");
      EXPECT_TRUE(commandsSinceMark().empty());
      EXPECT_TRUE(logs.ids().empty());
    } else {
      // The mixed mode is the counter-check: the same request goes through, so the refusals above
      // come from the mode.
      EXPECT_EQ(r.text, "");
      EXPECT_EQ(stored(index).wmm, 0u);
      EXPECT_EQ(nv(key), "off");
      EXPECT_EQ(logs.ids(), std::vector<uint32_t>{0x51100004});
    }
  }
}

TEST_F(Qos, ShowListsVoiceFirstAndTheSwitches) {
  // Two values are moved off factory first, so the text shows stored values and not a fixed table:
  // best effort gets Max-CW 127 and the acknowledgement switch reads Enabled.
  ASSERT_EQ(call("imi_cli_qosApEdcaCW", Params().i("radioPort", k5g).u("queue", 0).u("cwmin", 15).u("cwmax", 127)).rc,
            0);
  ASSERT_EQ(call("imi_cli_qosNoAck", Params().i("radioPort", k5g).u("noAck", 1)).rc, 0);
  // The show command takes the radio index, so 1 is the radio that the setters above addressed as
  // 0x50.
  const Reply r = call("imi_cli_showQos", Params().u("radioIdx", 1));
  EXPECT_EQ(r.rc, 0);
  const char* head = "Queue               \tAIFS \tMin-CW  \tMax-CW  \tMax-Burst \r\n"
                     "-----               \t---- \t------  \t------  \t--------- \r\n";
  // The whole text is compared, padding and trailing spaces included, so a changed column width
  // fails here. Rows start with voice, although queue 0 of the setters is best effort: the setter
  // for queue 0 shows up in the row "Data 2".
  EXPECT_EQ(joined(r.text), std::string("\r\nWi-Fi Multimedia(WMM): Enabled\r\n\r\n"
                                        "AP EDCA Parameters:\r\n") +
                                head +
                                "Data 0(Voice)       \t2    \t3       \t7       \t1504      \r\n"
                                "Data 1(Video)       \t1    \t7       \t15      \t3008      \r\n"
                                "Data 2(Best Effort) \t3    \t15      \t127     \t0         \r\n"
                                "Data 3(Background)  \t7    \t15      \t1023    \t0         \r\n"
                                "\r\nStation EDCA Parameters:\r\n" +
                                head +
                                "Data 0(Voice)       \t2    \t3       \t7       \t1504      \r\n"
                                "Data 1(Video)       \t2    \t7       \t15      \t3008      \r\n"
                                "Data 2(Best Effort) \t3    \t15      \t1023    \t0         \r\n"
                                "Data 3(Background)  \t7    \t15      \t1023    \t0         \r\n"
                                "\r\nNo Acknowledgement:\t\t\t\tEnabled\r\n"
                                "Unscheduled Automatic Power Save Delivery:\tEnabled\r\n\r\n");
  const Reply bad = call("imi_cli_showQos", Params().u("radioIdx", 2));
  EXPECT_EQ(bad.rc, -1);
  EXPECT_EQ(bad.text, " Invalid radio index.\r\n|");
}

TEST_F(Qos, WebGetRepliesEveryKeyInOrder) {
  const Reply r = call("imi_http_qosGet", Params().u("radioIdx", 0));
  EXPECT_EQ(r.rc, 0);
  cJSON* root = parse(r.text);
  ASSERT_NE(root, nullptr) << r.text;
  // The outer object carries the status and the data object carries the values. In it numbers are
  // plain numbers, while the switches are the words "on" and "off".
  EXPECT_EQ(keysOf(root), (Strings{"error", "success", "data"}));
  EXPECT_EQ(cJSON_GetObjectItem(root, "error")->valueint, 0);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(root, "success")));
  const cJSON* data = cJSON_GetObjectItem(root, "data");
  EXPECT_EQ(keysOf(data), webKeys());
  EXPECT_EQ(cJSON_GetObjectItem(data, "ap_vo_aifs")->valueint, 2);
  EXPECT_EQ(cJSON_GetObjectItem(data, "sta_be_cwmax")->valueint, 1023);
  EXPECT_STREQ(cJSON_GetObjectItem(data, "wmm_enable")->valuestring, "on");
  EXPECT_STREQ(cJSON_GetObjectItem(data, "noAck_enable")->valuestring, "off");
  cJSON_Delete(root);

  // An unknown radio is no handler failure on this road: the code is 0, and the error stands in
  // the body next to an empty data object.
  const Reply none = call("imi_http_qosGet", Params().u("radioIdx", 2));
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(joined(none.text), "{\n\t\"error\":\t-1,\n\t\"success\":\tfalse,\n\t\"data\":\t{\n\t}\n}");
}

TEST_F(Qos, WebSetAppliesAWholeRecordAndSwitchingOffSendsOnlyTheSwitch) {
  Strings strings = kFactoryStrings;
  // The request gives aifs first, "4 31 65535 100". The driver gets cwmin, cwmax, aifs and the
  // txop twice: "31 65535 4 100 100 off off". 65535 is the largest value accepted.
  strings[2] = "4 31 65535 100";  // access point, best effort
  const Reply r = call("imi_http_qosSet", fullSet(strings, 1, 1, 0));
  EXPECT_EQ(r.rc, kWebApplied);
  EXPECT_EQ(nv("wl0_wme_ap_be"), "31 65535 4 100 100 off off");
  EXPECT_EQ(nv("wl0_wme_no_ack"), "on");
  EXPECT_EQ(nv("wl0_wme_apsd"), "off");
  // A queue and two switches changed, yet there is one restart and one log entry, because the
  // record is applied as a whole.
  EXPECT_EQ(commandsSinceMark(), kRestart1);
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{0x6110000d});
  cJSON* root = parse(r.text);
  // The reply to a set carries the values now in force, so the page needs no second request to
  // show them.
  ASSERT_NE(root, nullptr);
  const cJSON* data = cJSON_GetObjectItem(root, "data");
  EXPECT_EQ(cJSON_GetObjectItem(data, "ap_be_cwmax")->valueint, 65535);
  EXPECT_STREQ(cJSON_GetObjectItem(data, "uapsd_enable")->valuestring, "off");
  cJSON_Delete(root);

  // A driver value the store does not know survives a switch-off: nothing but the switch is sent.
  const WmmCfg before = stored(0);
  // Written past the store on purpose. If the switch-off sent the full record, this key would go
  // back to the stored "15 1023 7 0 0 off off".
  nvram_set("wl0_wme_sta_bk", "1 2 3 4 4 off off");
  mark = commandLog().size();
  // With WMM switched off the eight strings and the other switches may be left out. With WMM on,
  // one missing string is enough for a refusal.
  EXPECT_EQ(call("imi_http_qosSet", Params().u("radioIdx", 0).u("wmm_enable", 0)).rc, kWebApplied);
  WmmCfg off = before;
  // The stored record differs in the switch alone, so the queue values are kept for the time WMM
  // is switched on again.
  off.wmm = 0;
  EXPECT_EQ(stored(0), off);
  EXPECT_EQ(nv("wl0_wme"), "off");
  EXPECT_EQ(nv("wl0_wme_sta_bk"), "1 2 3 4 4 off off");
  EXPECT_EQ(nv("wl0_wme_ap_be"), "31 65535 4 100 100 off off");
  EXPECT_EQ(commandsSinceMark(), kRestart1);
}

TEST_F(Qos, WebAndControllerRefuseABadRequestWhole) {
  // In the cases about strings seven of the eight are good and one is bad or absent. A handler
  // that applied them one after another would already have changed something before it met the bad
  // one.
  const struct {
    const char* what;
    Params params;
  } cases[] = {
      {"three numbers", fullSet({"1 2 3", "1 7 15 3008", "3 15 63 0", "7 15 1023 0", "2 3 7 1504", "2 7 15 3008",
                                 "3 15 1023 0", "7 15 1023 0"})},
      {"five numbers", fullSet({"2 3 7 1504", "1 2 3 4 5", "3 15 63 0", "7 15 1023 0", "2 3 7 1504", "2 7 15 3008",
                                "3 15 1023 0", "7 15 1023 0"})},
      {"letters", fullSet({"2 3 7 1504", "1 7 15 3008", "a b c d", "7 15 1023 0", "2 3 7 1504", "2 7 15 3008",
                           "3 15 1023 0", "7 15 1023 0"})},
      {"beyond 16 bits", fullSet({"2 3 7 1504", "1 7 15 3008", "3 15 63 0", "70000 1 1 1", "2 3 7 1504",
                                  "2 7 15 3008", "3 15 1023 0", "7 15 1023 0"})},
      {"one missing", fullSet({"2 3 7 1504", "1 7 15 3008", "3 15 63 0", "7 15 1023 0", "2 3 7 1504", "2 7 15 3008",
                               "3 15 1023 0", ""})},
      {"a negative number", fullSet({"2 3 7 1504", "1 7 15 3008", "3 15 63 0", "7 15 1023 0", "-2 3 7 1504",
                                     "2 7 15 3008", "3 15 1023 0", "7 15 1023 0"})},
      {"switch 2", fullSet(kFactoryStrings, 1, 2, 1)},
      {"wmm 2", fullSet(kFactoryStrings, 2)},
      {"no such radio", Params(fullSet(kFactoryStrings)).u("radioIdx", 2)},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    // A marker the store does not know. Any apply, even one that changes no stored value, would
    // replace it.
    nvram_set("wl0_wme_ap_bk", "9 9 9 9 9 off off");  // would be rewritten by any apply
    // The same bad request goes down both roads, which report it differently: the web returns 0
    // with an error body, the controller returns -1 and prints nothing. Each adds one log entry,
    // hence two equal ids.
    const Reply web = call("imi_http_qosSet", c.params);
    EXPECT_EQ(web.rc, 0);
    EXPECT_EQ(joined(web.text), "{\n\t\"error\":\t-1,\n\t\"success\":\tfalse,\n\t\"data\":\t{\n\t}\n}");
    const Reply ctl = call("imi_keltocs_qosSet", c.params);
    EXPECT_EQ(ctl.rc, -1);
    EXPECT_EQ(ctl.text, "");
    EXPECT_EQ(logs.ids(), (std::vector<uint32_t>{0x3110000e, 0x3110000e}));
    logs.clear();
    EXPECT_TRUE(commandsSinceMark().empty());
    EXPECT_EQ(nv("wl0_wme_ap_bk"), "9 9 9 9 9 off off");
    EXPECT_EQ(stored(0), qosFactoryRecord(0));
  }
}

TEST_F(Qos, ControllerGetAndSet) {
  Strings strings = kFactoryStrings;
  // Index 4 is the first station row, voice. Changing the txop alone shows up twice in the driver
  // value, as 2000 2000.
  strings[4] = "2 3 7 2000";  // station voice
  const Reply set = call("imi_keltocs_qosSet", fullSet(strings, 1, 1, 1));
  EXPECT_EQ(set.rc, 0);
  EXPECT_EQ(set.text, "");
  EXPECT_EQ(nv("wl0_wme_sta_vo"), "3 7 2 2000 2000 off off");

  const Reply r = call("imi_keltocs_qosGet", Params().u("radioIdx", 0));
  EXPECT_EQ(r.rc, 0);
  cJSON* root = parse(r.text);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(keysOf(root), controllerKeys());
  // The controller gets a flat object without the error and data members of the web reply, and its
  // switches are JSON booleans, not words.
  EXPECT_EQ(cJSON_GetObjectItem(root, "radioId")->valueint, 0);
  EXPECT_EQ(cJSON_GetObjectItem(root, "staVoTxopLimit")->valueint, 2000);
  EXPECT_EQ(cJSON_GetObjectItem(root, "apBkCwMax")->valueint, 1023);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(root, "wmmEnable")));
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(root, "noAckEnable")));
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(root, "uapsdEnable")));
  cJSON_Delete(root);

  // WMM off in a mode that needs it: the controller's road does not check the mode.
  setMode(k2g, RADIO_MODE_N);
  // The CLI refuses this very request in this mode. Here it is applied, and the store and the next
  // get both report WMM as off.
  EXPECT_EQ(call("imi_keltocs_qosSet", Params().u("radioIdx", 0).u("wmm_enable", 0)).rc, 0);
  EXPECT_EQ(stored(0).wmm, 0u);
  const Reply off = call("imi_keltocs_qosGet", Params().u("radioIdx", 0));
  // Searches the prints before they are joined, so the key and its value have to come out in one
  // piece.
  EXPECT_NE(off.text.find("\"wmmEnable\":\tfalse"), std::string::npos) << off.text;

  // An unknown radio yields an empty object with no error member, so a reader has to notice the
  // missing keys.
  EXPECT_EQ(joined(call("imi_keltocs_qosGet", Params().u("radioIdx", 7)).text), "{\n}");
}

}  // namespace

// The schedule's web and controller rule documents, profile documents and MAC
// texts from arbitrary bytes, through the names themselves: no crash, and the
// store keeps its invariants after every call.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/monitoring/schedule.h"
#include "core/monitoring/schedule_priv.h"
#include "platform/imi/imi.h"
#include "tests/fuzz/fuzz_schedule_check.h"

namespace {

// Turns the input into a run of handler calls on one store. Each round draws an operation byte and
// a text, puts them into a cleared parameter set, calls one handler, then copies the store out for
// fuzzschedule::check. Handler results are ignored, since a refusal is a fair answer to a bad
// document. Rounds of one input build on each other, while baseline gives every input the same
// start.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() { return n ? (--n, *p++) : 0; }
  // Up to 2 * 255 bytes; most documents are short.
  std::string text() {
    // The loop below also stops when the input ends, so the text may be shorter than len.
    const size_t len = byte() + (byte() & 0x80 ? 255 : 0);
    std::string s;
    for (size_t k = 0; k < len && n; ++k) s += static_cast<char>(byte());
    return s;
  }
};

// Gives the edit, delete and association calls something to hit. The rule's profile id is read
// from p after the add, the only step that can have set it, so the add must stay first.
void baseline() {
  ucScheduleResetForTest();
  for (const char* name : {"office", "ctl"}) {
    ScheduleProfile p{};
    strcpy(p.name, name);
    swScheduleAddProfile(&p);
    ScheduleRule r{};
    r.profileId = p.profileId;
    r.dayMask = SCHEDULE_MASK_ALL;
    r.dayOption = SCHEDULE_DAY_EVERYDAY;
    r.startHour = 8, r.endHour = 18;
    swScheduleAddRule(&r);
  }
  ucScheduleAddSsid("lobby", 0);
  const uint8_t mac[6] = {0xaa, 0xbb, 0xcc, 0, 0x11, 0x22};
  ucScheduleAddAp(mac);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int init = ucScheduleInit();
  if (init != 0) __builtin_trap();
  baseline();
  auto store = std::make_unique<ScheduleStore>();
  Input in{data, size};
  // Each round takes at least the operation byte, so the loop ends.
  while (in.n) {
    const uint8_t op = in.byte();
    const std::string text = in.text();
    imi_param_t p;
    imi_param_clear(&p);
    // Ids run from -1 to 14 and share the byte with the handler choice: 0x2e is 46, which picks
    // case 6 with id 1.
    const int32_t id = static_cast<int32_t>(op >> 4) - 1;
    switch (op % 10) {
      case 0: imi_param_set_jumbo_str(&p, "rule", text.c_str()); imi_http_scheduleAddRule(nullptr, &p); break;
      case 1:
        imi_param_set_int(&p, "ruleId", id);
        imi_param_set_jumbo_str(&p, "rule", text.c_str());
        imi_http_scheduleModRule(nullptr, &p);
        break;
      case 2: imi_param_set_jumbo_str(&p, "rule", text.c_str()); imi_keltocs_scheduleAddRule(nullptr, &p); break;
      case 3: imi_param_set_jumbo_str(&p, "rule", text.c_str()); imi_keltocs_scheduleModRule(nullptr, &p); break;
      case 4: imi_param_set_jumbo_str(&p, "rule", text.c_str()); imi_keltocs_scheduleDelRule(nullptr, &p); break;
      case 5: imi_param_set_jumbo_str(&p, "profile", text.c_str()); imi_http_scheduleAddProfile(nullptr, &p); break;
      case 6:
        imi_param_set_int(&p, "profileId", id);
        imi_param_set_jumbo_str(&p, "profile", text.c_str());
        imi_http_scheduleModProfile(nullptr, &p);
        break;
      case 7:
      case 8: {
        uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
        if (schedule::macText(text, mac) && text.size() != 17) __builtin_trap();
        imi_param_set_jumbo_str(&p, "mac", text.c_str());
        // The bits above the choice vary the rest: 0x57 is 87, so case 7 runs with "office" and
        // action 2.
        imi_param_set_str(&p, "profileName", op & 0x10 ? "office" : "++++");
        imi_param_set_uint(&p, "action", op >> 5);
        op % 10 == 7 ? imi_http_scheduleSetAssoAp(nullptr, &p) : imi_keltocs_scheduleSetAssoAp(nullptr, &p);
        break;
      }
      case 9:
        imi_param_set_int(&p, "profileId", id);
        imi_param_set_jumbo_str(&p, "profileName", text.c_str());
        imi_keltocs_scheduleAddProfile(nullptr, &p);
        break;
    }
    imi_param_clear(&p);
    if (ucScheduleGetStruct(store.get()) != 0) __builtin_trap();
    fuzzschedule::check(*store);
  }
  return 0;
}

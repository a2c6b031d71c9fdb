// Schedule store: any sequence of operations keeps the counts in range, names and
// ids unique, every association pointing at a profile or -1, every name within
// its field and every unused slot zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/monitoring/schedule.h"
#include "tests/fuzz/fuzz_schedule_check.h"

namespace {

// Reads the input as a small program of store calls, made directly and not through the web or
// controller handlers. Each operation draws its fields from Input, which yields zeros once the
// bytes run out, so the last one may run on zeros. Results are ignored; what counts is that the
// copy taken after each operation passes fuzzschedule::check. State carries over from one
// operation to the next until the next input resets it.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() { return n ? (--n, *p++) : 0; }
  int32_t i32() {
    uint32_t v = 0;
    // Highest byte first, so 0, 0, 1, 2 give 258; the shifts are done unsigned to stay clear of
    // signed overflow.
    for (int k = 0; k < 4; ++k) v = v << 8 | byte();
    return static_cast<int32_t>(v);
  }
  // A short id most of the time, so ids meet.
  int32_t id() { return (byte() & 1) ? static_cast<int32_t>(byte() % 12) - 1 : i32(); }
  std::string text(size_t max) {
    const size_t len = byte() % (max + 1);
    std::string s;
    for (size_t k = 0; k < len; ++k) s += static_cast<char>(byte());
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int init = ucScheduleInit();
  if (init != 0) __builtin_trap();
  Input in{data, size};
  // The reset uses up eight bytes, so an input of eight or fewer runs no operation.
  ucScheduleResetForTest(in.i32(), in.i32());
  auto store = std::make_unique<ScheduleStore>();
  while (in.n) {
    switch (in.byte() % 12) {
      case 0: {
        ScheduleProfile p{};
        p.profileId = in.id();
        const std::string name = in.text(34);
        // A text that fills the field leaves it without a terminator; a shorter one is followed by
        // the zeros of p.
        memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name));
        swScheduleAddProfile(&p);
        break;
      }
      case 1: {
        // Drawn in its own statement, because the order in which call arguments are evaluated is
        // not fixed and the same input must replay the same way.
        const int32_t id = in.id();
        ucScheduleEditProfile(id, in.text(34).c_str());
        break;
      }
      case 2: {
        ScheduleProfile p{};
        p.profileId = in.id();
        swScheduleDelProfile(&p);
        break;
      }
      case 3:
      case 4: {
        ScheduleRule r{};
        r.ruleId = in.id();
        r.profileId = in.id();
        r.dayOption = in.byte() % 5;
        r.dayMask = in.byte();
        r.allDay = in.byte() % 3;
        // The ranges run past the clock, hours to 25 and minutes to 61, so rules with impossible
        // times are tried too.
        r.startHour = in.byte() % 26, r.startMin = in.byte() % 62, r.endHour = in.byte() % 26, r.endMin = in.byte() % 62;
        if (in.byte() & 1)
          swScheduleAddRule(&r);
        else
          ucScheduleEditRule(&r);
        break;
      }
      case 5: {
        const int32_t rule = in.id();
        ucScheduleDelRule(rule, in.id());
        break;
      }
      case 6: {
        const std::string ssid = in.text(34);
        const uint8_t op = in.byte() % 3;
        swScheduleApiSsidOp(op, in.text(34).c_str(), ssid.c_str(), in.byte() % 3);
        break;
      }
      case 7: {
        ScheduleSsidAsso a{};
        const std::string ssid = in.text(34);
        memcpy(a.ssid, ssid.data(), std::min(ssid.size(), sizeof a.ssid));
        a.radio = in.byte() % 3;
        a.profileId = in.id();
        a.action = in.byte();
        ucScheduleEditAssoSsid(&a);
        break;
      }
      case 8:
      case 9: {
        uint8_t mac[6] = {};
        // Only the last byte varies, giving 30 addresses; case 10 draws from the same set, so its
        // edits can meet APs added here.
        mac[5] = in.byte() % 30;
        if (in.byte() & 1)
          ucScheduleAddAp(mac);
        else
          ucScheduleDelAp(mac);
        break;
      }
      case 10: {
        ScheduleApAsso a{};
        a.mac[5] = in.byte() % 30;
        a.profileId = in.id();
        a.action = in.byte();
        ucScheduleEditAssoAp(&a);
        break;
      }
      case 11:
        swScheduleClearCfg();
        break;
    }
    if (ucScheduleGetStruct(store.get()) != 0) __builtin_trap();
    fuzzschedule::check(*store);
  }
  return 0;
}

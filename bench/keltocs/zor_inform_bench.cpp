// The inform: building it in place and printing it with full lists, next to
// its floor measured in the same run.
//   zor_inform_bench [ROUNDS]
// The lists come from an in-process responder behind keltocs's IMI seam
// (256 clients, 256 portal clients, 100 rogue and 128 trusted access points,
// 256 log lines, 16 SSIDs). Floor: the same IMI calls with the same replies,
// one cJSON_Parse of the final text and one cJSON_Print of it. Also the
// text's size and the pacing the filter adds on the wire (reported apart).
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "bench/support/best_of.h"
#include "keltocs/zor_bio.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_reg.h"

namespace {

// Measures how long one inform takes to build and print when every list is answered from memory.
// fillReplies loads a table of canned answers by function name, and respond, installed as the IMI
// executor, serves both the measured path and the floor from it. The measured path runs first in
// each round, because the floor parses the text it produced. A last step sends that text through
// the BIO filter over a socket pair, with a thread draining the far end, to total the pauses.
std::map<std::string, std::string> g_replies;

int respond(const void* key, int, const char* name, imi_param_t*) {
  // Names without a canned answer fail with -1, as a call that could not be made, so a function
  // missing from the table is not taken for an empty reply.
  const auto it = g_replies.find(name);
  if (it == g_replies.end()) return -1;
  zor_imi_print(key, it->second.c_str());
  return 0;
}

std::string list(int n, const std::function<std::string(int)>& one) {
  std::string s = "[";
  // The comma goes before each element but the first, so no trailing comma breaks the JSON; n = 0
  // gives "[]".
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + one(i);
  return s + "]";
}

std::string mac(int i, int tag) {
  char b[18];
  // 17 characters and the terminating zero fill the 18 bytes exactly. The tag keeps the lists
  // apart and i fills the last two octets: mac(300, 2) is 02:02:00:00:01:2c.
  std::snprintf(b, sizeof b, "02:%02x:00:00:%02x:%02x", tag, (i >> 8) & 255, i & 255);
  return b;
}

void fillReplies() {
  const auto client = [](int i) {
    return R"({"clientMac":")" + mac(i, 1) + R"(","ip":"192.168.1.)" + std::to_string(i % 250 + 2) +
           R"(","hostName":"laptop-)" + std::to_string(i) + R"(","ssid":"office-)" + std::to_string(i % 8) +
           R"(","radioId":)" + std::to_string(i % 2) +
           R"(,"rssi":-57,"txRate":866,"rxRate":780,"upTime":86400,"txBytes":123456789,"rxBytes":987654321})";
  };
  const auto ap = [](int i) {
    return R"({"bssid":")" + mac(i, 2) + R"(","ssid":"neighbour-)" + std::to_string(i) +
           R"(","channel":)" + std::to_string(1 + i % 11) + R"(,"rssi":-71,"security":"WPA2-PSK","type":"rogue"})";
  };
  const auto ssid = [](int i) {
    return R"({"ssid":"office-)" + std::to_string(i) + R"(","clients":16,"txBytes":123456789,"rxBytes":98765432})";
  };
  g_replies = {
      {"imi_keltocs_monitorApDevinfoRpmHtmRead",
       R"({"name":"AP-2200","model":"AP-2200","firmwareVersion":"1.0.0","sys_time":"2026-12-17 22:00:00","upTime":"1 day","cpuUti":"3%","memUti":"40%"})"},
      {"imi_keltocs_monitorClientClientRpmHtmLoad", list(256, client)},
      {"imi_keltocs_monitorClientPortaluserRpmHtmLoad", list(256, client)},
      {"imi_keltocs_monitorApInterfaceRpmHtmRead",
       R"({"txBytes":123456789,"rxBytes":987654321,"txPackets":123456,"rxPackets":654321,"errors":0})"},
      {"imi_keltocs_monitorApWsettingRpmHtmRead",
       R"({"channel":36,"txPower":20,"mode":"11ac","bandwidth":80,"ssidCount":8})"},
      {"imi_keltocs_monitorSsidRpmHtmLoad", list(8, ssid)},
      {"imi_keltocs_LogListGet", list(256, [](int i) {
         // The seconds run from 10 to 59, which keeps them at two digits without padding.
         return R"({"time":"2026-12-17 21:59:)" + std::to_string(10 + i % 50) +
                R"(","type":"system","level":"notice","logContent":"client )" + mac(i, 3) + R"( associated on office-3"})";
       })},
      {"bench_portal_users", "[]"},
      {"bench_rogue_global", R"({"rogueApGlobal":{"enable":true,"interval":10}})"},
      {"bench_rogue_scan", "{}"},
      {"bench_rogue_list", list(100, ap)},
      {"bench_trust_list", list(128, ap)},
  };
}

// Operations not in the registry yet, in the common form: one call, the reply parsed.
template <const char* Name>
int benchGet(const cJSON*, cJSON** out) {
  // The registry holds plain function pointers with no room for extra data, so the name is a
  // template argument and each operation gets its own function. A failed call returns -1; a reply
  // that does not parse leaves null in *out and still returns 0.
  ZorBlock b;
  ZorReply reply(1 << 16);
  if (zor_imi_call(&reply, Name, &b.p) != 0) return -1;
  // The caller may pass no place for a result, in which case the reply is fetched but not parsed.
  if (out) *out = zor_parse_reply(reply);
  return 0;
}
constexpr char kUsers[] = "bench_portal_users", kGlobal[] = "bench_rogue_global", kScan[] = "bench_rogue_scan",
               kRogue[] = "bench_rogue_list", kTrust[] = "bench_trust_list";

// The calls of one inform of a dual-radio access point, in its order.
const char* const kCalls[] = {
    "imi_keltocs_monitorApDevinfoRpmHtmRead",       "imi_keltocs_monitorClientClientRpmHtmLoad",
    "imi_keltocs_monitorClientPortaluserRpmHtmLoad", "imi_keltocs_monitorApInterfaceRpmHtmRead",
    "imi_keltocs_monitorApWsettingRpmHtmRead",       "imi_keltocs_monitorApInterfaceRpmHtmRead",
    "imi_keltocs_monitorApWsettingRpmHtmRead",       "imi_keltocs_monitorApInterfaceRpmHtmRead",
    "imi_keltocs_LogListGet",                        kUsers,
    "imi_keltocs_monitorSsidRpmHtmLoad",             "imi_keltocs_monitorSsidRpmHtmLoad",
    kGlobal,                                         kRogue,
    kTrust};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  zor_log_init("/dev/null");
  fillReplies();
  // Must be in place before the first build, since from here on calls are answered by respond and
  // no other process is needed.
  zor_imi_set_exec(respond);
  // The registry is emptied, then given its regular entries, and only then the bench operations.
  // Clearing later would drop them again.
  ZOR_reg_op_clear();
  ZOR_reg_init();
  // Static, because the registry is given their addresses. The scan sits in the third slot, where
  // the others have null, so it is registered for the other kind of operation than the gets.
  static const ZorRegInfo users{0, benchGet<kUsers>, nullptr}, global{0, benchGet<kGlobal>, nullptr},
      scan{0, nullptr, benchGet<kScan>}, rogue{0, benchGet<kRogue>, nullptr}, trust{0, benchGet<kTrust>, nullptr};
  ZOR_reg_op(18, &users);
  ZOR_reg_op(31, &global);
  ZOR_reg_op(35, &scan);
  ZOR_reg_op(32, &rogue);
  ZOR_reg_op(33, &trust);

  ZorSession s;
  s.ownMac = {0x02, 0x00, 0x5e, 0x0a, 0xbc, 0x01};
  inet_pton(AF_INET, "192.168.0.254", &s.localAddr.sin_addr);
  s.multiRadio = 1;
  // One untimed build shows that the set-up works before any measuring starts.
  if (ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, 0) != 0) {
    std::fprintf(stderr, "the inform could not be built\n");
    return 1;
  }
  std::string text;
  size_t sink = 0;
  double tFloor = 0, tOurs = 0;
  for (int r = 0; r < 5; ++r) {
    tOurs += bestSeconds(rounds, [&] {
      if (ZOR_build_mngr_inform_js(&s, "success", ZOR_MSG_INFORM, 1) != 0) std::exit(1);
      zor_carry_clear();  // as a delivered inform does
      ZorJsonText t(cJSON_Print(s.informJs.get()));
      // Kept for the floor, which parses this very text, and for the wire test below.
      text = t.get();
    });
    tFloor += bestSeconds(rounds, [&] {
      for (const char* name : kCalls) {
        ZorBlock b;
        ZorReply reply(1 << 16);
        zor_imi_call(&reply, name, &b.p);
        // Adding up the sizes gives the results a visible use, so the work cannot be dropped as
        // unused; the exit status at the end depends on it.
        sink += reply.text.size();
      }
      ZorJson doc(cJSON_Parse(text.c_str()));
      ZorJsonText t(cJSON_Print(doc.get()));
      sink += std::strlen(t.get());
    });
  }
  // Each sum holds five best times, so dividing by 5 gives their mean: a sum of 0.010 s prints as
  // 2.00 ms.
  std::printf("inform build and print (%zu-byte text)  floor (same calls, one parse and print): %.2f ms  "
              "ours: %.2f ms  ratio %.2fx (aim <= 1.3x)\n",
              text.size(), tFloor / 5 * 1e3, tOurs / 5 * 1e3, tOurs / tFloor);

  // The filter's pacing of that text on the wire, reported instead of slept.
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 1;
  std::thread drain([fd = sv[1]] {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      // Only end of file stops the thread. The socket does not block, so an empty one returns -1
      // and the thread sleeps briefly before trying again.
      if (n == 0) break;
      if (n < 0) usleep(100);
    }
  });
  // Static, so that the lambda below can reach them without a capture; only a captureless lambda
  // converts to a plain function pointer.
  static long pauses = 0, writes = 0;
  zor_bio_set_trace([](void*, char kind, int n) { (kind == 'p' ? pauses : writes) += n; }, nullptr);
  const unsigned char key[16] = {1};
  ZorBioPtr bio(BIO_new_zor(sv[0], key, 16));
  // The length includes the terminating zero of the text.
  const int sent = ZOR_BIO_write_until(bio.get(), text.c_str(), static_cast<int>(text.size()) + 1);
  bio.reset();
  zor_bio_set_trace(nullptr, nullptr);
  // Ends the stream so that the drain thread reads 0 and can be joined. The descriptors are closed
  // only after the join, so the thread never reads from a closed one.
  shutdown(sv[0], SHUT_WR);
  drain.join();
  close(sv[0]);
  close(sv[1]);
  std::printf("inform on the wire: %d bytes written, pacing %ld ms (the filter's pauses, apart from the above)\n",
              sent, pauses);
  return sink == 0 ? 1 : 0;
}

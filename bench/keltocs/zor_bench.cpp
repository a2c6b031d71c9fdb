// keltocs's hot paths next to their floors, measured in the same run:
//   zor_bench log [LINES]   zor_vlog against open, append one line, close
//   zor_bench ops [ROUNDS]  (in a device) 56 items of a bench-only operation
//                           through ZOR_op_handler to fakecore, per item,
//                           against one empty IMI call plus cJSON_Parse of
//                           the same reply
#include <cjson/cJSON.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/best_of.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_reg.h"
#include "tests/support/test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of five runs of `body`, in seconds: the floor and the measured path
// alternate, so a busy machine slows both alike.
// Best of five.
template <typename Fn>
double best(Fn&& body) {
  return bestSeconds(5, body);
}

int bench_log(int lines) {
  char tmpl[] = "/tmp/zorbench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, ours = dir + "/zor.log", floorPath = dir + "/floor.log";
  zor_log_init(ours.c_str());
  const char* mac = "00-0a-eb-13-7b-00";
  double tFloor = 0, tOurs = 0;
  // Floor and measured path take turns in each round, and the five best times of each are summed,
  // so a slow spell of the machine does not fall on one side only.
  for (int round = 0; round < 5; ++round) {
    tFloor += best([&] {
      for (int i = 0; i < lines; ++i) {
        FILE* f = std::fopen(floorPath.c_str(), "a+");
        if (!f) std::exit(1);
        // The floor formats a comparable line, with the same zor_log_now call and the same MAC
        // text, so the difference lies in the logging path rather than in the amount written.
        std::fprintf(f, "%08x [ZOR][ERROR]<%s>%s():%5d @ mac check failed, mac = %s\n\n\r\n", 0x1234u,
                     zor_log_now().data(), "bench_log", __LINE__, mac);
        std::fclose(f);
      }
    });
    tOurs += best([&] {
      for (int i = 0; i < lines; ++i) ZOR_ERR("mac check failed, mac = %s\n\n\r", mac);
    });
  }
  // Each summed time covers one pass of `lines` lines, so five passes stand over the sum: 2000
  // lines and a sum of 0.05 s give 200000 lines/s.
  const double fRate = 5 * lines / tFloor, oRate = 5 * lines / tOurs;
  std::printf("error log lines/s  floor (open, append, close): %.0f  zor_vlog: %.0f  ratio %.2fx (aim >= 0.8x)\n",
              fRate, oRate, oRate / fRate);
  testutil::runCommand("rm -rf '" + dir + "'");
  return 0;
}

// These names serve twice, as keys of the script that fakecore is given and as the functions
// called over IMI, so both uses must keep the same spelling.
const char kBenchName[] = "imi_bench_devinfo";
const char kEmptyName[] = "imi_bench_empty";
// Holds the text that fakecore is told to answer and that the floor parses itself. It must be
// filled before the script is built.
std::string g_reply;

// A get in the common form: one text parameter, the call, the parsed reply.
int bench_get(const cJSON* item, cJSON** out) {
  const char* mac = zor_member_text(item, "mac");
  if (!mac || !out) return -1;
  ZorBlock b;
  imi_param_set_str(&b.p, "apMac", mac);
  ZorReply reply(1024);
  zor_imi_call(&reply, kBenchName, &b.p);
  *out = zor_parse_reply(reply);
  // A reply that does not parse leaves a null pointer in *out and counts as a failure, which ends
  // the benchmark through the check on ZOR_op_handler. On success the caller owns the tree and
  // deletes it.
  return *out ? 0 : -1;
}
constexpr ZorRegInfo kBenchOp{0, bench_get, nullptr};
constexpr int kBenchOpNumber = 19;  // never used by the product

int bench_ops(int rounds) {
  ZorJson model(cJSON_CreateObject());
  for (const char* k : {"model", "hwVer", "fwVer", "name", "ip", "mask", "gateway", "uptime", "cpu", "mem"})
    cJSON_AddStringToObject(model.get(), k, "AP-2200 v1.0 build 20261217 rel.62714 (5553)");
  ZorJsonText text(cJSON_Print(model.get()));
  // Copied into a std::string because the printed text belongs to the ZorJsonText, while the timed
  // lambdas read g_reply.
  g_reply = text.get();
  ZorJson scriptJson(cJSON_CreateObject());
  cJSON_AddItemToObject(scriptJson.get(), kBenchName, cJSON_CreateObject());
  cJSON_AddStringToObject(cJSON_GetObjectItem(scriptJson.get(), kBenchName), "reply", g_reply.c_str());
  // An entry without a "reply" member: the floor's call needs the function to exist but takes no
  // text from it.
  cJSON_AddItemToObject(scriptJson.get(), kEmptyName, cJSON_CreateObject());
  ZorJsonText script(cJSON_PrintUnformatted(scriptJson.get()));
  testutil::writeFile("/tmp/zorbench.json", script.get());
  const pid_t core = testutil::spawnProgram(FAKECORE_BIN, {"fakecore", "2", "/tmp/zorbench.json", "-"},
                                            "/tmp/zorbench-fakecore.log");
  imi_client_init(zor_imi_print);
  // Being spawned is not enough; the timed calls may start only once the function is served.
  // kEmptyName is polled because the floor calls it directly.
  if (core <= 0 || !testutil::waitFor([] { return imi_function_served(IMI_PROC_CORE, kEmptyName) == 1; }, 20000)) {
    std::fprintf(stderr, "fakecore did not start\n");
    return 1;
  }
  // Log output goes to the null device, so disk writes do not enter the per-item times.
  zor_log_init("/dev/null");
  ZOR_reg_op_clear();
  ZOR_reg_op(kBenchOpNumber, &kBenchOp);
  ZorJson item(cJSON_Parse(R"({"mac":"00-0a-eb-13-7b-00"})"));
  constexpr int kItems = 56;
  const int calls = rounds * kItems;
  double tFloor = 0, tOurs = 0;
  for (int round = 0; round < 5; ++round) {
    tFloor += best([&] {
      static const int key = 0;
      for (int i = 0; i < calls / 5; ++i) {
        imi_param_t p;
        imi_param_clear(&p);
        // The connection entry is added and removed around each call, so its cost counts towards
        // every floor item.
        imi_add_conn_env(kZorConnClass, &key);
        imi_execute(&key, kZorConnClass, IMI_PROC_CORE, kEmptyName, &p);
        imi_delete_conn_env(kZorConnClass, &key);
        ZorJson parsed(cJSON_Parse(g_reply.c_str()));
        if (!parsed) std::exit(1);
      }
    });
    tOurs += best([&] {
      for (int i = 0; i < calls / 5; ++i) {
        cJSON* out = nullptr;
        if (ZOR_op_handler(kBenchOpNumber, kZorOpGet, item.get(), &out) != 0) std::exit(1);
        cJSON_Delete(out);
      }
    });
  }
  // The integer division comes first on purpose, to match the loops: one round gives 56 calls, 56
  // / 5 = 11 per pass, and 11 * 5 = 55 items really run. Dividing by 56 would understate the time
  // per item.
  const double per = calls / 5 * 5;
  const double fUs = tFloor / per * 1e6, oUs = tOurs / per * 1e6;
  std::printf("set/get item (%zu-byte reply, %d items a message)  floor (empty call + parse): %.1f us  "
              "ZOR_op_handler: %.1f us  ratio %.2fx (aim <= 1.3x)\n",
              g_reply.size(), kItems, fUs, oUs, oUs / fUs);
  kill(core, SIGTERM);
  // Reaps fakecore after the signal, so no child is left running when the result is returned.
  waitpid(core, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  // Zero marks a count that was not given, and the calls below replace it with their defaults. A
  // given count is raised to at least 1, so text that is not a number runs once.
  const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
  if (what == "log") return bench_log(n ? n : 2000);
  if (what == "ops") return bench_ops(n ? n : 20);
  std::fprintf(stderr, "usage: zor_bench log [LINES] | ops [ROUNDS]\n");
  return 2;
}

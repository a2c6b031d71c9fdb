// Building core's running configuration as it stands, through the save of an
// unchanged configuration (the build and its digest, no file written): the
// median of N calls in milliseconds, and the text's size. Inside a device:
// bench_wireless_runcfg_build [N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "platform/imi/imi.h"
#include "spawn_floor.h"

namespace {
size_t g_bytes = 0;
void count(const void*, const char* text) { g_bytes += std::strlen(text); }
}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20;
  if (n <= 0) {
    std::fprintf(stderr, "usage: bench_wireless_runcfg_build [N]\n");
    return 2;
  }
  static const char key[] = "runcfg-bench";
  imi_client_init(count);
  std::vector<double> ms;
  for (long i = 0; i < n; ++i) {
    imi_param_t params;
    imi_param_clear(&params);
    imi_add_conn_env(0, key);
    const auto start = std::chrono::steady_clock::now();
    const int r = imi_execute(key, 0, IMI_PROC_CORE, "imi_http_set_saveConfig", &params);
    ms.push_back(benchwl::millisSince(start));
    imi_delete_conn_env(0, key);
    if (r < 0) {
      std::fprintf(stderr, "bench_wireless_runcfg_build: save answered %d\n", r);
      return 1;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.2f\n", ms[ms.size() / 2]);
  return 0;
}

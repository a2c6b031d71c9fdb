// IMI inside a device: the device's socket folder, a nested call between two
// processes, and the client tool found on the device's PATH.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/imi/imi.h"
#include "tests/imi/imi_test_support.h"

namespace {

// Taken by record for each append. The test compares the list without it, which holds because
// imi_execute has returned by then.
std::mutex g_mu;
std::vector<std::string> g_prints;

void record(const void* key, const char* text) {
  if (imi_test_relay(key, text)) return;
  std::lock_guard lk(g_mu);
  g_prints.push_back(text);
}

TEST(ImiDevice, NestedCallAndClientTool) {
  ASSERT_EQ(getenv("AP_IMI_DIR"), nullptr) << "the device's own folder is under test";
  ASSERT_EQ(imi_process_init([] { imi_function_register(1, kPing, imi_test_ping); }, record, 20), 0);
  Peer peer(21);

  static const int key = 0;
  // The depth drops by one at each hop between 21 and 20, so 3 gives four prints, 3 down to 0, and
  // the result is the starting depth.
  imi_param_t p = ping_params(3, 20, 21);
  imi_add_conn_env(0, &key);
  EXPECT_EQ(imi_execute(&key, 0, 21, kPing, &p), 3);
  imi_delete_conn_env(0, &key);
  EXPECT_EQ(g_prints, (std::vector<std::string>{"ping21:3\n", "ping20:2\n", "ping21:1\n", "ping20:0\n"}));

  struct stat sb{};
  ASSERT_EQ(stat("/tmp/.apdev/imi", &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  ASSERT_EQ(stat("/tmp/.apdev/imi/21.sock", &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  // Run by its bare name, so the shell has to find it on PATH. Process 21 calls back into 20, this
  // test, which must still be serving.
  FILE* f = popen("imicall -p 21 ping int:depth=1 int:other=20 int:self=21", "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(f), 0);
  EXPECT_EQ(out, "ping21:1\nping20:0\nresult: 1\n");
}

}  // namespace

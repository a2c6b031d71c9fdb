// The log lists of the web and the controller, each as a ratio to a floor
// measured in the same run: cJSON's own print of the same document built from
// entries already read. Then the receiver's rate while lists are built, as a
// ratio to its rate alone.
//   1. imi_HttpSyslogGetLogList's text on a full ring (1,024 records);
//   2. imi_keltocs_LogListGet's text with 256 new records;
//   3. records through the receiver step, alone and beside a list builder.
#include <cjson/cJSON.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mzsyslogd/syslog_mail.h"

namespace {

using Clock = std::chrono::steady_clock;

SyslogEntry record(int k) {
  SyslogEntry e{};
  e.kind = SYSLOG_KIND_RECORD;
  e.logId = 0x20300003;
  strcpy(e.time, "2026-01-02 03:04:05");
  snprintf(e.message, sizeof e.message, "Failed to find partition n%d of a longer text, as records have .", k);
  return e;
}

template <typename F>
double medianSeconds(int runs, F f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = Clock::now();
    f();
    t.push_back(std::chrono::duration<double>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The floor: the same document from entries in hand, printed by cJSON.
std::string floorText(const std::vector<WebLogInfo>& entries, bool web) {
  cJSON* list = cJSON_CreateArray();
  for (const auto& w : entries) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "time", w.time);
    cJSON_AddStringToObject(o, "type", w.type);
    cJSON_AddStringToObject(o, "level", w.level);
    cJSON_AddStringToObject(o, web ? "msg" : "logContent", w.msg);
    cJSON_AddItemToArray(list, o);
  }
  cJSON* root = list;
  if (web) {
    root = cJSON_CreateObject();
    cJSON_AddTrueToObject(root, "success");
    cJSON_AddFalseToObject(root, "timeout");
    cJSON_AddItemToObject(root, "data", list);
  }
  char* text = cJSON_Print(root);
  std::string out = text;
  cJSON_free(text);
  cJSON_Delete(root);
  return out;
}

std::vector<WebLogInfo> newestFirst(int n) {
  std::vector<WebLogInfo> out;
  for (int i = n - 1; i >= 0; i -= 10) {
    WebLogInfo chunk[10];
    int got = 0;
    logWebReadBuf(i, LOG_MODULE_ALL, 7, chunk, &got);
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

}  // namespace

int main() {
  char dir[] = "/tmp/syslog_web_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("AP_IMI_DIR", dir, 1);
  const std::string flash = std::string(dir) + "/syslog.cfg";
  syslogFlashSetPath(flash.c_str());
  if (syslogRingLockCreate() != 0 || syslogRingInit() != 0 || syslogFlashLockCreate() != 0 ||
      syslogFlashInit() != 0 || syslogModuleInit() != 0)
    return 1;
  int k = 0;
  for (; k < SYSLOG_RING_SIZE; ++k) {
    const SyslogEntry e = record(k);
    syslogBufAdd(&e);
  }
  constexpr int kRuns = 31;

  const auto entries = newestFirst(SYSLOG_RING_SIZE);
  size_t sink = 0;
  const double webFloor = medianSeconds(kRuns, [&] { sink += floorText(entries, true).size(); });
  const double web = medianSeconds(kRuns, [&] { sink += syslogWebListText().size(); });
  std::printf("web list, 1024 records:        %.3f ms, floor %.3f ms, %.2f x floor\n", web * 1e3, webFloor * 1e3,
              web / webFloor);

  std::vector<double> kt, kf;
  for (int run = 0; run < kRuns; ++run) {
    syslogKeltocsListText();  // everything so far reported
    for (int i = 0; i < 256; ++i, ++k) {
      const SyslogEntry e = record(k);
      syslogBufAdd(&e);
    }
    const auto mine = newestFirst(256);
    kf.push_back(medianSeconds(1, [&] { sink += floorText(mine, false).size(); }));
    kt.push_back(medianSeconds(1, [&] { sink += syslogKeltocsListText().size(); }));
  }
  std::sort(kt.begin(), kt.end());
  std::sort(kf.begin(), kf.end());
  std::printf("controller list, 256 new:      %.3f ms, floor %.3f ms, %.2f x floor\n", kt[kRuns / 2] * 1e3,
              kf[kRuns / 2] * 1e3, kt[kRuns / 2] / kf[kRuns / 2]);

  // The receiver step alone, then with a list built over and over beside it.
  constexpr int kRecords = 200000;
  const SyslogEntry e = record(7);
  auto receive = [&] {
    const auto a = Clock::now();
    for (int i = 0; i < kRecords; ++i) syslogHandleMessage(&e, sizeof e);
    return kRecords / std::chrono::duration<double>(Clock::now() - a).count();
  };
  const double alone = receive();
  std::atomic<bool> stop{false};
  std::thread lists([&] {
    while (!stop) sink += syslogWebListText().size();
  });
  const double beside = receive();
  stop = true;
  lists.join();
  std::printf("receiver: %.0f records/s alone, %.0f beside lists, %.2f of its rate\n", alone, beside, beside / alone);
  std::printf("(%zu)\n", sink % 10);
  unlink(flash.c_str());
  rmdir(dir);
  return 0;
}

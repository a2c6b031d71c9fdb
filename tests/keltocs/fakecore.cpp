// fakecore: a stand-in for the process that keltocs calls (core, 2; the log
// daemon, 6; the web server, 4). It serves the names of its script, answers
// each call as the script says, and records every call as one JSON line.
//
//   fakecore PROC SCRIPT RECORD
//
// SCRIPT is a JSON object {NAME: ANSWER, ...}, read again when it changes (the
// names served are those of the first reading; replace the file by a rename,
// since a rewrite in place within one clock tick may keep its time and size). ANSWER members, all optional:
//   "result": the handler's result (0)
//   "results": [R0, R1, ...], the results of the name's first calls since the
//              script was read, in order ("result" after them)
//   "reply": a text printed as it is (none: nothing printed)
//   "replyBytes": N, a JSON string of exactly N bytes printed instead
//   "sleepMs": a pause before answering
//   "die": true, the process ends in the middle of the call
// RECORD "-" records nothing (benchmarks). A record line: {"proc", "name", "class", "params": [{"name", "type", "value"}]};
// "value" is a number for int and uint, the text for str and jumbo, hex for mem.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "keltocs/zor_json.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "tests/support/test_util.h"

namespace {

constexpr size_t kMaxNames = 64;
int g_proc = 0;
std::string g_script, g_record;
std::array<std::string, kMaxNames> g_names;

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

void record(imi_conn_env* env, const std::string& name, const imi_param_t* p) {
  if (g_record == "-") return;
  ZorJson line(cJSON_CreateObject());
  cJSON_AddNumberToObject(line.get(), "proc", g_proc);
  cJSON_AddStringToObject(line.get(), "name", name.c_str());
  cJSON_AddNumberToObject(line.get(), "class", imi_env_class(env));
  cJSON* params = cJSON_AddArrayToObject(line.get(), "params");
  imi_param_walk(p, [&](const imi_param_value& v) {
    cJSON* e = cJSON_CreateObject();
    cJSON_AddStringToObject(e, "name", std::string(v.name).c_str());
    cJSON_AddStringToObject(e, "type", imi_param_type_name(v.type));
    switch (v.type) {
      case imi_param_type::Int: cJSON_AddNumberToObject(e, "value", static_cast<int32_t>(v.number)); break;
      case imi_param_type::Uint: cJSON_AddNumberToObject(e, "value", v.number); break;
      case imi_param_type::Mem: cJSON_AddStringToObject(e, "value", hex(v.text).c_str()); break;
      default: cJSON_AddStringToObject(e, "value", std::string(v.text).c_str()); break;
    }
    cJSON_AddItemToArray(params, e);
    return true;
  });
  ZorJsonText text(cJSON_PrintUnformatted(line.get()));
  std::string out = text.get();
  out += '\n';
  const int fd = open(g_record.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    writeAll(fd, out);
    close(fd);
  }
}

// The script as parsed, read again when the file changes.
std::mutex g_scriptMu;
ZorJson g_parsed;
timespec g_mtime{};
off_t g_size = -1;
ino_t g_ino = 0;
std::array<size_t, kMaxNames> g_callCount{};  // per name, since the script was read

ZorJson script_now(size_t index, size_t* call) {
  std::lock_guard lk(g_scriptMu);
  struct stat sb{};
  if (stat(g_script.c_str(), &sb) == 0 &&
      (sb.st_mtim.tv_sec != g_mtime.tv_sec || sb.st_mtim.tv_nsec != g_mtime.tv_nsec || sb.st_size != g_size || sb.st_ino != g_ino)) {
    g_parsed.reset(cJSON_Parse(testutil::readFile(g_script).c_str()));
    g_mtime = sb.st_mtim;
    g_size = sb.st_size;
    g_ino = sb.st_ino;
    g_callCount.fill(0);
  }
  *call = g_callCount[index]++;
  return ZorJson(g_parsed ? cJSON_Duplicate(g_parsed.get(), true) : nullptr);
}

int answer(size_t index, imi_conn_env* env, imi_param_t* p) {
  const std::string& name = g_names[index];
  record(env, name, p);
  size_t call = 0;
  ZorJson script = script_now(index, &call);
  const cJSON* a = cJSON_GetObjectItemCaseSensitive(script.get(), name.c_str());
  const cJSON* sleepMs = cJSON_GetObjectItem(a, "sleepMs");
  if (cJSON_IsNumber(sleepMs)) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs->valueint));
  const cJSON* bytes = cJSON_GetObjectItem(a, "replyBytes");
  if (cJSON_IsNumber(bytes) && bytes->valueint >= 2) {
    std::string text(static_cast<size_t>(bytes->valueint), 'a');
    text.front() = text.back() = '"';
    imi_print(env, text.c_str());
  } else if (const char* reply = cJSON_GetStringValue(cJSON_GetObjectItem(a, "reply"))) {
    imi_print(env, reply);
  }
  if (cJSON_IsTrue(cJSON_GetObjectItem(a, "die"))) _exit(3);
  const cJSON* result = cJSON_GetArrayItem(cJSON_GetObjectItem(a, "results"), static_cast<int>(call));
  if (!cJSON_IsNumber(result)) result = cJSON_GetObjectItem(a, "result");
  return cJSON_IsNumber(result) ? result->valueint : 0;
}

template <size_t I>
int handler(imi_conn_env* env, imi_param_t* p) {
  return answer(I, env, p);
}

template <size_t... I>
constexpr std::array<imi_handler_t, kMaxNames> handlers(std::index_sequence<I...>) {
  return {handler<I>...};
}
constexpr auto kHandlers = handlers(std::make_index_sequence<kMaxNames>());

void registerNames() {
  ZorJson script(cJSON_Parse(testutil::readFile(g_script).c_str()));
  size_t n = 0;
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, script.get()) {
    if (n == kMaxNames || !e->string) break;
    g_names[n] = e->string;
    imi_function_register(1, e->string, kHandlers[n]);
    ++n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  rtUnbufferedStdio();
  if (argc != 4) {
    std::fprintf(stderr, "usage: fakecore PROC SCRIPT RECORD\n");
    return 2;
  }
  g_proc = std::atoi(argv[1]);
  g_script = argv[2];
  g_record = argv[3];
  if (imi_process_init(registerNames, nullptr, g_proc) != 0) return 1;
  for (;;) pause();
}

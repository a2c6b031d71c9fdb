// webserver: the device's web server (IMI process 4). Serves the web
// handlers of the device's processes over HTTP, by the names its table lists:
//
//   GET|POST /imi/NAME?PARAM=VALUE...
//
// and answers with the text the handler printed (its JSON), the handler's
// result in the header X-Imi-Result. See README.md beside this file.
//
//   webserver [--port N] [--names FILE]
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <cjson/cJSON.h>
#include <httplib.h>

#include "platform/imi/imi.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/webserver/http_guard.h"
#include "platform/webserver/web_file.h"
#include "platform/webserver/web_names.h"

namespace {

using web::answerError;

constexpr int kConnClass = IMI_PROC_WEB;
// A handler printing more than this is cut off with an error, not held.
constexpr size_t kMaxReply = 4 * 1024 * 1024;
// Until web logins exist, only these callers are served (besides the device itself).
constexpr const char* kLanTestAddress = "192.168.0.100";
constexpr const char* kImiPath = R"(/imi/([A-Za-z0-9_]+))";
constexpr const char* kUploadPath = R"(/upload/([A-Za-z0-9_]+))";

std::atomic<uint32_t> gManagedMode{0};

// The log daemon's list goes to this file, its flash log comes as a download.
constexpr const char* kLogListName = "imi_HttpSyslogGetLogList";
constexpr const char* kLogListFile = "/tmp/syslog";
constexpr const char* kFlashLogName = "imi_HttpSyslogBackUp";

// The list file as the daemon wrote it, never through a link; false when it
// cannot be read or is larger than any reply.
bool readLogList(std::string& text) {
  const int fd = open(kLogListFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxReply) text.append(buf, static_cast<size_t>(n));
  close(fd);
  if (n < 0 || text.size() > kMaxReply) return false;
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return true;
}

// The reply being collected for one call; its address is the call's key.
struct Reply {
  std::string text;
  bool overflow = false;
};

std::mutex gLiveMu;
std::set<const void*> gLive;

void webPrint(const void* key, const char* text) {
  std::lock_guard lk(gLiveMu);
  if (!gLive.count(key)) return;
  auto* r = static_cast<Reply*>(const_cast<void*>(key));
  const size_t len = std::strlen(text);
  if (r->overflow || r->text.size() + len > kMaxReply) {
    r->overflow = true;
    return;
  }
  r->text.append(text, len);
}

int imi_http_setManagedMode(imi_conn_env*, imi_param_t* params) {
  uint32_t mode = 0;
  if (!params || imi_param_get_uint(params, "managedMode", &mode) != 0 || mode > 1) return -1;
  gManagedMode.store(mode);
  std::fprintf(stderr, "webserver: managed mode %u\n", mode);
  return 0;
}

void registerNames() {
  imi_function_register(1, "imi_http_setManagedMode", imi_http_setManagedMode);
  imi_function_register(1, "imi_HttpFirmwareUpload", imi_HttpFirmwareUpload);
}

// Until web logins exist: the device itself (loopback or the address the
// caller reached) and the sandbox's LAN side.
bool callerAllowed(uint32_t peer, uint32_t local) {
  static const uint32_t lanTest = ntohl(inet_addr(kLanTestAddress));
  return (peer >> 24) == 127 || peer == local || peer == lanTest;
}

// `staged`: the posted file of an upload, "" for other requests.
void serveImi(const web::NameTable& table, const httplib::Request& req, const httplib::Params& given,
              httplib::Response& res, const std::string& staged = "") {
  const std::string name = req.matches[1];
  const auto it = table.find(name);
  if (it == table.end()) return answerError(res, 404, "the web server does not serve " + name.substr(0, 64));
  imi_param_t params;
  std::string why;
  if (!web::buildParams(it->second, given, params, why)) return answerError(res, 400, why);
  if (!staged.empty()) {
    const web::ParamDef* file = web::fileParam(it->second);
    if (!file) return answerError(res, 404, name + " takes no file");
    if (imi_param_set_str(&params, file->name.c_str(), staged.c_str()) != 0)
      return answerError(res, 400, "parameters too long all together");
  }

  Reply reply;
  {
    std::lock_guard lk(gLiveMu);
    gLive.insert(&reply);
  }
  imi_add_conn_env(kConnClass, &reply);
  const int rc = imi_execute(&reply, kConnClass, it->second.proc, name.c_str(), &params);
  imi_delete_conn_env(kConnClass, &reply);
  {
    std::lock_guard lk(gLiveMu);
    gLive.erase(&reply);
  }
  if (rc == IMI_ERR_UNREACHABLE)
    return answerError(res, 503, "process " + std::to_string(it->second.proc) + " does not answer");
  if (rc == IMI_ERR_NO_NAME)
    return answerError(res, 502, "process " + std::to_string(it->second.proc) + " has no handler " + name);
  if (reply.overflow) return answerError(res, 502, "reply of " + name + " is too long");
  res.set_header("X-Imi-Result", std::to_string(rc));
  if (name == kLogListName && rc == 0) {
    // The list went to a file; the page gets the file (without its final NUL).
    std::string text;
    if (!readLogList(text)) return answerError(res, 500, std::string("cannot read ") + kLogListFile);
    return res.set_content(text, "application/json");
  }
  if (name == kFlashLogName) {
    res.set_header("Content-Disposition", "attachment; filename=\"syslog.txt\"");
    return res.set_content(reply.text, "text/plain");
  }
  res.set_content(reply.text, "application/json");
}

std::string defaultNamesFile() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "web_names.tab";
  std::string dir(exe, static_cast<size_t>(n));
  dir.erase(dir.rfind('/'));
  return dir + "/../etc/web_names.tab";
}

}  // namespace

int main(int argc, char** argv) {
  rtUnbufferedStdio();
  int port = 80;
  std::string namesFile = defaultNamesFile();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < 1 || v > 65535) {
        std::fprintf(stderr, "webserver: bad port %s\n", argv[i]);
        return 2;
      }
      port = static_cast<int>(v);
    } else if (a == "--names" && i + 1 < argc) {
      namesFile = argv[++i];
    } else {
      std::fprintf(stderr, "usage: webserver [--port N] [--names FILE]\n");
      return 2;
    }
  }
  if (!ap_in_device()) {
    std::fprintf(stderr, "webserver: refused: runs only inside the device sandbox\n");
    return 1;
  }
  web::NameTable table;
  std::string error;
  if (!web::loadNameTable(namesFile, table, error)) {
    std::fprintf(stderr, "webserver: %s\n", error.c_str());
    return 1;
  }
  if (imi_process_init(registerNames, webPrint, IMI_PROC_WEB) != 0) {
    std::fprintf(stderr, "webserver: cannot register as IMI process %d\n", IMI_PROC_WEB);
    return 1;
  }
  web::GuardedServer server(web::GuardLimits{}, callerAllowed);
  server.Get(kImiPath, [&table](const httplib::Request& req, httplib::Response& res) {
    serveImi(table, req, req.params, res);
  });
  server.PostForm(kImiPath, [&table](const httplib::Request& req, const httplib::Params& params,
                                     httplib::Response& res) { serveImi(table, req, params, res); });
  server.PostUpload(kUploadPath, [&table](const httplib::Request& req, const std::string& staged,
                                          httplib::Response& res) { serveImi(table, req, req.params, res, staged); });
  // The management address is not configured yet: every address of the device.
  if (!server.open("0.0.0.0", port, error)) {
    std::fprintf(stderr, "webserver: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "webserver: serving %zu names on port %d\n", table.size(), port);
  server.run();
  return 1;
}

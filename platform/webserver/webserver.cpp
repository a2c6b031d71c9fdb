// webserver: the device's web server (IMI process 4). Serves the web
// handlers of the device's processes over HTTP, by the names its table lists:
//
//   GET|POST /imi/NAME?PARAM=VALUE...
//
// and answers with the text the handler printed (its JSON), the handler's
// result in the header X-Imi-Result. See README.md beside this file.
//
// It listens where core's web-server settings say (http 80 and https 443 at
// the factory): core moves it with the calls of web_port.h, and it asks core
// for the settings when it starts.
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
#include <chrono>
#include <thread>

#include <cjson/cJSON.h>
#include <httplib.h>
#include <openssl/crypto.h>

#include "core/access/user.h"
#include "platform/imi/imi.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"
#include "platform/webserver/http_guard.h"
#include "platform/webserver/web_file.h"
#include "platform/webserver/web_login.h"
#include "platform/webserver/web_names.h"
#include "platform/webserver/web_tls.h"

namespace {

using web::answerError;

constexpr int kConnClass = IMI_PROC_WEB;
// A handler printing more than this is cut off with an error, not held.
constexpr size_t kMaxReply = 4 * 1024 * 1024;
constexpr const char* kImiPath = R"(/imi/([A-Za-z0-9_]+))";
constexpr const char* kUploadPath = R"(/upload/([A-Za-z0-9_]+))";
constexpr int WEB_HTTPS_PORT = 443;

std::atomic<uint32_t> gManagedMode{0};

// The log daemon's list goes to this file, its flash log comes as a download.
constexpr const char* kLogListName = "imi_HttpSyslogGetLogList";
constexpr const char* kLogListFile = "/tmp/syslog";
constexpr const char* kFlashLogName = "imi_HttpSyslogBackUp";
// The portal's client names answer with a page (a redirect script or a page file).
bool answersPage(const std::string& name) {
  return name == "imi_http_PortalEntryRpmHtm" || name == "imi_http_PortalAuthRpmHtmLogin";
}

// A file as its writer left it (the log list, a page), never through a link;
// false when it cannot be read or is larger than any reply.
bool readReplyFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

// Where the server listens: what core last said, http 80 and https 443 before.
struct Ports {
  int http = 80;
  int https = 443;
  bool httpsOn = true;
};
std::mutex gPortsMu;  // the IMI calls of core, and the start
Ports gPorts;
int gPortCalls = 0;  // calls of core so far: the start's own reading must not undo one
web::GuardedServer* gServer = nullptr;
constexpr const char* kAnyAddress = "0.0.0.0";  // the management address moves

bool listenOn(web::GuardedServer::Listener which, int port) {
  std::string error;
  if (!gServer->listen(which, kAnyAddress, port, error)) {
    std::fprintf(stderr, "webserver: %s\n", error.c_str());
    return false;
  }
  std::fprintf(stderr, "webserver: %s on port %d\n", which == web::GuardedServer::Https ? "https" : "http", port);
  return true;
}

// Listens as `want` says, moving only what changed; gPortsMu held. The ports
// that could not be opened keep their old listeners.
bool applyPorts(const Ports& want) {
  bool ok = true;
  if (want.http != gPorts.http) {
    if (listenOn(web::GuardedServer::Http, want.http))
      gPorts.http = want.http;
    else
      ok = false;
  }
  if (!want.httpsOn) {
    if (gPorts.httpsOn) {
      gServer->unlisten(web::GuardedServer::Https);
      std::fprintf(stderr, "webserver: https off\n");
    }
    gPorts.httpsOn = false;
    gPorts.https = want.https;
  } else if (!gPorts.httpsOn || want.https != gPorts.https) {
    if (listenOn(web::GuardedServer::Https, want.https)) {
      gPorts.https = want.https;
      gPorts.httpsOn = true;
    } else {
      ok = false;
    }
  }
  return ok;
}

// One call of core: `edit` changes the wanted ports.
template <typename Edit>
int portCall(imi_param_t* params, const char* name, Edit edit) {
  int32_t v = 0;
  if (!params || imi_param_get_int(params, name, &v) != 0) return -1;
  std::lock_guard lk(gPortsMu);
  ++gPortCalls;
  Ports want = gPorts;
  if (!edit(want, v)) return -1;
  return applyPorts(want) ? 0 : -1;
}
bool portOk(int32_t v) { return v >= 1 && v <= 65535; }

int imi_httpChangeWebPort(imi_conn_env*, imi_param_t* params) {
  return portCall(params, "port", [](Ports& p, int32_t v) { return portOk(v) && (p.http = v, true); });
}
int imi_httpChangeSSLPort(imi_conn_env*, imi_param_t* params) {
  return portCall(params, "port", [](Ports& p, int32_t v) { return portOk(v) && (p.https = v, true); });
}
int imi_httpSSLEnable(imi_conn_env*, imi_param_t* params) {
  return portCall(params, "enable", [](Ports& p, int32_t v) { return p.httpsOn = v != 0, true; });
}

// A call of another process's name on a connection of our own; its printed text.
int callProc(int proc, const char* name, std::string& text);

// Started alone while core runs: core's settings, unless core has moved us already.
void takeCoreSettings() {
  int calls;
  {
    std::lock_guard lk(gPortsMu);
    calls = gPortCalls;
  }
  std::string text;
  if (callProc(IMI_PROC_CORE, "imi_HttpWebServerCtlGet", text) != 0) return;
  cJSON* root = cJSON_Parse(text.c_str());
  const cJSON* data = cJSON_GetObjectItemCaseSensitive(root, "data");
  const cJSON* http = cJSON_GetObjectItemCaseSensitive(data, "serverPort");
  const cJSON* https = cJSON_GetObjectItemCaseSensitive(data, "secureServerPort");
  const cJSON* on = cJSON_GetObjectItemCaseSensitive(data, "secureConnEnable");
  if (cJSON_IsNumber(http) && cJSON_IsNumber(https) && cJSON_IsBool(on) && portOk(http->valueint) &&
      portOk(https->valueint)) {
    std::lock_guard lk(gPortsMu);
    if (gPortCalls == calls) applyPorts(Ports{http->valueint, https->valueint, cJSON_IsTrue(on) != 0});
  }
  cJSON_Delete(root);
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
  imi_function_register(1, "imi_httpChangeWebPort", imi_httpChangeWebPort);
  imi_function_register(1, "imi_httpChangeSSLPort", imi_httpChangeSSLPort);
  imi_function_register(1, "imi_httpSSLEnable", imi_httpSSLEnable);
}

// One call; the handler's printed text lands in `reply`.
int execute(int proc, const char* name, imi_param_t* params, Reply& reply) {
  {
    std::lock_guard lk(gLiveMu);
    gLive.insert(&reply);
  }
  imi_add_conn_env(kConnClass, &reply);
  const int rc = imi_execute(&reply, kConnClass, proc, name, params);
  imi_delete_conn_env(kConnClass, &reply);
  {
    std::lock_guard lk(gLiveMu);
    gLive.erase(&reply);
  }
  return rc;
}

int callProc(int proc, const char* name, std::string& text) {
  Reply reply;
  const int rc = execute(proc, name, nullptr, reply);
  if (reply.overflow) return -1;
  text = std::move(reply.text);
  return rc;
}

// ---- the web login ----

// The login this server gave the cookie of core's one session slot; core
// alone says whether that session still stands.
std::mutex gLoginMu;
std::string gLoginCookie;
web::LoginRights gLoginRights;
int gFailuresInRow = 0;
constexpr auto kFailedLoginDelay = std::chrono::seconds(1);

int callCore(const char* name, imi_param_t* params) {
  Reply ignored;
  return execute(IMI_PROC_CORE, name, params, ignored);
}
int sessionCall(const char* name, const std::string& cookie) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "cookie", cookie.c_str());
  return callCore(name, &p);
}
bool sameCookie(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
web::LoginRights rightsOf(const std::string& cookie) {
  std::lock_guard lk(gLoginMu);
  return sameCookie(cookie, gLoginCookie) ? gLoginRights : web::LoginRights{};
}
std::string requestCookie(const httplib::Request& req) {
  return web::cookieValue(req.get_header_value("Cookie"), web::kSessionCookie);
}

void answerJson(httplib::Response& res, int status, cJSON* root) {
  res.status = status;
  if (char* text = root ? cJSON_Print(root) : nullptr) {
    res.set_content(text, "application/json");
    cJSON_free(text);
  }
  cJSON_Delete(root);
}

// An admin account: the CLI's account login (admins only) with the typed password.
bool adminLogin(const std::string& name, const std::string& typed) {
  LoginAuthStruct a{};
  if (name.size() >= sizeof a.name || typed.size() >= sizeof a.password) return false;
  std::memcpy(a.name, name.data(), name.size());
  std::memcpy(a.password, typed.data(), typed.size());
  a.type = LOGIN_TYPE_ACCOUNT;
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_mem(&p, "authstruct", &a, sizeof a);
  OPENSSL_cleanse(&a, sizeof a);
  const int rc = callCore("swLoginAuthentication", &p);
  imi_param_clear(&p);
  return rc == 0;
}

// POST /login: name and password as typed.
void serveLogin(const httplib::Params& form, httplib::Response& res) {
  if (form.count("name") != 1 || form.count("password") != 1)
    return answerError(res, 400, "a login needs one name and one password");
  const std::string& name = form.find("name")->second;
  const std::string& typed = form.find("password")->second;
  std::string digest = web::passwordDigest(typed);
  imi_param_t p;
  imi_param_clear(&p);
  const bool sent = imi_param_set_str(&p, "name", name.c_str()) == 0 &&
                    imi_param_set_str(&p, "password", digest.c_str()) == 0;
  const int rc = sent ? callCore("imi_http_LoginCheck", &p) : 0;
  imi_param_clear(&p);
  OPENSSL_cleanse(digest.data(), digest.size());
  if (rc == IMI_ERR_UNREACHABLE || rc == IMI_ERR_NO_NAME) return answerError(res, 503, "core does not answer");
  if (rc != 1) {
    int failures;
    {
      std::lock_guard lk(gLoginMu);
      failures = ++gFailuresInRow;
    }
    imi_param_clear(&p);
    imi_param_set_int(&p, "error", failures);
    callCore("imi_http_setLoginError", &p);
    std::this_thread::sleep_for(kFailedLoginDelay);
    return answerError(res, 401, "wrong name or password");
  }
  web::LoginRights rights;
  rights.admin = adminLogin(name, typed);
  rights.forced = name == getDefaultLoginName() && typed == getDefaultLoginPwd();
  const std::string cookie = web::newSessionCookie();
  if (cookie.empty() || sessionCall("imi_http_SessionAdd", cookie) != 0 ||
      sessionCall("imi_http_SessionStateLogin", cookie) != 0)
    return answerError(res, 503, "no session");
  {
    std::lock_guard lk(gLoginMu);
    gLoginCookie = cookie;
    gLoginRights = rights;
    gFailuresInRow = 0;
  }
  res.set_header("Set-Cookie", web::sessionCookieHeader(cookie, web::GuardedServer::servingTls()));
  cJSON* root = cJSON_CreateObject();
  cJSON_AddBoolToObject(root, "success", true);
  cJSON_AddBoolToObject(root, "admin", rights.admin);
  cJSON_AddBoolToObject(root, "forceChange", rights.forced);
  answerJson(res, 200, root);
}

// POST /logout.
void serveLogout(const httplib::Request& req, httplib::Response& res) {
  const std::string cookie = requestCookie(req);
  if (!cookie.empty()) {
    sessionCall("imi_http_SessionStateLogOut", cookie);
    sessionCall("imi_http_SessionDel", cookie);
    std::lock_guard lk(gLoginMu);
    if (sameCookie(cookie, gLoginCookie)) gLoginCookie.clear();
  }
  res.set_header("Set-Cookie", web::sessionCookieHeader("", web::GuardedServer::servingTls()));
  cJSON* root = cJSON_CreateObject();
  cJSON_AddBoolToObject(root, "success", true);
  answerJson(res, 200, root);
}

// Whether the request may call `def`; answered in `res` when not.
bool admitted(const web::NameDef& def, const httplib::Request& req, httplib::Response& res) {
  if (def.cls == web::WebClass::Open) return true;
  const std::string cookie = requestCookie(req);
  const int state = cookie.empty() ? 0 : sessionCall("imi_http_SessionStateGet", cookie);
  cJSON* root = cJSON_CreateObject();
  cJSON_AddBoolToObject(root, "success", false);
  switch (web::gate(def, state, rightsOf(cookie))) {
    case web::Gate::Serve:
      cJSON_Delete(root);
      return true;
    case web::Gate::TimedOut:
      cJSON_AddBoolToObject(root, "timeout", true);
      answerJson(res, 401, root);
      return false;
    case web::Gate::LoginFirst:
      cJSON_AddStringToObject(root, "error", "log in first");
      answerJson(res, 401, root);
      return false;
    case web::Gate::ChangePasswordFirst:
      cJSON_AddBoolToObject(root, "forceChange", true);
      cJSON_AddStringToObject(root, "error", "change the password first");
      answerJson(res, 403, root);
      return false;
    case web::Gate::Forbidden:
      cJSON_AddStringToObject(root, "error", "an admin account only");
      answerJson(res, 403, root);
      return false;
  }
  cJSON_Delete(root);
  return false;
}

// A forced change that went through lifts the limit of its session.
void afterCall(const web::NameDef& def, const httplib::Request& req, int rc) {
  if (def.name != web::kForcedChangeName || rc != 17893) return;
  const std::string cookie = requestCookie(req);
  std::lock_guard lk(gLoginMu);
  if (sameCookie(cookie, gLoginCookie)) gLoginRights = web::LoginRights{true, false};
}

// `staged`: the posted file of an upload, "" for other requests.
void serveImi(const web::NameTable& table, const httplib::Request& req, const httplib::Params& given,
              httplib::Response& res, const std::string& staged = "") {
  const std::string name = req.matches[1];
  const auto it = table.find(name);
  if (it == table.end()) return answerError(res, 404, "the web server does not serve " + name.substr(0, 64));
  if (!admitted(it->second, req, res)) return;
  imi_param_t params;
  std::string why;
  // "hostip" is always the caller's own address, whatever the request says.
  httplib::Params fields = given;
  if (web::takesParam(it->second, "hostip")) {
    fields.erase("hostip");
    fields.emplace("hostip", req.remote_addr);
  }
  if (!web::buildParams(it->second, fields, params, why)) return answerError(res, 400, why);
  if (!staged.empty()) {
    const web::ParamDef* file = web::fileParam(it->second);
    if (!file) return answerError(res, 404, name + " takes no file");
    if (imi_param_set_str(&params, file->name.c_str(), staged.c_str()) != 0)
      return answerError(res, 400, "parameters too long all together");
  }

  Reply reply;
  const int rc = execute(it->second.proc, name.c_str(), &params, reply);
  if (rc == IMI_ERR_UNREACHABLE)
    return answerError(res, 503, "process " + std::to_string(it->second.proc) + " does not answer");
  if (rc == IMI_ERR_NO_NAME)
    return answerError(res, 502, "process " + std::to_string(it->second.proc) + " has no handler " + name);
  if (reply.overflow) return answerError(res, 502, "reply of " + name + " is too long");
  afterCall(it->second, req, rc);
  res.set_header("X-Imi-Result", std::to_string(rc));
  if (name == kLogListName && rc == 0) {
    // The list went to a file; the page gets the file (without its final NUL).
    std::string text;
    if (!readReplyFile(kLogListFile, text)) return answerError(res, 500, std::string("cannot read ") + kLogListFile);
    return res.set_content(text, "application/json");
  }
  if (name == kFlashLogName) {
    res.set_header("Content-Disposition", "attachment; filename=\"syslog.txt\"");
    return res.set_content(reply.text, "text/plain");
  }
  res.set_content(reply.text, answersPage(name) ? "text/html" : "application/json");
}

std::string defaultNamesFile() { return webProgramDir() + "/../etc/web_names.tab"; }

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
  // Every caller reaches the login; the names behind it need a session.
  web::GuardedServer server(web::GuardLimits{}, [](uint32_t, uint32_t) { return true; });
  if (SSL_CTX* tls = webTlsContext(WEB_TLS_DIR, "ap", error)) {
    server.setTls(tls);
    SSL_CTX_free(tls);
  } else {
    std::fprintf(stderr, "webserver: no https: %s\n", error.c_str());
  }
  server.Get(kImiPath, [&table](const httplib::Request& req, httplib::Response& res) {
    serveImi(table, req, req.params, res);
  });
  server.PostForm(kImiPath, [&table](const httplib::Request& req, const httplib::Params& params,
                                     httplib::Response& res) { serveImi(table, req, params, res); });
  // The pages folder: plain names of one folder, to anyone (the portal's clients have no login).
  server.Get(R"(/pages/userrpm/([A-Za-z0-9_-][A-Za-z0-9_.-]*\.html))", [](const httplib::Request& req, httplib::Response& res) {
    std::string text;
    if (!readReplyFile(webPagesDir() + "/userrpm/" + std::string(req.matches[1]), text))
      return answerError(res, 404, "no such page");
    res.set_content(text, "text/html");
  });
  server.PostForm("/login", [](const httplib::Request&, const httplib::Params& form, httplib::Response& res) {
    serveLogin(form, res);
  });
  server.PostForm("/logout", [](const httplib::Request& req, const httplib::Params&, httplib::Response& res) {
    serveLogout(req, res);
  });
  server.PostUpload(kUploadPath, [&table](const httplib::Request& req, const std::string& staged,
                                          httplib::Response& res) { serveImi(table, req, req.params, res, staged); });
  // The factory ports until core says otherwise. Every address of the device:
  // the management address is not configured yet.
  gServer = &server;
  {
    std::lock_guard lk(gPortsMu);
    gPorts = Ports{port, WEB_HTTPS_PORT, false};
    if (!listenOn(web::GuardedServer::Http, port)) return 1;
    applyPorts(Ports{port, WEB_HTTPS_PORT, true});
  }
  if (imi_process_init(registerNames, webPrint, IMI_PROC_WEB) != 0) {
    std::fprintf(stderr, "webserver: cannot register as IMI process %d\n", IMI_PROC_WEB);
    return 1;
  }
  std::fprintf(stderr, "webserver: serving %zu names\n", table.size());
  std::thread(takeCoreSettings).detach();
  server.run();
  return 1;
}

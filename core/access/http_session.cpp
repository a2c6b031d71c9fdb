// The one web login session: a slot keyed by the browser's cookie. A new
// login takes the slot from the one before (the device keeps one web session).
// Cookies are compared in constant time, and an empty cookie never matches.
#include "core/access/http_session.h"

#include <openssl/crypto.h>
#include <time.h>

#include <cstring>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "common/notify_events.h"
#include "core/access/webserver_ctl.h"
#include "platform/rt/notify.h"

namespace {

constexpr int kGroup = 1;
constexpr int kMissing = 1;

// Session calls come on the IMI server's threads, the time-out with event 38.
std::mutex gMutex;
HttpSessionSlot gSlot{};
int32_t gTimeoutMinutes = WEB_SESSION_MINUTES_DEFAULT;

uint32_t monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec);
}
uint32_t (*gNow)() = monotonicSeconds;

using Cookie = std::array<char, sizeof HttpSessionSlot::cookie>;

// The cookie NUL-padded to the slot's size; none when missing, empty or too long.
std::optional<Cookie> cookieParam(imi_param_t* params) {
  const char* text = nullptr;
  if (!params || imi_param_get_ptr(params, "cookie", &text) != 0 || !text) return std::nullopt;
  const size_t n = strnlen(text, HTTP_COOKIE_MAX + 1);
  if (n == 0 || n > HTTP_COOKIE_MAX) return std::nullopt;
  Cookie c{};
  std::memcpy(c.data(), text, n);
  return c;
}

bool holds(const Cookie& c) {
  return gSlot.cookie[0] != '\0' && CRYPTO_memcmp(gSlot.cookie, c.data(), c.size()) == 0;
}

// Runs `change` on the slot when `params` names the cookie that holds it.
template <typename Change>
int onSlot(imi_param_t* params, Change change) {
  const auto c = cookieParam(params);
  if (!c) return kMissing;
  std::lock_guard lk(gMutex);
  if (holds(*c)) change();
  return 0;
}

}  // namespace

void httpSessionSetClock(uint32_t (*now)()) { gNow = now ? now : monotonicSeconds; }

void swHttpSessionTimeoutSet(void* payload, int len) {
  if (!payload || len < static_cast<int>(sizeof(WebServerCtlCfg))) return;
  WebServerCtlCfg cfg{};
  std::memcpy(&cfg, payload, sizeof cfg);
  std::lock_guard lk(gMutex);
  gTimeoutMinutes = cfg.sessionTimeout;
}

int imi_http_SessionStateGet(imi_conn_env*, imi_param_t* params) {
  const auto c = cookieParam(params);
  if (!c) return HTTP_SESSION_NONE;
  std::lock_guard lk(gMutex);
  if (!holds(*c) || (gSlot.state != HTTP_SESSION_ADDED && gSlot.state != HTTP_SESSION_LOGIN))
    return HTTP_SESSION_NONE;
  const uint32_t now = gNow();
  if (now - gSlot.lastActive > static_cast<uint32_t>(gTimeoutMinutes) * 60u) {
    gSlot.state = HTTP_SESSION_EXPIRED;
    gSlot.inUse = 0;
    return HTTP_SESSION_EXPIRED;
  }
  gSlot.lastActive = now;
  return gSlot.state;
}

int imi_http_SessionAdd(imi_conn_env*, imi_param_t* params) {
  const auto c = cookieParam(params);
  if (!c) return kMissing;
  std::lock_guard lk(gMutex);
  if (holds(*c)) {
    gSlot.lastActive = gNow();
    return HTTP_SESSION_HELD;
  }
  std::memcpy(gSlot.cookie, c->data(), c->size());
  gSlot.lastActive = gNow();
  gSlot.state = HTTP_SESSION_ADDED;
  gSlot.inUse = 1;
  return 0;
}

int imi_http_SessionDel(imi_conn_env*, imi_param_t* params) {
  return onSlot(params, [] { gSlot = HttpSessionSlot{}; });
}
int imi_http_SessionStateLogin(imi_conn_env*, imi_param_t* params) {
  return onSlot(params, [] { gSlot.state = HTTP_SESSION_LOGIN; });
}
int imi_http_SessionStateLogOut(imi_conn_env*, imi_param_t* params) {
  return onSlot(params, [] { gSlot.state = HTTP_SESSION_NONE; });
}

void swHttpSessionInit() {
  {
    std::lock_guard lk(gMutex);
    gSlot = HttpSessionSlot{};
  }
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_http_SessionStateGet", imi_http_SessionStateGet},
      {"imi_http_SessionAdd", imi_http_SessionAdd},
      {"imi_http_SessionDel", imi_http_SessionDel},
      {"imi_http_SessionStateLogin", imi_http_SessionStateLogin},
      {"imi_http_SessionStateLogOut", imi_http_SessionStateLogOut}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  notify_reg(NOTIFY_WEB_SERVER_CHANGE, swHttpSessionTimeoutSet, 10);
}

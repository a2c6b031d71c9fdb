// The device's one web login session: a slot keyed by the browser's cookie,
// with its state and last activity, expired after the idle time of event 38.
#pragma once

#include <cstdint>

#include "platform/imi/imi.h"

enum : int32_t {
  HTTP_SESSION_NONE = 0,  // no session, or logged out
  HTTP_SESSION_ADDED = 1,
  HTTP_SESSION_LOGIN = 2,
  HTTP_SESSION_EXPIRED = 3,
};
constexpr int HTTP_SESSION_HELD = 63;  // the cookie already holds the slot
constexpr size_t HTTP_COOKIE_MAX = 55;

struct HttpSessionSlot {
  char cookie[HTTP_COOKIE_MAX + 1];
  int32_t inUse;
  uint32_t lastActive;  // whole seconds of CLOCK_MONOTONIC
  int32_t state;
};
static_assert(sizeof(HttpSessionSlot) == 68);

void swHttpSessionInit();
// Event 38: the payload's sessionTimeout becomes the idle time in minutes.
void swHttpSessionTimeoutSet(void* payload, int len);
// Tests move the session's clock; null gives CLOCK_MONOTONIC back.
void httpSessionSetClock(uint32_t (*now)());

int imi_http_SessionStateGet(imi_conn_env* env, imi_param_t* params);
int imi_http_SessionAdd(imi_conn_env* env, imi_param_t* params);
int imi_http_SessionDel(imi_conn_env* env, imi_param_t* params);
int imi_http_SessionStateLogin(imi_conn_env* env, imi_param_t* params);
int imi_http_SessionStateLogOut(imi_conn_env* env, imi_param_t* params);

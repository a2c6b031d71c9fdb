// The portal's RADIUS task: one thread that owns the system's RADIUS client,
// fed through System V queue 43, with a 1-second tick that reads replies and
// retransmits, and a table of pending logins that the portal polls by MAC.
#pragma once

#include <cstddef>
#include <cstdint>

enum : long { RADIUS_TASK_SERVER_CHANGE = 1, RADIUS_TASK_ACCESS_REQUEST = 2, RADIUS_TASK_RECONNECT = 3 };
constexpr int kRadiusTaskQueueKey = 43;
constexpr size_t kRadiusTaskBodyLen = 76;

// The queue message; the sender zero-fills the body before filling it.
struct RadiusTaskMsg {
  long mtype;
  uint8_t body[kRadiusTaskBodyLen];
};
static_assert(sizeof(RadiusTaskMsg::body) == 76);

enum : uint8_t { RADIUS_PENDING_WAITING = 1, RADIUS_PENDING_ACCEPTED = 2, RADIUS_PENDING_REJECTED = 3, RADIUS_PENDING_TIMEOUT = 4 };
constexpr int kRadiusPendingMax = 30;
// Past the client's 27-s retransmit window: nobody collects it any more.
constexpr long kRadiusPendingMaxAge = 60;

int radiusInit();
int radiusApiServerChange(const char* ip, uint16_t port, const char* secret);
int radiusApiSendAccessRequest(const uint8_t mac[6], const char* user, const char* password);
// 0 with *result (0 accepted, -1 rejected, -2 waiting, -3 timed out), or -1 when the MAC has no entry.
int radiusApiQueryResult(const uint8_t mac[6], int* result);
int radiusApiGatewayChange(uint32_t gateway);

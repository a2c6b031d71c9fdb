// The RADIUS task's inner steps, for its own file and its tests. Each runs
// under the task's mutex in the system; a single-threaded test calls them bare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/access/radius/radius_client.h"
#include "core/access/radius_task.h"

// Replaces the MAC's entry when it has one; -1 when the table is full.
int radius_pending_add(const uint8_t mac[6]);
int radius_pending_remove(int index);
// Drops entries older than kRadiusPendingMaxAge at `now` (radiusNow seconds).
void radius_pending_expire(long now);
int radius_pending_count();
int radius_query_access_result(const uint8_t* mac, int* result);
RadiusRxResult radius_access_reply(RadiusMsg* reply, RadiusMsg* req, const uint8_t* secret, size_t secretLen,
                                   RadiusRetransmitEntry* entry);
int radius_do_access_request(const RadiusTaskMsg& m);
void radius_task_tick();
// True once the thread has made queue 43 (the senders fail before).
bool radiusTaskReady();

// The portal module's reports of clients waiting for authentication, relayed
// to core and to the controller during the managed session.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "keltocs/zor_session.h"

// One report of the portal module: a netlink header, then the client. Read
// into a zeroed buffer, so a short message reads zeros for what it lacks.
struct ZorPortalWaitMsg {
  uint32_t nlmsg_len;
  uint16_t nlmsg_type;
  uint16_t nlmsg_flags;
  uint32_t nlmsg_seq;
  uint32_t nlmsg_pid;
  uint8_t clientMac[6];
  char ifName[17];
  char ssid[33];
  uint8_t radioId;
  uint8_t pad[7];
};
static_assert(sizeof(ZorPortalWaitMsg) == 80);
static_assert(offsetof(ZorPortalWaitMsg, clientMac) == 16 && offsetof(ZorPortalWaitMsg, ifName) == 22 &&
              offsetof(ZorPortalWaitMsg, ssid) == 39 && offsetof(ZorPortalWaitMsg, radioId) == 72);

constexpr uint16_t kZorPortalWaitType = 14;

// `n` received bytes (at most 80) as a report, the texts ended at their
// fields' ends whatever the message holds.
ZorPortalWaitMsg zor_portal_read_msg(const void* data, size_t n);
// The relay of one report: core told, the portal request sent to the
// controller. 0, -1 after its line (a foreign type included), or
// kZorFrameBroken when the request broke off mid-frame.
int zor_portal_relay(ZorSession* sess, const ZorPortalWaitMsg& msg, int waitWriteTmo);

// Drains the netlink socket; 0, or kZorFrameBroken (the rest left queued)
// once a request broke off mid-frame, so that the session ends.
int _managed_recvPortalKernel(ZorSession* sess, int nlFd, int waitWriteTmo);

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
// controller. 0, or -1 after its line (a foreign type included).
int zor_portal_relay(ZorSession* sess, const ZorPortalWaitMsg& msg, int waitWriteTmo);

// The lines a managed frame's send logs when a wait for the socket fails:
// before the length, and before the text on a time-out or an error.
struct ZorSendTexts {
  const char* waitLength;
  const char* waitTextTimeout;
  const char* waitTextError;
};
// `text` framed with its zero in the packet buffer and sent through mngrBio
// as its two units, each after a wait of up to `waitTmo` seconds for mngrFd
// (the portal request and the upgrade answer). 0, or -1 after a line on
// behalf of `fn`.
int zor_send_managed_text(ZorSession* sess, const char* text, int waitTmo, const char* fn, const ZorSendTexts& texts);

// Drains the netlink socket; returns 0.
int _managed_recvPortalKernel(ZorSession* sess, int nlFd, int waitWriteTmo);

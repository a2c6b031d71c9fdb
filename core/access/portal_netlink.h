// The channel to the portal kernel module: one raw netlink socket, send only,
// one datagram a message (16-byte header, then the payload, no padding). The
// module enforces the portal and the access lists; core only keeps it in step.
#pragma once

#include <cstddef>
#include <cstdint>

enum PortalKernelMsgType : uint16_t {
  PORTAL_KMSG_SET_IF_IP = 1,
  PORTAL_KMSG_SET_HTTP_PORT = 2,
  PORTAL_KMSG_SET_DEV_IP = 3,
  PORTAL_KMSG_ADD_RULE = 4,
  PORTAL_KMSG_DEL_RULE = 5,
  PORTAL_KMSG_ADD_USER = 6,
  PORTAL_KMSG_DEL_USER = 7,
  PORTAL_KMSG_ADD_FREE_AUTH = 8,
  PORTAL_KMSG_DEL_FREE_AUTH = 9,
  PORTAL_KMSG_KELTOCS_PID = 10,
  PORTAL_KMSG_MANAGE_MODE = 11,
  PORTAL_KMSG_CONTROLLER_IP = 12,
  PORTAL_KMSG_CONTROLLER_PORT = 13,
  PORTAL_KMSG_DEV_MAC = 15,
  PORTAL_KMSG_ACL_ADD = 31,
  PORTAL_KMSG_ACL_DEL = 32,
  PORTAL_KMSG_ACL_MODIFY = 33,
  PORTAL_KMSG_ACL_BIND = 36,
  PORTAL_KMSG_ACL_UNBIND = 37,
};

constexpr size_t kPortalKernelHeaderLen = 16;

// Payload records, zero-filled before use (the module reads every byte).
struct PortalKernelSsidRule {
  char ssid[33];
  char ifName[16];  // not terminated when the name has 16 characters
  uint8_t zero[3];
  uint32_t band;  // 0: 2.4 GHz, 1: any other band
};
static_assert(sizeof(PortalKernelSsidRule) == 56);
static_assert(offsetof(PortalKernelSsidRule, ifName) == 33 && offsetof(PortalKernelSsidRule, band) == 52);

struct PortalKernelClient {
  uint8_t mac[6];
  char ifName[16];
  uint8_t zero[2];
  uint32_t state;  // 0 waiting, 1 authenticated, 2 unauthenticated
};
static_assert(sizeof(PortalKernelClient) == 28);
static_assert(offsetof(PortalKernelClient, ifName) == 6 && offsetof(PortalKernelClient, state) == 24);

struct PortalKernelFreeAuth {
  uint32_t id;       // host order
  uint32_t srcIp;    // network order, as the masks
  uint32_t srcMask;
  uint32_t dstIp;
  uint32_t dstMask;
  uint8_t srcMac[6];
  uint8_t zero[2];
  uint32_t dstPort;  // host order; 0 = any
};
static_assert(sizeof(PortalKernelFreeAuth) == 32);
static_assert(offsetof(PortalKernelFreeAuth, srcMask) == 8 && offsetof(PortalKernelFreeAuth, dstMask) == 16 &&
              offsetof(PortalKernelFreeAuth, srcMac) == 20 && offsetof(PortalKernelFreeAuth, dstPort) == 28);

// A free-authentication rule as the portal store keeps it (texts zero padded,
// not necessarily terminated).
struct PortalFreeRule {
  uint32_t id;
  char name[33];
  char srcIp[19];
  uint32_t srcPrefix;
  char dstIp[20];
  uint32_t dstPrefix;
  char srcMac[18];
  uint32_t dstPort;
  uint32_t status;  // 1 enabled
};
static_assert(sizeof(PortalFreeRule) == 112);

// One entry of the portal's client table; its key is the MAC with the interface name.
struct PortalAuthedClient {
  uint8_t mac[6];
  char ifName[16];
  char ssid[33];
  uint32_t radioId;
  uint32_t elapsed;
  uint32_t timeout;
  uint32_t status;  // 0 waiting, 1 authenticated, 2 unauthenticated
  uint32_t reportPending;
};

// Opens the socket once (protocol and destination from the run-time settings);
// later calls keep it. 0, or -1 when the socket cannot be created.
int portal_netlinkOpen();
// Closes the socket; the senders fail until the next open.
void portal_netlinkClose();
// The socket, or -1 (for the benchmark's bare send on the same socket).
int portal_netlinkFd();

// Every sender: 0 when the whole message went out, else -1 with an error line.
int portal_notifyToKernel(const void* payload, uint32_t payloadLen, uint16_t type);
int portal_notifySetIp(uint32_t hostOrderIp);
int portal_notifySetHttpPort(uint16_t port);
int portal_notifySetPortalDevIp(uint32_t hostOrderIp);
// -1 without sending when a text is missing or the band is neither 0 nor 1.
int portal_notifyAddRule(const char* ssid, const char* ifName, uint32_t band);
int portal_notifyDelRule(const char* ssid, const char* ifName);
int portal_notifyAddUser(const PortalAuthedClient* client);
int portal_notifyDelUser(const PortalAuthedClient* client);
int portal_notifyAddFreeAuth(const PortalFreeRule* rule);
// Only the rule's id is sent.
int portal_notifyDelFreeAuth(const PortalFreeRule* rule);
int portal_notifySetDevMac(const uint8_t mac[6]);

// The payload of type 8 for a rule (exposed for the tests of its rules).
PortalKernelFreeAuth portalFreeAuthPayload(const PortalFreeRule& rule);
// Network-order mask of a prefix, with the address it belongs to (network order).
uint32_t portalPrefixMask(uint32_t prefix, uint32_t netOrderAddr);

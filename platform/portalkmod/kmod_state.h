// The portal kernel module's stand-in without I/O: checks one datagram from
// core against its type, applies it to the state the module would hold, and
// says what it was in one log line. It reads the payloads by offset, from its
// own copy of the layouts, so it checks core rather than repeating it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr size_t kPkmHeaderLen = 16;
// Frames of the stand-in's own tools (never sent by core): a request that
// is answered once every earlier frame is applied, with the keltocs pid.
constexpr uint16_t kPkmSyncType = 0x7ff0;
// The module's report of a waiting client to keltocs (mac, ifName[17], ssid[33], radio).
constexpr uint16_t kPkmWaitType = 14;
constexpr size_t kPkmWaitLen = 73;
// Larger datagrams are refused as over-long (read with MSG_TRUNC).
constexpr size_t kPkmMaxFrame = 1024;

using PkmMac = std::array<uint8_t, 6>;

struct PkmFreeRule {
  uint32_t srcIp, srcMask, dstIp, dstMask;  // network order as received
  PkmMac mac;
  uint32_t dstPort;
};

struct PkmAclEntry {
  int32_t mode;  // 1 allow, 0 block
  std::vector<std::pair<uint32_t, uint32_t>> subnets, excepts;
};

struct PkmState {
  std::optional<uint16_t> httpPort;
  std::optional<uint32_t> portalIp, devIp;  // network order
  std::optional<PkmMac> devMac;
  std::map<std::pair<std::string, std::string>, uint32_t> ssidRules;  // (ssid, ifName) -> band
  std::map<std::pair<PkmMac, std::string>, uint32_t> clients;        // (mac, ifName) -> state
  std::map<uint32_t, PkmFreeRule> freeRules;                          // by id
  std::map<std::string, PkmAclEntry> aclEntries;                      // by name
  std::map<std::pair<std::string, std::string>, std::string> bindings;  // (ssid, ifName) -> entry
  std::optional<int32_t> keltocsPid, managedMode, controllerIp, controllerPort;
  uint64_t frames = 0, refused = 0;
};

// Applies one datagram of `size` bytes (only the first `kept` are at `data`
// when it was longer than the buffer). Gives the log line, without newline.
std::string pkmApplyFrame(PkmState& state, const uint8_t* data, size_t kept, size_t size);
// The state as a JSON document (formatted).
std::string pkmStateJson(const PkmState& state);
// The frame of a type-14 report; empty when a value is out of range
// (ifName over 16 characters, SSID over 32).
std::string pkmWaitFrame(const PkmMac& mac, const std::string& ifName, const std::string& ssid, uint8_t radio);

// Discovery: one round broadcasts the discovery message (and sends it to a
// known controller), collects up to four controllers that answer for this
// access point within five reads, and picks one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "keltocs/zor_session.h"

constexpr int ZOR_DISC_RESPONDERS_MAX = 4;
constexpr size_t kZorDiscRspMax = 1028;  // the length word and 1024 bytes of text
constexpr uint32_t kZorDiscRoundsPerSocket = 24;
constexpr int kZorDiscWaits = 5;
constexpr size_t kZorAcipRead = 15;

struct ZorResponderList {
  std::array<uint32_t, ZOR_DISC_RESPONDERS_MAX> addrs{};  // network order, in arrival order
  uint32_t count = 0;
};
const ZorResponderList& zor_disc_responders();

ZorState do_disc_state(ZorSession* sess);
int _readParseDiscRsp(ZorSession* sess, uint32_t* addr_n);
// The check of one received datagram; 0 when it is a discovery response for
// `ownMac`, -1 (logged) otherwise.
int zor_disc_check_rsp(const uint8_t* data, size_t len, const std::array<uint8_t, 6>& ownMac);
int _getControllerAddrByDns(uint32_t local_addr, uint32_t* addr_n);
// 0 with the address of the file's dotted text; -1 when it cannot be opened
// or read, or the text is no dotted address.
int _getAddr(const char* path, uint32_t* addr_n);
// The choice among the responders: `known` is the configured address (0:
// none) and `unicastSent` says whether it was sent the message.
uint32_t zor_disc_choose(const ZorResponderList& list, uint32_t known, bool unicastSent);

// Where the files are read: the resolver file and "/tmp/acip.txt" (tests move them).
void zor_disc_set_paths(const char* resolv, const char* acip);

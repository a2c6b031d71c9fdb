// The one session record every state works on, the process-wide values beside
// it, and the states that need no peer (idle, reset). Each document, filter,
// key and socket of the record has one owner, so a reset frees each once.
#pragma once

#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>

#include "keltocs/zor_json.h"
#include "keltocs/zor_net.h"

enum ZorState : int32_t {
  ZOR_STATE_IDLE = 0,
  ZOR_STATE_RESET = 1,
  ZOR_STATE_DISC = 2,
  ZOR_STATE_ADOPTING = 3,
  ZOR_STATE_MANAGED = 4,
};
static_assert(sizeof(ZorState) == 4);

constexpr uint16_t kZorDiscPort = 29810;
constexpr uint16_t kZorMngrPort = 29811;
constexpr uint16_t kZorAdoptPort = 29812;
constexpr uint32_t kZorPktBufSize = 1u << 20;

struct ZorBioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
using ZorBioPtr = std::unique_ptr<BIO, ZorBioFree>;
struct ZorPkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using ZorPkeyPtr = std::unique_ptr<EVP_PKEY, ZorPkeyFree>;

// Every frame in both directions is assembled here; taken once at start-up.
struct ZorPktBuf {
  std::unique_ptr<uint8_t[]> data;
  uint32_t cap = 0;
  int32_t len = 0;
};

struct ZorSession {
  ZorState state = ZOR_STATE_DISC;
  sockaddr_in ctrlAddr{};  // family, port and address in network order
  int32_t multiRadio = 0;
  int32_t ifIndex = 0;
  sockaddr_in localAddr{};
  std::array<uint8_t, 6> ownMac{};
  ZorPktBuf pktBuf;
  ZorFd discFd{-1};
  uint32_t discRounds = 0;
  ZorJson discJs;
  ZorFd adoptFd{-1};
  ZorBioPtr adoptBio;
  ZorPkeyPtr ctrlKey;
  std::array<uint8_t, 16> sessionKey{};
  ZorJson adoptJs;
  ZorFd mngrFd{-1};
  ZorBioPtr mngrBio;
  ZorJson informJs;
  ZorJson mngrJs;
};

// Beside the record, for this process only.
struct ZorProcess {
  uint32_t ctrlIp = 0;  // network order; 0: none
  int32_t informTimeouts = 0;
  std::array<char, 32> bridgeIfName{'b', 'r', '1'};
  ZorFd portalNlFd{-1};
};
ZorProcess& zor_process();

// The MAC as "%02x:%02x:..." (`sep` ':') or with dashes, lower case.
std::array<char, 18> zor_mac_text(const std::array<uint8_t, 6>& mac, char sep = ':');
// The interface read into ifIndex, localAddr (its address) and ownMac; 0 or -1.
int zor_session_read_interface(ZorSession* sess);

// 0 when bridgeIfName was set from the management VLAN, -1 otherwise.
int _zor_checkBrDev();
void _init_sig();
ZorState do_idle_state(ZorSession* sess);
ZorState do_reset_state(ZorSession* sess);
// The handler of the session's state, its result stored; a value outside
// 0..4 becomes RESET without a handler running.
void zor_session_step(ZorSession* sess);

// The registration callback given to the platform's IMI: keltocs serves no
// names (its print callback is zor_imi_print).
void zor_imi_register_none();

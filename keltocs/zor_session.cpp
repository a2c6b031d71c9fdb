// The session record's owner-side states: the bridge check before every step,
// idle and reset, and the dispatch. A reset frees what the record holds once,
// through its owners, and wipes the session key.
#include "keltocs/zor_session.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "keltocs/zor_adopt.h"
#include "keltocs/zor_clock.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_managed.h"
#include "keltocs/zor_reg.h"

using namespace std::chrono_literals;

// Drives the session one state at a time: zor_session_step runs the handler of the current state
// and stores the state it returns. Idle leads to reset; reset clears the old session, reads the
// bridge interface and leads to discovery. The interface is looked up by the name in the
// process-wide record, which _zor_checkBrDev derives from the management VLAN, so a new name
// reaches the session only at the next interface read.
ZorProcess& zor_process() {
  static ZorProcess p;
  return p;
}

std::array<char, 18> zor_mac_text(const std::array<uint8_t, 6>& m, char sep) {
  std::array<char, 18> out{};
  std::snprintf(out.data(), out.size(), "%02x%c%02x%c%02x%c%02x%c%02x%c%02x", m[0], sep, m[1], sep, m[2], sep, m[3],
                sep, m[4], sep, m[5]);
  return out;
}

int zor_session_read_interface(ZorSession* sess) {
  uint32_t addr = 0;
  int index = 0;
  std::array<uint8_t, 6> mac{};
  // Read into locals first, so a failure leaves the record's previous index, address and MAC as
  // they were.
  if (ZOR_read_interface(zor_process().bridgeIfName.data(), &index, &addr, mac.data()) != 0) return -1;
  sess->ifIndex = index;
  sess->localAddr.sin_family = AF_INET;
  sess->localAddr.sin_addr.s_addr = addr;
  sess->ownMac = mac;
  return 0;
}

int _zor_checkBrDev() {
  cJSON* out = nullptr;
  if (ZOR_op_handler(64, kZorOpGet, nullptr, &out) != 0) {
    // A failing get may still have stored a tree, and it is ours to free.
    ZorJson drop(out);
    ZOR_ERR("get vlanId fail.\n\n\r");
    return -1;
  }
  ZorJson reply(out);
  // A slot without a get handler gives 0 and no tree.
  if (!reply) return -1;
  const cJSON* vid = zor_member(reply.get(), "vlanId");
  if (!cJSON_IsNumber(vid)) {
    ZOR_ERR("no vlanId found here.\n\n\r");
    return -1;
  }
  auto& name = zor_process().bridgeIfName;
  // VLAN 1 gives "br1"; after any failure above, the previous name stays.
  std::snprintf(name.data(), name.size(), "br%d", vid->valueint);
  return 0;
}

void _init_sig() {
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) ZOR_ERR("ignore SIGPIPE sig fail.\n\n\r");
}

void zor_imi_register_none() {}

ZorState do_idle_state(ZorSession* sess) {
  if (sess->state != ZOR_STATE_IDLE) return ZOR_STATE_IDLE;
  zor_sleep(5s);
  return ZOR_STATE_RESET;
}

ZorState do_reset_state(ZorSession* sess) {
  if (sess->state != ZOR_STATE_RESET) return ZOR_STATE_RESET;
  ZorProcess& proc = zor_process();
  sess->ctrlAddr.sin_family = AF_INET;
  // The firmware download puts its own port into ctrlAddr, so discovery needs this one restored.
  sess->ctrlAddr.sin_port = htons(kZorDiscPort);
  sess->pktBuf.len = 0;
  sess->discFd.reset();
  sess->discRounds = 0;
  sess->discJs.reset();
  // The filters go before their sockets: each only borrows its descriptor.
  sess->adoptBio.reset();
  sess->adoptFd.reset();
  sess->ctrlKey.reset();
  sess->adoptJs.reset();
  sess->mngrBio.reset();
  sess->mngrFd.reset();
  proc.informTimeouts = 0;
  sess->informJs.reset();
  sess->mngrJs.reset();
  // The key of an ended session is of no more use to anyone.
  OPENSSL_cleanse(sess->sessionKey.data(), sess->sessionKey.size());
  zor_imi_setManagedMode(0);
  zor_imi_portalSetManageMode(0);
  if (zor_session_read_interface(sess) != 0) {
    ZOR_ERR("read interface failed, goto reset still ....\n\n\r");
    zor_sleep(5s);
    // The next step repeats the whole reset, which is harmless on owners already emptied.
    return ZOR_STATE_RESET;
  }
  // 15 to 34 seconds: a remainder of 0 gives 15, 19 gives 34.
  zor_sleep(std::chrono::seconds(random() % 20 + 15));
  return ZOR_STATE_DISC;
}

ZorState do_disc_state(ZorSession* sess);

void zor_session_step(ZorSession* sess) {
  ZorState next = ZOR_STATE_RESET;
  switch (sess->state) {
    case ZOR_STATE_IDLE: next = do_idle_state(sess); break;
    case ZOR_STATE_RESET: next = do_reset_state(sess); break;
    case ZOR_STATE_DISC: next = do_disc_state(sess); break;
    case ZOR_STATE_ADOPTING: next = do_adopting_state(sess); break;
    case ZOR_STATE_MANAGED: next = do_managed_state(sess); break;
    default: break;
  }
  // A handler result outside 0 to 4, such as 7, is replaced before it is stored, so the next step
  // finds a case for it.
  if (next < ZOR_STATE_IDLE || next > ZOR_STATE_MANAGED) next = ZOR_STATE_RESET;
  sess->state = next;
}

// keltocs: keeps the access point attached to a central controller. Starts
// after core, names its bridge from the management VLAN, then walks the
// session states for ever; only a start-up failure ends it.
#include <linux/netlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>

#include "keltocs/zor_clock.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "keltocs/zor_session.h"
#include "platform/rt/profile.h"

using namespace std::chrono_literals;

namespace {

// Brings the process up in a fixed order, then runs session steps without end. It waits for core,
// registers the VLAN handling, repeats until the bridge and its interface data can be read,
// prepares g_session, initialises the operations, reads the radio setting, and opens and announces
// the portal socket. g_session is the one session handed to the steps, while zor_process() holds
// state kept outside it, such as the bridge name and the portal socket.
ZorSession g_session;

bool core_ready() {
  ZorBlock b;
  // Only result 1 means ready; after any other, main() sleeps and asks again.
  return zor_imi_call(nullptr, "imi_is_system_init_finished", &b.p) == 1;
}

// The portal module's reports arrive here (protocol 26 on the board).
int open_portal_socket() {
  ZorFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, getKeltocsNlProtocol()));
  if (fd.get() < 0) {
    ZOR_ERR("can't create netlink socket ktocs\n\n\r");
    return -1;
  }
  sockaddr_nl local{};
  // nl_pid stays 0, so the kernel chooses the socket's port id at bind.
  local.nl_family = AF_NETLINK;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ZOR_ERR("bind nl_ktocs_socket fail\n\n\r");
    return -1;
  }
  int on = 1;
  ioctl(fd.get(), FIONBIO, &on);
  return fd.release();
}

}  // namespace

int main(int, char**) {
  appStartUpRsp("keltocs");
  setCpuAffinity(0);
  imi_process_init(zor_imi_register_none, zor_imi_print, IMI_PROC_KELTOCS);
  srandom(static_cast<unsigned>(time(nullptr)));
  zor_log_init("/tmp/zor.log");
  ZorProcess& proc = zor_process();
  proc.bridgeIfName = {'b', 'r', '1'};
  do {
    zor_sleep(2s);
  } while (!core_ready());
  _init_sig();
  if (ZOR_VlanManage_reg() != 0) {
    ZOR_ERR("ZOR_VlanManage_reg() fail.\n\n\r");
    return -1;
  }
  for (;;) {
    // Both checks must succeed in the same round: a failed interface read goes back to the bridge
    // check.
    if (_zor_checkBrDev() != 0) {
      ZOR_ERR("checkBrDev fail, sleep 5 seconds.\n\n\r");
      zor_sleep(5s);
      continue;
    }
    if (zor_session_read_interface(&g_session) != 0) {
      ZOR_ERR("read_interface %s fail, sleep 5 seconds.\n\n\r", proc.bridgeIfName.data());
      zor_sleep(5s);
      continue;
    }
    break;
  }
  // Waits 15 to 34 seconds: a random() of 47 gives 47 % 20 + 15 = 22.
  zor_sleep(std::chrono::seconds(random() % 20 + 15));
  g_session.state = ZOR_STATE_DISC;
  g_session.ctrlAddr.sin_family = AF_INET;
  g_session.ctrlAddr.sin_port = htons(kZorDiscPort);
  g_session.discFd.reset();
  g_session.discRounds = 0;
  g_session.pktBuf.data.reset(new (std::nothrow) uint8_t[kZorPktBufSize]);
  if (!g_session.pktBuf.data) {
    ZOR_ERR("No memory.\n\n\r");
    return -1;
  }
  g_session.pktBuf.cap = kZorPktBufSize;
  g_session.pktBuf.len = 0;
  if (ZOR_reg_op_clear() != 0) {
    ZOR_ERR("ZOR_reg_op_clear() fail.\n\n\r");
    return -1;
  }
  if (ZOR_reg_init() != 0) {
    ZOR_ERR("ZOR_reg_init() fail.\n\n\r");
    return -1;
  }
  cJSON* out = nullptr;
  if (ZOR_op_handler(0, kZorOpGet, nullptr, &out) != 0) {
    // Frees whatever the handler stored before it failed.
    ZorJson drop(out);
    ZOR_ERR("get sysmod fail.\n\n\r");
    return -1;
  }
  if (ZorJson sysmod{out}) {
    const cJSON* multi = zor_member(sysmod.get(), "multiRadio");
    if (!multi) {
      ZOR_ERR("no multiRadio item found here.\n\n\r");
      return -1;
    }
    g_session.multiRadio = multi->valueint;
  }
  const int nl = open_portal_socket();
  if (nl < 0) return -1;
  proc.portalNlFd.reset(nl);
  // Comes after the bind, so that the socket can take reports as soon as the pid is known.
  if (zor_imi_portalSetPid() != 0) {
    ZOR_ERR("notify pid to kernel mode fail.\n\n\r");
    return -1;
  }
  for (;;) {
    _zor_checkBrDev();
    zor_session_step(&g_session);
  }
}

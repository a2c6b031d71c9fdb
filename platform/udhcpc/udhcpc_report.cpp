// The script busybox's DHCP client runs at each of its events ($1: deconfig,
// bound, renew, nak, leasefail; the lease in the environment). It tells core:
// the client's pid into the interface's table entries at every event, op 1
// with the lease on bound and renew, op 2 with the accepted address when the
// lease ends. It never touches the interface.
#include <arpa/inet.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/udhcpc/udhcpc_table.h"

using namespace dhcpcipc;

namespace {

// A dotted quad from the environment in host order; 0 when absent or bad.
uint32_t envAddr(const char* name) {
  const char* v = getenv(name);
  if (v == nullptr) return 0;
  std::istringstream words(v);  // "router" may list several
  std::string first;
  words >> first;
  in_addr a{};
  return inet_pton(AF_INET, first.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

bool send(const char* ifname, uint8_t op, uint32_t ip, uint32_t mask, uint32_t gateway) {
  const int q = msgget(kQueueKey, 0);
  if (q < 0) return false;
  QueueMsg m{};
  m.mtype = 1;
  m.body.ip = ip;
  m.body.mask = mask;
  m.body.gateway = gateway;
  m.body.op = op;
  strncpy(m.body.name, ifname, sizeof m.body.name - 1);
  return msgsnd(q, &m, sizeof m.body, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* ifname = getenv("interface");
  if (argc < 2 || ifname == nullptr || strlen(ifname) >= sizeof(DhcpIntf::intfname)) return 1;
  const std::string event = argv[1];
  const int32_t client = static_cast<int32_t>(getppid());
  uint32_t heldIp = 0, heldMask = 0;
  withEntriesOf(ifname, [&](DhcpIntf& e) {
    e.pid = client;
    e.status = 0;
    if (e.ip != 0) heldIp = e.ip, heldMask = e.mask;
  });
  if (event == "bound" || event == "renew") {
    const uint32_t ip = envAddr("ip");
    if (ip == 0) return 1;
    return send(ifname, kOpLease, ip, envAddr("subnet"), envAddr("router")) ? 0 : 1;
  }
  if (event == "deconfig" && heldIp != 0) return send(ifname, kOpEnded, heldIp, heldMask, 0) ? 0 : 1;
  return 0;
}

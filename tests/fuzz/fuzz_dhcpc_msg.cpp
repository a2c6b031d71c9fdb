// Any queue message body (92 bytes and more): the parse never reads past the
// name field, accepts only "br<vid>" with vid <= 4094 and a non-zero mask; the
// table operations it leads to never write outside the table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/network/dhcpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DhcpcLease l{};
  const bool ok = dhcpcParseMsg(data, size, &l);
  if (size < sizeof(dhcpcipc::DhcpcIpMsg) && ok) __builtin_trap();
  if (!ok) return 0;
  if (l.vid > 4094 || l.mask == 0 || l.prefix > 32 || strncmp(l.name, "br", 2) != 0) __builtin_trap();
  if (strnlen(l.name, sizeof l.name) >= sizeof l.name) __builtin_trap();

  struct {
    dhcpcipc::DhcpIntf t[dhcpcipc::kEntries];
    unsigned char guard[64];
  } mem;
  memset(&mem, 0x5a, sizeof mem);
  uint32_t lease[4] = {1, l.ip, l.mask, l.gateway};
  dhcpcipc::DhcpIntf out{};
  swDhcpcSetData(mem.t, l.vid, l.name, DHCPC_OP_TAKE, nullptr);
  swDhcpcSetData(mem.t, l.vid, l.name, DHCPC_OP_TAKE, lease);
  swDhcpcSetData(mem.t, l.vid, l.name, DHCPC_OP_CHECK, &l.op);
  swDhcpcSetData(mem.t, l.vid, l.name, DHCPC_OP_READ, &out);
  swDhcpcSetData(mem.t, l.vid, l.name, DHCPC_OP_CLEAR, nullptr);
  for (unsigned char g : mem.guard)
    if (g != 0x5a) __builtin_trap();
  return 0;
}

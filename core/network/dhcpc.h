// The DHCP client of the VLAN interfaces: one client program per bridge
// br<vid>, a table shared with them (System V shared memory under a System V
// semaphore) and the thread "dhcpcIp" that takes their lease messages, puts
// the leased address on the bridge, replaces the default route and raises
// event 47. The clients are switched only through swNetif_vlanif_dhcpc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/udhcpc/dhcpc_ipc.h"

// Client control; a vid above 4094 gives 2 and changes nothing.
// Start (or, when the table shows a running client, renew): 0; 1 when the
// program cannot be run. noHostname 1 sends no host name.
int swDhcpcEnableV4(uint32_t vid, int noHostname);
// Release, end every client of br<vid>, take the lease's address off: 0.
int swDhcpcStopV4(uint32_t vid);
// SIGUSR1 to the table's client of br<vid>, when one is recorded: 0.
int swDhcpcRenew(uint32_t vid);
// The table, the semaphore (set to 1) and the thread: 0 or -1.
int swDhcpcInit();
int swDhcpcListen();

// Table operations (the op bits below, the first one set acts) on a table of
// DHCPC_TABLE_ENTRIES entries; nothing happens unless vid <= 4094 and name is
// given. Always 0.
enum : uint32_t {
  DHCPC_OP_CLEAR = 0x02,  // zero the vid's entries
  DHCPC_OP_TAKE = 0x04,   // with data: the lease {marker, ip, mask, gateway}; without: take an entry
  DHCPC_OP_READ = 0x08,   // copy the vid's entry (48 bytes) into data
  DHCPC_OP_CHECK = 0x10,  // data[0] as ipChk of the entries named `name`
};
int swDhcpcSetData(dhcpcipc::DhcpIntf* table, uint32_t vid, const char* name, uint32_t op, void* data);
// The same on the shared table: with the semaphore, or for a caller holding it.
int swDhcpcProcessShm(uint32_t vid, const char* name, uint32_t op, void* data);
int swDhcpcProcessShmNOMutex(uint32_t vid, const char* name, uint32_t op, void* data);

// A lease message checked and taken apart; false drops it (name not "br<vid>"
// with vid <= 4094). A mask of 0 reads as 255.255.255.0.
struct DhcpcLease {
  uint32_t vid;
  uint32_t ip;
  uint32_t mask;
  uint32_t gateway;
  uint32_t prefix;
  uint8_t op;
  char name[24];
};
bool dhcpcParseMsg(const void* body, size_t len, DhcpcLease* out);
// What the thread does with one message body.
void dhcpcHandleMsg(const void* body, size_t len);

// While event 47 is delivered (on the "dhcpcIp" thread): the VLAN whose
// lease it reports; -1 on every other thread and time.
int32_t dhcpcEventVid();

// Without a caller in the system; kept for the debug and the other starters.
int swDhcpcStopV4noWait(uint32_t vid);
int swDhcpcReleasebyVlan(uint32_t vid);
int swDhcpcReleasebyName(const char* ifname);
int swDhcpcGetIp(uint32_t vid, dhcpcipc::DhcpIntf* out);
int swDhcpcStartV4(uint32_t vid);
int swDhcpcStartV4NoHostname(uint32_t vid);
void swDhcpcShowOne(uint32_t vid);
void swDhcpcShowAll();

// The 23 CLI names of the interface layer: each reads its texts, checks the
// VLAN list, then calls one interface operation for every VLAN of the list or
// for its first one. A refused input prints its line and changes nothing;
// only the displays print to the CLI connection.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/network/netif_cli.h"
#include "core/network/netif_ops.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"

namespace {

constexpr int kGroup = 1;
// Both ends are allowed. The upper one is also the value used when no size is given and when the
// MTU is reset.
constexpr uint32_t kMtuMin = 45, kMtuMax = 1500;
// The longest kind, "gigabitEthernet", with its space takes 16 characters and a port text at most
// 15, so the plain form fits exactly with its terminator.
constexpr size_t kAliasLen = 32;

// The interface CLI's assertion switch: on from start.
bool l_netifCliAssert = true;

// The failure formats of the table handlers are data, so this takes any format.
int fail(const char* func, int line, const char* fmt, ...) {
  // The switch silences only the line; the result is -1 either way, so a caller can return it
  // directly as its own failure.
  if (!l_netifCliAssert) return -1;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A text past 255 characters is cut here, not refused; the line goes to standard output and not
  // to the CLI connection.
  vsnprintf(text, sizeof text, fmt, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  printf("[%s %d]netif cli assert failed: !!!%s!!!\r\n", func, line, text);
  return -1;
}
// For handlers that report under their own name. The shared helpers take the handler's name as
// func and call fail directly, so their lines name the command that failed, with the line number
// of the check inside the helper.
#define FAIL(...) fail(__func__, __LINE__, __VA_ARGS__)

// A parameter text in its fixed buffer: an absent one reads empty, a longer
// one is refused (false), never cut.
template <size_t N>
bool readText(const imi_param_t* params, const char* name, char (&buf)[N]) {
  // Terminated before anything else, so an absent parameter and an empty one look the same to the
  // caller, which decides whether empty is an error.
  buf[0] = '\0';
  const char* p = nullptr;
  if (params == nullptr || imi_param_get_ptr(params, name, &p) != 0 || p == nullptr) return true;
  // N counts the terminator: a 16-byte buffer takes at most 15 characters.
  if (strlen(p) >= N) return false;
  memcpy(buf, p, strlen(p) + 1);
  return true;
}

// The VLANs one command names, filled by readVlanList. After a success either all is set and count
// is 0, or count is at least 1; first() has a meaning only in the second case.
struct VlanList {
  VlanRange ranges[NETIF_CLI_RANGE_SLOTS] = {};
  int count = 0;
  bool all = false;  // displays: an empty list shows everything

  // The first in list order after merging, not always the lowest id: 20,10 gives 20, while 5-9,3-6
  // merges to 3-9 and gives 3.
  uint32_t first() const { return ranges[0].first; }
  // fn(vid) for every VLAN of the merged ranges in order, up to the first nonzero result.
  template <class Fn>
  int each(Fn fn) const {
    // A range ending at 4294967295 would make the inner loop endless; the range check in
    // readVlanList has to refuse that id before this runs.
    for (int i = 0; i < count; ++i) {
      for (uint32_t vid = ranges[i].first; vid <= ranges[i].last; ++vid) {
        if (const int rc = fn(vid); rc != 0) return rc;
      }
    }
    return 0;
  }
};

// The four list checks in order; false with the first failure's line under
// the handler's name.
bool readVlanList(const char* func, const imi_param_t* params, VlanList& list, bool emptyIsAll) {
  char text[NETIF_CLI_VLANLIST_LEN];
  if (!readText(params, "vlan-list", text)) return fail(func, __LINE__, "invalid parameter vlan-list"), false;
  // The assignment also supplies the true result. No range is filled in, so a caller that passes
  // emptyIsAll must test all before it uses the ranges.
  if (emptyIsAll && text[0] == '\0') return list.all = true;
  if (!_check_vlanlist_str(text)) return fail(func, __LINE__, "invalid parameter vlan-list"), false;
  // The split writes terminators into text, so the character check has to come before it and
  // nothing may read text as a whole afterwards.
  list.count = _get_vlan_from_vlanlist(text, list.ranges, NETIF_CLI_RANGE_SLOTS);
  if (list.count < 0) return fail(func, __LINE__, "convert vlan-list to vlan range failed"), false;
  if (!_check_vlanrange(list.ranges, list.count)) return fail(func, __LINE__, "invalid vlan range"), false;
  // Merging comes before counting so that a VLAN named twice counts once: 1-10,5-16 would count 10
  // + 12 = 22 and be refused, but as 1-16 it counts 16 and passes.
  list.count = _merge_vlanrange(list.ranges, list.count);
  if (list.count <= 0 || !_check_vlan_count(list.ranges, list.count))
    return fail(func, __LINE__, "invalid vlan count"), false;
  return true;
}

// The port and link handlers: PORT is read before the list is checked and
// its emptiness tested after.
using PortOp = int (*)(uint32_t vid, const char* alias);
// How the alias is built. For PORT 0/1 on the fast Ethernet kind with first VLAN 10, Port gives
// "fastEthernet 0/1" and SubInterface gives "fastEthernet 0/1-10".
enum class Alias { Port, SubInterface };

// Only the first VLAN of the list is acted on, though the whole list must pass the checks. kind
// and form shape the alias handed to op; what appears only in the failure line.
int portHandler(const char* func, const imi_param_t* params, PortOp op, const char* kind, Alias form,
                const char* what) {
  char port[NETIF_CLI_PORT_LEN];
  // Kept for the test below. A PORT that is too long is reported ahead of a bad list, but with an
  // empty PORT and a bad list it is the list's line that appears.
  const bool fits = readText(params, "PORT", port);
  VlanList list;
  if (!fits) return fail(func, __LINE__, "invalid parameter PORT");
  if (!readVlanList(func, params, list, false)) return -1;
  if (port[0] == '\0') return fail(func, __LINE__, "no parameter PORT");
  char alias[kAliasLen];
  if (form == Alias::Port) {
    snprintf(alias, sizeof alias, "%s %s", kind, port);
  } else {
    snprintf(alias, sizeof alias, "%s %s-%u", kind, port, list.first());
  }
  // The operation gets the port text as typed, inside the alias; only the failure line goes
  // through printable.
  if (op(list.first(), alias) != 0) return fail(func, __LINE__, "%s %s to vlan%u failed", what, printable(port).c_str(), list.first());
  return 0;
}

// The handlers that call one operation for every VLAN of the list, stopping
// at the first failure.
using VidOp = int (*)(uint32_t vid);

// Nothing is undone after a failure: for 1-5 failing at 3, the operation has run for 1, 2 and 3
// and is not tried for 4 and 5. failFmt must take the VLAN as %u first and may take the result as
// %d second.
int everyVlanHandler(const char* func, const imi_param_t* params, VidOp op, const char* failFmt) {
  VlanList list;
  if (!readVlanList(func, params, list, false)) return -1;
  return list.each([&](uint32_t vid) {
    const int rc = op(vid);
    // Formats without a second field ignore the extra rc, which the printf family permits. fail
    // turns any nonzero result into -1, and that ends the walk in each.
    return rc != 0 ? fail(func, __LINE__, failFmt, vid, rc) : 0;
  });
}

// The address handlers: address and mask (dotted, or a prefix length) to the
// first VLAN's operation.
using AddrOp = int (*)(uint32_t vid, uint32_t addr, uint32_t prefix);

// All texts are read and converted before op is called, so a refused address, mask or list never
// reaches the interface. opName serves the failure line only.
int addressHandler(const char* func, const imi_param_t* params, AddrOp op, const char* opName) {
  char addrText[NETIF_CLI_ADDR_LEN];
  char maskText[NETIF_CLI_ADDR_LEN];
  if (!readText(params, "ip-address", addrText)) return fail(func, __LINE__, "invalid parameter ip-address");
  if (!readText(params, "mask", maskText)) return fail(func, __LINE__, "invalid parameter mask");
  VlanList list;
  if (!readVlanList(func, params, list, false)) return -1;
  uint32_t addr = 0;
  if (_str_to_inet(&addr, addrText) != 0)
    return fail(func, __LINE__, "convert %s to inet failed", printable(addrText).c_str());
  int64_t prefix = 0;
  if (strchr(maskText, '.') != nullptr) {
    uint32_t mask = 0;
    if (_str_to_inet(&mask, maskText) != 0)
      return fail(func, __LINE__, "convert %s to inet failed", printable(maskText).c_str());
    prefix = _mask_to_len(mask);
  } else if (_str_to_decimal(&prefix, maskText) != 0) {
    return fail(func, __LINE__, "convert %s to decimal number failed", printable(maskText).c_str());
  }
  // Tested in 64 bits, before narrowing: the ten-digit text 4294967320 would otherwise shrink to
  // 24 and pass.
  if (prefix < 0 || prefix > 32) return fail(func, __LINE__, "mask length too big, %u", static_cast<uint32_t>(prefix));
  const uint32_t len = static_cast<uint32_t>(prefix);
  if (op(list.first(), addr, len) != 0)
    return fail(func, __LINE__, "%s failed, %u, 0x%08x, %u", opName, list.first(), addr, len);
  return 0;
}

// The handlers that call one operation of the first VLAN.
int firstVlanHandler(const char* func, const imi_param_t* params, VidOp op, const char* failFmt) {
  // As in portHandler, the rest of the list is checked but not used: 10-12 acts on 10 alone.
  VlanList list;
  if (!readVlanList(func, params, list, false)) return -1;
  if (op(list.first()) != 0) return fail(func, __LINE__, failFmt, list.first());
  return 0;
}

// These two fix the on/off argument so that the DHCP client call fits VidOp and can go through
// firstVlanHandler.
int dhcpcOn(uint32_t vid) { return swNetif_vlanif_dhcpc(vid, 1); }
int dhcpcOff(uint32_t vid) { return swNetif_vlanif_dhcpc(vid, 0); }

// The displays: an empty list shows everything.
using ShowAll = void (*)(imi_conn_env* env);
using ShowOne = void (*)(uint32_t vid, imi_conn_env* env);

// The one reader that accepts an empty list. A list that is present still has to pass every check,
// so a mistyped one shows nothing instead of everything.
int displayHandler(const char* func, imi_conn_env* env, const imi_param_t* params, ShowAll all, ShowOne one) {
  VlanList list;
  if (!readVlanList(func, params, list, true)) return -1;
  if (list.all) {
    all(env);
    return 0;
  }
  // The constant 0 keeps each from stopping early: 3-5,9 shows 3, 4, 5 and 9.
  list.each([&](uint32_t vid) {
    one(vid, env);
    return 0;
  });
  return 0;
}

}  // namespace

// Every use defines a full function, so __func__ in it is that handler's own name and the failure
// lines carry it. form is written as a bare enumerator and qualified here.
#define PORT_HANDLER(name, op, kind, form, what)                      \
  int name(imi_conn_env*, imi_param_t* params) {                      \
    return portHandler(__func__, params, op, kind, Alias::form, what); \
  }

// Only the two handlers that take a port out of a VLAN use SubInterface, because their alias must
// carry the VLAN number; the link handlers use the plain alias both ways.
PORT_HANDLER(imi_cli_netif_vlan_port_gigabitEthernet, swNetif_vlan_port, "gigabitEthernet", Port, "port")
PORT_HANDLER(imi_cli_netif_vlan_no_port_gigabitEthernet, swNetif_vlan_noport, "gigabitEthernet", SubInterface, "port")
PORT_HANDLER(imi_cli_netif_vlan_port_fastEthernet, swNetif_vlan_port, "fastEthernet", Port, "port")
PORT_HANDLER(imi_cli_netif_vlan_no_port_fastEthernet, swNetif_vlan_noport, "fastEthernet", SubInterface, "port")
PORT_HANDLER(imi_cli_netif_vlan_link_gigabitEthernet, swNetif_vlan_link, "gigabitEthernet", Port, "link")
PORT_HANDLER(imi_cli_netif_vlan_no_link_gigabitEthernet, swNetif_vlan_nolink, "gigabitEthernet", Port, "link")
PORT_HANDLER(imi_cli_netif_vlan_link_fastEthernet, swNetif_vlan_link, "fastEthernet", Port, "link")
PORT_HANDLER(imi_cli_netif_vlan_no_link_fastEthernet, swNetif_vlan_nolink, "fastEthernet", Port, "link")

int imi_cli_netif_vlan(imi_conn_env*, imi_param_t* params) {
  return everyVlanHandler(__func__, params, swNetif_vlan_create, "create vlan%u failed");
}
int imi_cli_netif_novlan(imi_conn_env*, imi_param_t* params) {
  // The one format here with a second field: it prints the operation's result after the VLAN.
  return everyVlanHandler(__func__, params, swNetif_vlan_delete, "delete vlan%u failed, %d");
}
int imi_cli_netif_vlanif(imi_conn_env*, imi_param_t* params) {
  return everyVlanHandler(__func__, params, swNetif_vlanif_create, "create vlan-interface%u failed");
}
int imi_cli_netif_novlanif(imi_conn_env*, imi_param_t* params) {
  return everyVlanHandler(__func__, params, swNetif_vlanif_remove, "remove vlan-interface%u failed");
}
int imi_cli_netif_vlanif_shutdown(imi_conn_env*, imi_param_t* params) {
  return firstVlanHandler(__func__, params, swNetif_vlanif_shutdown, "shutdown vlan-interface%u failed");
}
int imi_cli_netif_vlanif_noshutdown(imi_conn_env*, imi_param_t* params) {
  return firstVlanHandler(__func__, params, swNetif_vlanif_noshutdown, "no shutdown vlan-interface%u failed");
}
int imi_cli_netif_vlanif_dhcpc(imi_conn_env*, imi_param_t* params) {
  return firstVlanHandler(__func__, params, dhcpcOn, "no start dhcpc on vlan-interface%u failed");
}
int imi_cli_netif_vlanif_nodhcpc(imi_conn_env*, imi_param_t* params) {
  return firstVlanHandler(__func__, params, dhcpcOff, "no stop dhcpc on vlan-interface%u failed");
}

int imi_cli_netif_vlanif_ip(imi_conn_env*, imi_param_t* params) {
  return addressHandler(__func__, params, swNetif_vlanif_add_addrv4, "swNetif_vlanif_add_addrv4");
}

int imi_cli_netif_vlanif_noip(imi_conn_env*, imi_param_t* params) {
  // Removal needs the mask as well as the address, since both are parsed and passed on just as for
  // adding.
  return addressHandler(__func__, params, swNetif_vlanif_del_addrv4, "swNetif_vlanif_del_addrv4");
}

int imi_cli_netif_vlanif_mtu(imi_conn_env*, imi_param_t* params) {
  uint32_t size = kMtuMax;
  if (params != nullptr) imi_param_get_uint(params, "size", &size);  // absent: 1500
  // Checked ahead of the list, so a command wrong in both reports the MTU.
  if (size < kMtuMin || size > kMtuMax) return FAIL("no valid mtu, %u", size);
  VlanList list;
  if (!readVlanList(__func__, params, list, false)) return -1;
  if (swNetif_vlanif_mtu(list.first(), size) != 0) return FAIL("set vlan-interface%u mtu %u failed", list.first(), size);
  return 0;
}

int imi_cli_netif_vlanif_nomtu(imi_conn_env*, imi_param_t* params) {
  VlanList list;
  if (!readVlanList(__func__, params, list, false)) return -1;
  // There is no separate reset operation: the MTU is set to 1500 like any other value.
  if (swNetif_vlanif_mtu(list.first(), kMtuMax) != 0)
    return FAIL("set vlan-interface%u mtu %u failed", list.first(), kMtuMax);
  return 0;
}

int imi_cli_netif_vlanif_display(imi_conn_env* env, imi_param_t* params) {
  return displayHandler(__func__, env, params, swNetif_vlanif_prtAll, swNetif_vlanif_prtOne);
}
int imi_cli_netif_vlan_display(imi_conn_env* env, imi_param_t* params) {
  return displayHandler(__func__, env, params, swNetif_vlan_prtAll, swNetif_vlan_prtOne);
}
int imi_cli_netif_show_all(imi_conn_env* env, imi_param_t*) {
  // Reads no parameters, so there is nothing to refuse and the result is always 0.
  swNetif_netif_prtAll(env);
  return 0;
}


void swNetifCliInit() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_netif_vlan", imi_cli_netif_vlan},
      {"imi_cli_netif_novlan", imi_cli_netif_novlan},
      {"imi_cli_netif_vlan_port_gigabitEthernet", imi_cli_netif_vlan_port_gigabitEthernet},
      {"imi_cli_netif_vlan_no_port_gigabitEthernet", imi_cli_netif_vlan_no_port_gigabitEthernet},
      {"imi_cli_netif_vlan_port_fastEthernet", imi_cli_netif_vlan_port_fastEthernet},
      {"imi_cli_netif_vlan_no_port_fastEthernet", imi_cli_netif_vlan_no_port_fastEthernet},
      {"imi_cli_netif_vlan_link_gigabitEthernet", imi_cli_netif_vlan_link_gigabitEthernet},
      {"imi_cli_netif_vlan_no_link_gigabitEthernet", imi_cli_netif_vlan_no_link_gigabitEthernet},
      {"imi_cli_netif_vlan_link_fastEthernet", imi_cli_netif_vlan_link_fastEthernet},
      {"imi_cli_netif_vlan_no_link_fastEthernet", imi_cli_netif_vlan_no_link_fastEthernet},
      {"imi_cli_netif_vlanif", imi_cli_netif_vlanif},
      {"imi_cli_netif_novlanif", imi_cli_netif_novlanif},
      {"imi_cli_netif_vlanif_ip", imi_cli_netif_vlanif_ip},
      {"imi_cli_netif_vlanif_noip", imi_cli_netif_vlanif_noip},
      {"imi_cli_netif_vlanif_mtu", imi_cli_netif_vlanif_mtu},
      {"imi_cli_netif_vlanif_nomtu", imi_cli_netif_vlanif_nomtu},
      {"imi_cli_netif_vlanif_shutdown", imi_cli_netif_vlanif_shutdown},
      {"imi_cli_netif_vlanif_noshutdown", imi_cli_netif_vlanif_noshutdown},
      {"imi_cli_netif_vlanif_dhcpc", imi_cli_netif_vlanif_dhcpc},
      {"imi_cli_netif_vlanif_nodhcpc", imi_cli_netif_vlanif_nodhcpc},
      {"imi_cli_netif_vlanif_display", imi_cli_netif_vlanif_display},
      {"imi_cli_netif_vlan_display", imi_cli_netif_vlan_display},
      {"imi_cli_netif_show_all", imi_cli_netif_show_all},
  };
  // A handler added to or dropped from the table stops the build until this number is changed too.
  static_assert(std::size(kNames) == 23);
  // The names are string literals, so the pointers handed over stay valid for the whole run.
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
}

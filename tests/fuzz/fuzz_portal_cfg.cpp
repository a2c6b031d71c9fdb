// What reaches the portal from outside: settings and free rules as the
// handlers hand them over (any bytes), and RADIUS replies to the task's
// reply handler. After every step the store holds only normalised records
// (terminated texts, prefixes in range, unique names and ids in 10-65535, at
// most 16 rules) and the pending table stays within its 30 slots.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/access/portal.h"
#include "core/access/radius/radius_msg.h"
#include "core/access/radius_task_priv.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Taking the array by reference keeps its size N, so the search for the NUL stops at the field's
// own end.
template <size_t N>
bool terminated(const char (&t)[N]) {
  return std::memchr(t, 0, N) != nullptr;
}

bool addressOk(const char* text, uint32_t prefix) {
  if (text[0] == '\0') return prefix == 0;
  in_addr a{};
  return inet_pton(AF_INET, text, &a) == 1 && a.s_addr != 0 && prefix >= 1 && prefix <= 32;
}

void checkStore() {
  PortalCfg c;
  check(ucGetPortalEntry(&c) == 0);
  check(terminated(c.password) && terminated(c.radiusSecret) && terminated(c.redirectUrl) && terminated(c.title) &&
        terminated(c.useTerm) && terminated(c.externalUrl));
  check(c.authType != PORTAL_AUTH_LOCAL || c.password[0]);
  check(c.authType != PORTAL_AUTH_RADIUS || (c.radiusServerIp && c.radiusPort && c.radiusSecret[0]));
  // Together with the line above, an external server also implies a RADIUS address, port and
  // secret.
  check(c.serverType != PORTAL_SERVER_EXTERNAL || (c.authType == PORTAL_AUTH_RADIUS && c.externalUrl[0]));
  check(ucPortalGetTimeoutSecs() >= 60);
  PortalFreeRuleTable t;
  check(ucGetPortalFreeRuleTable(&t) == 0);
  check(t.count <= kPortalFreeRuleMax && t.capacity == kPortalFreeRuleMax);
  std::set<uint32_t> ids;
  std::set<std::string> names;
  for (uint32_t i = 0; i < t.count; ++i) {
    const PortalFreeRule& r = t.rule[i];
    check(r.id >= kPortalFreeRuleFirstId && r.id <= kPortalFreeRuleLastId && ids.insert(r.id).second);
    // The order matters: insert builds a std::string up to the NUL, so termination has to be
    // proved first. A repeated name makes second false and aborts.
    check(terminated(r.name) && r.name[0] && names.insert(r.name).second);
    check(terminated(r.srcIp) && terminated(r.dstIp) && terminated(r.srcMac));
    check(addressOk(r.srcIp, r.srcPrefix) && addressOk(r.dstIp, r.dstPrefix));
    check(r.status <= 1);
  }
}

// One request the task sent, to match the replies against.
struct Sent {
  RadiusMsgPtr req;
  RadiusRetransmitEntry entry;
  // Six bytes without a terminator, so the length has to travel with it as sizeof.
  const uint8_t secret[6] = {'s', 'e', 'c', 'r', 'e', 't'};
  Sent() : req(radius_msg_create(RADIUS_CODE_ACCESS_REQUEST, 7)) {
    const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(entry.addr, mac, 6);
    radius_msg_new_authenticator(req.get(), mac, 6);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma expression runs the init once per process; the store then carries over from one
  // input to the next.
  static bool started = (ucPortalInit(), true);
  (void)started;
  static Sent sent;
  size_t at = 0;
  while (at < size) {
    const uint8_t op = data[at++] % 6;
    const size_t left = size - at;
    switch (op) {
      case 0: {
        PortalCfg c{};
        // Input shorter than the record leaves the remaining fields zero.
        const size_t n = std::min(left, sizeof c);
        std::memcpy(&c, data + at, n);
        at += n;
        ucSetPortalEntry(&c);
        break;
      }
      case 1:
      case 2: {
        PortalFreeRule r{};
        const size_t n = std::min(left, sizeof r);
        std::memcpy(&r, data + at, n);
        at += n;
        if (op == 1) {
          // The remainder is at most 69999, so ids on both sides of 10-65535 stay reachable.
          r.id %= 70000;
          ucAddPortalFreeRuleEntry(&r);
        } else {
          ucUpdatePortalFreeRuleEntry(&r);
        }
        break;
      }
      case 3: {
        if (left < 2) return 0;
        // Two bytes, low one first, choose among the first 32 ids: 0x21 0x01 is 289, which gives
        // the first id plus 1.
        ucDelPortalFreeRuleEntry(kPortalFreeRuleFirstId + (data[at] | data[at + 1] << 8) % 32);
        at += 2;
        break;
      }
      case 4: {
        // Forty possible addresses against 30 slots let the input fill the table.
        const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(left ? data[at] % 40 : 0)};
        radius_pending_add(mac);
        if (left) ++at;
        break;
      }
      default: {
        const size_t n = std::min<size_t>(left, left ? data[at] + 20u : 0);
        // This must come before left - 1 is computed, which would wrap at zero.
        if (left == 0) return 0;
        // The length byte plus 20, the size of a RADIUS header, is cut to what remains: with byte
        // 4 and left 10, nine bytes are decoded.
        RadiusMsgPtr reply(radius_msg_decode(data + at + 1, std::min(n, left - 1)));
        at += 1 + std::min(n, left - 1);
        if (reply) radius_access_reply(reply.get(), sent.req.get(), sent.secret, sizeof sent.secret, &sent.entry);
        int result = 0;
        radius_query_access_result(sent.entry.addr, &result);
        check(result >= -3 && result <= 0);
        break;
      }
    }
    checkStore();
    check(radius_pending_count() >= 0 && radius_pending_count() <= kRadiusPendingMax);
  }
  return 0;
}

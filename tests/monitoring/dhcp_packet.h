// Builds the hook's netlink messages: a 16-byte header, then an IPv4/UDP/BOOTP
// packet with DHCP options (shared by the host tests, the fuzz seeds and the bench).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace montest {

// Builds one DHCP client message as the bytes a netlink reader would receive, with defaults that
// make a well-formed packet. The option methods append in call order and return the packet itself,
// so calls can be chained and the order of the options is the caller's choice. Serialising
// computes the true lengths and then adds the deltas, which falsify a length field without adding
// or removing bytes.
struct DhcpPacket {
  uint16_t nlType = 1;
  uint8_t ihlWords = 5;
  uint32_t srcIp = 0;
  uint16_t sport = 68, dport = 67;
  uint32_t ciaddr = 0;
  uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
  std::vector<uint8_t> options;  // after the cookie
  // When false, the four cookie bytes stay zero and the options keep their offset.
  bool cookie = true;
  int udpLenDelta = 0;  // added to the true UDP length
  int nlLenDelta = 0;   // added to the true netlink length
  int ipLenDelta = 0;   // added to the true IPv4 total length

  DhcpPacket& type(uint8_t t) { return opt(53, {t}); }
  DhcpPacket& requested(uint32_t ip) {
    return opt(50, {uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)});
  }
  DhcpPacket& host(const std::string& name) { return opt(12, std::vector<uint8_t>(name.begin(), name.end())); }
  // The length takes one byte, so a value must not exceed 255 bytes.
  DhcpPacket& opt(uint8_t code, const std::vector<uint8_t>& value) {
    options.push_back(code);
    options.push_back(static_cast<uint8_t>(value.size()));
    options.insert(options.end(), value.begin(), value.end());
    return *this;
  }
  // Adds bytes without a length, for padding, the end mark or an option that claims more than
  // follows.
  DhcpPacket& raw(const std::vector<uint8_t>& bytes) {
    options.insert(options.end(), bytes.begin(), bytes.end());
    return *this;
  }
  DhcpPacket& end() { return raw({255}); }

  std::vector<uint8_t> bytes() const {
    // A header length below 5 words is written as given, but the layout still reserves 20 bytes.
    const size_t ihl = ihlWords * 4u < 20 ? 20 : ihlWords * 4u;
    std::vector<uint8_t> ip(ihl + 8 + 236 + 4, 0);
    ip[0] = static_cast<uint8_t>(0x40 | (ihlWords & 0x0F));
    ip[9] = 17;
    put32(&ip[12], srcIp);
    put32(&ip[16], 0xFFFFFFFFu);
    uint8_t* udp = &ip[ihl];
    put16(udp, sport);
    put16(udp + 2, dport);
    uint8_t* bootp = udp + 8;
    bootp[0] = 1;
    put32(bootp + 12, ciaddr);
    memcpy(bootp + 28, mac, 6);
    if (cookie) memcpy(bootp + 236, "\x63\x82\x53\x63", 4);
    // Growing the vector may move it, so the UDP pointer is not used after this; the lengths must
    // be written after it to include the options.
    ip.insert(ip.end(), options.begin(), options.end());
    put16(&ip[2], static_cast<uint16_t>(static_cast<int>(ip.size()) + ipLenDelta));
    put16(&ip[ihl + 4], static_cast<uint16_t>(static_cast<int>(ip.size() - ihl) + udpLenDelta));
    std::vector<uint8_t> msg(16, 0);
    const uint32_t len = static_cast<uint32_t>(static_cast<int>(16 + ip.size()) + nlLenDelta);
    // The netlink header is in host byte order, unlike the packet's big-endian fields.
    memcpy(&msg[0], &len, 4);
    memcpy(&msg[4], &nlType, 2);
    msg.insert(msg.end(), ip.begin(), ip.end());
    return msg;
  }

  static void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
  static void put32(uint8_t* p, uint32_t v) { put16(p, uint16_t(v >> 16)), put16(p + 2, uint16_t(v)); }
};

constexpr uint32_t ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}

}  // namespace montest

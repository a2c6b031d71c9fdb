// The socket layer of keltocs: the interface's address, index and MAC, the
// UDP socket of discovery and DNS, waits with time-outs, the TCP client and
// the hand-built discovery broadcast. Addresses and ports are in network order.
#pragma once

#include <cstddef>
#include <cstdint>

// An Ethernet MTU less the IPv4 and UDP headers: the longest raw payload.
constexpr int kZorRawPayloadMax = 1500 - 28;
constexpr int kZorConnectSeconds = 5;

// Owns a descriptor (closed at the end of its scope) until release().
class ZorFd {
 public:
  explicit ZorFd(int fd) : fd_(fd) {}
  ~ZorFd();
  ZorFd(const ZorFd&) = delete;
  ZorFd& operator=(const ZorFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held (when open) and holds `fd`.
  void reset(int fd = -1);

 private:
  int fd_;
};

// Each output may be null. 0, or -1 (also for a null name or one of 16
// characters or more).
int ZOR_read_interface(const char* name, int* index, uint32_t* addr, uint8_t* mac);
// Non-blocking UDP socket bound to addr with a port the system picks; or -1.
int ZOR_open_udp_server(uint32_t addr);
// Above 0 ready, 0 time-out, below 0 error. A negative `seconds` waits for
// ever; an interrupted wait is an error.
int ZOR_wait_to_recv(int fd, int seconds);
int ZOR_wait_to_send(int fd, int seconds);
// Same contract, for `events` of poll and a time-out in milliseconds (< 0 for ever).
int zor_wait_ms(int fd, short events, int ms);
// A connected, non-blocking TCP socket with keepalive, bound to the local
// address and port; -1 when the connection does not come up within 5 s.
int ZOR_open_tcp_client(uint32_t local_addr, uint16_t local_port, uint32_t remote_addr, uint16_t remote_port);
// One IPv4/UDP datagram built here and sent on a packet socket of interface
// `ifindex` to `dst_mac`. The byte count sent (len + 28), or 0 or below.
int ZOR_send_udp_raw_packet(const void* payload, int len, uint32_t src_addr, uint16_t src_port, uint32_t dst_addr,
                            uint16_t dst_port, const uint8_t dst_mac[6], int ifindex);
// One sendto; 0 when it did not fail, -1 when it failed or an argument is unusable.
int ZOR_send_udp_packet(int fd, const void* payload, int len, uint32_t dst_addr, uint16_t dst_port);
// RFC 1071; stored in memory order it gives the checksum bytes in network order.
uint16_t zor_ip_checksum(const void* data, int len);

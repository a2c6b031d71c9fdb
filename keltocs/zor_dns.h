// The DNS client of keltocs: resolves the controller's host name with the
// first two name servers of a resolver file, one A query each, over UDP from
// the interface address. Addresses are in network order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kZorDnsServersMax = 2;
constexpr size_t kZorDnsBufferSize = 10240;
constexpr int kZorDnsWaitSeconds = 3;
constexpr size_t kZorDnsNameChars = 255;  // the most characters of a name taken
// The label form of the longest name: a length byte per label and the final zero.
constexpr size_t kZorDnsEncodedMax = kZorDnsNameChars + 2;

// One address of host `domain` in `addr_n`: 0, or -1.
int zor_getHostByName(const char* path, const char* domain, uint32_t local_addr, uint32_t* addr_n);
// Up to `max` name servers of the resolver file: their number, or -1.
int _getDNSServers(const char* path, uint32_t* ns_n, int max);
// The same from an open file (lines over 199 characters are skipped whole).
int zor_dns_read_servers(FILE* file, uint32_t* ns_n, int max);
// One query to one server: the number of addresses stored (0 to max), or -1.
int _getHostByName(uint32_t server, const char* domain, uint32_t local_addr, uint32_t* addrs, int max);
// The label form of at most 255 characters of `name` into `out` (kZorDnsEncodedMax
// bytes): its length with the final zero byte, or -1 for a label over 63 characters.
int zor_dns_encode_name(uint8_t* out, const char* name);
// The addresses of an answer to `query`: the number stored (0 to max), or -1
// when the datagram is not an acceptable answer to that query (then dropped).
int zor_dns_parse_answer(const uint8_t* answer, size_t len, const uint8_t* query, size_t query_len, uint32_t* addrs,
                         int max);

// Any datagram as an answer to a fixed query: the parser reads only inside it,
// stores at most `max` addresses, and refuses whatever is not an answer to
// that query. The first bytes pick the header fields, so most inputs get past
// the ID and question checks and reach the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keltocs/zor_dns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kQuery[] = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 4, 'c', 't', 'r', 'l',
                                   4,    't',  'e',  's',  't', 0, 0, 1, 0, 1};
  if (size < 7) return 0;
  const int max = data[0] % 4;
  std::vector<uint8_t> answer(kQuery, kQuery + sizeof kQuery);
  answer[2] = data[1];
  answer[3] = data[2];
  answer[6] = data[3];
  answer[7] = data[4];
  answer[8] = data[5];
  answer[9] = data[6];
  answer.insert(answer.end(), data + 7, data + size);
  uint32_t addrs[5];
  memset(addrs, 0xee, sizeof addrs);
  for (const auto& msg : {answer, std::vector<uint8_t>(data, data + size)}) {
    // A copy of the exact length, so ASan sees any read past it.
    std::vector<uint8_t> exact(msg);
    const int n = zor_dns_parse_answer(exact.data(), exact.size(), kQuery, sizeof kQuery, addrs, max);
    if (n < -1 || n > max) std::abort();
    for (int i = max; i < 5; ++i)
      if (addrs[i] != 0xeeeeeeee) std::abort();
  }
  return 0;
}

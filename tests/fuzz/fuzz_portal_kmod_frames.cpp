// The portal module's stand-in on arbitrary datagrams: the input is cut into
// datagrams (a length byte, then that many bytes), each applied to one state,
// whose JSON must stay well-formed. A datagram may claim to be longer than
// what was kept, as one cut by the receive buffer.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/portalkmod/kmod_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PkmState state;
  uint64_t frames = 0;
  for (size_t p = 0; p < size;) {
    const size_t want = data[p] * 2u;  // up to 510: every payload size fits
    ++p;
    const size_t kept = std::min(want, size - p);
    const size_t claimed = data[0] & 1 ? want : kept;
    const std::string line = pkmApplyFrame(state, data + p, kept, claimed);
    if (line.empty() || line.find('\n') != std::string::npos) std::abort();
    ++frames;
    p += kept;
  }
  if (state.frames != frames || state.refused > frames) std::abort();
  cJSON* j = cJSON_Parse(pkmStateJson(state).c_str());
  if (j == nullptr) std::abort();
  cJSON_Delete(j);
  return 0;
}

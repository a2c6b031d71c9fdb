// Messages on an IMI connection. Internal to the library, its tests and fuzzer.
//
// Every message is a 12-byte head and a body of `len` bytes:
//   caller -> handler: CALL  (one per call)
//   handler -> caller: PRINT (any number, text without NUL) and MEM (memory
//                      items: u32 name length, name, bytes), then RESULT.
//   caller -> server:  PROBE (a name), answered by one RESULT: 1 when the
//                      server's process registered the name, else 0; no
//                      handler runs.
// A CALL body is the CallHead, the name, the 1032-byte block, then the texts
// of the block's jumbo values in the block's order, each exactly as long as
// its reference says, without NUL (imi_jumbo.h).
// Integers are host order: both ends are processes of one machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/imi/imi.h"
#include "platform/imi/imi_jumbo.h"

namespace imi_wire {

constexpr uint32_t kMagic = 0x31494d49;  // "IMI1"

enum class MsgType : uint16_t { Call = 1, Print = 2, Result = 3, Probe = 4, Mem = 5 };

struct MsgHead {
  uint32_t magic;
  uint16_t type;
  uint16_t reserved;
  uint32_t len;
};
static_assert(sizeof(MsgHead) == 12);

struct CallHead {
  int32_t callerProc;
  int32_t connClass;
  uint32_t sequence;
  uint32_t nameLen;
  uint64_t key;
};
static_assert(sizeof(CallHead) == 24);

constexpr size_t kNameMax = 127;
constexpr size_t kCallMaxLen = sizeof(CallHead) + kNameMax + IMI_PARAM_BLOCK_SIZE + imi_jumbo::kWireMax;
// One print is one call of the caller's print function, so it cannot be split;
// the largest text a process builds (the running configuration) is 1.5 MiB.
constexpr size_t kPrintMaxLen = 4u << 20;
constexpr size_t kMemMaxLen = sizeof(uint32_t) + kNameMax + IMI_MEM_ITEM_MAX;

struct Call {
  CallHead head;
  std::string_view name;
  const unsigned char* params;  // IMI_PARAM_BLOCK_SIZE bytes
  const unsigned char* jumbo;   // the jumbo texts, unchecked until adopted
  size_t jumboLen;
};

// Body limit of a message type; 0 for an unknown type.
size_t max_body(uint16_t type);
// Checks a head; false with a reason on a bad magic, type or length.
bool check_head(const MsgHead& h, const char** why);
// Decodes a CALL body; false with a reason when it does not parse. The jumbo
// texts are checked against the block by imi_jumbo::adopt.
bool decode_call(const unsigned char* body, size_t len, Call* out, const char** why);
// Decodes a PROBE body (the name); false with a reason.
bool decode_probe(const unsigned char* body, size_t len, std::string_view* name, const char** why);
// Decodes a MEM body; false with a reason. The views point into `body`.
bool decode_mem(const unsigned char* body, size_t len, std::string_view* name, std::string_view* data,
                const char** why);
// Encodes a MEM (head and body) into out; false when the name or the bytes do not fit.
bool encode_mem(std::vector<unsigned char>& out, std::string_view name, const void* data, size_t len);
// Encodes a CALL (head and body) into out; false with a reason when the name
// does not fit or a jumbo text of the block is no longer held.
bool encode_call(std::vector<unsigned char>& out, const CallHead& ch, std::string_view name,
                 const imi_param_t* params, const char** why);
// Encodes a PROBE (head and body) into out; false when the name does not fit.
bool encode_probe(std::vector<unsigned char>& out, std::string_view name);

}  // namespace imi_wire

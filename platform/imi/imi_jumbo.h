// Side storage of jumbo texts. Internal to the library, its tests and fuzzer.
//
// A jumbo value in the block is a reference {u64 id, u32 length}; the text
// itself is held in this process, keyed by the id and tagged with the block
// that set it (its owner). Ids are never reused, so a reference whose text is
// gone (block cleared, name set again, copy of an old block) reads as missing,
// never as another text. Texts go when their owner is cleared, when the owner
// sets a value again and no longer refers to them, or, past kHeldMax texts,
// oldest first with a log line: a block dropped without imi_param_clear costs
// memory only until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imi/imi.h"

namespace imi_jumbo {

constexpr size_t kRefSize = sizeof(uint64_t) + sizeof(uint32_t);
// Entry head (4) + a one-character name + the reference.
constexpr size_t kMaxPerBlock = (IMI_PARAM_BLOCK_SIZE - 4) / (4 + 1 + kRefSize);
// Every jumbo text of one block, as a call carries them.
constexpr size_t kWireMax = kMaxPerBlock * IMI_JUMBO_STR_MAX;
constexpr size_t kHeldMax = 512;

// Appends the texts of the block's jumbo values (without NUL) in the block's
// order; false with a reason when one of them is no longer held.
bool append_texts(const imi_param_t* p, std::vector<unsigned char>& out, const char** why);
// Takes the texts that arrived with a received block (as append_texts wrote
// them) and holds them for it; false with a reason, holding nothing, when the
// bytes do not match the block's references.
bool adopt(imi_param_t* p, const unsigned char* bytes, size_t len, const char** why);
// Drops every text that the block owns.
void release(const imi_param_t* p);
// Texts held in this process (tests: nothing stays behind).
size_t held_count();

}  // namespace imi_jumbo

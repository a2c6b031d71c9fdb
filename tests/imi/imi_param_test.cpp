// The parameter block on its own: typed values, capacities, and blocks that
// arrive broken from another process.
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imi/imi.h"
#include "platform/imi/imi_jumbo.h"

namespace {

// "v12": appended, not inserted (GCC 12 warns falsely on "v" + std::to_string).
std::string numbered(const char* prefix, int n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

// The constructor clears the block, and there is no destructor. A test that stores a jumbo text
// must clear the block itself if the text is not to stay held.
struct Block {
  imi_param_t p;
  Block() { imi_param_clear(&p); }
};

TEST(ImiParam, TypedValuesRoundTrip) {
  Block b;
  // Zero bytes at the start and the end: a copy that stopped at a NUL would lose bytes and give a
  // wrong length.
  const unsigned char raw[] = {0, 1, 2, 0xff, 0};
  ASSERT_EQ(imi_param_set_int(&b.p, "radioPort", -32), 0);
  // 4000000000 is above the largest int32_t, 2147483647, so it also tests the signed read further
  // down.
  ASSERT_EQ(imi_param_set_uint(&b.p, "sequence", 4000000000u), 0);
  ASSERT_EQ(imi_param_set_str(&b.p, "ssid", "Office \"5G\""), 0);
  ASSERT_EQ(imi_param_set_jumbo_str(&b.p, "cmd", "ssid x dot11radio 1/0/1\r"), 0);
  ASSERT_EQ(imi_param_set_mem(&b.p, "raw", raw, sizeof raw), 0);

  int32_t i = 0;
  uint32_t u = 0;
  char s[64] = "", j[64] = "";
  unsigned char m[16] = {};
  // In and out: the capacity, 16, goes in and the stored length, 5, comes back.
  size_t mlen = sizeof m;
  const char* ptr = nullptr;
  EXPECT_EQ(imi_param_get_int(&b.p, "radioPort", &i), 0);
  EXPECT_EQ(i, -32);
  EXPECT_EQ(imi_param_get_uint(&b.p, "sequence", &u), 0);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(imi_param_get_str(&b.p, "ssid", s, sizeof s), 0);
  EXPECT_STREQ(s, "Office \"5G\"");
  EXPECT_EQ(imi_param_get_jumbo_str(&b.p, "cmd", j, sizeof j), 0);
  EXPECT_STREQ(j, "ssid x dot11radio 1/0/1\r");
  EXPECT_EQ(imi_param_get_mem(&b.p, "raw", m, &mlen), 0);
  ASSERT_EQ(mlen, sizeof raw);
  EXPECT_EQ(std::memcmp(m, raw, sizeof raw), 0);
  EXPECT_EQ(imi_param_get_ptr(&b.p, "ssid", &ptr), 0);
  EXPECT_STREQ(ptr, "Office \"5G\"");
  // The CLI server may send a number unsigned that a handler reads signed.
  EXPECT_EQ(imi_param_get_int(&b.p, "sequence", &i), 0);
  // Read as signed, the same 32 bits are -294967296. The cast back shows that no bit was lost or
  // clamped.
  EXPECT_EQ(static_cast<uint32_t>(i), 4000000000u);
  // Strings of either kind read through either getter and by pointer.
  EXPECT_EQ(imi_param_get_str(&b.p, "cmd", s, sizeof s), 0);
  EXPECT_EQ(imi_param_get_ptr(&b.p, "cmd", &ptr), 0);
}

// A failed get must not touch its output, so that a caller can preset a default and ignore the
// return code.
TEST(ImiParam, MissingOrMistypedValueLeavesThePreset) {
  Block b;
  imi_param_set_int(&b.p, "n", 5);
  imi_param_set_str(&b.p, "s", "text");
  imi_param_set_mem(&b.p, "m", "ab", 2);
  // "N" differs from the stored "n" only in case, so names match exactly. The empty name can never
  // be stored, since setting it is refused.
  struct Case {
    const char* name;
  } cases[] = {{"absent"}, {"N"}, {""}};
  for (auto c : cases) {
    int32_t i = 77;
    uint32_t u = 78;
    char s[8] = "pre";
    char m[4] = "pre";
    size_t mlen = sizeof m;
    const char* ptr = "pre";
    EXPECT_EQ(imi_param_get_int(&b.p, c.name, &i), -1) << c.name;
    EXPECT_EQ(imi_param_get_uint(&b.p, c.name, &u), -1) << c.name;
    EXPECT_EQ(imi_param_get_str(&b.p, c.name, s, sizeof s), -1) << c.name;
    EXPECT_EQ(imi_param_get_jumbo_str(&b.p, c.name, s, sizeof s), -1) << c.name;
    EXPECT_EQ(imi_param_get_mem(&b.p, c.name, m, &mlen), -1) << c.name;
    EXPECT_EQ(imi_param_get_ptr(&b.p, c.name, &ptr), -1) << c.name;
    EXPECT_EQ(i, 77);
    EXPECT_EQ(u, 78u);
    EXPECT_STREQ(s, "pre");
    EXPECT_STREQ(m, "pre");
    // The length is an output too: a failed get leaves the capacity in it, so the variable can be
    // used again for the next call.
    EXPECT_EQ(mlen, sizeof m);
    EXPECT_STREQ(ptr, "pre");
  }
  // A value of another kind is missing too: a number is no string, a string no number.
  int32_t i = 77;
  char s[8] = "pre";
  const char* ptr = "pre";
  EXPECT_EQ(imi_param_get_int(&b.p, "s", &i), -1);
  EXPECT_EQ(imi_param_get_str(&b.p, "n", s, sizeof s), -1);
  // Raw bytes need not end in a NUL, so they are not handed out as a text pointer.
  EXPECT_EQ(imi_param_get_ptr(&b.p, "m", &ptr), -1);
  EXPECT_EQ(i, 77);
  EXPECT_STREQ(s, "pre");
  EXPECT_STREQ(ptr, "pre");
  // Null arguments are refused, not followed.
  EXPECT_EQ(imi_param_get_int(nullptr, "n", &i), -1);
  EXPECT_EQ(imi_param_get_int(&b.p, nullptr, &i), -1);
  EXPECT_EQ(imi_param_get_int(&b.p, "n", nullptr), -1);
  EXPECT_EQ(imi_param_set_int(nullptr, "n", 1), -1);
  EXPECT_EQ(imi_param_set_str(&b.p, "s", nullptr), -1);
}

// A raw record is read only whole: a value of another size or kind would be
// read as a record it is not.
TEST(ImiParam, RawRecordOnlyOfItsExactSize) {
  struct Rec {
    uint32_t a;
    uint16_t b, c;
  };
  // 4 + 2 + 2 bytes leave no padding, so comparing the whole record with memcmp compares nothing
  // but its fields.
  static_assert(sizeof(Rec) == 8);
  Block b;
  const Rec sent{0x01020304, 7, 65535};
  ASSERT_EQ(imi_param_set_mem(&b.p, "rec", &sent, sizeof sent), 0);
  // A value of length zero is stored and present, yet it must not pass for an 8-byte record.
  ASSERT_EQ(imi_param_set_mem(&b.p, "empty", "", 0), 0);
  imi_param_set_int(&b.p, "n", 8);
  // Seven characters and their NUL make eight bytes, the size of Rec, so here the kind of the
  // value must cause the refusal, not its length.
  imi_param_set_str(&b.p, "s", "1234567");
  struct Case {
    const char* name;
    size_t len;
    int rc;
  } cases[] = {
      {"rec", sizeof(Rec), 0},      {"rec", sizeof(Rec) - 1, -1}, {"rec", sizeof(Rec) + 1, -1},
      {"empty", sizeof(Rec), -1},   {"n", 4, -1},                 {"s", 8, -1},
      {"absent", sizeof(Rec), -1},
  };
  for (const Case& c : cases) {
    // One byte larger than the record, so that the case asking for sizeof(Rec) + 1 names a length
    // the buffer really has.
    unsigned char out[sizeof(Rec) + 1];
    // 0xee differs from every byte of the sent record, so a partly copied record would show in the
    // first byte.
    std::memset(out, 0xee, sizeof out);
    EXPECT_EQ(imi_param_get(&b.p, c.name, out, c.len), c.rc) << c.name << " " << c.len;
    if (c.rc == 0) {
      EXPECT_EQ(std::memcmp(out, &sent, sizeof sent), 0);
    } else {
      EXPECT_EQ(out[0], 0xee) << c.name << ": the output stays untouched";
    }
  }
  Rec r{};
  EXPECT_EQ(imi_param_get(&b.p, "rec", nullptr, sizeof r), -1);
  EXPECT_EQ(imi_param_get(nullptr, "rec", &r, sizeof r), -1);
}

TEST(ImiParam, ValuesThatDoNotFitAreRefusedWhole) {
  // IMI_STR_MAX counts characters without the NUL: a text of exactly that length is taken, and one
  // more is refused.
  const std::string str(IMI_STR_MAX, 's');
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, which is why the long string
    // is passed in as an argument.
    int (*set)(imi_param_t*, const std::string&);
    int want;
  } cases[] = {
      {"string at capacity", [](imi_param_t* p, const std::string& v) { return imi_param_set_str(p, "s", v.c_str()); }, 0},
      {"string one over", [](imi_param_t* p, const std::string& v) { return imi_param_set_str(p, "s", (v + "x").c_str()); }, -1},
      {"jumbo at capacity",
       [](imi_param_t* p, const std::string&) {
         return imi_param_set_jumbo_str(p, "cmd", std::string(IMI_JUMBO_STR_MAX, 'j').c_str());
       },
       0},
      {"jumbo one over",
       [](imi_param_t* p, const std::string&) {
         return imi_param_set_jumbo_str(p, "cmd", std::string(IMI_JUMBO_STR_MAX + 1, 'j').c_str());
       },
       -1},
      {"memory filling the block", [](imi_param_t* p, const std::string&) {
         static unsigned char m[IMI_PARAM_BLOCK_SIZE];
         // The 9 bytes are what one value costs besides its data: 4 for the block head, 4 for the
         // record's kind, name length and value length, and 1 for the name "m".
         return imi_param_set_mem(p, "m", m, IMI_PARAM_BLOCK_SIZE - 9);
       }, 0},
      {"memory one over", [](imi_param_t* p, const std::string&) {
         static unsigned char m[IMI_PARAM_BLOCK_SIZE];
         // One byte more than the room left after those 9, so this must fail although the source
         // buffer is large enough.
         return imi_param_set_mem(p, "m", m, IMI_PARAM_BLOCK_SIZE - 8);
       }, -1},
      {"longest name", [](imi_param_t* p, const std::string&) {
         return imi_param_set_int(p, std::string(IMI_PARAM_NAME_MAX, 'n').c_str(), 1);
       }, 0},
      {"name one over", [](imi_param_t* p, const std::string&) {
         return imi_param_set_int(p, std::string(IMI_PARAM_NAME_MAX + 1, 'n').c_str(), 1);
       }, -1},
      {"empty name", [](imi_param_t* p, const std::string&) { return imi_param_set_int(p, "", 1); }, -1},
  };
  for (const auto& c : cases) {
    // A fresh block for each case, so that no earlier value takes up room and shifts the limits.
    Block b;
    EXPECT_EQ(c.set(&b.p, str), c.want) << c.what;
    if (c.want != 0) {
      Block empty;
      // The whole block is compared, not just its used part, so a refused value that was half
      // written behind the used end would show as well.
      EXPECT_EQ(std::memcmp(b.p.data, empty.p.data, IMI_PARAM_BLOCK_SIZE), 0) << c.what << " changed the block";
    }
  }
  // The CLI line this block must carry: at least 1000 characters of "cmd".
  static_assert(IMI_JUMBO_STR_MAX >= 1000);
}

TEST(ImiParam, FullBlockKeepsWhatItHas) {
  Block b;
  int n = 0;
  while (imi_param_set_int(&b.p, numbered("v", n).c_str(), n) == 0) ++n;
  // Makes sure the loop ended because the block filled up and not because an early set failed. The
  // values stored are v0 to v(n-1).
  ASSERT_GT(n, 50);
  Block before = b;
  // A jumbo text lives outside the block, so comparing the block's bytes cannot show a text left
  // behind by a refused set. The count can.
  const size_t held = imi_jumbo::held_count();
  EXPECT_EQ(imi_param_set_str(&b.p, "late", "x"), -1);
  EXPECT_EQ(imi_param_set_jumbo_str(&b.p, "late", "x"), -1);
  EXPECT_EQ(std::memcmp(b.p.data, before.p.data, IMI_PARAM_BLOCK_SIZE), 0);
  EXPECT_EQ(imi_jumbo::held_count(), held) << "a refused jumbo text is not kept";
  for (int k = 0; k < n; ++k) {
    // -1 is never stored here, so a getter that reports success without writing is caught.
    int32_t v = -1;
    ASSERT_EQ(imi_param_get_int(&b.p, numbered("v", k).c_str(), &v), 0);
    EXPECT_EQ(v, k);
  }
}

TEST(ImiParam, SettingANameAgainReplacesIt) {
  Block b;
  imi_param_set_str(&b.p, "a", "first");
  // "b" is stored after "a", so replacing "a" with a longer text must take out a record in front
  // of "b" without damaging it.
  imi_param_set_int(&b.p, "b", 2);
  imi_param_set_str(&b.p, "a", "second, longer");
  char s[32];
  int32_t v = 0;
  ASSERT_EQ(imi_param_get_str(&b.p, "a", s, sizeof s), 0);
  EXPECT_STREQ(s, "second, longer");
  EXPECT_EQ(imi_param_get_int(&b.p, "b", &v), 0);
  EXPECT_EQ(v, 2);
  // Replacing frees the old room and the old text: a value rewritten many
  // times still fits and holds one text.
  const size_t held = imi_jumbo::held_count();
  // Only the first round adds a held text, because "a" was a plain string until then. Each later
  // round must release the text it replaces, or the count would end at held + 1000.
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(imi_param_set_jumbo_str(&b.p, "a", std::string(900, 'x').c_str()), 0);
  EXPECT_EQ(imi_jumbo::held_count(), held + 1);
  // A replacement that is refused keeps the old value.
  EXPECT_EQ(imi_param_set_jumbo_str(&b.p, "a", std::string(IMI_JUMBO_STR_MAX + 1, 'y').c_str()), -1);
  const char* p = nullptr;
  ASSERT_EQ(imi_param_get_ptr(&b.p, "a", &p), 0);
  EXPECT_EQ(std::string(p), std::string(900, 'x'));
  // A plain value under the jumbo name gives the text up.
  ASSERT_EQ(imi_param_set_int(&b.p, "a", 1), 0);
  EXPECT_EQ(imi_jumbo::held_count(), held);
}

// A block built by another process may name a value twice; setting it again
// must leave only the new value, not an older duplicate that shadows it.
TEST(ImiParam, SettingReplacesEveryDuplicateFromAForeignBlock) {
  // The 18 used bytes are two records of 4 + 1 + 4 bytes: header, name and value. The 4 bytes of
  // the head are not counted.
  const unsigned char foreign[] = {'I', 'P', 18, 0,                   // head: 18 bytes used
                                   1, 1, 4, 0, 'n', 7, 0, 0, 0,       // int n = 7
                                   1, 1, 4, 0, 'n', 8, 0, 0, 0};      // int n = 8 again
  Block b;
  std::memcpy(b.p.data, foreign, sizeof foreign);
  int32_t v = 0;
  ASSERT_EQ(imi_param_get_int(&b.p, "n", &v), 0);
  // With duplicates, a get returns the first record.
  EXPECT_EQ(v, 7);
  // Both old records must go. If only the first were removed and the new one appended, the next
  // get would find 8; if none were, it would find 7.
  ASSERT_EQ(imi_param_set_int(&b.p, "n", 1), 0);
  ASSERT_EQ(imi_param_get_int(&b.p, "n", &v), 0);
  EXPECT_EQ(v, 1);
}

TEST(ImiParam, SmallOutputBufferIsRefusedNotCut) {
  Block b;
  imi_param_set_str(&b.p, "s", "abcdef");
  imi_param_set_mem(&b.p, "m", "abcdef", 6);
  // "abcdef" needs seven bytes with its NUL, so this buffer is exactly one short, and the array of
  // seven below is the smallest that works.
  char s[6] = "pre";
  EXPECT_EQ(imi_param_get_str(&b.p, "s", s, sizeof s), -1);
  EXPECT_STREQ(s, "pre");
  char exact[7];
  EXPECT_EQ(imi_param_get_str(&b.p, "s", exact, sizeof exact), 0);
  // Raw memory has no NUL to count: six bytes are stored and five are offered.
  char m[5] = "pre";
  size_t mlen = sizeof m;
  EXPECT_EQ(imi_param_get_mem(&b.p, "m", m, &mlen), -1);
  EXPECT_EQ(mlen, sizeof m);
  EXPECT_STREQ(m, "pre");
}

TEST(ImiParam, UnclearedOrZeroedBlockIsEmpty) {
  // All zero, so it lacks the 'I', 'P' mark that a block's head begins with. It must read as
  // empty, and the first set must make it usable.
  imi_param_t zero{};
  int32_t v = 9;
  EXPECT_EQ(imi_param_get_int(&zero, "n", &v), -1);
  EXPECT_EQ(imi_param_set_int(&zero, "n", 3), 0);
  EXPECT_EQ(imi_param_get_int(&zero, "n", &v), 0);
  EXPECT_EQ(v, 3);
  imi_param_t junk;
  // A set on junk has to start the block afresh. Appending behind whatever length the junk claims
  // could write anywhere.
  std::memset(junk.data, 0xa5, sizeof junk.data);
  EXPECT_EQ(imi_param_set_str(&junk, "s", "ok"), 0);
  const char* p = nullptr;
  ASSERT_EQ(imi_param_get_ptr(&junk, "s", &p), 0);
  EXPECT_STREQ(p, "ok");
}

// A block from another process may hold anything: getters must stay inside it
// and hand out only NUL-terminated text.
TEST(ImiParam, ArbitraryBytesNeverReadOutside) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  Block good;
  imi_param_set_str(&good.p, "s", "text");
  imi_param_set_int(&good.p, "n", 1);
  for (int round = 0; round < 20000; ++round) {
    imi_param_t p = good.p;
    int flips = 1 + static_cast<int>(rng() % 8);
    // The head and both short records lie within the first 40 bytes, so changes there hit lengths,
    // kinds and names rather than unused space.
    for (int f = 0; f < flips; ++f) p.data[rng() % 40] = static_cast<unsigned char>(rng());
    // Every fourth round drops the nearly valid block and fills all of it with random bytes.
    if (round % 4 == 0)
      for (auto& byte : p.data) byte = static_cast<unsigned char>(rng());
    const char* ptr = nullptr;
    if (imi_param_get_ptr(&p, "s", &ptr) == 0) {
      ASSERT_GE(ptr, reinterpret_cast<const char*>(p.data));
      // The address tested is that of the terminating NUL, so the text and its end must both lie
      // inside the block.
      ASSERT_LT(ptr + std::strlen(ptr), reinterpret_cast<const char*>(p.data + IMI_PARAM_BLOCK_SIZE));
    }
    char s[IMI_PARAM_BLOCK_SIZE];
    int32_t v;
    // The results of these calls may be anything. They matter for the memory they touch, and the
    // set must cope with a damaged block as the getters do.
    imi_param_get_str(&p, "s", s, sizeof s);
    imi_param_get_int(&p, "n", &v);
    imi_param_set_int(&p, "x", 1);
  }
}

// ---- jumbo texts held beside the block ----

std::string textOf(const imi_param_t* p, const char* name) {
  const char* ptr = nullptr;
  // The text is copied into a string, so the result stays valid after the block is changed or
  // cleared. "(none)" stands for a value that cannot be read.
  return imi_param_get_ptr(p, name, &ptr) == 0 ? std::string(ptr) : std::string("(none)");
}

// What a caller may do to a block that holds a jumbo text, and what a copy
// made before then reads: the same text, or nothing, never an older text.
TEST(ImiJumbo, CopiesReadTheTextOrNothingNeverAStaleOne) {
  // Two texts of equal length that differ in every character, so a copy that reads the newer text
  // instead of its own cannot pass unnoticed.
  const std::string big(3000, 'a'), other(3000, 'b');
  struct Case {
    const char* what;
    void (*change)(imi_param_t* original, const std::string& other);
    const char* copyReads;  // "big", or "(none)"
    const char* originalReads;
  } cases[] = {
      {"left alone", [](imi_param_t*, const std::string&) {}, "big", "big"},
      {"cleared", [](imi_param_t* o, const std::string&) { imi_param_clear(o); }, "(none)", "(none)"},
      {"name set again", [](imi_param_t* o, const std::string& t) { imi_param_set_jumbo_str(o, "cmd", t.c_str()); },
       "(none)", "other"},
      {"memset, then the name set again",
       [](imi_param_t* o, const std::string& t) {
         // The memset wipes the reference without releasing the text. The next set on this block
         // must still drop it, even if it uses another name, as the case below does.
         std::memset(o->data, 0, sizeof o->data);
         imi_param_set_jumbo_str(o, "cmd", t.c_str());
       },
       "(none)", "other"},
      {"memset, then another name set",
       [](imi_param_t* o, const std::string&) {
         std::memset(o->data, 0, sizeof o->data);
         imi_param_set_jumbo_str(o, "x", "y");
       },
       "(none)", "(none)"},
      {"a plain value under the name", [](imi_param_t* o, const std::string&) { imi_param_set_str(o, "cmd", "s"); },
       "(none)", "s"},
  };
  // Measured rather than taken as zero, because blocks dropped by earlier tests in the same
  // process may still have texts held.
  const size_t heldBefore = imi_jumbo::held_count();
  for (const auto& c : cases) {
    // Turns the words of the table into texts: "big" and "other" become the 3000-character
    // strings, and anything else, such as "(none)" or "s", stands for itself.
    auto want = [&](const char* w) { return std::string(w) == "big" ? big : std::string(w) == "other" ? other : w; };
    Block original;
    ASSERT_EQ(imi_param_set_jumbo_str(&original.p, "cmd", big.c_str()), 0);
    // This copies the bytes of the block, and so the reference to the text, not the text itself.
    // Both blocks now depend on the same held text.
    imi_param_t copy = original.p;
    c.change(&original.p, other);
    EXPECT_EQ(textOf(&copy, "cmd"), want(c.copyReads)) << c.what;
    EXPECT_EQ(textOf(&original.p, "cmd"), want(c.originalReads)) << c.what;
    char small[8];
    // Fails in every case, either because 3000 characters do not fit into 8 bytes or because the
    // text is gone.
    EXPECT_EQ(imi_param_get_str(&copy, "cmd", small, sizeof small), -1) << c.what << ": never cut";
    imi_param_clear(&original.p);
    // In each case the copy's text has been released by now, so clearing it must cope with a
    // reference that no longer leads anywhere.
    imi_param_clear(&copy);
  }
  EXPECT_EQ(imi_jumbo::held_count(), heldBefore);
}

// Blocks dropped without a clear leave their texts behind, up to a bound.
TEST(ImiJumbo, TextsOfDroppedBlocksAreBounded) {
  // With 20 blocks more than the bound and no clear between the sets, at least 20 texts have to be
  // given up.
  std::vector<imi_param_t> blocks(imi_jumbo::kHeldMax + 20);
  for (auto& b : blocks) {
    imi_param_clear(&b);
    ASSERT_EQ(imi_param_set_jumbo_str(&b, "cmd", "t"), 0);
  }
  EXPECT_EQ(imi_jumbo::held_count(), imi_jumbo::kHeldMax);
  EXPECT_EQ(textOf(&blocks.front(), "cmd"), "(none)") << "the oldest went first";
  EXPECT_EQ(textOf(&blocks.back(), "cmd"), "t");
  for (auto& b : blocks) imi_param_clear(&b);
  // Zero is exact even after tests that left texts behind: storing more new texts than the bound
  // has pushed those out, and the loop cleared the rest.
  EXPECT_EQ(imi_jumbo::held_count(), 0u);
}

// Threads setting, reading and clearing their own blocks at once each read
// their own text.
TEST(ImiJumbo, ThreadsEachReadTheirOwnText) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock as long as they are read
  // after the join.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t, &wrong] {
      Block b;
      for (int k = 0; k < 300; ++k) {
        // The letter names the thread and the length, 1500 to 1799, names the round, so a text
        // from another thread or an earlier round compares unequal.
        const std::string text(1500 + k, static_cast<char>('a' + t));
        imi_param_set_jumbo_str(&b.p, "cmd", text.c_str());
        imi_param_t copy = b.p;
        if (textOf(&copy, "cmd") != text) ++wrong[t];
        // Rounds 0, 3, 6 and so on clear the block and the others leave the text to be replaced,
        // so both ways of releasing run against the other threads.
        if (k % 3 == 0) imi_param_clear(&b.p);
      }
      imi_param_clear(&b.p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
  EXPECT_EQ(imi_jumbo::held_count(), 0u);
}

// A received block with its texts: the bytes must match its references.
TEST(ImiJumbo, AdoptTakesOnlyTextsThatMatchTheBlock) {
  Block sent;
  imi_param_set_jumbo_str(&sent.p, "a", "first");
  // A plain value between the two jumbo ones, which must add nothing to the collected texts.
  imi_param_set_int(&sent.p, "n", 1);
  imi_param_set_jumbo_str(&sent.p, "b", "second");
  std::vector<unsigned char> texts;
  const char* why = "";
  ASSERT_TRUE(imi_jumbo::append_texts(&sent.p, texts, &why));
  // The texts are joined in block order without separators, 5 + 6 = 11 bytes. Where one ends and
  // the next begins is known only from the references in the block.
  ASSERT_EQ(std::string(texts.begin(), texts.end()), "firstsecond");
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {{"matching", "firstsecond", true},   {"one short", "firstsecon", false},
               {"one over", "firstsecondx", false}, {"a NUL inside", std::string("fir\0tsecond", 11), false},
               {"nothing", "", false}};
  for (const auto& c : cases) {
    // The copy still carries the sender's references. A successful adopt must give it texts of its
    // own, so that releasing it does not take those of the sent block.
    imi_param_t got = sent.p;
    const size_t held = imi_jumbo::held_count();
    EXPECT_EQ(imi_jumbo::adopt(&got, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &why),
              c.ok)
        << c.what;
    if (c.ok) {
      EXPECT_EQ(textOf(&got, "a"), "first");
      EXPECT_EQ(textOf(&got, "b"), "second");
      imi_jumbo::release(&got);
    }
    // After a refusal nothing may stay held, not even a text that was complete: in "firstsecon"
    // the first five bytes match and only the second text is short.
    EXPECT_EQ(imi_jumbo::held_count(), held) << c.what;
  }
}

}  // namespace

namespace {

// Each value as "type:name=value", the way a recording tool would see it.
std::vector<std::string> walked(const imi_param_t* p, size_t stopAfter = 100) {
  std::vector<std::string> out;
  imi_param_walk(p, [&](const imi_param_value& v) {
    std::string s = imi_param_type_name(v.type);
    s += ':';
    s += v.name;
    s += '=';
    // The number arrives as unsigned bits, so a signed value is cast first. Without the cast, -1
    // would print as 4294967295.
    if (v.type == imi_param_type::Int)
      s += std::to_string(static_cast<int32_t>(v.number));
    else if (v.type == imi_param_type::Uint)
      s += std::to_string(v.number);
    else
      s += v.text;
    out.push_back(s);
    // The value is stored before the limit is tested, so a limit of 2 gives two values and the
    // walk stops after the second.
    return out.size() < stopAfter;
  });
  return out;
}

TEST(ImiParamWalk, EveryValueInOrderWithItsType) {
  Block b;
  ASSERT_EQ(imi_param_set_int(&b.p, "radioId", -1), 0);
  ASSERT_EQ(imi_param_set_uint(&b.p, "managedMode", 4000000000u), 0);
  ASSERT_EQ(imi_param_set_str(&b.p, "apMac", "00-0a-eb-13-7b-00"), 0);
  ASSERT_EQ(imi_param_set_jumbo_str(&b.p, "rule", std::string(3000, 'r').c_str()), 0);
  // The zero byte inside must survive, so the expected string below is built with an explicit
  // length: 10 characters of "mem:bssid=" and 5 bytes of data.
  ASSERT_EQ(imi_param_set_mem(&b.p, "bssid", "AB\0CD", 5), 0);
  const std::vector<std::string> want = {"int:radioId=-1", "uint:managedMode=4000000000",
                                         "str:apMac=00-0a-eb-13-7b-00", "jumbo:rule=" + std::string(3000, 'r'),
                                         std::string("mem:bssid=AB\0CD", 15)};
  EXPECT_EQ(walked(&b.p), want);
  EXPECT_EQ(walked(&b.p, 2), std::vector<std::string>(want.begin(), want.begin() + 2)) << "false stops the walk";
  imi_param_clear(&b.p);
}

TEST(ImiParamWalk, EmptyBrokenOrStaleBlocksGiveNothingWrong) {
  Block b;
  EXPECT_TRUE(walked(&b.p).empty());
  EXPECT_EQ(imi_param_walk(nullptr, [](const imi_param_value&) { return true; }), 0u);
  // A copy whose jumbo text went with the original's clear skips that value.
  ASSERT_EQ(imi_param_set_jumbo_str(&b.p, "rule", "x"), 0);
  // Stored behind the jumbo value, so the walk has to step over the lost text and go on, not end
  // there.
  ASSERT_EQ(imi_param_set_int(&b.p, "n", 7), 0);
  imi_param_t copy = b.p;
  imi_param_clear(&b.p);
  EXPECT_EQ(walked(&copy), std::vector<std::string>{"int:n=7"});
  // Random bytes never make the walk read outside the block.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    imi_param_t junk;
    for (auto& c : junk.data) c = static_cast<unsigned char>(rng());
    // Random bytes would carry this mark only about once in 65536 blocks. Setting it gets the walk
    // past the mark and into the random records.
    junk.data[0] = 'I';
    junk.data[1] = 'P';
    // The result is ignored, but building the strings reads each name and text that the walk hands
    // out, so a bad pointer or length would be followed here.
    walked(&junk);
  }
}

}  // namespace

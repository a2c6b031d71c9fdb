// The MAC block store and the RSSI filter's checks without a device: the
// list's limit, order and duplicates, the refusals that happen before any
// driver call, and the threshold ranges of each road.
#include <gtest/gtest.h>

#include <cstring>
#include <climits>
#include <memory>
#include <vector>

#include "core/wireless/macblock.h"
#include "core/wireless/rssi_filter.h"
#include "platform/rt/profile.h"

namespace {

// Builds a distinct address from n by placing it in the last two bytes, high byte first: 499 gives
// 01 and f3. The operation is a plain number so that invalid ones can be passed.
MacBlockEntry entry(uint32_t op, uint32_t n) {
  MacBlockEntry e{};
  e.operation = op;
  const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  memcpy(e.mac, mac, 6);
  return e;
}

// These three take a reference so that a freshly built entry can be passed directly; the address
// of a temporary cannot be taken. The uc call works on the store alone, the sw call adds the
// driver step.
int ucSet(const MacBlockEntry& e) { return ucMacBlockSet(&e); }
int swSet(const MacBlockEntry& e) { return swMacBlockSet(&e); }
int exists(const MacBlockEntry& e) { return ucMacBlockExist(&e); }

// The last two bytes of each listed address, in list order.
std::vector<uint32_t> listed() {
  auto l = std::make_unique<MacBlockList>();
  EXPECT_EQ(ucMacBlockGet(l.get()), 0);
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < l->count; ++i) {
    EXPECT_EQ(l->entry[i].operation, 0u);
    // Reverses entry(): bytes 01 and f3 give 256 + 243 = 499.
    out.push_back(static_cast<uint32_t>(l->entry[i].mac[4] << 8 | l->entry[i].mac[5]));
  }
  return out;
}

class MacBlockStore : public ::testing::Test {
 protected:
  // All tests share the one store of this process and count on this init to leave it empty.
  void SetUp() override { ASSERT_EQ(ucMacBlockInit(), 0); }
};

TEST_F(MacBlockStore, KeepsOrderAndRemovesWithoutGaps) {
  for (uint32_t n : {1, 2, 3}) ASSERT_EQ(ucSet(entry(MACBLOCK_OP_ADD, n)), 0);
  // The rows run in order on one list, each starting from what the row before left: 1 2 3, then 2
  // 3, then 2, then nothing.
  const struct {
    const char* name;
    MacBlockEntry change;
    std::vector<uint32_t> after;
  } cases[] = {
      {"an unlisted address", entry(MACBLOCK_OP_DEL, 9), {1, 2, 3}},
      {"an operation neither add nor delete", entry(2, 4), {1, 2, 3}},
      {"the first of three", entry(MACBLOCK_OP_DEL, 1), {2, 3}},
      {"the last", entry(MACBLOCK_OP_DEL, 3), {2}},
      {"the only one", entry(MACBLOCK_OP_DEL, 2), {}},
  };
  for (const auto& c : cases) {
    // The store answers 0 even where nothing changes, as for the unlisted address and the unknown
    // operation.
    EXPECT_EQ(ucMacBlockSet(&c.change), 0) << c.name;
    EXPECT_EQ(listed(), c.after) << c.name;
  }
}

TEST_F(MacBlockStore, ExistAnswersOnlyForAListedAdd) {
  const MacBlockEntry a = entry(MACBLOCK_OP_ADD, 7);
  ASSERT_EQ(ucMacBlockSet(&a), 0);
  EXPECT_EQ(ucMacBlockExist(&a), 1);
  // The operation is compared along with the address: 7 is listed, yet asking with the delete
  // operation finds nothing.
  EXPECT_EQ(exists(entry(MACBLOCK_OP_DEL, 7)), 0);
  EXPECT_EQ(exists(entry(MACBLOCK_OP_ADD, 8)), 0);
  EXPECT_EQ(ucMacBlockExist(nullptr), -1);
  EXPECT_EQ(ucMacBlockSet(nullptr), -1);
  EXPECT_EQ(ucMacBlockGet(nullptr), -1);
}

// The refusals of swMacBlockSet come before the store and the driver: here
// no driver exists, so any attempt to reach it would show as a changed list.
TEST_F(MacBlockStore, FullListDuplicateAndBadOperationChangeNothing) {
  // Fills the list with 0 to 499, so the next add is one too many.
  for (uint32_t n = 0; n < MACBLOCK_MAX; ++n) ASSERT_EQ(ucSet(entry(0, n)), 0) << n;
  EXPECT_EQ(ucSet(entry(0, 600)), -1) << "the store's own limit";
  EXPECT_EQ(swSet(entry(0, 501)), -1) << "the 501st";
  // Address 0 is listed and would give 0 as a duplicate; -1 shows that the limit is checked before
  // that.
  EXPECT_EQ(swSet(entry(0, 0)), -1) << "full is tested first";
  ASSERT_EQ(ucMacBlockCount(), static_cast<int>(MACBLOCK_MAX));

  // Makes room for one, leaving 0 to 498, so that the calls below get past the limit check.
  ASSERT_EQ(ucSet(entry(MACBLOCK_OP_DEL, 499)), 0);
  EXPECT_EQ(swSet(entry(0, 3)), 0) << "listed: nothing to do";
  EXPECT_EQ(ucMacBlockCount(), 499);
  // Tried with a listed address (3) and an unlisted one (499), so a bad operation is refused
  // before the duplicate answer of 0 can apply.
  for (uint32_t op : {2u, 3u, 0xffffffffu}) {
    EXPECT_EQ(swSet(entry(op, 3)), -1) << op;
    EXPECT_EQ(swSet(entry(op, 499)), -1) << op;
  }
  EXPECT_EQ(ucMacBlockCount(), 499);
  EXPECT_EQ(listed().front(), 0u);
  EXPECT_EQ(listed().back(), 498u);
  EXPECT_EQ(swMacBlockSet(nullptr), -1);
}

TEST(RssiFilterStore, FactoryRecordsAndRadioLimits) {
  ASSERT_EQ(ucRssiFilterInit(), 0);
  for (int i = 0; i < getRadioNum(); ++i) {
    RssiFilterCfg c{};
    // The radio is an input that picks the record; the other fields are filled in by the call.
    c.radio = static_cast<uint32_t>(i);
    ASSERT_EQ(ucRssiFilterGetCfg(&c), 0);
    EXPECT_EQ(c.enable, 0u);
    EXPECT_EQ(c.threshold, -95);
    EXPECT_EQ(c.radio, static_cast<uint32_t>(i));
  }
  // The fields are enable, radio and threshold, so this changes radio 1 and leaves radio 0 for the
  // check further down.
  const RssiFilterCfg set{1, 1, -60};
  ASSERT_EQ(ucRssiFilterSetCfg(&set), 0);
  RssiFilterCfg got{0, 1, 0};
  ASSERT_EQ(ucRssiFilterGetCfg(&got), 0);
  EXPECT_EQ(got.threshold, -60);
  EXPECT_EQ(got.enable, 1u);

  // Radios count from 0, so the radio number itself is the first index out of range.
  RssiFilterCfg beyond{1, static_cast<uint32_t>(getRadioNum()), -60};
  EXPECT_EQ(ucRssiFilterSetCfg(&beyond), -1);
  EXPECT_EQ(ucRssiFilterGetCfg(&beyond), -1);
  EXPECT_EQ(ucRssiFilterSetCfg(nullptr), -1);
  // The driver step refuses before anything is run or stored.
  EXPECT_EQ(swRssiFilterSetCfg(&beyond), -1);
  // Both name radio 0, which exists, so only the thresholds just outside -200 to 0 can be refused.
  // The read after them shows radio 0 unchanged.
  const RssiFilterCfg tooLow{1, 0, -201}, above{1, 0, 1};
  EXPECT_EQ(swRssiFilterSetCfg(&tooLow), -1);
  EXPECT_EQ(swRssiFilterSetCfg(&above), -1);
  RssiFilterCfg radio0{0, 0, 0};
  ASSERT_EQ(ucRssiFilterGetCfg(&radio0), 0);
  EXPECT_EQ(radio0.threshold, -95);
  ASSERT_EQ(ucRssiFilter_setFactory(), 0);
  // got still names radio 1, the changed record, so -95 shows that the factory reset replaced -60.
  ASSERT_EQ(ucRssiFilterGetCfg(&got), 0);
  EXPECT_EQ(got.threshold, -95);
}

// Typed values must lie in -95 to 0, while the replay takes -200 to 0. The wider range is needed
// because a controller may store a value such as -150, which the saved configuration must bring
// back at boot.
TEST(RssiFilterThreshold, TypedRangeAndReplayRange) {
  const struct {
    int32_t threshold;
    bool typed;     // after the boot replay
    bool replayed;  // during it
  } cases[] = {
      {0, true, true},       {-95, true, true},  {-96, false, true}, {1, false, false},
      {-150, false, true},   {-200, false, true}, {-201, false, false}, {INT32_MIN, false, false},
      {INT32_MAX, false, false},
  };
  for (const auto& c : cases) {
    // The second argument says whether the boot replay is over: true applies the narrow range,
    // false the wide one.
    EXPECT_EQ(rssiFilterCliThresholdOk(c.threshold, true), c.typed) << c.threshold;
    EXPECT_EQ(rssiFilterCliThresholdOk(c.threshold, false), c.replayed) << c.threshold;
  }
}

}  // namespace

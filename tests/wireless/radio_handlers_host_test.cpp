// The band check every road makes before a mode is stored: walked over every
// mode byte and both bands, against the chipset's own list of modes per band.
#include <gtest/gtest.h>

#include <set>

#include "core/wireless/radio_handlers.h"

namespace {

TEST(RadioModeBand, EachBandTakesOnlyItsOwnModes) {
  // 2.4 GHz: b, g, n, b/g, b/g/n; 5 GHz: a, n/a, ac, n/ac, a/n/ac. 6 names no mode:
  // the band check lets it by ("above 4"), validation refuses it.
  const std::set<int> modes2g = {0, 1, 2, 3, 4};
  const std::set<int> modes5g = {5, 6, 7, 8, 9, 10};
  for (int mode = 0; mode <= 0x1ff; ++mode) {
    const auto m = static_cast<uint32_t>(mode);
    EXPECT_EQ(radioModeFitsBand(0x20, m), modes2g.count(mode) == 1) << "2.4 GHz mode " << mode;
    EXPECT_EQ(radioModeFitsBand(0x51, m), modes5g.count(mode) == 1) << "5 GHz mode " << mode;
    // Another band takes none: the request names no radio of this product.
    EXPECT_FALSE(radioModeFitsBand(0x30, m)) << mode;
    EXPECT_FALSE(radioModeFitsBand(0x00, m)) << mode;
  }
}

}  // namespace

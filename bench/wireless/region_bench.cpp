// Loading one band table from the shipped 5 GHz region file, for the region of
// the file's last section (the whole file is read), against the floor of reading
// the same file's tokens with a plain stream loop, in the same run. Prints both
// and the ratio (aim: within 2x). Reads the source tree's file, so it runs on the host.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/wireless/region.h"

namespace {

constexpr int kRounds = 7;
constexpr int kLoadsPerRound = 300;

template <typename Fn>
double bestMicros(Fn fn) {
  double best = 1e30;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoadsPerRound; ++i) fn();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, us / kLoadsPerRound);
  }
  return best;
}

}  // namespace

int main() {
  const std::string path = std::string(REGION_DATA_DIR) + "/REG_DOMAIN5";
  // The last section's code: its header is the file's last token with a colon.
  uint16_t code = 0;
  {
    std::ifstream in(path);
    std::string tok;
    while (in >> tok)
      if (const auto colon = tok.find(':'); colon != std::string::npos)
        code = static_cast<uint16_t>(std::stoi(tok.substr(colon + 1)));
  }
  if (code == 0) {
    fprintf(stderr, "no section in %s\n", path.c_str());
    return 1;
  }
  auto band = std::make_unique<RegionBand>();
  band->band = 5;
  size_t sink = 0;
  const double load = bestMicros([&] {
    FILE* f = fopen(path.c_str(), "re");
    regionReadBand(f, code, band.get());
    fclose(f);
    sink += band->chanNum;
  });
  const double floor = bestMicros([&] {
    std::ifstream in(path);
    std::string tok;
    while (in >> tok) sink += tok.size();
  });
  printf("region table load (code %u, %u channels): %.1f us; stream token loop: %.1f us; ratio %.2f (aim <= 2)\n",
         code, band->chanNum, load, floor, load / floor);
  return sink == 0;
}

// Scan-result parse of a full driver reply: the rogue-AP scan parses one per radio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/adapters/wlan/adwlan.h"
#include "platform/rt/profile.h"
#include "platform/wldrv/wldrv.h"

namespace {

// A reply of WL_SCAN_RESULTS_LEN bytes filled with records carrying `ieLen`
// bytes of elements each, the WPA and RSN elements last (the walk's worst case).
std::vector<uint8_t> fullReply(size_t ieLen, uint32_t* records) {
  std::vector<uint8_t> buf(WL_SCAN_RESULTS_LEN, 0);
  std::vector<uint8_t> ies;
  while (ies.size() + 2 + 8 + 4 + 10 <= ieLen) ies.insert(ies.end(), {221, 8, 0x00, 0x10, 0x18, 0x02, 0, 0, 0, 0});
  // These 12 bytes fit because the loop above stops early: with `ieLen` 32 it adds one 10-byte
  // element, giving 22 bytes in all, and with 256 it adds 24, giving 252.
  const uint8_t tail[] = {221, 6, 0x00, 0x50, 0xF2, 0x01, 0x01, 0x00, 48, 2, 0x01, 0x00};
  ies.insert(ies.end(), std::begin(tail), std::end(tail));
  // Rounded up to a multiple of 4 so that the next record starts aligned; the padding keeps the
  // buffer's zeros.
  const uint32_t recLen = static_cast<uint32_t>((sizeof(WlBssInfo) + ies.size() + 3) & ~size_t{3});
  size_t off = sizeof(WlScanResultsHead);
  uint32_t n = 0;
  while (off + recLen <= buf.size()) {
    WlBssInfo bi{};
    bi.version = WL_BSS_INFO_VERSION;
    bi.length = recLen;
    // The only field that differs between records; it repeats after 256 of them.
    bi.BSSID[5] = static_cast<uint8_t>(n);
    bi.capability = 0x11;
    bi.chanspec = 0x1006;
    bi.RSSI = -70;
    bi.phy_noise = -92;
    bi.ie_offset = sizeof bi;
    bi.ie_length = static_cast<uint32_t>(ies.size());
    memcpy(buf.data() + off, &bi, sizeof bi);
    memcpy(buf.data() + off + sizeof bi, ies.data(), ies.size());
    off += recLen;
    ++n;
  }
  // Written last, since the record count and the byte length, which leaves out the head itself,
  // are known only after the loop.
  const WlScanResultsHead head{static_cast<uint32_t>(off - sizeof head), WL_BSS_INFO_VERSION, n};
  memcpy(buf.data(), &head, sizeof head);
  *records = n;
  return buf;
}

void BM_ScanParseFullReply(benchmark::State& state) {
  uint32_t records = 0;
  const auto reply = fullReply(static_cast<size_t>(state.range(0)), &records);
  const int rows = getRadioNum() * ADWLAN_SCAN_ROWS_PER_RADIO;
  std::vector<uint8_t> table(adWlanScanTableSize(rows));
  auto* t = reinterpret_cast<ScanResultTable*>(table.data());
  for (auto _ : state) {
    // The table is reused, so each pass has to start again from zero rows.
    t->count = 0;
    wl_parse_scanresults(reply.data(), reply.size(), t);
    benchmark::DoNotOptimize(t->entry[0].security);
  }
  state.counters["records"] = records;
  state.counters["rows"] = t->count;
  // Counts rows left in the table, not records in the reply, so the two counters should be read
  // together.
  state.SetItemsProcessed(state.iterations() * t->count);
}
BENCHMARK(BM_ScanParseFullReply)->Arg(32)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

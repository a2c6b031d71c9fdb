// Costs of the partition manager on the file-backed flash: table parse, named
// reads (one open/ioctl/close per request) and image writes (a 2 ms pause per
// 64 KiB fragment by design).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/adapters/flash/partition.h"
#include "core/adapters/flash/productinfo.h"
#include "tools/mkflash/mkflash.h"

namespace {

// A factory image in a temporary file, loaded once for all benchmarks.
struct Image {
    std::string path;
    Image() {
        char tmpl[] = "/tmp/flashbench.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) abort();
        close(fd);
        path = tmpl;
        MkflashOptions opt;
        opt.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        std::vector<uint8_t> img;
        if (!mkflash_build(opt, img).empty() || !mkflash_writeFile(path, img, true).empty()) abort();
        setenv("AP_FLASH_IMAGE", path.c_str(), 1);
        nm_init();
    }
    ~Image() { unlink(path.c_str()); }
};

Image& image() {
    static Image img;
    return img;
}

void BM_ParseFactoryTable(benchmark::State& state) {
    std::string text = mkflash_tableText();
    PtnEntry table[NM_PTN_NUM_MAX];
    for (auto _ : state) benchmark::DoNotOptimize(nm_lib_parsePtnIndexFile(table, text.c_str()));
}
BENCHMARK(BM_ParseFactoryTable);

void BM_ReadProductInfo(benchmark::State& state) {
    image();
    char buf[512];
    for (auto _ : state) benchmark::DoNotOptimize(nm_api_readPtnFromNvram("product-info", buf, sizeof buf));
}
BENCHMARK(BM_ReadProductInfo);

void BM_ForSpainBrenvik(benchmark::State& state) {
    image();
    for (auto _ : state) benchmark::DoNotOptimize(nm_forSpainBrenvik());
}
BENCHMARK(BM_ForSpainBrenvik);

void BM_WriteImage(benchmark::State& state) {
    image();
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5a);
    for (auto _ : state) nm_api_writePtnToNvram("rootfs", data.data(), int(data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteImage)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// The manager prints every partition and progress mark: stdout goes to
// /dev/null, the report to the original standard output.
int main(int argc, char** argv) {
    int saved = dup(STDOUT_FILENO);
    if (saved < 0 || !freopen("/dev/null", "w", stdout)) return 1;
    std::ofstream report("/dev/fd/" + std::to_string(saved));
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

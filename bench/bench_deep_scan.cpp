// Deep-scan sweep speed: the built-in table over 256 MiB of pseudo-random bytes with planted
// files, in memory, next to a plain pass over the same buffer and plain block reads of it, so
// the sweep's own cost can be read off against what memory alone costs.
#include <cstdint>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>

#include "common/BlockSize.h"
#include "deep/PieceSweep.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/MemoryBlockSource.h"

namespace {

using namespace tarnvik;
using testkit::deep::Bytes;
constexpr std::size_t kImageSize = 256ULL << 20;

struct Image {
    std::unique_ptr<testkit::MemoryBlockSource> source;
    std::size_t planted = 0;
};

// Built once: xorshift bytes, then a JPEG, PNG-like, WAV and ZIP file every MiB.
const Image& image() {
    static const Image img = [] {
        Bytes b(kImageSize);
        std::uint64_t x = 0x9E3779B97F4A7C15ULL;
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(b.data() + i, &x, 8);
        }
        const Bytes jpeg = testkit::deep::jpeg_bytes(60000);
        const Bytes wav = testkit::deep::wav_bytes(40000 - 8, 40000);
        const Bytes zip = testkit::deep::zip_bytes(8, 100000, 10);
        Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        png.resize(30000, 0x77);
        testkit::deep::append(png, {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
        Image out;
        for (std::size_t mib = 0; mib + 1 < kImageSize >> 20; ++mib) {
            const std::size_t at = mib << 20;
            testkit::deep::plant(b, at + 4096, jpeg);
            testkit::deep::plant(b, at + 131072, png);
            testkit::deep::plant(b, at + 262144, wav);
            testkit::deep::plant(b, at + 524288, zip);
            out.planted += 4;
        }
        out.source = std::make_unique<testkit::MemoryBlockSource>(std::move(b));
        return out;
    }();
    return img;
}

void BM_DeepSweep(benchmark::State& state) {
    const Image& img = image();
    scan::DeepScanOptions options;
    options.signatures = scan::builtin_signatures();
    std::size_t files = 0;
    for (auto _ : state) {
        const auto r = scan::sweep_source(options, *img.source);
        files = r.carved.size();
        benchmark::DoNotOptimize(files);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
    state.counters["files"] = static_cast<double>(files);
    state.counters["planted"] = static_cast<double>(img.planted);
}
BENCHMARK(BM_DeepSweep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every byte of the same buffer read once, eight at a time.
void BM_PlainMemoryPass(benchmark::State& state) {
    const Bytes& b = image().source->bytes();
    for (auto _ : state) {
        std::uint64_t acc = 0;
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, b.data() + i, 8);
            acc ^= w;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_PlainMemoryPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The source's reads alone: blocks copied out one after another, as the reference sweep reads.
void BM_BlockReads(benchmark::State& state) {
    auto& source = *image().source;
    std::vector<std::uint8_t> block(tarnvik::kBlockSize);
    for (auto _ : state) {
        for (std::uint64_t at = 0; at < kImageSize; at += block.size()) {
            source.read(at, block);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_BlockReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

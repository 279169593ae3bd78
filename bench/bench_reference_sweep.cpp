// The block-by-block reference sweep next to the engine's piece sweep, on 64 MiB of
// pseudo-random bytes in memory. With --image PATH it instead sweeps that image file once with
// the reference and prints the seconds taken (bench/compare-deep.sh times it that way).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "dal/RawDeviceBlockSource.h"
#include "deep/PieceSweep.h"
#include "os/IRawDevice.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ReferenceSweep.h"

namespace {

using namespace tarnvik;

// Built on the first call and kept until the program ends, so both benchmarks sweep the same
// bytes. The static pointer owns the source; callers only borrow it.
testkit::MemoryBlockSource& memory_image() {
    static const auto source = [] {
        std::vector<std::uint8_t> b(64ULL << 20);
        // The seed must not be zero: shifts and xors of zero give zero, and the buffer would stay
        // blank. Being fixed, it gives the same bytes in every run.
        std::uint64_t x = 0x2545F4914F6CDD1DULL;
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(b.data() + i, &x, 8);
        }
        return std::make_unique<testkit::MemoryBlockSource>(std::move(b));
    }();
    return *source;
}

// One body serves both sweeps, so they differ only in the function called.
template <bool kReference>
void BM_Sweep(benchmark::State& state) {
    auto& source = memory_image();
    scan::DeepScanOptions options;
    options.signatures = scan::builtin_signatures();
    for (auto _ : state) {
        const auto r = kReference ? testkit::reference_sweep_source(options, source)
                                  : scan::sweep_source(options, source);
        benchmark::DoNotOptimize(r.carved.size());
    }
    // Bytes per iteration times iterations, which the library turns into a rate: 10 iterations
    // count as 640 MiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.geometry().size_bytes));
}
// Rates are taken from wall-clock time, since the main thread's CPU time would leave out work done
// on other threads.
BENCHMARK(BM_Sweep<true>)->Name("BM_ReferenceSweep")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sweep<false>)->Name("BM_PieceSweep")->Unit(benchmark::kMillisecond)->UseRealTime();

int sweep_image(const std::string& path) {
    auto device = os::open_raw_device(path);
    if (!device) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    // The source owns the device from here on; the local pointer is empty after the move.
    dal::RawDeviceBlockSource source(std::move(device));
    scan::DeepScanOptions options;
    options.signatures = scan::builtin_signatures();
    // Started after the device is open and the signatures are loaded, so only the sweep is timed.
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = testkit::reference_sweep_source(options, source);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    std::printf("%.3f s, %zu files\n", took.count(), r.carved.size());
    // A sweep that did not complete still prints its time and count; only the exit code tells it
    // apart.
    return r.status == scan::DeepScanStatus::Completed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before the benchmark library sees the arguments, as it would reject --image as
    // unrecognized.
    if (argc == 3 && std::strcmp(argv[1], "--image") == 0) return sweep_image(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

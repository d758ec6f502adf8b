// The work sharing on a shared machine: each memory-bound kernel (and the 15-pass low-pass
// filter) on a 6000 x 4000 picture of 3 bytes per pixel, on one thread, on four and on all
// threads, beside a memcpy of the picture shared over all threads by OpenMP with passive
// waiting (its idle threads sleep at once: the well-behaved parallel copy) and our own
// CopyBytes. The variants of one benchmark run in turn within every iteration, so that they
// are compared under the same load; each counter is the median over the iterations, in ms.
// Run it quiet and beside `stress-ng --cpu 12`.
//
//   pictavo_sharing_bench [--benchmark_filter=...] [--benchmark_min_time=2]

#include "base/Parallel.h"
#include "ops/Kernels.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Width = 6000, Height = 4000, Bpp = 3;

struct TBuffer {
    std::size_t bytes;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    explicit TBuffer(std::size_t n) : bytes(n) {
        // As the program's own pictures: on a 2 MiB boundary, asked to be backed by huge pages
        // (column-wise work such as a quarter turn touches a new 4 KiB page every row).
        constexpr std::size_t huge = std::size_t{2} << 20;
        const std::size_t rounded = (n + huge - 1) / huge * huge;
        data.reset(static_cast<std::uint8_t*>(std::aligned_alloc(huge, rounded)));
        madvise(data.get(), rounded, MADV_HUGEPAGE);
        std::mt19937 gen{static_cast<unsigned>(n)};
        for (std::size_t i = 0; i < n; ++i)
            data.get()[i] = std::uint8_t(gen());
    }
};

struct TPictures {
    std::ptrdiff_t stride = (std::ptrdiff_t{Width} * Bpp + 3) / 4 * 4;
    TBuffer source{std::size_t(stride * Height)}, target{std::size_t(stride * Height)};
    std::ptrdiff_t turnedStride = (std::ptrdiff_t{Height} * Bpp + 3) / 4 * 4;
    TBuffer turned{std::size_t(turnedStride * Width)};
    ByteRaster Source() { return {source.data.get(), stride, Width, Height, Bpp}; }
    ByteRaster Target() { return {target.data.get(), stride, Width, Height, Bpp}; }
    ByteRaster Turned() { return {turned.data.get(), turnedStride, Height, Width, Bpp}; }
};

TPictures& Pictures() {
    static TPictures p;
    return p;
}

void PassiveCopy(void* dst, const void* src, std::size_t n, int threads) {
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num(), k = omp_get_num_threads();
        const std::size_t first = n / k * t / 64 * 64,
                          end = t + 1 == k ? n : n / k * (t + 1) / 64 * 64;
        std::memcpy(static_cast<char*>(dst) + first, static_cast<const char*>(src) + first,
                    end - first);
    }
}

using TRun = std::function<void(TPictures&)>;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One benchmark: the kernel on 1, 4 and all threads and the two copies, in turn.
void Compare(benchmark::State& state, const TRun& kernel) {
    TPictures& p = Pictures();
    const int all = MachineWorkThreads();
    struct TVariant {
        const char* name;
        std::function<void()> run;
        std::vector<double> ms;
    };
    std::vector<TVariant> variants = {
        {"t1", [&] { SetWorkThreads(1), kernel(p); }, {}},
        {"t4", [&] { SetWorkThreads(4), kernel(p); }, {}},
        {"tN", [&] { SetWorkThreads(all), kernel(p); }, {}},
        {"copy_passive_N",
         [&] { PassiveCopy(p.target.data.get(), p.source.data.get(), p.source.bytes, all); },
         {}},
        {"copy_ours_N",
         [&] {
             SetWorkThreads(all);
             CopyBytes(p.target.data.get(), p.source.data.get(), p.source.bytes);
         },
         {}},
    };
    for (auto _ : state) {
        double total = 0;
        for (TVariant& v : variants) {
            const auto start = std::chrono::steady_clock::now();
            v.run();
            benchmark::ClobberMemory();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            v.ms.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000);
    }
    SetWorkThreads(0);
    for (const TVariant& v : variants)
        state.counters[v.name] = Median(v.ms);
    const double t1 = Median(variants[0].ms), tN = Median(variants[2].ms);
    const double passive = Median(variants[3].ms);
    state.counters["tN/t1"] = tN / t1;
    state.counters["tN/copy_passive"] = tN / passive;
}

void Register(const char* name, TRun kernel) {
    benchmark::RegisterBenchmark(name, [kernel](benchmark::State& s) { Compare(s, kernel); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.5);
}

} // namespace

int main(int argc, char** argv) {
    // The reference copy's threads sleep as soon as they are idle; libgomp reads this when the
    // program starts, so the benchmark starts itself again with it set.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    Register("copy", [](TPictures& p) {
        CopyBytes(p.target.data.get(), p.source.data.get(), p.source.bytes);
    });
    Register("complement in place", [](TPictures& p) { ComplementRaster(p.Target()); });
    Register("threshold", [](TPictures& p) { ThresholdRaster(p.Source(), p.Target(), 128); });
    Register("flip vertically", [](TPictures& p) { FlipRotateRaster(p.Source(), p.Target(), 0); });
    Register("flip horizontally",
             [](TPictures& p) { FlipRotateRaster(p.Source(), p.Target(), 1); });
    Register("turn clockwise", [](TPictures& p) { FlipRotateRaster(p.Source(), p.Turned(), 2); });
    Register("low-pass 15 passes", [](TPictures& p) { LowPassFilter(p.Source(), p.Target(), 15); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

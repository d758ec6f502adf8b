// The pixel kernels on 6000 x 4000 pictures of 1, 3 and 4 bytes per pixel, on 1, 2, 4, 8
// threads and on all the machine's threads (WorkThreads' default), each beside a plain memcpy
// of the same raster on one thread and on all threads (the memory's limit), and, on one
// thread, beside the straightforward reference rule. At the end a table gives the median
// times, each kernel's time on all threads as a multiple of the memcpy on all threads, and
// the parallel efficiency (time on one thread / (threads x time)) at each thread count.
//
//   pictavo_imageops_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//   (Release build; the reference rules are slow: filter them out with a filter such as
//   --benchmark_filter='ours|memcpy')

#include "base/Parallel.h"
#include "core/ops/ReferenceKernels.h"
#include "ops/Kernels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int PictureWidth = 6000;
constexpr int PictureHeight = 4000;

// A raster in its own page-aligned buffer, touched before use so that no timed run pays for
// page faults. Rows are padded to 4 bytes as bitmaps store them.
class BenchRaster {
  public:
    BenchRaster(int width, int height, int bpp) {
        stride_ = (std::ptrdiff_t{width} * bpp + 3) / 4 * 4;
        bytes_ = static_cast<std::size_t>(stride_ * height);
        data_.reset(
            static_cast<std::uint8_t*>(std::aligned_alloc(4096, (bytes_ + 4095) / 4096 * 4096)));
        std::memset(data_.get(), 0, bytes_);
        raster_ = ByteRaster{data_.get(), stride_, width, height, bpp};
    }
    void FillRandom(unsigned seed) {
        std::mt19937 gen(seed);
        for (std::size_t i = 0; i < bytes_; i += 4) {
            const std::uint32_t v = gen();
            std::memcpy(data_.get() + i, &v, std::min<std::size_t>(4, bytes_ - i));
        }
    }
    const ByteRaster& View() const { return raster_; }
    std::uint8_t* Data() const { return data_.get(); }
    std::size_t Bytes() const { return bytes_; }

  private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::ptrdiff_t stride_ = 0;
    std::size_t bytes_ = 0;
    ByteRaster raster_;
};

struct Format {
    const char* name;
    int bpp;
};
const Format Formats[] = {{"pf8bit", 1}, {"pf24bit", 3}, {"pf32bit", 4}};

// 1, 2, 4, 8 and all threads (fewer where the machine has fewer).
std::vector<int> ThreadCounts() {
    const int all = MachineWorkThreads();
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n < all)
            counts.push_back(n);
    counts.push_back(all);
    return counts;
}

// Source (random, never written), a work raster of the same size and one of the turned size.
struct Buffers {
    BenchRaster source, work, turned;
    explicit Buffers(int bpp)
        : source(PictureWidth, PictureHeight, bpp), work(PictureWidth, PictureHeight, bpp),
          turned(PictureHeight, PictureWidth, bpp) {
        source.FillRandom(1);
        work.FillRandom(2);
        turned.FillRandom(3);
    }
};

Buffers& BuffersFor(int bpp) {
    static std::map<int, std::unique_ptr<Buffers>> all;
    auto& b = all[bpp];
    if (!b)
        b = std::make_unique<Buffers>(bpp);
    return *b;
}

using Work = std::function<void(Buffers&)>;

struct Kernel {
    const char* name;
    Work reference, ours;
};

std::vector<Kernel> Kernels() {
    auto flip = [](int code, bool ours) {
        return [code, ours](Buffers& b) {
            const ByteRaster& t = code >= 2 ? b.turned.View() : b.work.View();
            if (ours)
                FlipRotateRaster(b.source.View(), t, code);
            else
                reference::FlipRotate(b.source.View(), t, code);
        };
    };
    return {
        {"complement", [](Buffers& b) { reference::Complement(b.work.View()); },
         [](Buffers& b) { ComplementRaster(b.work.View()); }},
        {"threshold", [](Buffers& b) { reference::Threshold(b.source.View(), b.work.View(), 128); },
         [](Buffers& b) { ThresholdRaster(b.source.View(), b.work.View(), 128); }},
        {"low-pass 1 pass", [](Buffers& b) { reference::LowPass(b.work.View(), 1); },
         [](Buffers& b) { LowPassFilter(b.work.View(), 1); }},
        {"low-pass 15 passes", [](Buffers& b) { reference::LowPass(b.work.View(), 15); },
         [](Buffers& b) { LowPassFilter(b.work.View(), 15); }},
        // The live preview's way: from the picture into a raster of its own (no reference:
        // the rule is that of the row above).
        {"low-pass 15 into other", nullptr,
         [](Buffers& b) { LowPassFilter(b.source.View(), b.work.View(), 15); }},
        {"flip vertically", flip(0, false), flip(0, true)},
        {"flip horizontally", flip(1, false), flip(1, true)},
        {"turn clockwise", flip(2, false), flip(2, true)},
        {"turn counter-clockwise", flip(3, false), flip(3, true)},
    };
}

std::string Name(const Format& f, const std::string& kernel, const std::string& variant,
                 int threads = 1) {
    return std::string(f.name) + "/" + kernel + "/" + variant +
           "/threads:" + std::to_string(threads);
}

void Register(const std::string& name, int bpp, int threads, Work run, int repetitions) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [bpp, threads, run](benchmark::State& state) {
                                     Buffers& b = BuffersFor(bpp);
                                     SetWorkThreads(threads);
                                     for (auto _ : state) {
                                         run(b);
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(
                                         static_cast<std::int64_t>(state.iterations()) *
                                         static_cast<std::int64_t>(b.source.Bytes()));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->MinTime(0.3);
}

// Keeps the median of every benchmark for the summary table.
class MedianCollector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians; // milliseconds
};

// memcpy of the whole raster, cut in as many pieces as the kernels' strips.
void CopyAll(Buffers& b) {
    CopyBytes(b.work.Data(), b.source.Data(), b.source.Bytes());
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<int> counts = ThreadCounts();
    const int all = counts.back();
    // Every thread count of one kernel one after the other, so that the figures compared
    // with each other are taken close together.
    for (const Format& f : Formats) {
        const int bpp = f.bpp;
        for (int n : {1, all})
            Register(Name(f, "memcpy", "memcpy", n), bpp, n, CopyAll, 9);
        for (const Kernel& k : Kernels()) {
            if (k.reference)
                Register(Name(f, k.name, "reference"), bpp, 1, k.reference, 3);
            for (int n : counts)
                Register(Name(f, k.name, "ours", n), bpp, n, k.ours, 9);
        }
    }
    benchmark::Initialize(&argc, argv);
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    SetWorkThreads(0);

    auto median = [&](const std::string& name) {
        auto it = reporter.medians.find(name);
        return it == reporter.medians.end() ? -1.0 : it->second;
    };
    std::printf("\nKernels, %d x %d, instruction set %s, median ms; ref = the reference rule on "
                "one thread;\nmc1 / mcN = memcpy of the raster on 1 / %d threads; x mcN = the "
                "kernel on %d threads over mcN\n",
                PictureWidth, PictureHeight,
                ActiveKernelIsa() == KernelIsa::Avx2 ? "AVX2" : "baseline SSE2", all, all);
    std::printf("%-8s %-23s %7s %7s %8s", "format", "kernel", "mc1", "mcN", "ref");
    for (int n : counts)
        std::printf(" %6s%-2d", "t", n);
    std::printf(" %7s\n", "x mcN");
    for (const Format& f : Formats) {
        const double mc1 = median(Name(f, "memcpy", "memcpy", 1));
        const double mcN = median(Name(f, "memcpy", "memcpy", all));
        for (const Kernel& k : Kernels()) {
            const double ref = median(Name(f, k.name, "reference"));
            const double t1 = median(Name(f, k.name, "ours", 1));
            const double tN = median(Name(f, k.name, "ours", all));
            if (t1 < 0 && tN < 0 && ref < 0)
                continue;
            std::printf("%-8s %-23s %7.2f %7.2f %8.2f", f.name, k.name, mc1, mcN, ref);
            for (int n : counts)
                std::printf(" %8.2f", median(Name(f, k.name, "ours", n)));
            std::printf(" %6.2fx\n", mcN > 0 && tN > 0 ? tN / mcN : 0.0);
        }
    }
    std::printf("\nParallel efficiency, time on 1 thread / (threads x time)\n");
    std::printf("%-8s %-23s", "format", "kernel");
    for (int n : counts)
        std::printf(" %6s%-2d", "t", n);
    std::printf("\n");
    for (const Format& f : Formats)
        for (const Kernel& k : Kernels()) {
            const double t1 = median(Name(f, k.name, "ours", 1));
            if (t1 <= 0)
                continue;
            std::printf("%-8s %-23s", f.name, k.name);
            for (int n : counts) {
                const double t = median(Name(f, k.name, "ours", n));
                std::printf(" %8.2f", t > 0 ? t1 / (n * t) : 0.0);
            }
            std::printf("\n");
        }
    benchmark::Shutdown();
    return 0;
}

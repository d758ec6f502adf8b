// The pixel kernels on 6000 x 4000 pictures of 1 and 3 bytes per pixel, each beside a plain
// memcpy of the same raster and beside the straightforward reference rule, on one thread.
// At the end a table gives the median times and each one as a multiple of the memcpy time.
//
//   pictavo_imageops_bench [--benchmark_filter=...]   (Release build)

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
const Format Formats[] = {{"pf8bit", 1}, {"pf24bit", 3}};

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
        {"flip vertically", flip(0, false), flip(0, true)},
        {"flip horizontally", flip(1, false), flip(1, true)},
        {"turn clockwise", flip(2, false), flip(2, true)},
        {"turn counter-clockwise", flip(3, false), flip(3, true)},
    };
}

std::string Name(const Format& f, const std::string& kernel, const char* variant) {
    return std::string(f.name) + "/" + kernel + "/" + variant;
}

void Register(const std::string& name, int bpp, Work run, int repetitions) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [bpp, run](benchmark::State& state) {
                                     Buffers& b = BuffersFor(bpp);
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

} // namespace

int main(int argc, char** argv) {
    for (const Format& f : Formats) {
        const int bpp = f.bpp;
        Register(
            Name(f, "memcpy", "memcpy"), bpp,
            [](Buffers& b) { std::memcpy(b.work.Data(), b.source.Data(), b.source.Bytes()); }, 9);
        for (const Kernel& k : Kernels()) {
            Register(Name(f, k.name, "reference"), bpp, k.reference, 3);
            Register(Name(f, k.name, "ours"), bpp, k.ours, 9);
        }
    }
    benchmark::Initialize(&argc, argv);
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nKernels on one thread, %d x %d, instruction set %s; median ms and multiple of "
                "memcpy\n",
                PictureWidth, PictureHeight,
                ActiveKernelIsa() == KernelIsa::Avx2 ? "AVX2" : "baseline SSE2");
    std::printf("%-8s %-24s %9s %11s %9s %10s %10s\n", "format", "kernel", "memcpy", "reference",
                "ours", "ours/mc", "ref/mc");
    for (const Format& f : Formats) {
        auto median = [&](const std::string& name) {
            auto it = reporter.medians.find(name);
            return it == reporter.medians.end() ? -1.0 : it->second;
        };
        const double mc = median(Name(f, "memcpy", "memcpy"));
        for (const Kernel& k : Kernels()) {
            const double ref = median(Name(f, k.name, "reference"));
            const double ours = median(Name(f, k.name, "ours"));
            if (ours < 0 && ref < 0)
                continue;
            std::printf("%-8s %-24s %9.2f %11.2f %9.2f %9.2fx %9.2fx\n", f.name, k.name, mc, ref,
                        ours, mc > 0 ? ours / mc : 0.0, mc > 0 ? ref / mc : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}

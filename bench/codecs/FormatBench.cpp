// Opening and saving a 6000 x 4000 colour picture as WebP and TIFF, each beside the library's
// own command-line tool on the same file, run as a separate program:
//   WebP open:  ours (the file read, decoded into the bitmap) vs `dwebp FILE` (decode only);
//   WebP save:  ours (lossy at 90, into memory) vs `cwebp -q 90 PPM -o OUT` (which reads a
//               plain PPM first);
//   TIFF open:  ours on a Deflate file vs `tiffcp -c none FILE OUT` (decode, store plainly);
//   TIFF save:  ours (Deflate, horizontal predictor) vs `tiffcp -c zip:2 PLAIN.tif OUT` (read
//               plain, encode Deflate with the same predictor, at the same default level).
// The tools' times include starting the program. At the end a table prints each median and the
// ratio ours / tool. Files go to /tmp.

#include <benchmark/benchmark.h>

#include <QString>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/TiffCodec.h"
#include "files/WebpCodec.h"

extern char** environ;

namespace {

constexpr int W = 6000, H = 4000;
const char* const WebpPath = "/tmp/pictavo-fbench.webp";
const char* const PpmPath = "/tmp/pictavo-fbench.ppm";
const char* const TiffPath = "/tmp/pictavo-fbench.tif";
const char* const PlainTiffPath = "/tmp/pictavo-fbench-plain.tif";
const char* const OutPath = "/tmp/pictavo-fbench-out";

TBitmap& Picture() {
    static TBitmap pic;
    return pic;
}

void MakePicture() {
    TBitmap& pic = Picture();
    pic.Allocate(W, H, pf24bit);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = pic.ScanLine(y);
        for (int x = 0; x < W; ++x) {
            float fx = float(x) / W, fy = float(y) / H;
            float r = 128 + 90 * std::sin(6.0f * fx + 2.0f * fy);
            float g = 110 + 80 * std::cos(4.0f * fy - 3.0f * fx * fy);
            float b = 100 + 70 * std::sin(9.0f * fx * fy + 1.0f);
            float dx = fx - 0.6f, dy = fy - 0.4f;
            if (dx * dx + dy * dy < 0.03f)
                r = 230, g = 200, b = 60;
            if (((x / 300) + (y / 300)) % 7 == 0)
                g *= 0.6f;
            float n = noise(rng);
            auto clamp = [](float v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(b + n);
            row[3 * x + 1] = clamp(g + n);
            row[3 * x + 2] = clamp(r + n);
        }
    }
}

void Save(const char* path, const char* format) {
    WriteWholeFile(path, FormatNamed(format)->Save(Picture(), path));
}

void Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
}

void Open(const char* path, const char* format) {
    TBitmap out;
    FileSource src(path);
    FormatNamed(format)->Load(src, path, out);
    benchmark::DoNotOptimize(out.Bits());
}

void WebpOpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(WebpPath, "webp");
}
void WebpOpenDwebp(benchmark::State& state) {
    for (auto _ : state)
        Run({"dwebp", "-quiet", WebpPath});
}
void WebpSaveOurs(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = EncodeWebp(Picture(), "bench.webp", 90, false);
        benchmark::DoNotOptimize(bytes.data());
    }
}
void WebpSaveCwebp(benchmark::State& state) {
    for (auto _ : state)
        Run({"cwebp", "-quiet", "-q", "90", PpmPath, "-o", OutPath});
}
void TiffOpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(TiffPath, "tiff");
}
void TiffOpenTiffcp(benchmark::State& state) {
    for (auto _ : state)
        Run({"tiffcp", "-c", "none", TiffPath, OutPath});
}
void TiffSaveOurs(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = EncodeTiff(Picture(), "bench.tif");
        benchmark::DoNotOptimize(bytes.data());
    }
}
void TiffSaveTiffcp(benchmark::State& state) {
    for (auto _ : state)
        Run({"tiffcp", "-c", "zip:2", PlainTiffPath, OutPath});
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Summary() {
        struct Pair {
            const char *what, *ours, *ref;
        };
        const Pair pairs[] = {
            {"WebP open vs dwebp", "WebpOpenOurs", "WebpOpenDwebp"},
            {"WebP save (q 90) vs cwebp -q 90", "WebpSaveOurs", "WebpSaveCwebp"},
            {"TIFF open (Deflate) vs tiffcp -c none", "TiffOpenOurs", "TiffOpenTiffcp"},
            {"TIFF save (Deflate) vs tiffcp -c zip:2", "TiffSaveOurs", "TiffSaveTiffcp"},
        };
        std::printf("\n%-44s %12s %12s %8s %8s\n", "comparison (median)", "ours ms", "tool ms",
                    "ratio", "goal");
        for (const Pair& p : pairs) {
            if (!medians.count(p.ours) || !medians.count(p.ref))
                continue;
            double o = medians[p.ours], r = medians[p.ref];
            std::printf("%-44s %12.2f %12.2f %8.3f %8.2f %s\n", p.what, o, r, o / r, 1.1,
                        o / r <= 1.1 ? "ok" : "MISSED");
        }
    }
    std::map<std::string, double> medians;
};

} // namespace

#define PICTAVO_BENCH(fn)                                                                          \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Repetitions(5)                                                                           \
        ->Iterations(1)                                                                            \
        ->ReportAggregatesOnly(true)

PICTAVO_BENCH(WebpOpenOurs);
PICTAVO_BENCH(WebpOpenDwebp);
PICTAVO_BENCH(WebpSaveOurs);
PICTAVO_BENCH(WebpSaveCwebp);
PICTAVO_BENCH(TiffOpenOurs);
PICTAVO_BENCH(TiffOpenTiffcp);
PICTAVO_BENCH(TiffSaveOurs);
PICTAVO_BENCH(TiffSaveTiffcp);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakePicture();
    Save(WebpPath, "webp");
    Save(PpmPath, "pnm");
    Save(TiffPath, "tiff");
    Run({"tiffcp", "-c", "none", TiffPath, PlainTiffPath});
    std::printf("picture %d x %d pf24bit; WebP, PPM and TIFF files in /tmp\n", W, H);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}

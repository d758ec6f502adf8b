// How soon the JPEG reader refuses a progressive file that repeats scans to keep the decoder
// busy, beside the time to open an ordinary progressive file of the same size. The files are
// 8192 x 8192 (the size of the hostile files met in the wild: a small file, a large picture):
//   Ordinary10Scans     libjpeg's progressive script, 4:2:0 (10 scans, 8 areas of work)
//   RepeatedLumaScans   its last scan (a refinement of Y) repeated to 1000 scans
//   RepeatedColourScans 4:4:4, a refinement of the DC of all three components repeated to
//                       1000 scans: the most work per scan a file can ask for
// The two repeated ones must be refused within a second or two. A table of medians follows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "core/files/JpegTestFile.h"
#include "files/ByteSource.h"
#include "files/JpegCodec.h"

namespace {

constexpr int Side = 8192;

std::vector<std::uint8_t> Make(bool fullChroma, std::vector<jpeg_scan_info> scans) {
    jpegtest::JpegRecipe s;
    s.width = s.height = Side;
    s.quality = 85;
    s.progressive = true;
    s.fullChroma = fullChroma;
    s.scans = std::move(scans);
    s.pixel = [](int x, int y, std::uint8_t* p) {
        p[0] = std::uint8_t(x / 32);
        p[1] = std::uint8_t(y / 32);
        p[2] = std::uint8_t((x ^ y) / 64);
    };
    return jpegtest::MakeJpeg(s);
}

const std::vector<std::uint8_t>& File(const std::string& name) {
    static std::map<std::string, std::vector<std::uint8_t>> files;
    auto it = files.find(name);
    if (it != files.end())
        return it->second;
    std::vector<std::uint8_t> v;
    if (name == "Ordinary10Scans") {
        v = Make(false, {});
    } else if (name == "RepeatedLumaScans") {
        v = jpegtest::RepeatLastScan(Make(false, {}), 1000);
    } else {
        std::vector<jpeg_scan_info> script = {{3, {0, 1, 2, 0}, 0, 0, 0, 1},
                                              {1, {0}, 1, 63, 0, 0},
                                              {1, {1}, 1, 63, 0, 0},
                                              {1, {2}, 1, 63, 0, 0},
                                              {3, {0, 1, 2, 0}, 0, 0, 1, 0}};
        v = jpegtest::RepeatLastScan(Make(true, script), 1000);
    }
    return files[name] = std::move(v);
}

void Open(benchmark::State& state, const std::string& name) {
    const std::vector<std::uint8_t>& bytes = File(name);
    bool refused = false;
    for (auto _ : state) {
        TBitmap out;
        MemorySource src(bytes.data(), bytes.size());
        try {
            DecodeJpeg(src, 0, src.Size(), "bench.jpg", out);
        } catch (const Exception&) {
            refused = true;
        }
    }
    state.SetLabel(refused ? "refused" : "opened");
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

void BM_Ordinary10Scans(benchmark::State& s) {
    Open(s, "Ordinary10Scans");
}
void BM_RepeatedLumaScans(benchmark::State& s) {
    Open(s, "RepeatedLumaScans");
}
void BM_RepeatedColourScans(benchmark::State& s) {
    Open(s, "RepeatedColourScans");
}
BENCHMARK(BM_Ordinary10Scans)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RepeatedLumaScans)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RepeatedColourScans)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();

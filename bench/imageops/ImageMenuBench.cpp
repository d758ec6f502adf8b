// The Image menu's operations and the colour adjustments on a 6000 x 4000 24-bit picture of
// noise, on all the machine's threads, beside their references in the same run: a memcpy of the
// picture on all threads, into the same buffer and into a new picture (for greyscale and
// brightness/contrast, whose results are new pictures), and libvips's own
// `vips resize` of the same picture held in its native format in a memory-backed folder, for the
// resize to 1500 x 1000 (vips's time includes starting the program and reading and writing
// 72 MB and 4.5 MB through the page cache, so it is the reference's upper bound).
//
//   pictavo_imagemenu_bench [--benchmark_filter=...] [--benchmark_repetitions=N]

#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "ops/PictureOps.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int W = 6000, H = 4000;

const TBitmap& Photo() {
    static TBitmap* photo = [] {
        auto* b = new TBitmap;
        b->Allocate(W, H, pf24bit);
        std::mt19937 gen(5);
        for (int y = 0; y < H; ++y) {
            std::uint8_t* row = b->ScanLine(y);
            for (int i = 0; i < 3 * W; ++i)
                row[i] = std::uint8_t(gen());
        }
        return b;
    }();
    return *photo;
}

void Result(benchmark::State& state, void (*op)(const TBitmap&, TBitmap&)) {
    const TBitmap& photo = Photo();
    TBitmap result;
    op(photo, result); // the result's pages are taken before the timed runs
    for (auto _ : state) {
        op(photo, result);
        benchmark::DoNotOptimize(result.Bits());
    }
}

void BM_Memcpy(benchmark::State& state) {
    const TBitmap& photo = Photo();
    TBitmap copy;
    copy.Assign(photo);
    for (auto _ : state) {
        CopyBytes(const_cast<std::uint8_t*>(copy.Bits()), photo.Bits(),
                  std::size_t(photo.Stride()) * H);
        benchmark::DoNotOptimize(copy.Bits());
    }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into a new picture each time, as every command makes its result: the fresh pages'
// first writes (page faults) are part of it.
void BM_MemcpyIntoNewPicture(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) {
        r.Allocate(W, H, pf24bit, false);
        CopyBytes(const_cast<std::uint8_t*>(r.Bits()), s.Bits(), std::size_t(s.Stride()) * H);
    });
}
BENCHMARK(BM_MemcpyIntoNewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Greyscale(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) { GreyscalePicture(s, r); });
}
BENCHMARK(BM_Greyscale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrightnessContrast(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) { BrightnessContrastPicture(s, r, 20, 30); });
}
BENCHMARK(BM_BrightnessContrast)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hue/saturation turns every colour through HSL and back.
void BM_HueSaturation(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) { HueSaturationPicture(s, r, 30, 20, -10); });
}
BENCHMARK(BM_HueSaturation)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour adjustments and the copy on one thread: what each costs beyond moving the bytes.
void BM_MemcpyIntoNewPictureOneThread(benchmark::State& state) {
    SetWorkThreads(1);
    Result(state, [](const TBitmap& s, TBitmap& r) {
        r.Allocate(W, H, pf24bit, false);
        CopyBytes(const_cast<std::uint8_t*>(r.Bits()), s.Bits(), std::size_t(s.Stride()) * H);
    });
    SetWorkThreads(0);
}
BENCHMARK(BM_MemcpyIntoNewPictureOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GreyscaleOneThread(benchmark::State& state) {
    SetWorkThreads(1);
    Result(state, [](const TBitmap& s, TBitmap& r) { GreyscalePicture(s, r); });
    SetWorkThreads(0);
}
BENCHMARK(BM_GreyscaleOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrightnessContrastOneThread(benchmark::State& state) {
    SetWorkThreads(1);
    Result(state, [](const TBitmap& s, TBitmap& r) { BrightnessContrastPicture(s, r, 20, 30); });
    SetWorkThreads(0);
}
BENCHMARK(BM_BrightnessContrastOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate180(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) { RotatePicture(s, r, 180); });
}
BENCHMARK(BM_Rotate180)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeLanczos(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) { ResizePicture(s, r, 1500, 1000); });
}
BENCHMARK(BM_ResizeLanczos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeLanczosOneThread(benchmark::State& state) {
    SetWorkThreads(1);
    Result(state, [](const TBitmap& s, TBitmap& r) { ResizePicture(s, r, 1500, 1000); });
    SetWorkThreads(0);
}
BENCHMARK(BM_ResizeLanczosOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rotation by 3 degrees onto a white fill: the canvas grows to 6201 x 4308.
void BM_RotateThreeDegrees(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) { RotatePictureBy(s, r, 300, 0xFFFFFF); });
}
BENCHMARK(BM_RotateThreeDegrees)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unsharp mask of radius 2 (a 13-tap Gaussian each way), amount 100 %, threshold 0.
void BM_SharpenRadiusTwo(benchmark::State& state) {
    Result(state, [](const TBitmap& s, TBitmap& r) { SharpenPicture(s, r, 200, 100, 0); });
}
BENCHMARK(BM_SharpenRadiusTwo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two on one thread, for how they scale.
void BM_RotateThreeDegreesOneThread(benchmark::State& state) {
    SetWorkThreads(1);
    Result(state, [](const TBitmap& s, TBitmap& r) { RotatePictureBy(s, r, 300, 0xFFFFFF); });
    SetWorkThreads(0);
}
BENCHMARK(BM_RotateThreeDegreesOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SharpenRadiusTwoOneThread(benchmark::State& state) {
    SetWorkThreads(1);
    Result(state, [](const TBitmap& s, TBitmap& r) { SharpenPicture(s, r, 200, 100, 0); });
    SetWorkThreads(0);
}
BENCHMARK(BM_SharpenRadiusTwoOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// vips's resize (lanczos3 by default) of the same pixels, program start and files included.
void BM_VipsResize(benchmark::State& state) {
    const std::string folder = "/dev/shm/pictavo-bench-" + std::to_string(getpid());
    const std::string raw = folder + "/photo.raw", in = folder + "/photo.v",
                      out = folder + "/small.v";
    std::system(("mkdir -p " + folder).c_str());
    {
        FILE* f = std::fopen(raw.c_str(), "wb");
        const TBitmap& photo = Photo();
        for (int y = 0; y < H; ++y)
            std::fwrite(photo.ScanLine(y), 1, 3 * W, f);
        std::fclose(f);
    }
    if (std::system(("vips rawload " + raw + " " + in + " 6000 4000 3").c_str()) != 0) {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string command = "vips resize " + in + " " + out + " 0.25";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("vips resize failed");
    std::system(("rm -rf " + folder).c_str());
}
BENCHMARK(BM_VipsResize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// The fill bucket on a 6000 x 4000 24-bit picture: one region covering the whole picture, and
// a maze-like region (a corridor winding between walls across the picture), beside a plain
// scanline fill (runs widened left and right, every pixel of the rows above and below tested
// and matching runs pushed) of the same region, which writes in place and needs no mask.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bitmap/FloodFill.h"
#include "bitmap/PenPixel.h"

namespace {

constexpr int W = 6000, H = 4000;

// Walls every fourth row, each open at one end, the ends alternating: one corridor.
void Maze(TBitmap& b) {
    b.Allocate(W, H, pf24bit);
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        std::memset(row, 0xC0, std::size_t(W) * 3);
        if (y % 4 == 3) {
            const int gap = (y / 4) % 2 ? 0 : W - 4;
            for (int x = 0; x < W; ++x)
                if (x < gap || x >= gap + 4)
                    std::memset(row + 3 * x, 0, 3);
        }
        // Posts along the corridor so its runs are short.
        else if (y % 4 == 1)
            for (int x = 7; x < W; x += 13)
                std::memset(row + 3 * x, 0, 3);
    }
}

void Plain(TBitmap& b) {
    b.Allocate(W, H, pf24bit);
    for (int y = 0; y < H; ++y)
        std::memset(b.ScanLine(y), 0xC0, std::size_t(W) * 3);
}

// The textbook scanline fill, in place; the fill colour differs from the region's.
void PlainScanlineFill(TBitmap& b, int x0, int y0, const std::uint8_t* colour) {
    std::uint8_t seed[3];
    std::memcpy(seed, b.ScanLine(y0) + 3 * x0, 3);
    std::uint8_t* bits = b.ScanLine(0);
    const std::int64_t stride = b.Stride();
    auto is = [&](int x, int y) { return std::memcmp(bits + y * stride + 3 * x, seed, 3) == 0; };
    std::vector<std::pair<int, int>> stack{{x0, y0}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (!is(x, y))
            continue;
        int l = x, r = x;
        while (l > 0 && is(l - 1, y))
            --l;
        while (r + 1 < W && is(r + 1, y))
            ++r;
        for (int i = l; i <= r; ++i)
            std::memcpy(bits + y * stride + 3 * i, colour, 3);
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= H)
                continue;
            bool inRun = false;
            for (int i = l; i <= r; ++i) {
                const bool m = is(i, ny);
                if (m && !inRun)
                    stack.emplace_back(i, ny);
                inRun = m;
            }
        }
    }
}

template <void (*Make)(TBitmap&)> void BM_FloodFill(benchmark::State& state) {
    TBitmap b;
    Make(b);
    std::uint32_t colour = 0x102030;
    for (auto _ : state) {
        colour ^= 0x010101; // a new colour each time, so each fill covers the region again
        FloodFill(b, 1, 0, ValueFor(b, pmCopy, colour), {});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

template <void (*Make)(TBitmap&)> void BM_PlainScanlineFill(benchmark::State& state) {
    TBitmap b;
    Make(b);
    std::uint8_t colour[3] = {0x30, 0x20, 0x10};
    for (auto _ : state) {
        colour[0] ^= 1;
        PlainScanlineFill(b, 1, 0, colour);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

BENCHMARK(BM_FloodFill<Plain>)
    ->Name("FloodFill/whole_picture")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainScanlineFill<Plain>)
    ->Name("PlainScanlineFill/whole_picture")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FloodFill<Maze>)->Name("FloodFill/maze")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainScanlineFill<Maze>)
    ->Name("PlainScanlineFill/maze")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// The quarter turns: clockwise, target row c is source column c read bottom to top;
// counter-clockwise, target row W - 1 - c is source column c read top to bottom. Whole pixels
// move at the picture's own depth, a block at a time so that source and target rows stay in
// cache.

#include "ops/QuarterTurn.h"

#include "base/Parallel.h"
#include "ops/KernelSupport.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

void Transpose24Baseline(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst,
                         std::ptrdiff_t dstStep, int rows, int cols) {
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* d = dst + j * dstStep;
        for (int i = 0; i < rows; ++i, d += 3)
            std::memcpy(d, src + i * srcStep + 3 * j, 3);
    }
}

// Transposes a 16 x 16 byte block held as 16 rows. Four rounds of interleaving move the
// column index into the register index bit-reversed: column j ends in x[Rev4[j]].
constexpr int Rev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

inline void Interleave16(__m128i* x) {
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
        t[i] = _mm_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
        t[i + 8] = _mm_unpackhi_epi8(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
        x[i + 8] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        t[i] = _mm_unpacklo_epi32(x[2 * i], x[2 * i + 1]);
        t[i + 8] = _mm_unpackhi_epi32(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm_unpacklo_epi64(t[2 * i], t[2 * i + 1]);
        x[i + 8] = _mm_unpackhi_epi64(t[2 * i], t[2 * i + 1]);
    }
}

// The quarter turns as a transposition: the block of source rows r0.. and columns c0..
// goes to the target rows of those columns. For the clockwise turn target row c holds the
// source column c read bottom to top, so the block's rows are taken in reverse order and
// land at target column H - r0 - rows; counter-clockwise, target row W - 1 - c holds the
// column read top to bottom at target column r0.
struct TurnGeometry {
    const ConstByteRaster& s;
    const ByteRaster& t;
    bool clockwise;

    // Address of the target pixel that source pixel (r, c) moves to.
    std::uint8_t* Target(int r, int c) const {
        const int bpp = s.BytesPerPixel;
        return clockwise ? t.Row(c) + std::ptrdiff_t{s.Height - 1 - r} * bpp
                         : t.Row(s.Width - 1 - c) + std::ptrdiff_t{r} * bpp;
    }
};

template <int Bpp> void TurnBlockScalar(const TurnGeometry& g, int r0, int r1, int c0, int c1) {
    for (int c = c0; c < c1; ++c)
        for (int r = r0; r < r1; ++r)
            std::memcpy(g.Target(r, c), g.s.Row(r) + std::ptrdiff_t{c} * Bpp, Bpp);
}

void TurnTile8(const TurnGeometry& g, int r0, int c0) {
    __m128i x[16];
    for (int i = 0; i < 16; ++i) {
        const int r = g.clockwise ? r0 + 15 - i : r0 + i;
        x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.s.Row(r) + c0));
    }
    Interleave16(x);
    // The block's target rows all start at the target pixel of source pixel (r0 + 15, c)
    // when turning clockwise and of (r0, c) counter-clockwise.
    const int rStart = g.clockwise ? r0 + 15 : r0;
    for (int j = 0; j < 16; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g.Target(rStart, c0 + j)), x[Rev4[j]]);
}

void TurnTile32(const TurnGeometry& g, int r0, int c0) {
    __m128i a[4];
    for (int i = 0; i < 4; ++i) {
        const int r = g.clockwise ? r0 + 3 - i : r0 + i;
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.s.Row(r) + 4 * c0));
    }
    const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]);
    const __m128i t1 = _mm_unpacklo_epi32(a[2], a[3]);
    const __m128i t2 = _mm_unpackhi_epi32(a[0], a[1]);
    const __m128i t3 = _mm_unpackhi_epi32(a[2], a[3]);
    const __m128i col[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                            _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
    const int rStart = g.clockwise ? r0 + 3 : r0;
    for (int j = 0; j < 4; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g.Target(rStart, c0 + j)), col[j]);
}

// Source rows [r0, r1) of the picture (r0 a multiple of Tile) in blocks of Block x Block
// pixels, so that each block's source rows and target rows stay in cache; full Tile x Tile
// tiles go to the register transposition, the ragged right and bottom edges pixel by pixel.
template <int Bpp, int Tile, int Block, void (*TileFn)(const TurnGeometry&, int, int)>
void TurnTiledBand(const TurnGeometry& g, int r0, int r1) {
    const int h = g.s.Height, w = g.s.Width;
    const int hFull = std::min(r1, h - h % Tile), wFull = w - w % Tile;
    for (int rb = r0; rb < hFull; rb += Block) {
        const int rEnd = std::min(rb + Block, hFull);
        for (int cb = 0; cb < wFull; cb += Block) {
            const int cEnd = std::min(cb + Block, wFull);
            for (int r = rb; r < rEnd; r += Tile)
                for (int c = cb; c < cEnd; c += Tile)
                    TileFn(g, r, c);
        }
        TurnBlockScalar<Bpp>(g, rb, rEnd, wFull, w);
    }
    TurnBlockScalar<Bpp>(g, std::max(r0, hFull), r1, 0, w);
}

// Three-byte pixels of source rows [r0, r1) (r0 a multiple of 4) in blocks of 256 x 256
// through the transposition primitive. Its tiles read 4 bytes past their last pixel, so the
// vector part stops 2 pixels short of the row's end; the remaining columns and rows go pixel
// by pixel.
void Turn24Band(const TurnGeometry& g, int r0, int r1) {
    constexpr int Block = 256;
    const int h = g.s.Height, w = g.s.Width;
    const int hFull = std::min(r1, h - h % 4), wFull = std::max(0, (w - 2) / 4 * 4);
    const std::ptrdiff_t ss = g.s.Stride, ts = g.t.Stride;
    auto transpose24 = UseAvx2Rows() ? Transpose24Avx2 : Transpose24Baseline;
    for (int rb = r0; rb < hFull; rb += Block) {
        const int rows = std::min(Block, hFull - rb);
        for (int cb = 0; cb < wFull; cb += Block) {
            const int cols = std::min(Block, wFull - cb);
            // Clockwise: target row c holds the column bottom to top, so the block's rows are
            // walked upwards from its last one; counter-clockwise the target rows run upwards.
            if (g.clockwise)
                transpose24(g.s.Row(rb + rows - 1) + 3 * std::ptrdiff_t{cb}, -ss,
                            g.Target(rb + rows - 1, cb), ts, rows, cols);
            else
                transpose24(g.s.Row(rb) + 3 * std::ptrdiff_t{cb}, ss, g.Target(rb, cb), -ts, rows,
                            cols);
        }
        TurnBlockScalar<3>(g, rb, rb + rows, wFull, w);
    }
    TurnBlockScalar<3>(g, std::max(r0, hFull), r1, 0, w);
}

} // namespace

void TurnPixels(const ConstByteRaster& s, const ByteRaster& t, bool clockwise) {
    const TurnGeometry g{s, t, clockwise};
    // Bands of source rows, each a multiple of 16 rows high (every tile height divides 16),
    // go to the threads; the bands write disjoint columns of the target.
    constexpr int BandUnit = 16;
    const int h = s.Height;
    const int units = (h + BandUnit - 1) / BandUnit;
    const int pieces = PiecesFor(s.RowBytes() * h, units);
    const int bandRows = (units + pieces - 1) / pieces * BandUnit;
    const int bands = (h + bandRows - 1) / bandRows;
    WorkExpect(h);
    ForEachPiece(bands, [&](int i) {
        const int r0 = i * bandRows, r1 = std::min(h, r0 + bandRows);
        switch (s.BytesPerPixel) {
        case 1:
            TurnTiledBand<1, 16, 256, TurnTile8>(g, r0, r1);
            break;
        case 3:
            Turn24Band(g, r0, r1);
            break;
        default:
            TurnTiledBand<4, 4, 256, TurnTile32>(g, r0, r1);
            break;
        }
        if (TWork* work = CurrentWorkOfThread)
            work->Add(r1 - r0);
    });
}

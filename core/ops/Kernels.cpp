#include "ops/Kernels.h"

#include "base/Exception.h"
#include "ops/KernelRows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Division by 9 as (s * 7282) >> 16: 7282 / 65536 exceeds 1/9 by 2 / (9 * 65536), so the
// product overshoots s / 9 by 2s / 589824, which stays below the smallest distance 1/9 from
// s / 9 to the next integer for every s below 32768; box sums never exceed 9 * 255 = 2295.
// The exactness test checks every sum.
static_assert(2295 * 7282 < (1 << 24), "sums fit the 16 x 16 bit high product");

namespace {

constexpr int Div9Multiplier = 7282;

inline std::uint8_t Divide9(unsigned s) {
    return static_cast<std::uint8_t>((s * Div9Multiplier) >> 16);
}

// ---- baseline row primitives (SSE2 is part of every x86-64 processor) ----

void Threshold24Baseline(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels,
                         int limit) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        const int s = 114 * src[0] + 587 * src[1] + 299 * src[2];
        const std::uint8_t v = s < limit ? 0 : 255;
        dst[0] = dst[1] = dst[2] = v;
    }
}

void VerticalSum3Baseline(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                          std::uint16_t* v, std::ptrdiff_t n) {
    const __m128i zero = _mm_setzero_si128();
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i lo =
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero)),
                          _mm_unpacklo_epi8(z, zero));
        const __m128i hi =
            _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero)),
                          _mm_unpackhi_epi8(z, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i + 8), hi);
    }
    for (; i < n; ++i)
        v[i] = static_cast<std::uint16_t>(a[i] + b[i] + c[i]);
}

void Divide9RowBaseline(const std::uint16_t* v, std::uint8_t* out, std::ptrdiff_t n, int step) {
    const __m128i mul = _mm_set1_epi16(Div9Multiplier);
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const std::uint16_t* p = v + i;
        const __m128i s0 =
            _mm_add_epi16(_mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - step)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + step)));
        const __m128i s1 = _mm_add_epi16(
            _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 - step)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 + step)));
        const __m128i q = _mm_packus_epi16(_mm_mulhi_epu16(s0, mul), _mm_mulhi_epu16(s1, mul));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), q);
    }
    for (; i < n; ++i)
        out[i] = Divide9(unsigned{v[i - step]} + v[i] + v[i + step]);
}

// Reverses the 16 bytes of x with SSE2 only: dwords, then words in dwords, then bytes.
inline __m128i ReverseBytes(__m128i x) {
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

void Reverse8Baseline(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t n) {
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16 - i), ReverseBytes(x));
    }
    for (; i < n; ++i)
        dst[n - 1 - i] = src[i];
}

void Reverse24Baseline(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    const std::uint8_t* s = src;
    std::uint8_t* d = dst + 3 * (pixels - 1);
    for (std::ptrdiff_t i = 0; i < pixels; ++i, s += 3, d -= 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

void Transpose24Baseline(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst,
                         std::ptrdiff_t dstStep, int rows, int cols) {
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* d = dst + j * dstStep;
        for (int i = 0; i < rows; ++i, d += 3)
            std::memcpy(d, src + i * srcStep + 3 * j, 3);
    }
}

// ---- row helpers that need nothing beyond SSE2 whatever the processor ----

void XorRow(std::uint8_t* p, std::ptrdiff_t n, std::uint32_t pattern) {
    const __m128i m = _mm_set1_epi32(static_cast<int>(pattern));
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), m));
    }
    // The pattern repeats every 4 bytes and i is a multiple of 4 here.
    for (; i < n; ++i)
        p[i] ^= static_cast<std::uint8_t>(pattern >> (8 * (i & 3)));
}

void Threshold8Row(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t n, int t) {
    if (t > 255) {
        std::memset(dst, 0, static_cast<std::size_t>(n));
        return;
    }
    // v >= t exactly when max(v, t) == v, for unsigned bytes; t = 0 makes everything white.
    const __m128i tv = _mm_set1_epi8(static_cast<char>(t));
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_cmpeq_epi8(_mm_max_epu8(v, tv), v));
    }
    for (; i < n; ++i)
        dst[i] = src[i] < t ? 0 : 255;
}

void Threshold32Row(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels, int limit) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set_epi16(0, 299, 587, 114, 0, 299, 587, 114);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i below = _mm_set1_epi32(limit - 1);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        // Per pixel: [114 B + 587 G, 299 R] as two dwords, then the pairs added.
        const __m128 lo = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weights));
        const __m128 hi = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weights));
        const __m128i s =
            _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i white = _mm_cmpgt_epi32(s, below);
        const __m128i kept =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(kept, _mm_and_si128(white, colour)));
    }
    for (; i < pixels; ++i) {
        const std::uint8_t* s = src + 4 * i;
        std::uint8_t* d = dst + 4 * i;
        const std::uint8_t v = 114 * s[0] + 587 * s[1] + 299 * s[2] < limit ? 0 : 255;
        d[0] = d[1] = d[2] = v;
    }
}

void Reverse32Row(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    std::ptrdiff_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * (pixels - 4 - i)),
                         _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    for (; i < pixels; ++i)
        std::memcpy(dst + 4 * (pixels - 1 - i), src + 4 * i, 4);
}

// Copies the B, G, R bytes of 4-byte pixels from src into dst, keeping dst's alpha.
void MergeColour32(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        __m128i* q = reinterpret_cast<__m128i*>(dst + 4 * i);
        const __m128i d = _mm_loadu_si128(q);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(s, colour), _mm_andnot_si128(colour, d)));
    }
    for (; i < pixels; ++i)
        std::memcpy(dst + 4 * i, src + 4 * i, 3);
}

// ---- instruction set choice ----

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const KernelRowOps* BestRowOps() {
    return ProcessorHasAvx2() ? &Avx2RowOps : &BaselineRowOps;
}

const KernelRowOps* activeOps = BestRowOps();

const KernelRowOps& Ops() {
    return *activeOps;
}

// ---- checks ----

void CheckBytesPerPixel(const ByteRaster& r, const char* operation) {
    if (r.BytesPerPixel != 1 && r.BytesPerPixel != 3 && r.BytesPerPixel != 4)
        throw Exception(std::string(operation) + ": pictures of " +
                        std::to_string(r.BytesPerPixel) +
                        " bytes per pixel are not supported (1, 3 or 4)");
}

int PixelValue(const std::uint8_t* p, int bpp) {
    return bpp == 1 ? p[0] : (114 * p[0] + 587 * p[1] + 299 * p[2]) / 1000;
}

// ---- the low-pass pipeline ----

inline int Mod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// Runs `passes` box-filter passes over the raster in one sweep of its rows. Pass k (0-based)
// is a stage that keeps the last three rows of its input (the output of stage k - 1) in a
// ring and emits a row as soon as the row below it has arrived, straight into the ring of
// stage k + 1; the last stage writes the raster. So all passes run over a few rows that stay
// in cache instead of sweeping the whole picture once per pass.
//
// The edges wrap, so the sweep reads the rows as the periodic sequence of source indices
// -passes .. H - 1 + passes (index e is row e mod H): each stage trims one row off either end,
// and the last stage emits exactly rows 0 .. H - 1. Output row r is written once source index
// r + passes has been read; until then nothing still to be read from the raster has been
// overwritten, except the rows read a second time at the end (indices H and beyond), which
// are therefore copied aside before the sweep starts.
void LowPassSweep(const ByteRaster& raster, int passes) {
    const int h = raster.Height;
    const int bpp = raster.BytesPerPixel;
    const std::ptrdiff_t n = raster.RowBytes();
    const std::size_t rowBytes = static_cast<std::size_t>(n);
    const KernelRowOps& ops = Ops();

    const int savedRows = std::min(passes, h);
    std::vector<std::uint8_t> saved(rowBytes * static_cast<std::size_t>(savedRows));
    for (int r = 0; r < savedRows; ++r)
        std::memcpy(&saved[rowBytes * static_cast<std::size_t>(r)], raster.Row(r), rowBytes);

    std::vector<std::uint8_t> rings(rowBytes * 3 * static_cast<std::size_t>(passes));
    auto ring = [&](int stage, int index) {
        return &rings[rowBytes * static_cast<std::size_t>(3 * stage + Mod(index, 3))];
    };

    // Column sums with `bpp` wrapped samples on either side (the left neighbour of pixel 0
    // is pixel W - 1 and the right neighbour of pixel W - 1 is pixel 0).
    constexpr std::ptrdiff_t pad = 16;
    std::vector<std::uint16_t> columnSums(rowBytes + 2 * pad);
    std::uint16_t* v = columnSums.data() + pad;
    std::vector<std::uint8_t> colourRow(bpp == 4 ? rowBytes : 0);

    for (int e = -passes; e <= h - 1 + passes; ++e) {
        const int q = Mod(e, h);
        const std::uint8_t* src =
            e >= h ? &saved[rowBytes * static_cast<std::size_t>(q)] : raster.Row(q);
        std::memcpy(ring(0, e), src, rowBytes);
        for (int k = 0; k < passes; ++k) {
            const int j = e - k - 1; // the row stage k can now emit
            if (j < k + 1 - passes)
                break;
            ops.VerticalSum3(ring(k, j - 1), ring(k, j), ring(k, j + 1), v, n);
            for (int i = 0; i < bpp; ++i) {
                v[i - bpp] = v[n - bpp + i];
                v[n + i] = v[i];
            }
            if (k + 1 < passes) {
                ops.Divide9Row(v, ring(k + 1, j), n, bpp);
            } else if (bpp == 4) {
                ops.Divide9Row(v, colourRow.data(), n, bpp);
                MergeColour32(colourRow.data(), raster.Row(j), raster.Width);
            } else {
                ops.Divide9Row(v, raster.Row(j), n, bpp);
            }
        }
    }
}

// ---- flip and rotate ----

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
    const ByteRaster& s;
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

// Walks the source in blocks of Block x Block pixels, so that each block's source rows and
// target rows stay in cache, and hands full Tile x Tile tiles to the register transposition;
// the ragged right and bottom edges go pixel by pixel.
template <int Bpp, int Tile, int Block, void (*TileFn)(const TurnGeometry&, int, int)>
void TurnTiled(const TurnGeometry& g) {
    const int h = g.s.Height, w = g.s.Width;
    const int hFull = h - h % Tile, wFull = w - w % Tile;
    for (int rb = 0; rb < hFull; rb += Block) {
        const int rEnd = std::min(rb + Block, hFull);
        for (int cb = 0; cb < wFull; cb += Block) {
            const int cEnd = std::min(cb + Block, wFull);
            for (int r = rb; r < rEnd; r += Tile)
                for (int c = cb; c < cEnd; c += Tile)
                    TileFn(g, r, c);
        }
        TurnBlockScalar<Bpp>(g, rb, rEnd, wFull, w);
    }
    TurnBlockScalar<Bpp>(g, hFull, h, 0, w);
}

// Three-byte pixels in blocks of 32 x 32 through the transposition primitive. Its tiles read
// 4 bytes past their last pixel, so the vector part stops 2 pixels short of the row's end;
// the remaining columns and rows go pixel by pixel.
void Turn24(const TurnGeometry& g) {
    constexpr int Block = 256;
    const int h = g.s.Height, w = g.s.Width;
    const int hFull = h - h % 4, wFull = std::max(0, (w - 2) / 4 * 4);
    const std::ptrdiff_t ss = g.s.Stride, ts = g.t.Stride;
    const KernelRowOps& ops = Ops();
    for (int rb = 0; rb < hFull; rb += Block) {
        const int rows = std::min(Block, hFull - rb);
        for (int cb = 0; cb < wFull; cb += Block) {
            const int cols = std::min(Block, wFull - cb);
            // Clockwise: target row c holds the column bottom to top, so the block's rows are
            // walked upwards from its last one; counter-clockwise the target rows run upwards.
            if (g.clockwise)
                ops.Transpose24(g.s.Row(rb + rows - 1) + 3 * std::ptrdiff_t{cb}, -ss,
                                g.Target(rb + rows - 1, cb), ts, rows, cols);
            else
                ops.Transpose24(g.s.Row(rb) + 3 * std::ptrdiff_t{cb}, ss, g.Target(rb, cb), -ts,
                                rows, cols);
        }
        TurnBlockScalar<3>(g, rb, rb + rows, wFull, w);
    }
    TurnBlockScalar<3>(g, hFull, h, 0, w);
}

void Turn(const ByteRaster& s, const ByteRaster& t, bool clockwise) {
    const TurnGeometry g{s, t, clockwise};
    switch (s.BytesPerPixel) {
    case 1:
        TurnTiled<1, 16, 256, TurnTile8>(g);
        break;
    case 3:
        Turn24(g);
        break;
    default:
        TurnTiled<4, 4, 256, TurnTile32>(g);
        break;
    }
}

void Flip(const ByteRaster& s, const ByteRaster& t, int code) {
    const int h = s.Height, w = s.Width, bpp = s.BytesPerPixel;
    const std::size_t n = static_cast<std::size_t>(s.RowBytes());
    const bool inPlace = s.Data == t.Data;
    std::vector<std::uint8_t> temp(inPlace ? n : 0);
    if (code == 0) {
        if (!inPlace) {
            for (int r = 0; r < h; ++r)
                std::memcpy(t.Row(h - 1 - r), s.Row(r), n);
            return;
        }
        for (int r = 0; r < h / 2; ++r) {
            std::memcpy(temp.data(), s.Row(r), n);
            std::memcpy(s.Row(r), s.Row(h - 1 - r), n);
            std::memcpy(s.Row(h - 1 - r), temp.data(), n);
        }
        return;
    }
    const KernelRowOps& ops = Ops();
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* src = s.Row(r);
        if (inPlace) {
            std::memcpy(temp.data(), src, n);
            src = temp.data();
        }
        if (bpp == 1)
            ops.Reverse8(src, t.Row(r), w);
        else if (bpp == 3)
            ops.Reverse24(src, t.Row(r), w);
        else
            Reverse32Row(src, t.Row(r), w);
    }
}

} // namespace

const KernelRowOps BaselineRowOps = {Threshold24Baseline, VerticalSum3Baseline,
                                     Divide9RowBaseline,  Reverse8Baseline,
                                     Reverse24Baseline,   Transpose24Baseline};

void ComplementRaster(const ByteRaster& raster) {
    CheckBytesPerPixel(raster, "Complement");
    if (raster.Empty())
        return;
    const std::uint32_t pattern = raster.BytesPerPixel == 4 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    for (int r = 0; r < raster.Height; ++r)
        XorRow(raster.Row(r), raster.RowBytes(), pattern);
}

void ThresholdRaster(const ByteRaster& source, const ByteRaster& target, int threshold) {
    CheckBytesPerPixel(source, "Thresholding");
    CheckBytesPerPixel(target, "Thresholding");
    if (source.Empty() || target.Empty())
        return;
    const int t = std::clamp(threshold, 0, 256);
    const int rows = std::min(source.Height, target.Height);
    const int cols = std::min(source.Width, target.Width);
    const int sb = source.BytesPerPixel, tb = target.BytesPerPixel;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* src = source.Row(r);
        std::uint8_t* dst = target.Row(r);
        if (sb != tb) {
            for (int c = 0; c < cols; ++c) {
                const std::uint8_t v = PixelValue(src + c * sb, sb) < t ? 0 : 255;
                std::memset(dst + c * tb, v, static_cast<std::size_t>(std::min(tb, 3)));
            }
        } else if (sb == 1) {
            Threshold8Row(src, dst, cols, t);
        } else if (sb == 3) {
            Ops().Threshold24(src, dst, cols, 1000 * t);
        } else {
            Threshold32Row(src, dst, cols, 1000 * t);
        }
    }
}

void BoxFilterPass(const ByteRaster& raster) {
    LowPassFilter(raster, 1);
}

void LowPassFilter(const ByteRaster& raster, int passes) {
    CheckBytesPerPixel(raster, "LowPass filtering");
    if (raster.Empty())
        return;
    // The pipeline keeps three rows per pass; very many passes go in rounds of 16.
    constexpr int MaxStages = 16;
    while (passes > 0) {
        const int now = std::min(passes, MaxStages);
        LowPassSweep(raster, now);
        passes -= now;
    }
}

void FlipRotateRaster(const ByteRaster& source, const ByteRaster& target, int code) {
    if (code < 0 || code > 3)
        throw Exception("Flip/Rotate: unknown operation code " + std::to_string(code) +
                        " (0 to 3)");
    CheckBytesPerPixel(source, "Flip/Rotate");
    if (source.Empty())
        return;
    const bool turn = code >= 2;
    const int tw = turn ? source.Height : source.Width;
    const int th = turn ? source.Width : source.Height;
    if (target.BytesPerPixel != source.BytesPerPixel || target.Width != tw || target.Height != th ||
        target.Data == nullptr)
        throw Exception("Flip/Rotate: the result raster is " + std::to_string(target.Width) +
                        " x " + std::to_string(target.Height) + " with " +
                        std::to_string(target.BytesPerPixel) + " bytes per pixel, expected " +
                        std::to_string(tw) + " x " + std::to_string(th) + " with " +
                        std::to_string(source.BytesPerPixel));
    if (turn) {
        if (source.Data == target.Data)
            throw Exception("Flip/Rotate: a quarter turn cannot work in place");
        Turn(source, target, code == 2);
    } else {
        Flip(source, target, code);
    }
}

KernelIsa ActiveKernelIsa() {
    return activeOps == &Avx2RowOps ? KernelIsa::Avx2 : KernelIsa::Baseline;
}

bool KernelIsaAvailable(KernelIsa isa) {
    return isa == KernelIsa::Baseline || ProcessorHasAvx2();
}

void UseKernelIsa(KernelIsa isa) {
    if (!KernelIsaAvailable(isa))
        throw Exception("this processor does not support AVX2");
    activeOps = isa == KernelIsa::Avx2 ? &Avx2RowOps : &BaselineRowOps;
}

#pragma once

// Row primitives behind Kernels.cpp, one set per instruction set. Each works on whole rows
// and writes exactly the bytes it is given, never past them.

#include <cstddef>
#include <cstdint>

struct KernelRowOps {
    // dst[0 .. pixels) of B, G, R(, A) pixels: B, G, R become 0 when
    // 299 R + 587 G + 114 B < limit, else 255 (limit = 1000 * threshold, 0..256000).
    void (*Threshold24)(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels,
                        int limit);
    // v[i] = a[i] + b[i] + c[i] for i in [0, n).
    void (*VerticalSum3)(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                         std::uint16_t* v, std::ptrdiff_t n);
    // out[i] = (v[i - step] + v[i] + v[i + step]) / 9 for i in [0, n); v must be readable
    // from v[-step] to v[n + step - 1] and every sum at most 2295.
    void (*Divide9Row)(const std::uint16_t* v, std::uint8_t* out, std::ptrdiff_t n, int step);
    // dst pixel i = src pixel (pixels - 1 - i); src and dst must not overlap.
    void (*Reverse8)(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels);
    void (*Reverse24)(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels);
    // Transposes rows x cols pixels of 3 bytes (both multiples of 4): pixel i of the target
    // row at dst + j * dstStep becomes pixel j of the source row at src + i * srcStep. The
    // steps may be negative. Each source row must be readable 4 bytes past pixel cols - 1.
    void (*Transpose24)(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst,
                        std::ptrdiff_t dstStep, int rows, int cols);
};

extern const KernelRowOps BaselineRowOps;
extern const KernelRowOps Avx2RowOps; // defined in KernelsAvx2.cpp, compiled for AVX2

#pragma once

// A raster that owns its bytes, for the kernel tests: random pixels, and row padding filled
// with a sentinel so that a test can tell whether a kernel wrote past a row.

#include "ops/ByteRaster.h"

#include <cstdint>
#include <random>
#include <vector>

class TestRaster {
  public:
    static constexpr std::uint8_t Sentinel = 0xA5;

    TestRaster(int width, int height, int bpp, int padding = 0)
        : width_(width), height_(height), bpp_(bpp), stride_(std::ptrdiff_t{width} * bpp + padding),
          // Exactly the rows, no slack: with no padding, reading past the last row's end
          // leaves the allocation, which the address sanitizer reports.
          bytes_(static_cast<std::size_t>(stride_ * height), Sentinel) {}

    static TestRaster Random(int width, int height, int bpp, int padding, unsigned seed) {
        TestRaster r(width, height, bpp, padding);
        std::mt19937 gen(seed);
        for (int row = 0; row < height; ++row)
            for (std::ptrdiff_t i = 0; i < r.RowBytes(); ++i)
                r.Row(row)[i] = static_cast<std::uint8_t>(gen());
        return r;
    }

    static TestRaster FromBytes(int width, int height, const std::vector<int>& values) {
        TestRaster r(width, height, 1, 3);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                r.Row(row)[col] = static_cast<std::uint8_t>(values[row * width + col]);
        return r;
    }

    ByteRaster View() {
        ByteRaster r;
        r.Data = bytes_.empty() ? nullptr : bytes_.data();
        r.Stride = stride_;
        r.Width = width_;
        r.Height = height_;
        r.BytesPerPixel = bpp_;
        return r;
    }

    std::uint8_t* Row(int r) { return bytes_.data() + r * stride_; }
    std::ptrdiff_t RowBytes() const { return std::ptrdiff_t{width_} * bpp_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Bpp() const { return bpp_; }

    // The picture bytes, row after row, without padding.
    std::vector<int> Pixels() const {
        std::vector<int> out;
        for (int row = 0; row < height_; ++row)
            for (std::ptrdiff_t i = 0; i < RowBytes(); ++i)
                out.push_back(bytes_[static_cast<std::size_t>(row * stride_ + i)]);
        return out;
    }

    bool PaddingIntact() const {
        for (int row = 0; row < height_; ++row)
            for (std::ptrdiff_t i = RowBytes(); i < stride_; ++i)
                if (bytes_[static_cast<std::size_t>(row * stride_ + i)] != Sentinel)
                    return false;
        return true;
    }

    // Same size and bytes, padding included (a copy with the same layout).
    bool operator==(const TestRaster& o) const = default;

  private:
    int width_, height_, bpp_;
    std::ptrdiff_t stride_;
    std::vector<std::uint8_t> bytes_;
};

#include <algorithm>
#include <array>
#include <cmath>

#include "files/BmpDecode.h"

// 64-bit pixels: B, G, R and A as signed 16-bit numbers with 13 fraction bits (1.0 is
// 8192), colours in linear light. They become 8-bit sRGB, each value rounded to the
// nearest level; values below 0 or above 1 are clipped.

namespace bmpread {

namespace {

struct Levels {
    std::array<std::uint8_t, 65536> colour{}, alpha{};
    Levels() {
        for (int raw = 0; raw < 65536; ++raw) {
            const double v = std::clamp(double(std::int16_t(raw)) / 8192.0, 0.0, 1.0);
            const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            colour[std::size_t(raw)] = std::uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255));
            alpha[std::size_t(raw)] = std::uint8_t(std::lround(v * 255));
        }
    }
};

} // namespace

void ConvertRows64(Source& src, const BmpHeader& h, TBitmap& bmp) {
    static const Levels levels;
    const std::int64_t W = h.width, H = h.height, srcStride = W * 8;
    const std::int64_t chunkRows = std::max<std::int64_t>(1, (std::int64_t{1} << 20) / srcStride);
    std::vector<std::uint8_t> scratch;
    for (std::int64_t y0 = 0; y0 < H; y0 += chunkRows) {
        const std::int64_t rows = std::min(chunkRows, H - y0);
        const std::uint8_t* chunk =
            src.View(h.dataOffset + y0 * srcStride, std::size_t(rows * srcStride), scratch);
        for (std::int64_t k = 0; k < rows; ++k) {
            const std::uint8_t* s = chunk + k * srcStride;
            const std::int64_t y = y0 + k;
            std::uint8_t* d = bmp.ScanLine(int(h.topDown ? y : H - 1 - y));
            for (std::int64_t x = 0; x < W; ++x, s += 8, d += 4) {
                for (int c = 0; c < 3; ++c)
                    d[c] = levels.colour[std::size_t(s[2 * c] | s[2 * c + 1] << 8)];
                d[3] = levels.alpha[std::size_t(s[6] | s[7] << 8)];
            }
        }
    }
}

} // namespace bmpread

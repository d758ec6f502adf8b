#include <algorithm>
#include <cstring>

#include "files/BmpDecode.h"

namespace bmpread {

// Records of two bytes (count and value; RLE24: count and three colour bytes), or an escape:
// 0 then 0 for end of line, 1 for end of bitmap, 2 for a delta, or a count of literal pixels
// padded to a 16-bit boundary. Pixels that no run reaches keep index 0 (black in RLE24).
std::int64_t DecodeRle(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp) {
    const int bits = h.compression == BmpCompression::Rle4    ? 4
                     : h.compression == BmpCompression::Rle24 ? 24
                                                              : 8;
    const std::int64_t W = h.width, H = h.height;
    std::uint8_t* base = bmp.ScanLine(0);
    const std::int64_t stride = bmp.Stride();
    const int pixelBytes = bits == 24 ? 3 : 1;
    auto at = [&](std::int64_t x, std::int64_t y) {
        return base + (h.topDown ? y : H - 1 - y) * stride + x * pixelBytes;
    };
    // Some encoders (ImageMagick among them) run each row out to its padded length, as if
    // the 4-byte padding of an uncompressed row were pixels. Those pixels are dropped; a run
    // past the padded length is damage, cut at the row's end and counted.
    const std::int64_t paddedWidth = (W * bits + 31) / 32 * 32 / bits;
    std::int64_t overflows = 0;
    auto checkRun = [&](std::int64_t x, std::int64_t y, unsigned count) {
        if (y >= H)
            Fail("the RLE data runs past the last row");
        if (x + count > paddedWidth)
            ++overflows;
        return std::max<std::int64_t>(0, std::min<std::int64_t>(count, W - x));
    };
    const std::size_t valueBytes = bits == 24 ? 3 : 1;
    std::int64_t x = 0, y = 0;
    std::size_t i = 0;
    for (;;) {
        if (i + 2 > n) {
            if (y >= H)
                return overflows;
            Fail("the file is truncated (the RLE data ends at row " + std::to_string(y) + " of " +
                 std::to_string(H) + ")");
        }
        const unsigned count = d[i];
        if (count > 0) {
            if (i + 1 + valueBytes > n)
                Fail("the file is truncated (the RLE data ends inside a run at row " +
                     std::to_string(y) + ")");
            const std::uint8_t* value = d + i + 1;
            i += 1 + valueBytes;
            const std::int64_t inside = checkRun(x, y, count);
            std::uint8_t* r = at(x, y);
            if (bits == 8) {
                std::memset(r, value[0], std::size_t(inside));
            } else if (bits == 4) {
                std::uint8_t hi = std::uint8_t(value[0] >> 4), lo = std::uint8_t(value[0] & 15);
                for (std::int64_t k = 0; k < inside; ++k)
                    r[k] = (k & 1) ? lo : hi;
            } else {
                for (std::int64_t k = 0; k < inside; ++k, r += 3)
                    std::memcpy(r, value, 3);
            }
            x += count;
            continue;
        }
        const unsigned escape = d[i + 1];
        i += 2;
        if (escape == 0) { // end of line
            x = 0;
            if (y < H)
                ++y;
        } else if (escape == 1) { // end of bitmap
            return overflows;
        } else if (escape == 2) { // delta
            if (i + 2 > n)
                Fail("the file is truncated (the RLE data ends inside a delta)");
            x += d[i];
            y += d[i + 1];
            i += 2;
            if (x > W || y > H || (y == H && x > 0))
                Fail("an RLE delta moves past the picture (to column " + std::to_string(x) +
                     ", row " + std::to_string(y) + ")");
        } else { // literal run of escape pixels
            const std::size_t bytes = bits == 4 ? (escape + 1) / 2 : escape * valueBytes;
            if (i + bytes > n)
                Fail("the file is truncated (the RLE data ends inside a literal run at row " +
                     std::to_string(y) + ")");
            const std::int64_t inside = checkRun(x, y, escape);
            std::uint8_t* r = at(x, y);
            if (bits == 4) {
                for (std::int64_t k = 0; k < inside; ++k)
                    r[k] = (k & 1) ? (d[i + k / 2] & 15) : (d[i + k / 2] >> 4);
            } else {
                std::memcpy(r, d + i, std::size_t(inside) * valueBytes);
            }
            x += escape;
            i += (bytes + 1) & ~std::size_t{1};
        }
    }
}

} // namespace bmpread

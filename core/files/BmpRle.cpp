#include <algorithm>
#include <cstring>

#include "files/BmpDecode.h"

namespace bmpread {

// Runs, literal runs, end of line, delta and end of bitmap. Pixels that no run reaches keep
// index 0.
void DecodeRle(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp) {
    const bool rle4 = h.compression == BmpCompression::Rle4;
    const std::int64_t W = h.width, H = h.height;
    std::uint8_t* base = bmp.ScanLine(0);
    const std::int64_t stride = bmp.Stride();
    auto row = [&](std::int64_t y) { return base + (h.topDown ? y : H - 1 - y) * stride; };
    // Some encoders (ImageMagick among them) run each row out to its padded length, as if
    // the 4-byte padding of an uncompressed row were pixels. Those pixels are dropped; a run
    // past the padded length is a broken file.
    const std::int64_t paddedWidth = (W * (rle4 ? 4 : 8) + 31) / 32 * 32 / (rle4 ? 4 : 8);
    std::int64_t x = 0, y = 0;
    std::size_t i = 0;
    for (;;) {
        if (i + 2 > n) {
            if (y >= H)
                return;
            Fail("the file is truncated (the RLE data ends at row " + std::to_string(y) + " of " +
                 std::to_string(H) + ")");
        }
        unsigned count = d[i], value = d[i + 1];
        i += 2;
        if (count > 0) {
            if (y >= H)
                Fail("the RLE data runs past the last row");
            if (x + count > paddedWidth)
                Fail("an RLE run passes the end of row " + std::to_string(y) + " (" +
                     std::to_string(x + count) + " pixels in a row of " + std::to_string(W) + ")");
            std::uint8_t* r = row(y) + x;
            const std::int64_t inside =
                std::max<std::int64_t>(0, std::min<std::int64_t>(count, W - x));
            if (!rle4) {
                std::memset(r, int(value), std::size_t(inside));
            } else {
                std::uint8_t hi = std::uint8_t(value >> 4), lo = std::uint8_t(value & 15);
                for (std::int64_t k = 0; k < inside; ++k)
                    r[k] = (k & 1) ? lo : hi;
            }
            x += count;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            if (y < H)
                ++y;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // delta
            if (i + 2 > n)
                Fail("the file is truncated (the RLE data ends inside a delta)");
            x += d[i];
            y += d[i + 1];
            i += 2;
            if (x > W || y > H || (y == H && x > 0))
                Fail("an RLE delta moves past the picture (to column " + std::to_string(x) +
                     ", row " + std::to_string(y) + ")");
        } else { // literal run of value pixels, padded to a 16-bit boundary
            std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            if (i + bytes > n)
                Fail("the file is truncated (the RLE data ends inside a literal run at row " +
                     std::to_string(y) + ")");
            if (y >= H)
                Fail("the RLE data runs past the last row");
            if (x + value > paddedWidth)
                Fail("an RLE run passes the end of row " + std::to_string(y) + " (" +
                     std::to_string(x + value) + " pixels in a row of " + std::to_string(W) + ")");
            std::uint8_t* r = row(y) + x;
            const std::int64_t inside =
                std::max<std::int64_t>(0, std::min<std::int64_t>(value, W - x));
            if (!rle4) {
                std::memcpy(r, d + i, std::size_t(inside));
            } else {
                for (std::int64_t k = 0; k < inside; ++k)
                    r[k] = (k & 1) ? (d[i + k / 2] & 15) : (d[i + k / 2] >> 4);
            }
            x += value;
            i += (bytes + 1) & ~std::size_t{1};
        }
    }
}

} // namespace bmpread

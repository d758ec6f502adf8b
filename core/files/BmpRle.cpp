#include <algorithm>
#include <cstring>

#include "base/Work.h"
#include "files/BmpDecode.h"

namespace bmpread {

namespace {

// The file's bytes front to back, a piece at a time: the decoder never holds more of the data
// than one piece and the record it is reading.
class Bytes {
  public:
    Bytes(Source& src, std::int64_t off, std::int64_t len) : stream_(src, off, len) {}
    // The next n bytes (n <= sizeof record_), or null when the data ends first.
    const std::uint8_t* Take(std::size_t n) {
        if (left_ >= n) {
            const std::uint8_t* p = at_;
            at_ += n;
            left_ -= n;
            taken_ += n;
            return p;
        }
        // A record across two pieces is put together in record_.
        std::size_t have = 0;
        while (have < n) {
            if (left_ == 0 && !Refill())
                return nullptr;
            const std::size_t k = std::min(left_, n - have);
            std::memcpy(record_ + have, at_, k);
            at_ += k;
            left_ -= k;
            have += k;
        }
        taken_ += n;
        return record_;
    }
    std::int64_t Taken() const { return taken_; }

  private:
    bool Refill() {
        const std::uint8_t* data = nullptr;
        const std::int64_t got = stream_.Next(data);
        if (got < 0)
            Fail("reading failed (" + ErrnoText(int(-got)) + ")");
        WorkCheck();
        at_ = data;
        left_ = std::size_t(std::max<std::int64_t>(got, 0));
        return got > 0;
    }

    SourceStream stream_;
    const std::uint8_t* at_ = nullptr;
    std::size_t left_ = 0;
    std::int64_t taken_ = 0;
    std::uint8_t record_[3 * 255 + 1];
};

} // namespace

std::int64_t MaxRleBytes(int bits, std::int64_t width, std::int64_t height) {
    return RleBytesPerPixel(bits) * (width + 32) * height + 2 * (height + 2) +
           4 * (width + 1) * (height + 1);
}

// Records of two bytes (count and value; RLE24: count and three colour bytes), or an escape:
// 0 then 0 for end of line, 1 for end of bitmap, 2 for a delta, or a count of literal pixels
// padded to a 16-bit boundary. Pixels that no run reaches keep index 0 (black in RLE24).
std::int64_t DecodeRle(Source& src, std::int64_t off, std::int64_t len, const BmpHeader& h,
                       TBitmap& bmp) {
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
    // Runs and literal runs cost at most RleBytesPerPixel a pixel (of the padded row), ends of
    // line and the end of the bitmap two bytes a row; a delta takes four bytes and is allowed
    // them for each pixel it moves over. Data past that bound holds records that move nowhere
    // (deltas of (0, 0)), and is refused as soon as it passes it.
    std::int64_t allowed = RleBytesPerPixel(bits) * paddedWidth * H + 2 * (H + 2);
    Bytes in(src, off, std::min(len, MaxRleBytes(bits, W, H)));
    const std::size_t valueBytes = bits == 24 ? 3 : 1;
    std::int64_t x = 0, y = 0;
    for (;;) {
        if (in.Taken() > allowed)
            Fail("the RLE data goes on past the most that a picture of " + std::to_string(W) +
                 " x " + std::to_string(H) + " pixels can take (" + std::to_string(allowed) +
                 " bytes) without filling it");
        const std::uint8_t* rec = in.Take(2);
        if (!rec) {
            if (y >= H)
                return overflows;
            Fail("the file is truncated (the RLE data ends at row " + std::to_string(y) + " of " +
                 std::to_string(H) + ")");
        }
        const unsigned count = rec[0];
        if (count > 0) {
            std::uint8_t value[3] = {rec[1], 0, 0};
            if (bits == 24) {
                const std::uint8_t* more = in.Take(2);
                if (!more)
                    Fail("the file is truncated (the RLE data ends inside a run at row " +
                         std::to_string(y) + ")");
                value[1] = more[0];
                value[2] = more[1];
            }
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
        const unsigned escape = rec[1];
        if (escape == 0) { // end of line
            // A picture whose rows have all ended is complete: a further end of line could
            // only be followed by more of them and the end of the bitmap.
            if (y >= H)
                return overflows;
            x = 0;
            ++y;
        } else if (escape == 1) { // end of bitmap
            return overflows;
        } else if (escape == 2) { // delta
            const std::uint8_t* d = in.Take(2);
            if (!d)
                Fail("the file is truncated (the RLE data ends inside a delta)");
            x += d[0];
            y += d[1];
            allowed += 4 * (d[0] + std::int64_t(d[1]) * W);
            if (x > W || y > H || (y == H && x > 0))
                Fail("an RLE delta moves past the picture (to column " + std::to_string(x) +
                     ", row " + std::to_string(y) + ")");
        } else { // literal run of escape pixels
            const std::size_t bytes = bits == 4 ? (escape + 1) / 2 : escape * valueBytes;
            const std::uint8_t* d = in.Take(bytes);
            if (!d)
                Fail("the file is truncated (the RLE data ends inside a literal run at row " +
                     std::to_string(y) + ")");
            const std::int64_t inside = checkRun(x, y, escape);
            std::uint8_t* r = at(x, y);
            if (bits == 4) {
                for (std::int64_t k = 0; k < inside; ++k)
                    r[k] = (k & 1) ? (d[k / 2] & 15) : (d[k / 2] >> 4);
            } else {
                std::memcpy(r, d, std::size_t(inside) * valueBytes);
            }
            if (bytes & 1)
                in.Take(1); // the padding, which the last run of the data may leave out
            x += escape;
        }
    }
}

} // namespace bmpread

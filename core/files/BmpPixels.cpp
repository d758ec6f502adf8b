/*
 * Turns the stored parts of a BMP file into a bitmap: palette entries, packed or masked pixel
 * rows, and the metadata beside them. The decoder has CheckMasks refuse split bit-field masks
 * before any pixel is converted, then calls ReadPalette and, for depths below 8, 16-bit files and
 * 32-bit files with unusual masks, ConvertRows. ConvertRows builds one Channel per colour and runs
 * each pixel through it. Rows that need no conversion are read elsewhere, and FixStraightAlpha
 * then settles their alpha bytes once all are in place.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/Work.h"
#include "files/BmpDecode.h"

namespace bmpread {

namespace {

// One colour channel of a 16- or 32-bit pixel: its mask, shifted down, scales to 0..255 with
// rounding, (v * 255 + m / 2) / m, so that a full channel reads as 255 whatever its width.
// For a mask of k bits m = 2^k - 1 is odd, so v * 255 / m never lies half-way between two
// levels and this is exactly the nearest level.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;
    std::vector<std::uint8_t> lut; // for channels of up to 16 bits

    // A zero mask leaves max at 0 and the table empty, so the call operator must test the mask
    // before it divides.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask == 0)
            return;
        shift = __builtin_ctz(mask);
        max = mask >> shift;
        if (max <= 0xFFFF) {
            // One entry for each value from 0 to max. Mask 0x7C00 gives shift 10 and max 31, and
            // 16 becomes (4080 + 15) / 31 = 132.
            lut.resize(max + 1);
            for (std::uint64_t v = 0; v <= max; ++v)
                lut[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
        }
    }
    std::uint8_t operator()(std::uint32_t px, std::uint8_t absent) const {
        if (mask == 0)
            return absent;
        std::uint32_t v = (px & mask) >> shift;
        if (!lut.empty())
            return lut[v];
        // Masks wider than 16 bits have no table; 64-bit arithmetic is needed because v * 255 can
        // exceed 32 bits.
        return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
    }
};

void SetAlphaOpaque(TBitmap& bmp) {
    for (int y = 0; y < bmp.Height(); ++y) {
        std::uint8_t* p = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x)
            p[4 * x + 3] = 255;
    }
}

// Stops at the first non-zero alpha byte, so only a picture without one is scanned whole.
bool AllAlphaZero(const TBitmap& bmp) {
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* p = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x)
            if (p[4 * x + 3])
                return false;
    }
    return true;
}

} // namespace

std::vector<TPaletteEntry> ReadPalette(Source& src, const BmpHeader& h) {
    std::vector<TPaletteEntry> pal;
    if (h.paletteEntries <= 0)
        return pal;
    std::vector<std::uint8_t> raw(std::size_t(h.paletteEntries * h.paletteEntryBytes));
    src.Read(h.paletteOffset, raw.data(), raw.size());
    pal.reserve(std::size_t(h.paletteEntries));
    for (std::int64_t i = 0; i < h.paletteEntries; ++i) {
        const std::uint8_t* e = raw.data() + i * h.paletteEntryBytes;
        // The file stores blue, green, red; a fourth byte, if entries have one, is ignored and the
        // entry made opaque.
        pal.push_back(0xFF000000u | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0]);
    }
    return pal;
}

// The caller has already allocated bmp in the matching format and checked that srcStride * height
// bytes are present.
void ConvertRows(Source& src, const BmpHeader& h, std::int64_t srcStride, TBitmap& bmp) {
    const int bpp = h.bitCount;
    const std::int64_t W = h.width, H = h.height;
    // A 16-bit pixel has no bits above 15. Mask bits left there would raise max, and a full
    // channel would no longer reach 255.
    Channel red(bpp == 16 ? h.redMask & 0xFFFF : h.redMask);
    Channel green(bpp == 16 ? h.greenMask & 0xFFFF : h.greenMask);
    Channel blue(bpp == 16 ? h.blueMask & 0xFFFF : h.blueMask);
    Channel alpha(bpp == 32 ? h.alphaMask : bpp == 16 ? h.alphaMask & 0xFFFF : 0);
    std::uint8_t* base = bmp.ScanLine(0);
    const std::int64_t stride = bmp.Stride();
    // About 1 MiB at a time: a stride of 4000 gives 262 rows. A row longer than that divides to 0,
    // hence the minimum of 1, without which the loop would never advance.
    const std::int64_t chunkRows = std::max<std::int64_t>(1, (std::int64_t{1} << 20) / srcStride);
    std::vector<std::uint8_t> scratch;
    WorkExpect(H);
    for (std::int64_t y0 = 0; y0 < H; y0 += chunkRows) {
        std::int64_t rows = std::min(chunkRows, H - y0);
        const std::uint8_t* chunk =
            src.View(h.dataOffset + y0 * srcStride, std::size_t(rows * srcStride), scratch);
        for (std::int64_t k = 0; k < rows; ++k) {
            const std::uint8_t* s = chunk + k * srcStride;
            std::int64_t y = y0 + k;
            // Bottom-up files start with the lowest row: with H = 10, file row 0 lands in bitmap
            // row 9.
            std::uint8_t* d = base + (h.topDown ? y : H - 1 - y) * stride;
            if (bpp < 8) {
                const unsigned mask = (1u << bpp) - 1;
                for (std::int64_t x = 0; x < W; ++x) {
                    std::int64_t bit = x * bpp;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit
                    // 12: byte 1, shift 0, the low half.
                    d[x] = std::uint8_t((s[bit >> 3] >> (8 - bpp - (bit & 7))) & mask);
                }
            } else if (bpp == 16) {
                const int step = BytesPerPixel(bmp.PixelFormat()); // 4 with an alpha mask
                for (std::int64_t x = 0; x < W; ++x, d += step) {
                    std::uint32_t px = std::uint32_t(s[2 * x]) | std::uint32_t(s[2 * x + 1]) << 8;
                    d[0] = blue(px, 0);
                    d[1] = green(px, 0);
                    d[2] = red(px, 0);
                    if (step == 4)
                        d[3] = alpha(px, 255);
                }
            } else {
                for (std::int64_t x = 0; x < W; ++x, d += 4) {
                    const std::uint8_t* p = s + 4 * x;
                    std::uint32_t px = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                       std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
                    d[0] = blue(px, 0);
                    d[1] = green(px, 0);
                    d[2] = red(px, 0);
                    // Without an alpha mask the pixel becomes opaque.
                    d[3] = alpha(px, 255);
                }
            }
        }
        WorkDone(rows);
    }
}

void CheckMasks(const BmpHeader& h) {
    // The same cut as in ConvertRows, so the masks checked are the ones used.
    const std::uint32_t keep = h.bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const std::pair<const char*, std::uint32_t> masks[] = {{"red", h.redMask & keep},
                                                           {"green", h.greenMask & keep},
                                                           {"blue", h.blueMask & keep},
                                                           {"alpha", h.alphaMask & keep}};
    for (const auto& [name, mask] : masks) {
        if (mask == 0)
            continue;
        const std::uint32_t shifted = mask >> __builtin_ctz(mask);
        // Adding 1 to an unbroken run clears all its bits: 31 & 32 is 0, but 5 & 6 is 4. A full
        // 32-bit mask wraps to 0 and passes.
        if ((shifted & (shifted + 1)) != 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", unsigned(mask));
            Fail(std::string("the ") + name + " bit-field mask " + hex + " is not one run of bits");
        }
    }
}

// Returns null when there is neither a profile nor a resolution positive on both axes, so callers
// must test the result.
TPictureMetaPtr ReadProfile(Source& src, const BmpHeader& h) {
    const bool resolution = h.xPelsPerMeter > 0 && h.yPelsPerMeter > 0;
    if (h.profileSize <= 0 && !resolution)
        return nullptr;
    auto meta = std::make_shared<TPictureMeta>();
    if (resolution) {
        // Per metre to per centimetre: 2835 becomes 28.35.
        meta->resolution.x = h.xPelsPerMeter / 100.0;
        meta->resolution.y = h.yPelsPerMeter / 100.0;
        meta->resolution.unit = TResolution::Centimetre;
    }
    if (h.profileSize > 0) {
        meta->iccProfile.resize(std::size_t(h.profileSize));
        src.Read(h.profileOffset, meta->iccProfile.data(), meta->iccProfile.size());
    }
    return meta;
}

// Must run after the pixels are in place, since it looks at them. An uncompressed file whose alpha
// bytes are all zero would otherwise be wholly transparent; a single non-zero one leaves them as
// stored. With bit fields but no alpha mask, the fourth byte is not alpha and is overwritten
// unseen.
void FixStraightAlpha(const BmpHeader& h, TBitmap& bmp) {
    if ((h.bitCount == 32 || h.bitCount == 64) &&
        ((h.compression == BmpCompression::Rgb && AllAlphaZero(bmp)) ||
         (h.compression == BmpCompression::Bitfields && h.alphaMask == 0)))
        SetAlphaOpaque(bmp);
}

} // namespace bmpread

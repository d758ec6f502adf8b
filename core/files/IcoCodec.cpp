// Windows icons and cursors: a directory of images, each a PNG file or a bitmap (BMP without
// its file header) followed by a 1-bit AND mask. Only read: the largest image opens.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/IcoCodec.h"
#include "files/PictureFormat.h"
#include "files/PngCodec.h"

namespace {

constexpr std::int64_t HeaderBytes = 6, EntryBytes = 16, InfoHeaderBytes = 40;

std::uint32_t Le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// The header (reserved 0, type 1 for icons or 2 for cursors, at least one image) and, when
// the bytes reach it, the first entry's reserved byte, which is 0.
bool IsIco(const std::uint8_t* head, std::size_t size) {
    if (size < 6 || head[0] != 0 || head[1] != 0 || head[3] != 0 ||
        (head[2] != 1 && head[2] != 2) || Le16(head + 4) == 0)
        return false;
    return size < 10 || head[9] == 0;
}

struct TEntry {
    std::int64_t Width = 0, Height = 0, Bits = 0;
    std::int64_t Offset = 0, Size = 0;
};

// Whether a is the larger image: more pixels, then more bits a pixel.
bool Larger(const TEntry& a, const TEntry& b) {
    if (a.Width * a.Height != b.Width * b.Height)
        return a.Width * a.Height > b.Width * b.Height;
    return a.Bits > b.Bits;
}

// The picture with its transparent pixels from the AND mask (rows bottom-up, 1 for
// transparent, each padded to 4 bytes): pf32bit with straight alpha when any pixel is
// transparent, else left as it is.
void ApplyMask(TBitmap& pic, const std::uint8_t* mask, bool bottomUp) {
    const int w = pic.Width(), h = pic.Height();
    const std::size_t stride = (std::size_t(w) + 31) / 32 * 4;
    auto transparent = [&](int x, int y) {
        const std::uint8_t* row = mask + stride * std::size_t(bottomUp ? h - 1 - y : y);
        return (row[x / 8] >> (7 - x % 8) & 1) != 0;
    };
    bool any = false;
    for (int y = 0; y < h && !any; ++y)
        for (int x = 0; x < w && !any; ++x)
            any = transparent(x, y);
    if (!any)
        return;
    TBitmap masked;
    masked.Allocate(w, h, pf32bit, false);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* o = masked.ScanLine(y);
        for (int x = 0; x < w; ++x, o += 4) {
            const TPaletteEntry c = pic.PixelColor(x, y);
            o[0] = std::uint8_t(c), o[1] = std::uint8_t(c >> 8), o[2] = std::uint8_t(c >> 16);
            o[3] = transparent(x, y) ? 0 : 0xFF;
        }
    }
    TStorage storage = pic.Storage();
    storage.NoAlpha = false;
    masked.SetStorage(storage);
    pic.TakeFrom(masked);
}

// A bitmap image of e.Size bytes at e.Offset.
void DecodeBitmap(ByteSource& src, const TEntry& e, const QString& name, TBitmap& out,
                  std::int64_t maxPixelBytes) {
    std::uint8_t info[InfoHeaderBytes];
    if (e.Size < InfoHeaderBytes)
        FailFile("the icon's bitmap of " + std::to_string(e.Size) +
                 " bytes is shorter than its header");
    src.Read(e.Offset, info, sizeof info);
    const std::int64_t headerSize = Le32(info);
    const std::int64_t width = std::int32_t(Le32(info + 4));
    const std::int64_t fullHeight = std::int32_t(Le32(info + 8));
    const std::int64_t bits = Le16(info + 14);
    const std::int64_t compression = Le32(info + 16);
    const std::int64_t used = Le32(info + 32);
    if (headerSize < InfoHeaderBytes || headerSize > e.Size)
        FailFile("the icon's bitmap header has a size of " + std::to_string(headerSize) +
                 " bytes (40 to " + std::to_string(e.Size) + " fit)");
    // The height counts the AND mask's rows too (a few writers leave them out); a negative
    // one runs from the top.
    const bool bottomUp = fullHeight > 0;
    const std::int64_t rows = fullHeight < 0 ? -fullHeight : fullHeight;
    const std::int64_t height = rows == e.Height ? rows : rows / 2;
    if (width <= 0 || height <= 0)
        FailFile("the icon's bitmap is " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels");
    CheckPictureFits(width, height, pf32bit, maxPixelBytes);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        FailFile("the icon's bitmap has " + std::to_string(bits) + " bits per pixel");
    const bool plain = compression == 0 || compression == 3; // BI_RGB, BI_BITFIELDS
    const std::int64_t masks = compression == 3 && headerSize == InfoHeaderBytes ? 12 : 0;
    const std::int64_t colours = bits <= 8 && used == 0 ? std::int64_t{1} << bits : used;
    if (colours > 256)
        FailFile("the icon's bitmap has a palette of " + std::to_string(colours) + " colours");
    const std::int64_t pixelsAt = headerSize + masks + colours * 4;
    if (pixelsAt >= e.Size)
        FailFile("the icon's bitmap ends inside its header and palette (" + std::to_string(e.Size) +
                 " bytes)");
    const std::int64_t xorStride = (width * bits + 31) / 32 * 4;
    const std::int64_t andStride = (width + 31) / 32 * 4;
    // The bitmap up to the end of its pixels (all of the entry for compressed data), then the
    // mask when the entry holds it whole.
    const std::int64_t xorEnd = plain ? std::min(e.Size, pixelsAt + xorStride * height) : e.Size;
    const bool hasMask = plain && pixelsAt + xorStride * height + andStride * height <= e.Size;
    const std::int64_t readBytes = hasMask ? xorEnd + andStride * height : xorEnd;
    std::vector<std::uint8_t> dib(static_cast<std::size_t>(readBytes));
    src.Read(e.Offset, dib.data(), dib.size());
    // The bitmap alone: its own height, and no size of the image for uncompressed data (the
    // reader then takes it from the sides).
    const std::uint32_t h32 = std::uint32_t(bottomUp ? height : -height);
    for (int i = 0; i < 4; ++i)
        dib[8 + i] = std::uint8_t(h32 >> (8 * i));
    if (plain)
        std::memset(dib.data() + 20, 0, 4);
    TBitmap pic;
    ReadBmpMemory(dib.data(), std::size_t(xorEnd), name, pic, maxPixelBytes);
    if (pic.Width() != width || pic.Height() != height)
        FailFile("the icon's bitmap does not read as " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels");
    // A 32-bit image whose fourth bytes are not all 0 has its own alpha, and no use for the
    // mask.
    bool ownAlpha = false;
    if (bits == 32 && plain)
        for (std::int64_t y = 0; y < height && !ownAlpha; ++y) {
            const std::uint8_t* row = dib.data() + pixelsAt + y * xorStride;
            if (pixelsAt + (y + 1) * xorStride > xorEnd)
                break;
            for (std::int64_t x = 0; x < width && !ownAlpha; ++x)
                ownAlpha = row[4 * x + 3] != 0;
        }
    if (ownAlpha) {
        // The BMP reader takes a plain 32-bit bitmap's fourth bytes for padding.
        TStorage storage = pic.Storage();
        storage.NoAlpha = false;
        pic.SetStorage(storage);
    } else if (hasMask) {
        ApplyMask(pic, dib.data() + xorEnd, bottomUp);
    }
    out.TakeFrom(pic);
}

void Decode(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    TEntry best;
    OpenGuard(name, [&] {
        std::uint8_t head[HeaderBytes];
        if (src.Size() < HeaderBytes)
            FailFile("the file is truncated (" + std::to_string(src.Size()) +
                     " bytes, less than the icon header)");
        src.Read(0, head, sizeof head);
        if (!IsIco(head, sizeof head))
            FailFile("it is not an icon or cursor file");
        const std::int64_t count = Le16(head + 4);
        const std::int64_t directoryEnd = HeaderBytes + count * EntryBytes;
        if (directoryEnd > src.Size())
            FailFile("the file is truncated (the directory of " + std::to_string(count) +
                     " images ends after " + std::to_string(src.Size()) + " bytes)");
        std::vector<std::uint8_t> directory(static_cast<std::size_t>(count * EntryBytes));
        src.Read(HeaderBytes, directory.data(), directory.size());
        int inFile = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint8_t* p = directory.data() + i * EntryBytes;
            TEntry e;
            e.Width = p[0] ? p[0] : 256;
            e.Height = p[1] ? p[1] : 256;
            // Cursors keep the hot spot where icons keep the planes and bits.
            e.Bits = head[2] == 1 ? Le16(p + 6) : 0;
            e.Size = Le32(p + 8);
            e.Offset = Le32(p + 12);
            // Only an image that lies whole in the file, after the directory, is taken.
            if (e.Size < 8 || e.Offset < directoryEnd || e.Offset + e.Size > src.Size())
                continue;
            if (inFile++ == 0 || Larger(e, best))
                best = e;
        }
        if (inFile == 0)
            FailFile("none of its " + std::to_string(count) + " images lies within the file");
    });
    std::uint8_t signature[8] = {};
    OpenGuard(name, [&] { src.Read(best.Offset, signature, sizeof signature); });
    TBitmap pic;
    if (std::memcmp(signature, "\x89PNG\r\n\x1A\n", 8) == 0)
        DecodePng(src, best.Offset, best.Size, name, pic, maxPixelBytes);
    else
        OpenGuard(name, [&] { DecodeBitmap(src, best, name, pic, maxPixelBytes); });
    out.TakeFrom(pic);
}

} // namespace

void DecodeIco(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    Decode(src, name, out, maxPixelBytes);
}

extern const TPictureFormat PictureFormat_ico;
const TPictureFormat PictureFormat_ico{
    .Name = "ico",
    .Aliases = {"cur"},
    .DialogEntry = "ICO (*.ico *.cur)",
    .Extensions = {".ico", ".cur"},
    .MimeTypes = {"image/vnd.microsoft.icon", "image/x-win-bitmap"},
    .Holds = {.Alpha = true, .Palette = true},
    .Sniff = IsIco,
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { DecodeIco(src, name, out); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) {
            MemorySource src(data, size);
            DecodeIco(src, name, out, maxPixelBytes);
        },
};

// Truevision TGA: colour-mapped, true-colour and grey pictures, uncompressed and RLE, 8, 15,
// 16, 24 and 32 bits a pixel, from any of the four corners. Written uncompressed in the
// picture's own form. The format has no signature: a file is taken as TGA by its extension.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/TgaCodec.h"

namespace {

// Turns TGA files into bitmaps and bitmaps into TGA files. On reading, the header settles the
// picture's form, its size is checked against the limit and the file's length, and then the colour
// map and rows go into a temporary bitmap, which the caller's bitmap takes over at the end. Pixel
// bytes come through a small forward reader that turns the source's blocks into reads of exact
// length. On writing, header and map are made first, and a buffer of the final size then takes
// header, map and rows.
constexpr std::size_t HeaderBytes = 18;

// Joins two little-endian bytes whatever the machine's own byte order: 0x34 0x12 gives 0x1234. Two
// bytes must be readable at p.
std::uint32_t Le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

// A 15- or 16-bit pixel, as 0xAARRGGBB (opaque: the attribute bit is not taken as alpha,
// which most writers leave clear).
std::uint32_t From16(std::uint32_t v) {
    // Fills the three low bits with the top three of the five, so that the ends of the range stay
    // exact: 31 becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132. A plain shift would leave white
    // at 248.
    auto five = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    return 0xFF000000u | five(v >> 10 & 31) << 16 | five(v >> 5 & 31) << 8 | five(v & 31);
}

// The colour of one stored pixel or colour-map entry of the given bits.
std::uint32_t ColourOf(const std::uint8_t* p, int bits, bool alpha) {
    // The bytes are stored blue, green, red, alpha. Decode has refused other depths before it
    // calls this, so default can stand for 32 bits; a depth let through unchecked would read four
    // bytes here.
    switch (bits) {
    case 15:
    case 16:
        return From16(Le16(p));
    case 24:
        return 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    default: // 32
        return (alpha ? std::uint32_t(p[3]) << 24 : 0xFF000000u) | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[1]) << 8 | p[0];
    }
}

// Serves reads of any length from blocks of whatever size the source hands out, so Decode can ask
// for one packet byte or a whole row alike. It moves forward and cannot go back.
class Stream {
  public:
    // The range runs from the given offset to the end of the source, so the offset must not lie
    // past Size(); Decode has checked that before it makes a Stream.
    Stream(ByteSource& src, std::int64_t from) : s_(src, from, src.Size() - from) {}
    void Read(std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            // Both are 0 at first, so the first read fetches a block. With 10 bytes left in the
            // block and 25 wanted, the loop copies 10, fetches the next block and copies 15 from
            // it.
            if (pos_ == size_) {
                const std::int64_t got = s_.Next(data_);
                // A negative result is a negated errno. A 0 while bytes are still wanted means
                // that the file ended inside its pixel data.
                if (got < 0)
                    FailFile("reading failed (" + ErrnoText(int(-got)) + ")");
                if (got == 0)
                    FailFile("the TGA file is truncated");
                size_ = std::size_t(got);
                pos_ = 0;
            }
            const std::size_t take = std::min(n, size_ - pos_);
            std::memcpy(out, data_ + pos_, take);
            pos_ += take;
            out += take;
            n -= take;
        }
    }

  private:
    SourceStream s_;
    // Points at the block s_ gave last and is not owned here; the unread part runs from pos_ up to
    // size_.
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, pos_ = 0;
};

void Decode(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    TBitmap tmp;
    OpenGuard(name, [&] {
        std::uint8_t h[HeaderBytes];
        if (src.Size() < std::int64_t(HeaderBytes))
            FailFile("it is not a TGA file (it is too short)");
        src.Read(0, h, sizeof h);
        const int idLength = h[0], mapType = h[1], type = h[2];
        const std::uint32_t mapFirst = Le16(h + 3), mapLength = Le16(h + 5);
        const int mapBits = h[7];
        const std::uint32_t width = Le16(h + 12), height = Le16(h + 14);
        const int bits = h[16], descriptor = h[17];
        // Bit 3 of the type marks RLE and the rest gives the kind: type 10 is 8 | 2, so base is 2
        // (true-colour) and rle is true.
        const int base = type & ~8;
        const bool rle = (type & 8) != 0;
        if ((base != 1 && base != 2 && base != 3) || type > 11 || mapType > 1)
            FailFile("it is not a TGA file (or of a kind that is not read: type " +
                     std::to_string(type) + ")");
        if (base == 1 && (mapType != 1 || bits != 8))
            FailFile("the TGA file is damaged (a colour-mapped picture needs a colour map and 8 "
                     "bits a pixel)");
        if (base == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
            FailFile("the TGA file has " + std::to_string(bits) +
                     " bits a pixel (15, 16, 24 and 32 are read)");
        if (base == 3 && bits != 8)
            FailFile("the TGA grey picture has " + std::to_string(bits) +
                     " bits a pixel (8 are read)");
        // Checked whenever a map is present, even if the picture does not use it, because the
        // entry size goes into the offset of the pixels.
        if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            FailFile("the TGA file's colour map has " + std::to_string(mapBits) +
                     " bits an entry (15, 16, 24 and 32 are read)");
        if (width == 0 || height == 0)
            FailFile("the TGA file has no picture (its size is 0)");
        // The low four bits of the descriptor count the alpha bits; at 0 the fourth byte of a
        // pixel or map entry is not taken as alpha.
        const bool alpha32 = (descriptor & 15) != 0;
        const bool alpha =
            (base == 2 && bits == 32 && alpha32) || (base == 1 && mapBits == 32 && alpha32);
        // A mapped picture keeps its indices while its map is opaque and is expanded to 32 bits
        // when the map has alpha. That leaves pf24bit to true-colour files.
        const TPixelFormat pf = base == 3 || (base == 1 && !alpha) ? pf8bit
                                : alpha                            ? pf32bit
                                                                   : pf24bit;
        // Comes before the buffers sized by the header are made: 18 bytes are enough to claim
        // 65535 x 65535 pixels.
        CheckPictureFits(width, height, pf, maxPixelBytes);
        const int pixelBytes = (bits + 7) / 8;
        const std::uint64_t pixels = std::uint64_t(width) * height;
        // The pixels follow the header, the id field and the map: with no id and 256 entries of 24
        // bits they start at 18 + 0 + 768 = 786.
        const std::int64_t dataAt = std::int64_t(HeaderBytes) + idLength +
                                    (mapType ? std::int64_t(mapLength) * ((mapBits + 7) / 8) : 0);
        // Negative when the map would run past the end of the file. For RLE the test below is just
        // an upper bound on the pixels: 1000 bytes can give 64000 at most, so a larger claim is
        // refused before the bitmap is allocated.
        const std::int64_t left = src.Size() - dataAt;
        // An RLE packet gives at most 128 pixels from two bytes at least.
        if (left < 0 || (!rle && std::uint64_t(left) < pixels * std::uint64_t(pixelBytes)) ||
            (rle && std::uint64_t(left) * 64 < pixels))
            FailFile("the TGA file is truncated (it is too short for a picture of " +
                     std::to_string(width) + " x " + std::to_string(height) + " pixels)");

        std::vector<TPaletteEntry> palette;
        if (mapType == 1) {
            const int entryBytes = (mapBits + 7) / 8;
            std::vector<std::uint8_t> map(std::size_t(mapLength) * std::size_t(entryBytes));
            if (!map.empty())
                src.Read(std::int64_t(HeaderBytes) + idLength, map.data(), map.size());
            if (base == 1) {
                // Indices the map does not cover stay opaque black. With mapFirst 16 and 32
                // entries, indices 16 to 47 get colours; entries past 255 are dropped, as an 8-bit
                // index cannot reach them. The full 256 entries also let any pixel byte be looked
                // up.
                palette.assign(256, 0xFF000000u);
                for (std::uint32_t i = 0; i < mapLength && mapFirst + i < 256; ++i)
                    palette[mapFirst + i] =
                        ColourOf(map.data() + i * std::uint32_t(entryBytes), mapBits, alpha);
            }
        }
        tmp.Allocate(int(width), int(height), pf);
        Stream in(src, dataAt);
        const bool fromTop = (descriptor & 0x20) != 0, fromRight = (descriptor & 0x10) != 0;
        // pixel, run and repeat live outside the row loop because a packet may cross the end of a
        // row: what is left of it starts the next row.
        std::uint8_t pixel[4] = {};
        std::uint32_t run = 0; // pixels left in the current packet
        bool repeat = false;   // a run-length packet: one pixel repeated
        std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(pixelBytes));
        for (std::uint32_t y = 0; y < height; ++y) {
            if (!rle) {
                in.Read(row.data(), row.size());
            } else {
                for (std::uint32_t x = 0; x < width; ++x) {
                    if (run == 0) {
                        std::uint8_t head;
                        in.Read(&head, 1);
                        repeat = (head & 0x80) != 0;
                        // The low seven bits hold the count less one: 0x83 announces four copies
                        // of the pixel that follows, 0x03 four pixels stored one by one.
                        run = (head & 0x7Fu) + 1;
                        if (repeat)
                            in.Read(pixel, std::size_t(pixelBytes));
                    }
                    if (!repeat)
                        in.Read(pixel, std::size_t(pixelBytes));
                    std::memcpy(row.data() + std::size_t(x) * std::size_t(pixelBytes), pixel,
                                std::size_t(pixelBytes));
                    --run;
                }
            }
            // Rows stored from the bottom are mirrored: with 10 rows, stored row 0 goes to row 9.
            // Columns are mirrored in the same way below when the file starts at the right.
            std::uint8_t* o = tmp.ScanLine(int(fromTop ? y : height - 1 - y));
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row.data() + std::size_t(x) * std::size_t(pixelBytes);
                const std::uint32_t at = fromRight ? width - 1 - x : x;
                if (pf == pf8bit) {
                    o[at] = p[0];
                    continue;
                }
                // A mapped picture gets here only when its map has alpha; the indices of an opaque
                // one were copied above.
                const std::uint32_t c = base == 1 ? palette[p[0]] : ColourOf(p, bits, alpha);
                std::uint8_t* q = o + std::size_t(at) * std::size_t(BytesPerPixel(pf));
                q[0] = std::uint8_t(c), q[1] = std::uint8_t(c >> 8), q[2] = std::uint8_t(c >> 16);
                if (pf == pf32bit)
                    q[3] = std::uint8_t(c >> 24);
            }
        }
        if (base == 3) {
            // The stored bytes are grey levels already, so index i needs a palette entry with i in
            // red, green and blue.
            palette.resize(256);
            for (std::uint32_t i = 0; i < 256; ++i)
                palette[i] = 0xFF000000u | i << 16 | i << 8 | i;
        }
        if (pf == pf8bit)
            tmp.SetPalette(std::move(palette));
    });
    out.TakeFrom(tmp);
}

// Tells whether an index is itself the grey level, so that no map need be written. The order
// counts: a palette running from white to black fails here and is stored as a map.
bool IsGreyRamp(const std::vector<TPaletteEntry>& pal) {
    if (pal.size() != 256)
        return false;
    for (std::uint32_t i = 0; i < 256; ++i)
        if ((pal[i] & 0xFFFFFFu) != (i << 16 | i << 8 | i))
            return false;
    return true;
}

} // namespace

void DecodeTga(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    Decode(src, name, out, maxPixelBytes);
}

std::vector<std::uint8_t> EncodeTga(const TBitmap& pic, const QString& name) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const int w = pic.Width(), h = pic.Height();
    // Width and height are 16-bit fields in the header; 65536 would be stored as 0.
    if (w > 65535 || h > 65535)
        ThrowCannotSave(name, "the picture is too large for TGA (at most 65535 x 65535 pixels)");
    const TPixelFormat pf = pic.PixelFormat();
    const bool alpha = pf == pf32bit && !pic.Storage().NoAlpha;
    const bool grey = pf == pf8bit && IsGreyRamp(pic.Palette());
    std::vector<std::uint8_t> header(HeaderBytes, 0);
    std::vector<std::uint8_t> map;
    int pixelBytes = 3;
    if (pf == pf8bit) {
        pixelBytes = 1;
        if (grey) {
            header[2] = 3;
        } else {
            header[1] = 1;
            header[2] = 1;
            // One entry that is not opaque widens the whole map to 32 bits. The descriptor then
            // has to declare 8 alpha bits, or Decode would ignore the fourth byte.
            bool mapAlpha = false;
            for (TPaletteEntry e : pic.Palette())
                mapAlpha = mapAlpha || (e >> 24) != 0xFF;
            const std::size_t entries = 256;
            // 256 does not fit in a byte: the low byte becomes 0 and the high byte 1.
            header[5] = std::uint8_t(entries), header[6] = std::uint8_t(entries >> 8);
            header[7] = mapAlpha ? 32 : 24;
            for (std::size_t i = 0; i < entries; ++i) {
                // The header promises 256 entries, so a shorter palette is filled up with opaque
                // black.
                const TPaletteEntry c = i < pic.Palette().size() ? pic.Palette()[i] : 0xFF000000u;
                map.insert(map.end(),
                           {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
                if (mapAlpha)
                    map.push_back(std::uint8_t(c >> 24));
            }
            if (mapAlpha)
                header[17] = 8;
        }
    } else {
        header[2] = 2;
        pixelBytes = alpha ? 4 : 3;
        if (alpha)
            header[17] = 8;
    }
    header[12] = std::uint8_t(w), header[13] = std::uint8_t(w >> 8);
    header[14] = std::uint8_t(h), header[15] = std::uint8_t(h >> 8);
    header[16] = std::uint8_t(pixelBytes * 8);
    header[17] |= 0x20; // rows from the top
    const std::size_t at = header.size() + map.size();
    std::vector<std::uint8_t> bytes(at + std::size_t(w) * std::size_t(h) * std::size_t(pixelBytes));
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(map.begin(), map.end(), bytes.begin() + std::ptrdiff_t(header.size()));
    std::uint8_t* o = bytes.data() + at;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = pic.ScanLine(y);
        // The source steps 4 bytes a pixel and the file 3, which drops the unused fourth byte. The
        // other forms have the file's byte order already and are copied by rows, without the
        // bitmap's row padding.
        if (pf == pf32bit && !alpha) {
            for (int x = 0; x < w; ++x, s += 4, o += 3)
                o[0] = s[0], o[1] = s[1], o[2] = s[2];
        } else {
            const std::size_t n = std::size_t(w) * std::size_t(pixelBytes);
            std::memcpy(o, s, n);
            o += n;
        }
    }
    return bytes;
}

extern const TPictureFormat PictureFormat_tga;
const TPictureFormat PictureFormat_tga{
    .Name = "tga",
    .Aliases = {},
    .DialogEntry = "TGA (*.tga)",
    .Extensions = {".tga"},
    .MimeTypes = {"image/x-tga"},
    .Holds = {.Alpha = true, .Palette = true},
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { DecodeTga(src, name, out); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) {
            MemorySource src(data, size);
            DecodeTga(src, name, out, maxPixelBytes);
        },
    .Save =
        [](const TBitmap& picture, const QString& name) {
            // Shared ownership lets the bytes outlive this function. data and size are read before
            // the move, since a moved-from pointer is null and the order in which arguments are
            // evaluated is not fixed.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(EncodeTga(picture, name));
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = true,
};

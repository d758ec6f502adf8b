// The PNG writer's image data, made in bands over the threads: the rows filtered exactly as
// libpng filters them, one valid zlib stream whatever the bands, each band standing alone,
// and the same bytes on any number of threads.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "files/PngCodec.h"
#include "files/PngDeflate.h"

namespace {

// Smooth runs, steps and noise side by side, so that every filter wins somewhere.
void FillMixed(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed) {
    b.Allocate(w, h, pf);
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> pal;
        for (std::uint32_t i = 0; i < 256; ++i)
            pal.push_back(0xFF000000u | i * 0x010203u);
        b.SetPalette(pal);
    }
    std::mt19937 gen(seed);
    const int n = w * BytesPerPixel(pf);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        const int kind = (y / 3) % 4;
        for (int i = 0; i < n; ++i)
            row[i] = kind == 0   ? std::uint8_t(i + y)
                     : kind == 1 ? std::uint8_t(gen())
                     : kind == 2 ? std::uint8_t((i / 7) * 40 + y)
                                 : std::uint8_t(y * 3 + (gen() & 7));
    }
}

// The zlib stream the IDAT chunks of a PNG file carry, joined.
std::vector<std::uint8_t> IdatStream(const std::uint8_t* p, std::size_t size) {
    std::vector<std::uint8_t> z;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 |
                                     std::uint32_t(p[at + 2]) << 8 | p[at + 3];
        if (std::memcmp(p + at + 4, "IDAT", 4) == 0)
            z.insert(z.end(), p + at + 8, p + at + 8 + length);
        at += 12 + length;
    }
    return z;
}

// Inflates a zlib stream (windowBits 15) or a raw one (-15); fails the test on any fault,
// a wrong Adler-32 among them, or on bytes after its end.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& in, int windowBits) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    std::vector<std::uint8_t> out(1 << 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    std::size_t used = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (out.size() - used < 4096)
            out.resize(out.size() * 2);
        z.next_out = out.data() + used;
        z.avail_out = uInt(out.size() - used);
        status = inflate(&z, Z_NO_FLUSH);
        used = std::size_t(z.next_out - out.data());
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break; // a raw band ends without a final block
    }
    EXPECT_TRUE(status == Z_STREAM_END || (windowBits < 0 && status == Z_BUF_ERROR))
        << "inflate: " << status << " " << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    inflateEnd(&z);
    out.resize(used);
    return out;
}

struct TMemory {
    std::vector<std::uint8_t> bytes;
};
extern "C" void WriteToMemory(png_structp png, png_bytep data, size_t n) {
    auto* m = static_cast<TMemory*>(png_get_io_ptr(png));
    m->bytes.insert(m->bytes.end(), data, data + n);
}
extern "C" void FlushNothing(png_structp) {}

// The picture written by libpng's own row writer, as the program wrote it before.
std::vector<std::uint8_t> LibpngFile(const TBitmap& pic, bool noAlpha) {
    TMemory m;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng failed";
    } else {
        png_set_write_fn(png, &m, WriteToMemory, FlushNothing);
        png_set_compression_level(png, 6);
        const int type = pic.PixelFormat() == pf8bit    ? PNG_COLOR_TYPE_PALETTE
                         : pic.PixelFormat() == pf24bit ? PNG_COLOR_TYPE_RGB
                         : noAlpha                      ? PNG_COLOR_TYPE_RGB
                                                        : PNG_COLOR_TYPE_RGB_ALPHA;
        png_set_IHDR(png, info, png_uint_32(pic.Width()), png_uint_32(pic.Height()), 8, type,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (type == PNG_COLOR_TYPE_PALETTE) {
            for (TPaletteEntry e : pic.Palette())
                palette.push_back(png_color{png_byte(e >> 16), png_byte(e >> 8), png_byte(e)});
            png_set_PLTE(png, info, palette.data(), int(palette.size()));
        }
        png_write_info(png, info);
        if (type != PNG_COLOR_TYPE_PALETTE)
            png_set_bgr(png);
        if (pic.PixelFormat() == pf32bit && noAlpha)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < pic.Height(); ++y)
            rows.push_back(const_cast<png_bytep>(pic.ScanLine(y)));
        png_write_rows(png, rows.data(), png_uint_32(rows.size()));
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return m.bytes;
}

struct TFormatCase {
    const char* name;
    TPixelFormat format;
    bool noAlpha;
};
const TFormatCase Formats[] = {{"palette", pf8bit, false},
                               {"rgb", pf24bit, false},
                               {"rgb from 32-bit", pf32bit, true},
                               {"rgba", pf32bit, false}};

// The rows come out filtered byte for byte as libpng filters them, through one valid zlib
// stream (its Adler-32 checked by inflate), however many bands there are; with bands of many
// rows the file is within 1 % of libpng's.
TEST(PngDeflate, FiltersAsLibpngIntoOneValidStreamWhateverTheBands) {
    struct Size {
        int w, h;
    };
    for (const TFormatCase& f : Formats)
        for (Size size : {Size{1, 1}, Size{2, 3}, Size{37, 29}, Size{300, 41}})
            for (int bandRows : {0, 1, 4, 40}) {
                const std::string where = std::string(f.name) + " " + std::to_string(size.w) + "x" +
                                          std::to_string(size.h) + " bands of " +
                                          std::to_string(bandRows);
                TBitmap pic;
                FillMixed(pic, size.w, size.h, f.format, unsigned(size.w + size.h));
                if (f.noAlpha)
                    pic.SetStorage(TStorage{.NoAlpha = true});
                PngWriteOptions options;
                options.deflateBandRows = bandRows;
                const PngBytes ours = EncodePng(pic, "out.png", options);
                const std::vector<std::uint8_t> theirs = LibpngFile(pic, f.noAlpha);
                const std::vector<std::uint8_t> ourRows =
                    Inflate(IdatStream(ours.data.get(), ours.size), 15);
                const std::vector<std::uint8_t> theirRows =
                    Inflate(IdatStream(theirs.data(), theirs.size()), 15);
                ASSERT_EQ(ourRows.size(), theirRows.size()) << where;
                EXPECT_TRUE(ourRows == theirRows) << where;
                // Bands of a few rows cost more (each starts without the rows above it to refer
                // to); the file's own bands are about 1 MiB.
                if (bandRows == 0 || bandRows >= 40) {
                    EXPECT_LE(double(ours.size), double(theirs.size()) * 1.01 + 64.0) << where;
                }
            }
}

// Each band is a raw deflate stream of its own (it ends on a full flush, so nothing in it
// refers to an earlier band), and the bands' rows in order are the whole picture's.
TEST(PngDeflate, EveryBandInflatesOnItsOwn) {
    TBitmap pic;
    FillMixed(pic, 53, 70, pf24bit, 4);
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < pic.Height(); ++y)
        rows.push_back(pic.ScanLine(y));
    const PngImageData whole = DeflatePngRows(rows.data(), 53, 70, PngRowLayout::Rgb, 6, 9);
    ASSERT_EQ(whole.pieces.size(), 2u + 8u); // header, 8 bands, checksum
    std::vector<std::uint8_t> joined, stream;
    for (std::size_t i = 1; i + 1 < whole.pieces.size(); ++i) {
        const std::vector<std::uint8_t> band = Inflate(whole.pieces[i], -15);
        EXPECT_EQ(band.size(),
                  std::size_t(i + 2 < whole.pieces.size() ? 9 : 70 - 7 * 9) * (53 * 3 + 1))
            << "band " << i;
        joined.insert(joined.end(), band.begin(), band.end());
    }
    for (const auto& p : whole.pieces)
        stream.insert(stream.end(), p.begin(), p.end());
    EXPECT_EQ(stream.size(), whole.size);
    EXPECT_TRUE(Inflate(stream, 15) == joined);
}

// The file's bytes are the same on one thread and on several.
TEST(PngDeflate, BytesDoNotDependOnTheThreads) {
    TBitmap pic;
    FillMixed(pic, 211, 157, pf32bit, 8);
    PngWriteOptions options;
    options.deflateBandRows = 10;
    SetSmallWorkBytes(0);
    std::vector<std::uint8_t> first;
    for (int threads : {1, 2, 7, 16}) {
        SetWorkThreads(threads);
        const PngBytes bytes = EncodePng(pic, "out.png", options);
        const std::vector<std::uint8_t> file(bytes.data.get(), bytes.data.get() + bytes.size);
        if (first.empty())
            first = file;
        else
            EXPECT_TRUE(file == first) << threads << " threads";
    }
    SetWorkThreads(0);
    SetSmallWorkBytes(-1);
}

} // namespace

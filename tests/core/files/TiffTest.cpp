// TIFF through libtiff, against the library's own tools (tiffcp, tiffset, tiffinfo) and
// ImageMagick: files of every kind open with the pixels ImageMagick reads, the program's
// files open in both with the pixels it wrote, the orientation tag is applied, more pages get
// a note, and broken files are refused with a message and nothing on standard error.

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ToolTestFile.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/PictureFormat.h"
#include "files/ReadWarnings.h"
#include "files/TiffCodec.h"

namespace {

void LoadTiff(const QString& path, TBitmap& out) {
    FileSource src(path);
    DecodeTiff(src, path, out);
}

class TiffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasTool("tiffcp") || !HasTool("tiffset") || !HasTool("convert"))
            GTEST_SKIP() << "the TIFF tools or ImageMagick are not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // What ImageMagick reads from the file, at 8 bits a sample.
    PamPixels Magick(const QString& tiff, bool alpha) {
        const QString pam = tiff + ".pam";
        EXPECT_EQ(RunTool("convert", {tiff + "[0]", "-depth", "8", "-type",
                                      alpha ? "TrueColorAlpha" : "TrueColor", "pam:" + pam}),
                  0);
        return ReadPam(pam);
    }
    QTemporaryDir dir;
};

TEST_F(TiffTest, FilesOfEveryKindOpenWithThePixelsImageMagickReads) {
    TBitmap source;
    MakeTestPicture(source, 61, 37, true);
    WritePam(Path("rgba.pam"), source);
    TBitmap opaque;
    MakeTestPicture(opaque, 61, 37, false);
    WritePam(Path("rgb.pam"), opaque);
    struct Case {
        const char* name;
        const char* from;
        QStringList options;
        TPixelFormat pf;
        // In 8-bit levels: 16-bit samples are rounded by the program; palette entries and
        // CMYK are rounded by ImageMagick, cut to their high byte by libtiff.
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"rgb8-none", "rgb.pam", {"-compress", "none"}, pf24bit, 0},
        {"rgb8-lzw", "rgb.pam", {"-compress", "lzw"}, pf24bit, 0},
        {"rgb8-packbits", "rgb.pam", {"-compress", "rle"}, pf24bit, 0},
        {"rgb8-deflate-tiled",
         "rgb.pam",
         {"-compress", "zip", "-define", "tiff:tile-geometry=16x16"},
         pf24bit,
         0},
        {"rgb16-deflate", "rgb.pam", {"-depth", "16", "-compress", "zip"}, pf24bit, 0},
        {"rgb8-jpeg", "rgb.pam", {"-compress", "jpeg", "-quality", "95"}, pf24bit, 3},
        {"rgba8-lzw", "rgba.pam", {"-compress", "lzw"}, pf32bit, 0},
        {"rgba16", "rgba.pam", {"-depth", "16"}, pf32bit, 0},
        {"grey8", "rgb.pam", {"-colorspace", "gray", "-depth", "8"}, pf8bit, 0},
        // ImageMagick 6 cuts grey 16-bit samples to their high byte (its RGB ones it rounds).
        {"grey16", "rgb.pam", {"-colorspace", "gray", "-depth", "16"}, pf8bit, 1},
        {"grey4", "rgb.pam", {"-colorspace", "gray", "-depth", "4"}, pf8bit, 0},
        {"bilevel", "rgb.pam", {"-monochrome"}, pf8bit, 0},
        {"palette8", "rgb.pam", {"-colors", "200", "-type", "palette"}, pf8bit, 1},
        {"palette4", "rgb.pam", {"-colors", "16", "-type", "palette", "-depth", "4"}, pf8bit, 0},
        {"cmyk8", "rgb.pam", {"-colorspace", "cmyk"}, pf24bit, 1},
    };
    for (const Case& c : cases) {
        const QString tiff = Path(QString(c.name) + ".tif");
        ASSERT_EQ(
            RunTool("convert", QStringList{Path(c.from)} + c.options + QStringList{"tiff:" + tiff}),
            0)
            << c.name;
        TBitmap pic;
        LoadTiff(tiff, pic);
        ASSERT_EQ(pic.Width(), 61) << c.name;
        ASSERT_EQ(pic.Height(), 37) << c.name;
        EXPECT_EQ(pic.PixelFormat(), c.pf) << c.name;
        const PamPixels reference = Magick(tiff, c.pf == pf32bit);
        EXPECT_LE(MaxDifference(Colours(pic), reference.colours), c.tolerance) << c.name;
    }
}

TEST_F(TiffTest, SavedFilesComeBackExactlyAndOpenInTheTools) {
    TBitmap rgb, rgba, grey, pal;
    MakeTestPicture(rgb, 70, 50, false);
    MakeTestPicture(rgba, 70, 50, true);
    grey.Allocate(70, 50, pf8bit);
    std::vector<TPaletteEntry> greys(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        greys[i] = 0xFF000000u | i << 16 | i << 8 | i;
    grey.SetPalette(greys);
    pal.Allocate(70, 50, pf8bit);
    pal.SetPalette({0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF123456u});
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x) {
            grey.ScanLine(y)[x] = std::uint8_t(x * 3 + y);
            pal.ScanLine(y)[x] = std::uint8_t((x / 3 + y) % 4);
        }
    struct Case {
        const char* name;
        const TBitmap* pic;
    };
    for (const Case& c :
         {Case{"rgb", &rgb}, Case{"rgba", &rgba}, Case{"grey", &grey}, Case{"palette", &pal}}) {
        const QString path = Path(QString(c.name) + ".tif");
        WriteBytes(path, EncodeTiff(*c.pic, path));
        TBitmap back;
        LoadTiff(path, back);
        EXPECT_EQ(back.PixelFormat(), c.pic->PixelFormat()) << c.name;
        EXPECT_EQ(Colours(back), Colours(*c.pic)) << c.name;
        EXPECT_EQ(MaxDifference(Magick(path, c.pic == &rgba).colours, Colours(*c.pic)), 0)
            << c.name;
        // tiffcp rewrites it in every compression, in strips and in tiles.
        for (const QStringList& how :
             {QStringList{"-c", "none"}, QStringList{"-c", "lzw"}, QStringList{"-c", "packbits"},
              QStringList{"-c", "zip", "-t", "-w", "32", "-l", "32"}}) {
            const QString copy = Path(QString(c.name) + "-copy.tif");
            ASSERT_EQ(RunTool("tiffcp", how + QStringList{path, copy}), 0) << c.name;
            TBitmap again;
            LoadTiff(copy, again);
            EXPECT_EQ(Colours(again), Colours(*c.pic))
                << c.name << " " << how.join(' ').toStdString();
        }
    }
}

// An uncompressed little-endian TIFF file with the 16-bit samples given, pixel after pixel
// (extra: 0 none, else the kind of the last sample, 1 associated or 2 straight alpha): one
// strip, or with planes one strip a sample.
std::vector<std::uint8_t> Tiff16(std::uint32_t w, std::uint32_t h, std::uint16_t photometric,
                                 std::uint16_t samples, std::uint16_t extra,
                                 const std::vector<std::uint16_t>& values, bool planes = false) {
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&f](std::uint32_t v) {
        f.push_back(std::uint8_t(v));
        f.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const std::uint32_t strips = planes ? samples : 1;
    const std::uint32_t entries = extra ? 11 : 10;
    const std::uint32_t ifdEnd = 8 + 2 + 12 * entries + 4;
    // After the directory: the bits per sample, the strips' offsets and sizes, the samples.
    const std::uint32_t bitsAt = ifdEnd, offsetsAt = bitsAt + 2 * samples,
                        sizesAt = offsetsAt + 4 * strips, dataAt = sizesAt + 4 * strips;
    const std::uint32_t stripBytes = std::uint32_t(values.size()) * 2 / strips;
    put16(entries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    };
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    entry(258, 3, samples, samples == 1 ? 16 : samples == 2 ? 16 | 16 << 16 : bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, photometric);
    entry(273, 4, strips, strips == 1 ? dataAt : offsetsAt);
    entry(277, 3, 1, samples);
    entry(278, 4, 1, h);
    entry(279, 4, strips, strips == 1 ? stripBytes : sizesAt);
    entry(284, 3, 1, planes ? 2 : 1);
    if (extra)
        entry(338, 3, 1, extra);
    put32(0);
    for (std::uint16_t i = 0; i < samples; ++i)
        put16(16);
    for (std::uint32_t i = 0; i < strips; ++i)
        put32(dataAt + i * stripBytes);
    for (std::uint32_t i = 0; i < strips; ++i)
        put32(stripBytes);
    for (std::uint32_t plane = 0; plane < strips; ++plane)
        for (std::size_t i = plane; i < values.size(); i += strips)
            put16(values[i]);
    return f;
}

// 16-bit samples are rounded to the nearest 8-bit level (v * 255 + 32767) / 65535, the rule
// the PNG reader follows, not cut to their high byte: the samples below differ by a level
// between the two. Grey, MinIsWhite, grey with alpha, RGB and RGBA (straight and
// associated), in strips, in planes, and rewritten by tiffcp in tiles and with LZW.
TEST_F(TiffTest, SixteenBitSamplesAreRoundedNotCut) {
    // A sample and its level: cut to the high byte the first four would be 0, 255, 1 and 0.
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> levels = {
        {0x00FF, 1},   {0xFF00, 254}, {0x01FF, 2}, {0x00C0, 1},
        {0x8080, 128}, {0xFFFF, 255}, {0x0000, 0}, {0x1234, 18}};
    const std::uint32_t n = std::uint32_t(levels.size());
    struct Case {
        const char* name;
        std::uint16_t photometric, samples, extra;
        TPixelFormat pf;
    };
    for (const Case& c :
         {Case{"grey", 1, 1, 0, pf8bit}, Case{"white-is-zero", 0, 1, 0, pf8bit},
          Case{"grey-alpha", 1, 2, 2, pf32bit}, Case{"rgb", 2, 3, 0, pf24bit},
          Case{"rgba", 2, 4, 2, pf32bit}, Case{"rgba-associated", 2, 4, 1, pf32bit}}) {
        // Pixel x has sample x in each colour, in turn shifted by one in G and two in B; the
        // alpha is opaque, so associated colours are the straight ones.
        std::vector<std::uint16_t> values;
        const std::uint16_t colours = c.samples >= 3 ? 3 : 1;
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                for (std::uint16_t k = 0; k < colours; ++k)
                    values.push_back(levels[(x + k + y) % n].first);
                if (c.extra)
                    values.push_back(0xFFFF);
            }
        const QString path = Path(QString(c.name) + ".tif");
        WriteBytes(path, Tiff16(n, 2, c.photometric, c.samples, c.extra, values));
        const QString planes = Path(QString(c.name) + "-planes.tif");
        WriteBytes(planes, Tiff16(n, 2, c.photometric, c.samples, c.extra, values, true));
        for (const QStringList& how : std::vector<QStringList>{
                 {}, {"planes"}, {"-t", "-w", "16", "-l", "16"}, {"-c", "lzw"}}) {
            QString file = how == QStringList{"planes"} ? planes : path;
            if (how.size() > 1) {
                file = Path(QString(c.name) + "-" + how.join("").remove(' ') + ".tif");
                ASSERT_EQ(RunTool("tiffcp", how + QStringList{path, file}), 0) << c.name;
            }
            std::string what = c.name;
            what += ' ';
            what += how.join(' ').toStdString();
            TBitmap pic;
            LoadTiff(file, pic);
            ASSERT_EQ(pic.PixelFormat(), c.pf) << what;
            ASSERT_EQ(pic.Width(), int(n)) << what;
            for (int y = 0; y < 2; ++y)
                for (std::uint32_t x = 0; x < n; ++x) {
                    auto level = [&](int k) {
                        const std::uint8_t v =
                            levels[(x + std::uint32_t(k) + std::uint32_t(y)) % n].second;
                        return c.photometric == 0 ? std::uint8_t(255 - v) : v;
                    };
                    const std::uint8_t* p = pic.ScanLine(y);
                    if (c.pf == pf8bit) {
                        EXPECT_EQ(p[x], level(0)) << what << " x " << x;
                    } else {
                        const int bpp = c.pf == pf32bit ? 4 : 3;
                        const int g = colours == 3 ? 1 : 0, b = colours == 3 ? 2 : 0;
                        EXPECT_EQ(p[bpp * x + 2], level(0)) << what << " x " << x;
                        EXPECT_EQ(p[bpp * x + 1], level(g)) << what << " x " << x;
                        EXPECT_EQ(p[bpp * x], level(b)) << what << " x " << x;
                        if (bpp == 4) {
                            EXPECT_EQ(p[bpp * x + 3], 255) << what;
                        }
                    }
                }
        }
    }
}

// EXIF data another program put in a TIFF file (exiftool: its EXIF and GPS directories and
// the first directory's camera tags) opens with the picture, none of the file's storage tags
// among it, and an EXIF directory that points outside the file leaves the picture whole.
TEST_F(TiffTest, TheExifDirectoryOpensWithThePicture) {
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    TBitmap source;
    MakeTestPicture(source, 20, 10, false);
    const QString path = Path("camera.tif");
    WriteBytes(path, EncodeTiff(source, path));
    QProcess p;
    p.start(exiftool, {"-q", "-overwrite_original", "-Model=Scanner 9", "-Artist=Someone",
                       "-DateTimeOriginal=2023:01:02 03:04:05", "-GPSLatitude=48.5",
                       "-GPSLatitudeRef=N", "-Orientation#=6", path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    TBitmap pic;
    LoadTiff(path, pic);
    ASSERT_EQ(pic.Width(), 10); // turned upright by the orientation tag
    EXPECT_EQ(Colours(pic).size(), std::size_t(200));
    ASSERT_TRUE(pic.Meta() && !pic.Meta()->exif.empty());
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, pic.Meta()->exif.data(), long(pic.Meta()->exif.size()));
    auto get = [&exif](const char* key) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? std::string() : it->toString();
    };
    EXPECT_EQ(get("Exif.Image.Model"), "Scanner 9");
    EXPECT_EQ(get("Exif.Image.Artist"), "Someone");
    EXPECT_EQ(get("Exif.Image.Orientation"), "6");
    EXPECT_EQ(get("Exif.Photo.DateTimeOriginal"), "2023:01:02 03:04:05");
    EXPECT_EQ(get("Exif.GPSInfo.GPSLatitudeRef"), "N");
    for (const char* storage : {"Exif.Image.ImageWidth", "Exif.Image.StripOffsets",
                                "Exif.Image.Compression", "Exif.Image.XMLPacket"})
        EXPECT_EQ(get(storage), "") << storage;

    // The EXIF directory's pointer (tag 34665) made to point far past the file's end.
    std::vector<std::uint8_t> bytes = FileBytes(path);
    const bool intel = bytes[0] == 'I';
    auto u16 = [&](std::size_t at) {
        return intel ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1];
    };
    const std::size_t ifd =
        intel ? bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::size_t(bytes[7]) << 24
              : std::size_t(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
    bool found = false;
    for (int i = 0; i < u16(ifd); ++i) {
        const std::size_t e = ifd + 2 + 12 * std::size_t(i);
        if (u16(e) == 34665) {
            for (int k = 0; k < 4; ++k)
                bytes[e + 8 + std::size_t(k)] = 0x7F;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    WriteBytes(Path("pointing-away.tif"), bytes);
    TBitmap away;
    LoadTiff(Path("pointing-away.tif"), away);
    EXPECT_EQ(Colours(away), Colours(pic));
}

TEST_F(TiffTest, TheOrientationTagIsAppliedAndMorePagesGetANote) {
    TBitmap source;
    MakeTestPicture(source, 20, 10, false);
    const QString path = Path("turned.tif");
    WriteBytes(path, EncodeTiff(source, path));
    // 6: the stored rows are the picture turned a quarter left; it is shown turned right.
    ASSERT_EQ(RunTool("tiffset", {"-s", "274", "6", path}), 0);
    TBitmap pic;
    LoadTiff(path, pic);
    ASSERT_EQ(pic.Width(), 10);
    ASSERT_EQ(pic.Height(), 20);
    EXPECT_EQ(pic.PixelColor(9, 0), source.PixelColor(0, 0));
    EXPECT_EQ(pic.PixelColor(0, 19), source.PixelColor(19, 9));

    ASSERT_EQ(RunTool("tiffcp", {path, path, Path("pages.tif")}), 0);
    TReadWarnings warnings;
    TReadWarningsScope scope(&warnings);
    LoadTiff(Path("pages.tif"), pic);
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_NE(warnings.Lines[0].find("2 pages"), std::string::npos) << warnings.Lines[0];
}

TEST_F(TiffTest, BrokenAndOversizedFilesAreRefusedQuietly) {
    TBitmap source;
    MakeTestPicture(source, 64, 64, false);
    const std::vector<std::uint8_t> good = EncodeTiff(source, "g.tif");
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 300);
    std::vector<std::uint8_t> noDirectory = {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0};
    // The good file with its width made 200000 pixels.
    std::vector<std::uint8_t> wide = good;
    {
        const std::uint32_t ifd =
            wide[4] | wide[5] << 8 | wide[6] << 16 | std::uint32_t(wide[7]) << 24;
        const int count = wide[ifd] | wide[ifd + 1] << 8;
        for (int i = 0; i < count; ++i) {
            std::uint8_t* e = wide.data() + ifd + 2 + 12 * i;
            if ((e[0] | e[1] << 8) == 256) { // ImageWidth, as a LONG
                e[2] = 4, e[3] = 0;
                const std::uint32_t v = 200000;
                for (int b = 0; b < 4; ++b)
                    e[8 + b] = std::uint8_t(v >> (8 * b));
            }
        }
    }
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"cut", &cut, "Cannot open x.tif: "},
        {"no directory", &noDirectory, "Cannot open x.tif: the TIFF file is damaged"},
        {"wide", &wide, "Cannot open x.tif: the picture is too large"},
        {"not TIFF", &png, "Cannot open x.tif: it is not a TIFF file."},
    };
    // Standard error, caught in a file of the test's own.
    const QString errPath = Path("stderr.txt");
    const int saved = dup(2);
    const int errFd = open(errPath.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(errFd, 0);
    dup2(errFd, 2);
    std::vector<std::string> messages;
    for (const Case& c : cases) {
        TBitmap pic;
        MakeTestPicture(pic, 3, 3, false);
        try {
            MemorySource src(c.bytes->data(), c.bytes->size());
            DecodeTiff(src, "x.tif", pic);
            messages.push_back(std::string(c.what) + " opened");
        } catch (const Exception& e) {
            messages.push_back(e.what());
        }
        EXPECT_EQ(pic.Width(), 3) << c.what;
    }
    dup2(saved, 2);
    close(saved);
    close(errFd);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(messages[i].starts_with(cases[i].message))
            << cases[i].what << ": " << messages[i];
    EXPECT_TRUE(FileBytes(errPath).empty())
        << std::string(FileBytes(errPath).begin(), FileBytes(errPath).end());
}

} // namespace

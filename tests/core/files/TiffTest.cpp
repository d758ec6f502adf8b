// TIFF through libtiff, against the library's own tools (tiffcp, tiffset, tiffinfo) and
// ImageMagick: files of every kind open with the pixels ImageMagick reads, the program's
// files open in both with the pixels it wrote, the orientation tag is applied, more pages get
// a note, and broken files are refused with a message and nothing on standard error.

#include <QTemporaryDir>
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
        // In 8-bit levels: 16-bit samples and palette entries are rounded by ImageMagick, cut
        // to their high byte by libtiff.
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
        {"rgb16-deflate", "rgb.pam", {"-depth", "16", "-compress", "zip"}, pf24bit, 1},
        {"rgb8-jpeg", "rgb.pam", {"-compress", "jpeg", "-quality", "95"}, pf24bit, 3},
        {"rgba8-lzw", "rgba.pam", {"-compress", "lzw"}, pf32bit, 0},
        {"rgba16", "rgba.pam", {"-depth", "16"}, pf32bit, 1},
        {"grey8", "rgb.pam", {"-colorspace", "gray", "-depth", "8"}, pf8bit, 0},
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

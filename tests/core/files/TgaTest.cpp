// TGA against ImageMagick: its files and hand-made ones (16 bits, every corner, RLE packets
// across rows) open with the pixels it reads, the program's files come back exactly and open
// in it, and broken files are refused with their fault.

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ToolTestFile.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/PictureFile.h"
#include "files/PictureFormat.h"
#include "files/TgaCodec.h"

namespace {

void LoadTga(const std::vector<std::uint8_t>& bytes, TBitmap& out,
             std::int64_t limit = MaxPictureBytes) {
    MemorySource src(bytes.data(), bytes.size());
    DecodeTga(src, "x.tga", out, limit);
}

// A header of a type, size, bits a pixel and descriptor, without a colour map.
std::vector<std::uint8_t> Header(int type, int w, int h, int bits, int descriptor) {
    return {0,
            0,
            std::uint8_t(type),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            std::uint8_t(w),
            std::uint8_t(w >> 8),
            std::uint8_t(h),
            std::uint8_t(h >> 8),
            std::uint8_t(bits),
            std::uint8_t(descriptor)};
}

class TgaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasTool("convert"))
            GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    std::vector<std::uint32_t> Magick(const QString& file, bool alpha) {
        const QString pam = file + ".ref.pam";
        // ImageMagick keeps the rows as stored unless told to turn them by the origin.
        EXPECT_EQ(RunTool("convert", {"tga:" + file, "-auto-orient", "-depth", "8", "-type",
                                      alpha ? "TrueColorAlpha" : "TrueColor", "pam:" + pam}),
                  0);
        return ReadPam(pam).colours;
    }
    QTemporaryDir dir;
};

TEST_F(TgaTest, FilesOfEveryKindOpenWithThePixelsImageMagickReads) {
    TBitmap rgb, rgba;
    MakeTestPicture(rgb, 37, 23, false);
    MakeTestPicture(rgba, 37, 23, true);
    WritePam(Path("rgb.pam"), rgb);
    WritePam(Path("rgba.pam"), rgba);
    struct Made {
        const char* name;
        QStringList args;
        TPixelFormat pf;
    };
    const std::vector<Made> made = {
        {"rgb24", {Path("rgb.pam"), "-compress", "none"}, pf24bit},
        {"rgb24-rle", {Path("rgb.pam"), "-compress", "rle"}, pf24bit},
        {"rgba32", {Path("rgba.pam"), "-compress", "none"}, pf32bit},
        {"rgba32-rle", {Path("rgba.pam"), "-compress", "rle"}, pf32bit},
        {"palette", {Path("rgb.pam"), "-colors", "50", "-type", "palette"}, pf8bit},
        {"palette-rle",
         {Path("rgb.pam"), "-colors", "50", "-type", "palette", "-compress", "rle"},
         pf8bit},
        {"grey", {Path("rgb.pam"), "-colorspace", "gray", "-type", "grayscale"}, pf8bit},
    };
    for (const Made& c : made) {
        const QString file = Path(QString(c.name) + ".tga");
        ASSERT_EQ(RunTool("convert", c.args + QStringList{"tga:" + file}), 0) << c.name;
        TBitmap pic;
        LoadTga(FileBytes(file), pic);
        EXPECT_EQ(pic.PixelFormat(), c.pf) << c.name;
        EXPECT_EQ(Colours(pic), Magick(file, c.pf == pf32bit)) << c.name;
    }
    // By hand: 16 bits from each corner, and RLE packets that run on into the next row.
    for (int corner = 0; corner < 4; ++corner) {
        std::vector<std::uint8_t> file = Header(2, 5, 3, 16, corner << 4);
        for (int i = 0; i < 15; ++i) {
            const std::uint32_t v = std::uint32_t(i * 2) << 10 | std::uint32_t(31 - i) << 5 | 7;
            file.push_back(std::uint8_t(v));
            file.push_back(std::uint8_t(v >> 8));
        }
        WriteBytes(Path("corner.tga"), file);
        TBitmap pic;
        LoadTga(file, pic);
        EXPECT_EQ(pic.PixelFormat(), pf24bit);
        // Five bits widen to eight by repeating their top bits; ImageMagick's own scaling can
        // be a level lower.
        EXPECT_LE(MaxDifference(Colours(pic), Magick(Path("corner.tga"), false)), 1)
            << "corner " << corner;
        if (corner == 2) { // from the top left: the first pixel stored is 0, 31 and 7 of 31
            EXPECT_EQ(pic.PixelColor(0, 0), 0xFF00FF39u);
        }
    }
    std::vector<std::uint8_t> rle = Header(10, 4, 3, 24, 0x20);
    rle.insert(rle.end(), {0x85, 10, 20, 30, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x83, 200, 100, 50});
    WriteBytes(Path("rle.tga"), rle);
    TBitmap pic;
    LoadTga(rle, pic);
    EXPECT_EQ(Colours(pic), Magick(Path("rle.tga"), false));
}

TEST_F(TgaTest, SavedFilesComeBackExactlyAndOpenInImageMagick) {
    TBitmap rgb, rgba, pal;
    MakeTestPicture(rgb, 30, 20, false);
    MakeTestPicture(rgba, 30, 20, true);
    pal.Allocate(30, 20, pf8bit);
    pal.SetPalette({0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            pal.ScanLine(y)[x] = std::uint8_t((x + 2 * y) % 3);
    for (const TBitmap* c : {&rgb, &rgba, &pal}) {
        const std::vector<std::uint8_t> bytes = EncodeTga(*c, "s.tga");
        TBitmap back;
        LoadTga(bytes, back);
        EXPECT_EQ(back.PixelFormat(), c->PixelFormat());
        EXPECT_EQ(Colours(back), Colours(*c));
        WriteBytes(Path("s.tga"), bytes);
        EXPECT_EQ(Magick(Path("s.tga"), c == &rgba), Colours(*c));
    }
}

// A TGA file has no signature: opening by content knows it by its extension.
TEST_F(TgaTest, OpeningByContentTakesATgaFileByItsName) {
    TBitmap source;
    MakeTestPicture(source, 9, 7, true);
    WriteBytes(Path("pic.TGA"), EncodeTga(source, "pic.TGA"));
    TBitmap pic;
    EXPECT_EQ(LoadPicture(Path("pic.TGA"), PictureBmp, pic), EntryOfFormat(*FormatNamed("tga")));
    EXPECT_EQ(Colours(pic), Colours(source));
    // Another name keeps the first entry's reading and its message.
    WriteBytes(Path("pic.bmp"), EncodeTga(source, "pic.bmp"));
    EXPECT_THROW(LoadPicture(Path("pic.bmp"), PictureBmp, pic), Exception);
}

TEST(TgaFaultTest, BrokenAndOversizedFilesAreRefusedWithTheirFault) {
    auto with = [](std::vector<std::uint8_t> h, std::size_t extra) {
        h.resize(h.size() + extra, 0);
        return h;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"short", {0, 0, 2}, "it is not a TGA file (it is too short)"},
        {"cut", with(Header(2, 10, 10, 24, 0), 100), "the TGA file is truncated"},
        {"cut RLE", with(Header(10, 10, 10, 24, 0), 4), "the TGA file is truncated"},
        {"huge", Header(2, 65535, 65535, 32, 8), "the picture is too large"},
        {"type", Header(5, 4, 4, 24, 0), "type 5"},
        {"bits", Header(2, 4, 4, 12, 0), "12 bits a pixel"},
        {"no map", with(Header(1, 4, 4, 8, 0), 16), "needs a colour map"},
    };
    for (const Case& c : cases) {
        TBitmap pic;
        pic.Allocate(3, 3, pf24bit);
        try {
            LoadTga(c.file, pic, std::int64_t{64} << 20);
            ADD_FAILURE() << c.what << " opened";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot open x.tga: ")) << e.what();
        }
        EXPECT_EQ(pic.Width(), 3) << c.what;
    }
}

} // namespace

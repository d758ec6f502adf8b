// PBM, PGM, PPM and PAM, binary and ASCII, against ImageMagick: its files open with the
// pixels it reads, the program's files come back exactly and open in it, and broken files are
// refused with their fault.

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ToolTestFile.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/PnmCodec.h"

namespace {

// Decodes straight from memory under the fixed name "x.ppm", whatever kind the bytes are, so a P5
// or P7 file has to be known by its content. The fault test looks for this same name at the start
// of its messages, so the two must change together.
void LoadPnm(const std::vector<std::uint8_t>& bytes, TBitmap& out,
             std::int64_t limit = MaxPictureBytes) {
    MemorySource src(bytes.data(), bytes.size());
    DecodePnm(src, "x.ppm", out, limit);
}

// A skip in SetUp also keeps the test's body from running. The fault test needs no other program
// and is therefore outside this fixture, so it runs without ImageMagick too.
class PnmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasTool("convert"))
            GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // ImageMagick turns the file into an 8-bit PAM beside it, and the colours are read from that.
    // The forced type gives grey and two-level files full colour samples as well. The check is an
    // EXPECT because ASSERT macros need a function that returns void.
    std::vector<std::uint32_t> Magick(const QString& file, bool alpha) {
        const QString pam = file + ".ref.pam";
        EXPECT_EQ(RunTool("convert", {file, "-depth", "8", "-type",
                                      alpha ? "TrueColorAlpha" : "TrueColor", "pam:" + pam}),
                  0);
        return ReadPam(pam).colours;
    }
    QTemporaryDir dir;
};

TEST_F(PnmTest, ImageMagicksFilesOpenWithThePixelsItReads) {
    TBitmap rgb, rgba;
    // Neither 43 nor 21 is a multiple of 8, so a packed P4 row ends in a partly filled byte: 43
    // pixels take 5 bytes and 3 bits of a sixth.
    MakeTestPicture(rgb, 43, 21, false);
    MakeTestPicture(rgba, 43, 21, true);
    WritePam(Path("rgb.pam"), rgb);
    WritePam(Path("rgba.pam"), rgba);
    struct Case {
        const char* name;
        QStringList args;
        TPixelFormat pf;
    };
    // "-compress none" makes ImageMagick write the ASCII kinds (P1, P2, P3). A hyphen in the name
    // marks samples of more than 8 bits and loosens the comparison below, so a new 8-bit case must
    // not have one.
    const std::vector<Case> cases = {
        {"p1.pbm", {Path("rgb.pam"), "-monochrome", "-compress", "none"}, pf8bit},
        {"p4.pbm", {Path("rgb.pam"), "-monochrome"}, pf8bit},
        {"p2.pgm", {Path("rgb.pam"), "-colorspace", "gray", "-compress", "none"}, pf8bit},
        {"p5.pgm", {Path("rgb.pam"), "-colorspace", "gray"}, pf8bit},
        {"p5-16.pgm", {Path("rgb.pam"), "-colorspace", "gray", "-depth", "16"}, pf8bit},
        {"p3.ppm", {Path("rgb.pam"), "-compress", "none"}, pf24bit},
        {"p6.ppm", {Path("rgb.pam")}, pf24bit},
        {"p6-16.ppm", {Path("rgb.pam"), "-depth", "16"}, pf24bit},
        {"p6-10.ppm", {Path("rgb.pam"), "-depth", "10"}, pf24bit},
        {"p7.pam", {Path("rgba.pam")}, pf32bit},
        {"p7-16.pam", {Path("rgba.pam"), "-depth", "16"}, pf32bit},
    };
    for (const Case& c : cases) {
        const QString file = Path(c.name);
        ASSERT_EQ(RunTool("convert", c.args + QStringList{file}), 0) << c.name;
        TBitmap pic;
        LoadPnm(FileBytes(file), pic);
        EXPECT_EQ(pic.PixelFormat(), c.pf) << c.name;
        // Samples of more than 8 bits: ImageMagick rounds twice (to 16 bits, then to 8), the
        // program once, so they may be a level apart.
        const bool wide = std::string(c.name).find('-') != std::string::npos;
        EXPECT_LE(MaxDifference(Colours(pic), Magick(file, c.pf == pf32bit)), wide ? 1 : 0)
            << c.name;
    }
}

TEST_F(PnmTest, SavedFilesComeBackExactlyAndOpenInImageMagick) {
    TBitmap rgb, rgba, grey;
    MakeTestPicture(rgb, 30, 20, false);
    MakeTestPicture(rgba, 30, 20, true);
    grey.Assign(rgb);
    grey.SetPixelFormat(pf8bit);
    std::vector<TPaletteEntry> greys(256);
    // Makes each index its own grey level, for example 128 becomes 0xFF808080; the palette left by
    // the conversion does not matter.
    for (std::uint32_t i = 0; i < 256; ++i)
        greys[i] = 0xFF000000u | i << 16 | i << 8 | i;
    grey.SetPalette(greys);
    struct Case {
        const TBitmap* pic;
        const char* magic;
    };
    for (const Case& c : {Case{&rgb, "P6"}, Case{&rgba, "P7"}, Case{&grey, "P5"}}) {
        const std::vector<std::uint8_t> bytes = EncodePnm(*c.pic, "s.pnm");
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
        TBitmap back;
        LoadPnm(bytes, back);
        EXPECT_EQ(back.PixelFormat(), c.pic->PixelFormat()) << c.magic;
        EXPECT_EQ(Colours(back), Colours(*c.pic)) << c.magic;
        WriteBytes(Path("s.pnm"), bytes);
        // Only the picture with alpha is compared with its alpha, and it is recognised by its
        // address, so the cases must point to the pictures themselves and not to copies.
        EXPECT_EQ(Magick(Path("s.pnm"), c.pic == &rgba), Colours(*c.pic)) << c.magic;
    }
}

TEST(PnmFaultTest, BrokenAndOversizedFilesAreRefusedWithTheirFault) {
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    struct Case {
        std::string file;
        const char* message;
    };
    // Each message is only a part of the full text. At 3 bytes a pixel the two oversized P6 files
    // would need 30,000,000,000 and 4,800,000,000 bytes, both more than 32 bits can count.
    const std::vector<Case> cases = {
        {"P6\n4 4\n255\nabc", "the PNM file is truncated (it is too short for a picture of 4 x 4"},
        {"P6\n4 4\n", "the PNM file is truncated"},
        {"P5\n2 1\n0\n\0\0", "the PNM file's maximum value is 0"},
        {"P2\n2 1\n10\n3 11\n", "a sample of 11 above its maximum value of 10"},
        {"P3\n2 1\n255\n1 2 3 4 x 6\n", "the PNM file's sample is not a number"},
        {"P1\n3 1\n0 1 2\n", "the PBM file has a pixel that is not 0 or 1"},
        {"P6\n100000 100000\n255\n", "the picture is too large"},
        {"P6\n40000 40000\n255\n", "the picture is too large"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", "has 5 samples a pixel"},
        {"P7\nWIDTH 2\nHEIGHT 1\n", "the PAM file is truncated (its header has no ENDHDR)"},
        {"P9\n", "it is not a PNM file"},
        {"P6\n99999999999 1\n255\n", "the PNM file's width is too large"},
    };
    for (const Case& c : cases) {
        TBitmap pic;
        // The target starts with a picture of its own, whose width must still be 3 after the
        // refusal.
        pic.Allocate(3, 3, pf24bit);
        try {
            // The limit is 64 MiB, 67,108,864 bytes.
            LoadPnm(bytes(c.file), pic, std::int64_t{64} << 20);
            ADD_FAILURE() << c.file << " opened";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.file << ": " << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot open x.ppm: ")) << e.what();
        }
        EXPECT_EQ(pic.Width(), 3) << c.file;
    }
}

} // namespace

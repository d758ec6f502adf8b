// GIF through giflib, against ImageMagick: its files open with the pixels it reads (the first
// frame of an animation, with a note; transparency; interlacing; a frame smaller than the
// canvas), the program's files come back exactly and open in it, and broken files are refused.

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ToolTestFile.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/GifCodec.h"
#include "files/ReadWarnings.h"

namespace {

// The source stays open only for the call; path goes in a second time as the name the decoder puts
// into its error messages.
void LoadGif(const QString& path, TBitmap& out) {
    FileSource src(path);
    DecodeGif(src, path, out);
}

class GifTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so without the tool even the test of
        // broken files, which never calls it, is skipped.
        if (!HasTool("convert"))
            GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // The first frame as ImageMagick reads it, on the whole canvas.
    std::vector<std::uint32_t> Magick(const QString& gif) {
        // The PAM file lands beside the GIF in the temporary directory, and "[0]" limits the
        // conversion to the first frame.
        const QString pam = gif + ".pam";
        EXPECT_EQ(RunTool("convert", {gif + "[0]", "-coalesce", "-depth", "8", "-type",
                                      "TrueColorAlpha", "pam:" + pam}),
                  0);
        std::vector<std::uint32_t> colours = ReadPam(pam).colours;
        for (std::uint32_t& c : colours)
            if ((c >> 24) == 0)
                c = 0; // clear is clear, whatever colour it carries
        return colours;
    }
    // GoogleTest builds a new fixture for each test, so no test sees another's files, and the
    // directory is deleted with the fixture.
    QTemporaryDir dir;
};

TEST_F(GifTest, ImageMagicksFilesOpenWithThePixelsItReads) {
    TBitmap rgb, rgba;
    MakeTestPicture(rgb, 41, 29, false);
    MakeTestPicture(rgba, 41, 29, true);
    WritePam(Path("rgb.pam"), rgb);
    WritePam(Path("rgba.pam"), rgba);
    struct Case {
        const char* name;
        QStringList args;
        TPixelFormat pf;
        int frames;
    };
    // Opaque files are expected as palette pictures and the transparent one as 32-bit; frames only
    // decides whether a warning is due.
    const std::vector<Case> cases = {
        {"plain", {Path("rgb.pam"), "-colors", "200"}, pf8bit, 1},
        {"interlaced", {Path("rgb.pam"), "-colors", "64", "-interlace", "GIF"}, pf8bit, 1},
        {"two colours", {Path("rgb.pam"), "-monochrome"}, pf8bit, 1},
        {"transparent",
         {Path("rgba.pam"), "-channel", "A", "-threshold", "50%", "+channel"},
         pf32bit,
         1},
        {"animation",
         {"-delay", "10", Path("rgb.pam"), "(", "-size", "10x10", "xc:red", ")", "-colors", "100"},
         pf8bit,
         2},
        {"smaller frame",
         {"-size", "41x29", "xc:none", "(", "-size", "10x8", "xc:blue", ")", "-geometry", "+5+7",
          "-composite", "-trim", "-set", "page", "41x29+5+7"},
         pf8bit,
         1},
    };
    for (const Case& c : cases) {
        const QString gif = Path(QString(c.name).replace(' ', '-') + ".gif");
        ASSERT_EQ(RunTool("convert", c.args + QStringList{"gif:" + gif}), 0) << c.name;
        TReadWarnings warnings;
        // Declared after warnings and before the load: the scope must be in place while the
        // decoder runs, and it is destroyed before the list it points to.
        TReadWarningsScope scope(&warnings);
        TBitmap pic;
        LoadGif(gif, pic);
        EXPECT_EQ(Colours(pic), Magick(gif)) << c.name;
        EXPECT_EQ(pic.PixelFormat(), c.pf) << c.name;
        // One line is expected however many frames are left out: the two-frame animation gives 1,
        // a single frame gives 0.
        EXPECT_EQ(warnings.Lines.size(), c.frames > 1 ? 1u : 0u) << c.name;
    }
}

TEST_F(GifTest, PicturesOfUpTo256ColoursComeBackExactly) {
    TBitmap pal, few, clear, many;
    pal.Allocate(30, 20, pf8bit);
    pal.SetPalette({0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu});
    few.Allocate(30, 20, pf24bit);
    clear.Allocate(30, 20, pf32bit);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // The remainder keeps each index within 0 to 2, the three palette entries set above.
            pal.ScanLine(y)[x] = std::uint8_t((x + y) % 3);
            std::uint8_t* p = few.ScanLine(y) + x * 3;
            // Ten values in each of two channels and a constant third make 100 colours, well
            // within a GIF palette.
            p[0] = std::uint8_t(x % 10 * 25), p[1] = std::uint8_t(y % 10 * 25), p[2] = 7;
            std::uint8_t* q = clear.ScanLine(y) + x * 4;
            q[0] = q[1] = q[2] = std::uint8_t(x % 5 * 60);
            // Every fourth diagonal is clear: (0, 0) and (3, 1) have alpha 0, while (1, 0) has
            // 255. Alpha takes no value in between, since a GIF pixel is either opaque or clear.
            q[3] = (x + y) % 4 ? 255 : 0;
            // Magick() turns clear pixels into 0, so the source must hold 0 there too for the
            // exact comparison.
            if (q[3] == 0)
                q[0] = q[1] = q[2] = 0;
        }
    MakeTestPicture(many, 30, 20, false);
    for (const TBitmap* pic : {&pal, &few, &clear}) {
        const QString path = Path("saved.gif");
        WriteBytes(path, EncodeGif(*pic, path));
        TBitmap back;
        LoadGif(path, back);
        EXPECT_EQ(Colours(back), Colours(*pic));
        EXPECT_EQ(Magick(path), Colours(*pic));
    }
    try {
        // The call has to throw; reaching the next line means the picture was accepted.
        EncodeGif(many, "many.gif");
        ADD_FAILURE() << "a picture of more than 256 colours was saved";
    } catch (const Exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Cannot save many.gif: the picture has more "
                                                      "than 256 colours"))
            << e.what();
    }
}

TEST_F(GifTest, BrokenAndOversizedFilesAreRefused) {
    TBitmap source;
    MakeTestPicture(source, 64, 64, false);
    // EncodeGif refuses more than 256 colours, so the picture is first reduced to a palette.
    source.SetPixelFormat(pf8bit);
    const std::vector<std::uint8_t> good = EncodeGif(source, "g.gif");
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    std::vector<std::uint8_t> huge = good;
    // Bytes 6 to 9 are the canvas width and height, two bytes each with the low one first.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF; // a 65535 x 65535 canvas
    // 6 bytes of signature and 7 of screen description, so the data stops before any palette or
    // frame.
    const std::vector<std::uint8_t> header(good.begin(), good.begin() + 13);
    struct Case {
        const char* what;
        // Points to the vectors above, which outlive the loop.
        const std::vector<std::uint8_t>* bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"cut", &cut, "Cannot open x.gif: the GIF file is truncated."},
        {"huge", &huge, "Cannot open x.gif: the picture is too large"},
        {"no frame", &header, "Cannot open x.gif: the GIF data is damaged"},
    };
    for (const Case& c : cases) {
        TBitmap pic;
        // A 3 x 3 picture stands in the output beforehand, so the width check after the catch
        // shows that a failed load leaves it in place.
        MakeTestPicture(pic, 3, 3, false);
        try {
            MemorySource src(c.bytes->data(), c.bytes->size());
            // The limit is 64 * 1048576 = 67108864, far below the 4294836225 pixels of the huge
            // canvas.
            DecodeGif(src, "x.gif", pic, std::int64_t{64} << 20);
            ADD_FAILURE() << c.what << " opened";
        } catch (const Exception& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.what << ": " << e.what();
        }
        EXPECT_EQ(pic.Width(), 3) << c.what;
    }
}

} // namespace

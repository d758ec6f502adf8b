// Icons and cursors: the largest image opens, a bitmap one with its AND mask as transparency
// (a 32-bit one with its own alpha), a PNG one through the PNG reader; ImageMagick's icons
// open with the pixels it reads; every offset and size the file gives is checked, and broken
// files are refused with a message and nothing on standard error.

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
#include "files/IcoCodec.h"
#include "files/PngCodec.h"

namespace {

// One image of an icon file: a bitmap of the given bits (1, 4, 8 with a palette of grey
// levels; 24 or 32 without) and its mask, or the bytes of a PNG file.
struct IcoImage {
    int width = 0, height = 0, bits = 0;
    std::vector<std::uint8_t> png;
    // Pixel (x, y), counted from the top: a colour number, or 0xAARRGGBB; transparent by the
    // mask.
    std::uint32_t (*pixel)(int x, int y) = nullptr;
    bool (*masked)(int x, int y) = nullptr;
};

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

std::vector<std::uint8_t> BitmapOf(const IcoImage& im) {
    std::vector<std::uint8_t> b;
    const int colours = im.bits <= 8 ? 1 << im.bits : 0;
    Put32(b, 40);
    Put32(b, std::uint32_t(im.width));
    Put32(b, std::uint32_t(im.height * 2));
    Put16(b, 1);
    Put16(b, std::uint32_t(im.bits));
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    for (int i = 0; i < colours; ++i) {
        const std::uint8_t grey = std::uint8_t(i * 255 / (colours - 1));
        b.insert(b.end(), {grey, grey, grey, 0});
    }
    const std::size_t stride = (std::size_t(im.width) * std::size_t(im.bits) + 31) / 32 * 4;
    for (int y = im.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < im.width; ++x) {
            const std::uint32_t v = im.pixel(x, y);
            if (im.bits <= 8) {
                const int at = x * im.bits;
                row[std::size_t(at / 8)] |= std::uint8_t(v << (8 - im.bits - at % 8));
            } else {
                std::uint8_t* p = row.data() + x * (im.bits / 8);
                p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8), p[2] = std::uint8_t(v >> 16);
                if (im.bits == 32)
                    p[3] = std::uint8_t(v >> 24);
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    const std::size_t maskStride = (std::size_t(im.width) + 31) / 32 * 4;
    for (int y = im.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskStride, 0);
        for (int x = 0; x < im.width; ++x)
            if (im.masked && im.masked(x, y))
                row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// An icon (type 1) or cursor (type 2) file of the images, in their order.
std::vector<std::uint8_t> IcoFile(const std::vector<IcoImage>& images, int type = 1) {
    std::vector<std::vector<std::uint8_t>> data;
    for (const IcoImage& im : images)
        data.push_back(im.png.empty() ? BitmapOf(im) : im.png);
    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, std::uint32_t(type));
    Put16(file, std::uint32_t(images.size()));
    std::uint32_t at = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IcoImage& im = images[i];
        file.push_back(std::uint8_t(im.width & 0xFF));
        file.push_back(std::uint8_t(im.height & 0xFF));
        file.push_back(std::uint8_t(im.bits <= 8 ? (1 << im.bits) & 0xFF : 0));
        file.push_back(0);
        Put16(file, type == 1 ? 1 : 3);                      // planes, or the hot spot's x
        Put16(file, type == 1 ? std::uint32_t(im.bits) : 5); // bits, or the hot spot's y
        Put32(file, std::uint32_t(data[i].size()));
        Put32(file, at);
        at += std::uint32_t(data[i].size());
    }
    for (const auto& d : data)
        file.insert(file.end(), d.begin(), d.end());
    return file;
}

void Open(const std::vector<std::uint8_t>& bytes, TBitmap& out) {
    MemorySource src(bytes.data(), bytes.size());
    DecodeIco(src, "x.ico", out);
}

std::uint32_t Grey(int level, int levels) {
    const std::uint32_t g = std::uint32_t(level * 255 / (levels - 1));
    return 0xFF000000u | g << 16 | g << 8 | g;
}

TEST(IcoTest, TheLargestImageOpensWithItsMaskOrItsOwnAlpha) {
    const auto ramp = [](int x, int y) { return std::uint32_t((x + y) % 16); };
    const auto edge = [](int x, int y) { return x < 2 || y == 0; };
    const auto rgb = [](int x, int y) { return std::uint32_t(x * 8 << 16 | y * 8 << 8 | 99); };
    const auto argb = [](int x, int y) {
        return std::uint32_t((x * 5) << 24 | (y * 4) << 16 | 0x3377);
    };
    const auto all = [](int, int) { return true; };
    // 32-bit with its own alpha: the mask (here all set) has no say.
    const std::vector<std::uint8_t> mixed = IcoFile(
        {{16, 16, 4, {}, ramp, edge}, {48, 40, 32, {}, argb, all}, {32, 32, 24, {}, rgb, edge}});
    TBitmap pic;
    Open(mixed, pic);
    ASSERT_EQ(pic.Width(), 48);
    ASSERT_EQ(pic.Height(), 40);
    EXPECT_EQ(pic.PixelFormat(), pf32bit);
    EXPECT_FALSE(pic.Storage().NoAlpha); // the fourth bytes are alpha
    for (int y = 0; y < 40; y += 7)
        for (int x = 0; x < 48; x += 5)
            EXPECT_EQ(pic.PixelColor(x, y), argb(x, y)) << x << ", " << y;

    // 24-bit and palette pictures with transparent pixels: pf32bit, alpha from the mask.
    for (const IcoImage& im :
         {IcoImage{32, 30, 24, {}, rgb, edge}, IcoImage{19, 9, 4, {}, ramp, edge},
          IcoImage{33, 3, 1, {}, [](int x, int) { return std::uint32_t(x & 1); }, edge},
          IcoImage{7, 7, 8, {}, [](int x, int y) { return std::uint32_t(x * 30 + y); }, edge}}) {
        TBitmap masked;
        Open(IcoFile({im}), masked);
        ASSERT_EQ(masked.Width(), im.width) << im.bits;
        EXPECT_EQ(masked.PixelFormat(), pf32bit) << im.bits;
        EXPECT_FALSE(masked.Storage().NoAlpha) << im.bits;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const std::uint32_t want = im.bits > 8 ? 0xFF000000u | im.pixel(x, y)
                                                       : Grey(int(im.pixel(x, y)), 1 << im.bits);
                const std::uint32_t got = masked.PixelColor(x, y);
                if (im.masked(x, y))
                    EXPECT_EQ(got >> 24, 0u) << im.bits << ": " << x << ", " << y;
                else
                    EXPECT_EQ(got, want) << im.bits << ": " << x << ", " << y;
            }
    }
    // An opaque palette icon stays a palette picture; a cursor reads as an icon does.
    for (const int type : {1, 2}) {
        TBitmap opaque;
        Open(IcoFile({{20, 10, 8, {}, [](int x, int) { return std::uint32_t(x * 12); }, nullptr}},
                     type),
             opaque);
        EXPECT_EQ(opaque.PixelFormat(), pf8bit) << type;
        EXPECT_EQ(opaque.PixelColor(5, 3), Grey(60, 256)) << type;
    }
}

TEST(IcoTest, APngImageOpensThroughThePngReader) {
    TBitmap source;
    MakeTestPicture(source, 256, 256, true);
    const PngBytes png = EncodePng(source, "s.png");
    IcoImage big{256, 256, 32,
                 std::vector<std::uint8_t>(png.data.get(), png.data.get() + png.size)};
    const std::vector<std::uint8_t> file =
        IcoFile({{16, 16, 24, {}, [](int, int) { return 0x123456u; }, nullptr}, big});
    TBitmap pic;
    Open(file, pic);
    ASSERT_EQ(pic.Width(), 256);
    EXPECT_EQ(Colours(pic), Colours(source));
}

TEST(IcoTest, ImageMagicksIconsOpenWithThePixelsItReads) {
    if (!HasTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QStringList make;
    };
    // The largest images: a 32-bit bitmap with alpha, a palette bitmap, a PNG.
    const std::vector<Case> cases = {
        {"alpha.ico",
         {"rose:", "-alpha", "set", "-channel", "A", "-fx", "i<20?0:1", "+channel", "-define",
          "icon:auto-resize=64,32,16"}},
        {"palette.ico", {"rose:", "-type", "palette", "-define", "icon:auto-resize=48,16"}},
        {"png.ico",
         {"rose:", "-resize", "256x256!", "-define", "icon:auto-resize=256,32", "-define",
          "icon:format=png"}},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(c.name);
        ASSERT_EQ(RunTool("convert", c.make + QStringList{file}), 0) << c.name;
        const QString pam = file + ".pam";
        ASSERT_EQ(RunTool("convert", {file + "[0]", "-depth", "8", "-alpha", "on", pam}), 0);
        const PamPixels ref = ReadPam(pam);
        TBitmap pic;
        Open(FileBytes(file), pic);
        ASSERT_EQ(pic.Width(), ref.width) << c.name;
        EXPECT_FALSE(pic.PixelFormat() == pf32bit && pic.Storage().NoAlpha) << c.name;
        std::vector<std::uint32_t> colours = Colours(pic);
        // Fully transparent pixels have no colour to compare.
        std::vector<std::uint32_t> want = ref.colours;
        for (std::size_t i = 0; i < colours.size() && i < want.size(); ++i)
            if (want[i] >> 24 == 0 && colours[i] >> 24 == 0)
                colours[i] = want[i] = 0;
        EXPECT_EQ(colours, want) << c.name;
    }
}

TEST(IcoTest, OffsetsAndSizesAreCheckedAndBrokenFilesRefusedQuietly) {
    const auto flat = [](int, int) { return 0x00FF00u; };
    const std::vector<std::uint8_t> good = IcoFile({{16, 16, 24, {}, flat, nullptr}});
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    const std::size_t info = 6 + 16; // the bitmap header
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message; // its reason, or part of it
    };
    const std::vector<Case> cases = {
        {{0, 0, 1, 0}, "the file is truncated"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 12), "the file is truncated"},
        {patched(4, {0xFF, 0xFF}), "the file is truncated"},                 // 65535 entries
        {patched(6 + 12, {0xFF, 0xFF, 0xFF, 0x7F}), "none of its 1 images"}, // offset past end
        {patched(6 + 8, {0xFF, 0xFF, 0xFF, 0xFF}), "none of its 1 images"},  // size past end
        {patched(6 + 12, {2, 0, 0, 0}), "none of its 1 images"},             // inside the header
        {patched(info, {0xFF, 0xFF, 0, 0}), "bitmap header has a size"},     // header size
        {patched(info + 4, {0, 0, 0, 0x40}), "too large"},                   // width 2^30
        {patched(info + 8, {0, 0, 0, 0}), "0 pixels"},                       // height 0
        {patched(info + 14, {7, 0}), "7 bits per pixel"},
        {patched(info + 32, {0, 1, 0, 0}), "ends inside its header and palette"}, // 256 colours
        {patched(info + 32, {0x2C, 1, 0, 0}), "palette of 300 colours"},
        {std::vector<std::uint8_t>(good.begin(), good.end() - 700), "none of its 1 images"},
        {{'B', 'M', 0, 0, 0, 0, 0, 0}, "it is not an icon or cursor file"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString errPath = dir.filePath("stderr.txt");
    const int saved = dup(2);
    const int errFd = open(errPath.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(errFd, 0);
    dup2(errFd, 2);
    std::vector<std::string> messages;
    for (const Case& c : cases) {
        TBitmap pic;
        pic.Allocate(3, 3, pf24bit);
        try {
            Open(c.bytes, pic);
            messages.push_back("opened");
        } catch (const Exception& e) {
            messages.push_back(e.what());
        }
        EXPECT_EQ(pic.Width(), 3);
    }
    dup2(saved, 2);
    close(saved);
    close(errFd);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(messages[i].starts_with("Cannot open x.ico: ")) << messages[i];
        EXPECT_NE(messages[i].find(cases[i].message), std::string::npos)
            << i << ": " << messages[i];
    }
    const std::vector<std::uint8_t> err = FileBytes(errPath);
    EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
}

} // namespace

// The open dialog's previews: each kind of file read by its own reader into a reduced
// picture with the whole picture's size and a description of the file, large JPEG files
// decoded at a reduced scale, and nothing but an error for a file that cannot be read.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BmpTestFile.h"
#include "JpegTestFile.h"
#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"
#include "files/PicturePreview.h"

namespace {

constexpr int Box = 200;

void Write(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

// A smooth picture: neighbouring pixels differ little, so a reduced decode stays close to
// the full one.
void Smooth(int x, int y, std::uint8_t* out, int components) {
    for (int c = 0; c < components; ++c)
        out[c] = std::uint8_t((x / 8 + y / 5 + 60 * c) % 256);
}

std::vector<std::uint8_t> Jpeg(int w, int h, int components, bool progressive = false,
                               int orientation = 0) {
    jpegtest::JpegRecipe s;
    s.width = w;
    s.height = h;
    s.components = components;
    s.input = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    s.progressive = progressive;
    s.exifOrientation = orientation;
    s.pixel = [components](int x, int y, std::uint8_t* out) { Smooth(x, y, out, components); };
    return jpegtest::MakeJpeg(s);
}

std::vector<std::uint8_t> Bmp(int w, int h, int bitCount) {
    bmptest::BmpFile f;
    f.width = w;
    f.height = h;
    f.bitCount = std::uint16_t(bitCount);
    if (bitCount <= 8)
        for (int i = 0; i < (1 << bitCount); ++i)
            f.palette.push_back(std::uint32_t(i * 255 / ((1 << bitCount) - 1)) * 0x010101u);
    const int stride = (w * bitCount + 31) / 32 * 4;
    f.pixels.assign(std::size_t(stride) * std::size_t(h), 0x5A);
    return f.Build();
}

struct PreviewCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    int width, height;  // the whole picture, upright
    const char* format; // the description
};

void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

class PreviewTest : public ::testing::TestWithParam<PreviewCase> {
  protected:
    QTemporaryDir dir;
};

// The preview holds the picture at no less than the size it is shown at in the box and no
// more than twice that (or the picture's own size), in the picture's shape.
TEST_P(PreviewTest, GivesSizeFormatAndAPictureForTheBox) {
    const PreviewCase& c = GetParam();
    const QString path = dir.filePath(QStringLiteral("file"));
    Write(path, c.file());
    TPicturePreview p;
    ReadPicturePreview(path, Box, Box, p);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
    EXPECT_EQ(p.Format.toStdString(), c.format);
    const double shown = std::min({1.0, double(Box) / c.width, double(Box) / c.height});
    EXPECT_GE(p.Picture.Width(), int(c.width * shown) - 1);
    EXPECT_GE(p.Picture.Height(), int(c.height * shown) - 1);
    EXPECT_LE(p.Picture.Width(), std::max(1, int(std::ceil(2 * c.width * shown))));
    EXPECT_LE(p.Picture.Height(), std::max(1, int(std::ceil(2 * c.height * shown))));
    EXPECT_NEAR(double(p.Picture.Width()) / p.Picture.Height(), double(c.width) / c.height,
                0.1 * double(c.width) / c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PreviewTest,
    ::testing::Values(
        PreviewCase{"Bmp1", [] { return Bmp(300, 100, 1); }, 300, 100, "BMP, 1 bits per pixel"},
        PreviewCase{"Bmp4", [] { return Bmp(30, 20, 4); }, 30, 20, "BMP, 4 bits per pixel"},
        PreviewCase{"Bmp8", [] { return Bmp(640, 480, 8); }, 640, 480, "BMP, 8 bits per pixel"},
        PreviewCase{"Bmp24", [] { return Bmp(1000, 50, 24); }, 1000, 50, "BMP, 24 bits per pixel"},
        PreviewCase{"Bmp32", [] { return Bmp(90, 400, 32); }, 90, 400, "BMP, 32 bits per pixel"},
        PreviewCase{"JpegColour", [] { return Jpeg(1600, 1200, 3); }, 1600, 1200, "JPEG, colour"},
        PreviewCase{"JpegGreyProgressive", [] { return Jpeg(900, 300, 1, true); }, 900, 300,
                    "JPEG, greyscale, progressive"},
        PreviewCase{"JpegCmyk", [] { return Jpeg(500, 500, 4); }, 500, 500, "JPEG, CMYK"},
        PreviewCase{"JpegSmall", [] { return Jpeg(40, 30, 3); }, 40, 30, "JPEG, colour"},
        // EXIF orientation 6: stored 1600 x 800, upright 800 x 1600.
        PreviewCase{"JpegTurned", [] { return Jpeg(1600, 800, 3, false, 6); }, 800, 1600,
                    "JPEG, colour"},
        // A JPEG file under a BMP name is still read as JPEG: the content decides.
        PreviewCase{"JpegNamedAnything", [] { return Jpeg(64, 64, 3); }, 64, 64, "JPEG, colour"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reduced decode shows the same picture as a full open, turned the same way: each
// preview pixel is near the full picture's pixel at the same place.
TEST(PreviewContentTest, ReducedJpegMatchesTheFullDecode) {
    QTemporaryDir dir;
    for (int orientation : {1, 6, 3}) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(orientation));
        Write(path, Jpeg(1200, 800, 3, false, orientation));
        TBitmap full;
        LoadPicture(path, 1, full);
        TPicturePreview p;
        ReadPicturePreview(path, Box, Box, p);
        ASSERT_EQ(p.Width, full.Width());
        ASSERT_EQ(p.Height, full.Height());
        double total = 0;
        int count = 0;
        for (int y = 0; y < p.Picture.Height(); ++y)
            for (int x = 0; x < p.Picture.Width(); ++x) {
                const int fx = int((x + 0.5) * full.Width() / p.Picture.Width());
                const int fy = int((y + 0.5) * full.Height() / p.Picture.Height());
                const TPaletteEntry a = p.Picture.PixelColor(x, y), b = full.PixelColor(fx, fy);
                for (int shift : {0, 8, 16})
                    total += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                count += 3;
            }
        EXPECT_LT(total / count, 8.0) << "orientation " << orientation;
    }
}

// A 4000 x 3000 photo for a 200 x 200 box is shown at 200 x 150; it is decoded at 1/8
// (500 x 375, the strongest reduction still above that) and kept at twice the shown size.
TEST(PreviewContentTest, LargeJpegIsDecodedReduced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.jpg"));
    Write(path, Jpeg(4000, 3000, 3));
    TPicturePreview p;
    ReadPicturePreview(path, Box, Box, p);
    EXPECT_EQ(p.Picture.Width(), 400);
    EXPECT_EQ(p.Picture.Height(), 300);
    EXPECT_EQ(p.Width, 4000);
}

struct UnreadableCase {
    const char* name;
    std::function<void(const QString& path)> make; // nullptr: no file at all
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadablePreviewTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadablePreviewTest, ThrowsAsOpeningDoes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    if (GetParam().make)
        GetParam().make(path);
    TPicturePreview p;
    EXPECT_THROW(ReadPicturePreview(path, Box, Box, p), Exception);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadablePreviewTest,
    ::testing::Values(UnreadableCase{"Text",
                                     [](const QString& p) {
                                         Write(p, {'h', 'e', 'l', 'l', 'o'});
                                     }},
                      UnreadableCase{"Empty", [](const QString& p) { Write(p, {}); }},
                      UnreadableCase{"CutJpeg",
                                     [](const QString& p) {
                                         std::vector<std::uint8_t> v = Jpeg(64, 64, 3);
                                         v.resize(40);
                                         Write(p, v);
                                     }},
                      UnreadableCase{"CutBmp",
                                     [](const QString& p) {
                                         std::vector<std::uint8_t> v = Bmp(64, 64, 24);
                                         v.resize(v.size() / 2);
                                         Write(p, v);
                                     }},
                      UnreadableCase{"Folder", [](const QString& p) { QDir().mkdir(p); }},
                      UnreadableCase{"Missing", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReduceCase {
    int w, h, maxW, maxH;
    int outW, outH;
};

class ReduceToFitTest : public ::testing::TestWithParam<ReduceCase> {};

// Nearest-pixel reduction keeps the format and palette, and every pixel is one of the
// source's.
TEST_P(ReduceToFitTest, KeepsShapeFormatAndPixels) {
    const ReduceCase& c = GetParam();
    TBitmap src;
    src.Allocate(c.w, c.h, pf8bit);
    src.SetPalette({0xFF000000u, 0xFFFFFFFFu, 0xFF00FF00u});
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            src.ScanLine(y)[x] = std::uint8_t((x + 2 * y) % 3);
    TBitmap out;
    ReduceToFit(src, c.maxW, c.maxH, out);
    EXPECT_EQ(out.Width(), c.outW);
    EXPECT_EQ(out.Height(), c.outH);
    EXPECT_EQ(out.PixelFormat(), pf8bit);
    EXPECT_EQ(out.Palette(), src.Palette());
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) {
            const int sx = std::min(c.w - 1, int((x + 0.5) * c.w / out.Width()));
            const int sy = std::min(c.h - 1, int((y + 0.5) * c.h / out.Height()));
            ASSERT_EQ(out.ScanLine(y)[x], src.ScanLine(sy)[sx]) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReduceToFitTest,
                         ::testing::Values(ReduceCase{100, 50, 200, 200, 100, 50},
                                           ReduceCase{400, 100, 200, 200, 200, 50},
                                           ReduceCase{100, 400, 200, 200, 50, 200},
                                           ReduceCase{1000, 1, 10, 10, 10, 1},
                                           ReduceCase{7, 5, 3, 3, 3, 2}));

// An uncompressed BMP file's preview is read from the rows it keeps alone, and gives exactly
// the nearest pixels of the whole picture at every depth and in both row orders.
struct ReducedBmpCase {
    const char* name;
    int bitCount;
    bool topDown;
};

class ReducedBmpTest : public ::testing::TestWithParam<ReducedBmpCase> {};

TEST_P(ReducedBmpTest, MatchesTheReductionOfTheWholePicture) {
    const ReducedBmpCase& c = GetParam();
    constexpr int W = 1001, H = 601;
    bmptest::BmpFile f;
    f.width = W;
    f.height = c.topDown ? -H : H;
    f.bitCount = std::uint16_t(c.bitCount);
    if (c.bitCount <= 8)
        for (int i = 0; i < (1 << c.bitCount); ++i)
            f.palette.push_back(std::uint32_t(i * 0x3F1D2B) & 0xFFFFFF);
    std::mt19937 rng(std::uint32_t(c.bitCount));
    f.pixels.resize(std::size_t((W * c.bitCount + 31) / 32 * 4) * H);
    for (std::uint8_t& b : f.pixels)
        b = std::uint8_t(rng());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.bmp"));
    Write(path, f.Build());
    TBitmap full;
    ReadBmpFile(path, full);
    int keepW = 0, keepH = 0;
    PreviewKeepSize(W, H, Box, Box, keepW, keepH);
    TPicturePreview p;
    ReadPicturePreview(path, Box, Box, p);
    ASSERT_EQ(p.Picture.Width(), keepW);
    ASSERT_EQ(p.Picture.Height(), keepH);
    EXPECT_EQ(p.Picture.PixelFormat(), full.PixelFormat());
    for (int y = 0; y < keepH; ++y)
        for (int x = 0; x < keepW; ++x) {
            const int sx = std::min(W - 1, int((x + 0.5) * W / keepW));
            const int sy = std::min(H - 1, int((y + 0.5) * H / keepH));
            ASSERT_EQ(p.Picture.PixelColor(x, y), full.PixelColor(sx, sy)) << x << "," << y;
        }
    EXPECT_EQ(p.Width, W);
    EXPECT_EQ(p.Height, H);
}

INSTANTIATE_TEST_SUITE_P(Depths, ReducedBmpTest,
                         ::testing::Values(ReducedBmpCase{"Bits1", 1, false},
                                           ReducedBmpCase{"Bits4TopDown", 4, true},
                                           ReducedBmpCase{"Bits8", 8, false},
                                           ReducedBmpCase{"Bits16", 16, false},
                                           ReducedBmpCase{"Bits24TopDown", 24, true},
                                           ReducedBmpCase{"Bits32", 32, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The peak resident memory of the process while f runs (Linux: reset, then read back).
std::int64_t PeakBytesDuring(const std::function<void()>& f) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    f();
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

std::int64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// A 16384 x 16384 24-bit file (768 MiB of pixels, a hole on disk) previews with a few
// megabytes: before, the whole picture was read first.
TEST(PreviewMemoryTest, HugeBmpIsReadFromTheRowsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.bmp"));
    bmptest::BmpFile f;
    f.width = f.height = 16384;
    f.bitCount = 24;
    Write(path, f.Build());
    ASSERT_TRUE(QFile(path).resize(qint64(54) + qint64(16384) * 16384 * 3));
    TPicturePreview p;
    const std::int64_t before = ResidentBytes();
    const std::int64_t peak = PeakBytesDuring([&] { ReadPicturePreview(path, Box, Box, p); });
    EXPECT_EQ(p.Width, 16384);
    EXPECT_EQ(p.Picture.Width(), 2 * Box);
    EXPECT_LT(peak - before, std::int64_t{16} << 20) << "peak " << peak << ", before " << before;
}

// Files whose picture cannot be had within the preview's memory (a progressive JPEG keeps
// all its coefficients, an RLE or PNG picture comes whole) are described by their size alone.
struct SizeOnlyCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    int width, height;
    const char* format;
};

void PrintTo(const SizeOnlyCase& c, std::ostream* os) {
    *os << c.name;
}

class SizeOnlyPreviewTest : public ::testing::TestWithParam<SizeOnlyCase> {};

TEST_P(SizeOnlyPreviewTest, GivesTheSizeWithoutThePicture) {
    const SizeOnlyCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    Write(path, c.file());
    TPicturePreview p;
    ReadPicturePreview(path, Box, Box, p);
    EXPECT_TRUE(p.Picture.Empty());
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
    EXPECT_EQ(p.Format.toStdString(), c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SizeOnlyPreviewTest,
    ::testing::Values(
        // 5200 x 5200 greyscale: 54 MB of coefficients.
        SizeOnlyCase{"ProgressiveJpeg",
                     [] {
                         jpegtest::JpegRecipe s;
                         s.width = s.height = 5200;
                         s.components = 1;
                         s.input = JCS_GRAYSCALE;
                         s.progressive = true;
                         s.pixel = [](int, int, std::uint8_t* out) { out[0] = 90; };
                         return jpegtest::MakeJpeg(s);
                     },
                     5200, 5200, "JPEG, greyscale, progressive"},
        // 8000 x 8000 at 8 bits: 64 MB of pixels, of which the file holds one row.
        SizeOnlyCase{"Rle8Bmp",
                     [] {
                         bmptest::BmpFile f;
                         f.width = f.height = 8000;
                         f.compression = 1;
                         f.palette = {0, 0xFFFFFF};
                         f.pixels = {0, 0, 0, 1};
                         return f.Build();
                     },
                     8000, 8000, "BMP, 8 bits per pixel, run-length coded"},
        // The signature and the header chunk of a 10000 x 10000 picture.
        SizeOnlyCase{"Png",
                     [] {
                         return std::vector<std::uint8_t>{
                             0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0,
                             13,   'I',  'H', 'D', 'R',  0,    0,    0x27, 0x10, 0, 0,
                             0x27, 0x10, 8,   2,   0,    0,    0,    0,    0,    0, 0};
                     },
                     10000, 10000, "PNG"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reading checks its work between rows: stopped (another file was chosen), it ends with
// TWorkCancelled instead of reading on.
TEST(PreviewStopTest, StoppedWorkEndsTheReading) {
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("a.bmp")),
                  jpg = dir.filePath(QStringLiteral("a.jpg"));
    Write(bmp, Bmp(3000, 2000, 24));
    Write(jpg, Jpeg(3000, 2000, 3));
    for (const QString& path : {bmp, jpg}) {
        TWork work;
        work.Cancelled = true;
        const TWorkScope scope(&work);
        TPicturePreview p;
        EXPECT_THROW(ReadPicturePreview(path, Box, Box, p), TWorkCancelled) << path.toStdString();
    }
}

} // namespace

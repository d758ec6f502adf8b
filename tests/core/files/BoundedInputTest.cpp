// Hostile input costs no more than its picture: a progressive file that repeats scans is
// refused once their work passes the budget, and a small picture at the start of a huge
// (sparse) file is read with memory for the picture, not for the file.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "BmpTestFile.h"
#include "JpegTestFile.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/ByteSource.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"
#include "files/PngCodec.h"

namespace {

std::vector<std::uint8_t> Progressive(int w, int h) {
    jpegtest::JpegRecipe s;
    s.width = w;
    s.height = h;
    s.progressive = true; // libjpeg's script: 10 scans, the last a refinement of Y
    s.pixel = [](int x, int y, std::uint8_t* p) {
        p[0] = std::uint8_t(x * 7 + y);
        p[1] = std::uint8_t(y * 3);
        p[2] = std::uint8_t(x ^ y);
    };
    return jpegtest::MakeJpeg(s);
}

std::string Decode(const std::vector<std::uint8_t>& bytes, std::int64_t budget, TBitmap& b) {
    MemorySource src(bytes.data(), bytes.size());
    try {
        DecodeJpeg(src, 0, src.Size(), "bomb.jpg", b, MaxPictureBytes, budget);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// A 256 x 256 picture at 4:2:0: the Y plane is one area (65536 samples), each chroma plane a
// quarter; a scan that refines AC coefficients counts four times, one that refines DC ones
// twice. libjpeg's 10 scans come to 17 areas (its last one, a refinement of Y, to 4), each
// repeated refinement of Y to 4 more.
constexpr std::int64_t Area = 256 * 256;

struct BudgetCase {
    std::string name;
    int scans;
    std::int64_t budget;
    std::string refusal; // empty: the file opens
};

class ScanBudgetTest : public testing::TestWithParam<BudgetCase> {};

TEST_P(ScanBudgetTest, WorkPastTheBudgetIsRefused) {
    const BudgetCase& c = GetParam();
    TBitmap b;
    const std::string m =
        Decode(jpegtest::RepeatLastScan(Progressive(256, 256), c.scans), c.budget, b);
    if (c.refusal.empty()) {
        EXPECT_EQ(m, "");
        EXPECT_EQ(b.Width(), 256);
    } else {
        EXPECT_EQ(m.rfind("Cannot open bomb.jpg: " + c.refusal, 0), 0u) << m;
        EXPECT_TRUE(b.Empty());
    }
}

const std::string OverBudget = "its progressive scans ask for more decoding work than this "
                               "program allows for a picture of 256 x 256 pixels";

INSTANTIATE_TEST_SUITE_P(
    Files, ScanBudgetTest,
    testing::Values(
        BudgetCase{"OrdinaryFileAtItsWork", 10, 17 * Area, ""},
        BudgetCase{"OrdinaryFileAboveItsWork", 10, 17 * Area - 1, OverBudget},
        BudgetCase{"RepeatedScansWithinBudget", 30, 17 * Area + 80 * Area, ""},
        BudgetCase{"RepeatedScansPastBudget", 31, 17 * Area + 80 * Area, OverBudget},
        BudgetCase{"TooManyScansForAnyBudget", 1001, std::int64_t{1} << 40,
                   "the JPEG data has more than 1000 scans, the most that this program reads"}),
    [](const auto& info) { return info.param.name; });

// The program's own bound is a number of passes over the picture's samples, so that the
// standard scripts open at any size up to the size limit: libjpeg's scripts for greyscale
// (6 scans, 13 passes), colour at 4:4:4 (10 scans, 9.7 passes), 4:2:0 (11.3) and CMYK
// (13), here at 1024 x 1024, and the same files with their last scan (a refinement of AC
// coefficients, 4 passes of one component) repeated up to the bound and past it.
struct ScriptCase {
    std::string name;
    int components;
    bool fullChroma;
    int scans; // with the last one repeated; 0: the script as it is
    bool opens;
};

class StandardScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(StandardScriptTest, OpensWithinPassesOfItsOwnArea) {
    const ScriptCase& c = GetParam();
    jpegtest::JpegRecipe s;
    s.width = s.height = 1024;
    s.components = c.components;
    s.input = c.components == 1 ? JCS_GRAYSCALE : c.components == 4 ? JCS_CMYK : JCS_RGB;
    s.fullChroma = c.fullChroma;
    s.progressive = true;
    s.quality = 75;
    s.pixel = [&](int x, int y, std::uint8_t* p) {
        for (int k = 0; k < c.components; ++k)
            p[k] = std::uint8_t((x * (k + 1) + y * 3) ^ (x >> 3));
    };
    std::vector<std::uint8_t> bytes = jpegtest::MakeJpeg(s);
    if (c.scans > 0)
        bytes = jpegtest::RepeatLastScan(bytes, c.scans);
    TBitmap b;
    const std::string m = Decode(bytes, 0, b);
    if (c.opens) {
        EXPECT_EQ(m, "");
        EXPECT_EQ(b.Width(), 1024);
    } else {
        EXPECT_EQ(m, "Cannot open bomb.jpg: its progressive scans ask for more decoding work "
                     "than this program allows for a picture of 1024 x 1024 pixels (33 passes "
                     "over its samples after " +
                         std::to_string(c.scans) + " scans, beyond the limit of 32).");
        EXPECT_TRUE(b.Empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StandardScriptTest,
    testing::Values(ScriptCase{"Grey", 1, false, 0, true},
                    ScriptCase{"Colour444", 3, true, 0, true},
                    ScriptCase{"Colour420", 3, false, 0, true},
                    ScriptCase{"Cmyk", 4, true, 0, true},
                    ScriptCase{"GreyRepeatedToTheBound", 1, false, 6 + 4, true},
                    ScriptCase{"GreyRepeatedPastTheBound", 1, false, 6 + 5, false}),
    [](const auto& info) { return info.param.name; });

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

// A file of the picture's bytes followed by a hole up to 2 GiB (no disk space used).
QString SparseFile(const QTemporaryDir& dir, const QString& name,
                   const std::vector<std::uint8_t>& head) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(reinterpret_cast<const char*>(head.data()), qint64(head.size()));
    if (!f.resize(qint64{2} << 30))
        return {};
    return path;
}

std::vector<std::uint8_t> SmallJpeg() {
    jpegtest::JpegRecipe s;
    s.width = 48;
    s.height = 64;
    s.pixel = [](int x, int y, std::uint8_t* p) { p[0] = p[1] = p[2] = std::uint8_t(x + y); };
    return jpegtest::MakeJpeg(s);
}

std::vector<std::uint8_t> SmallPng() {
    TBitmap pic;
    pic.Allocate(48, 64, pf24bit);
    PngBytes png = EncodePng(pic, "small.png");
    return std::vector<std::uint8_t>(png.data.get(), png.data.get() + png.size);
}

// A 48 x 64 BMP file whose pixel data is stored as compression (1 RLE8, 4 JPEG, 5 PNG) with
// no length in the header, so that it runs to the end of the file.
std::vector<std::uint8_t> BmpWith(std::uint32_t compression, std::vector<std::uint8_t> data) {
    bmptest::BmpFile f;
    f.width = 48;
    f.height = 64;
    f.compression = compression;
    f.bitCount = compression == 1 ? 8 : 0;
    if (compression == 1) {
        f.palette = {0x000000, 0xFFFFFF};
        for (int y = 0; y < 64; ++y)
            data.insert(data.end(), {48, std::uint8_t(y & 1), 0, 0}); // a run, end of line
        data.insert(data.end(), {0, 1});                              // end of bitmap
    }
    f.pixels = std::move(data);
    f.imageSize = 0;
    return f.Build();
}

struct SparseCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> head;
};

class SparseFileTest : public testing::TestWithParam<SparseCase> {};

// The picture at the start of a 2 GiB file opens with memory for the picture: before, each
// of these read the whole rest of the file into memory first.
TEST_P(SparseFileTest, SmallPictureInAHugeFileNeedsOnlyItsPicture) {
    QTemporaryDir dir;
    const QString path = SparseFile(dir, "sparse", GetParam().head());
    ASSERT_FALSE(path.isEmpty());
    TBitmap b;
    const std::int64_t before = ResidentBytes();
    const std::int64_t peak = PeakBytesDuring([&] { LoadPicture(path, 1, b); });
    EXPECT_EQ(b.Width(), 48);
    EXPECT_EQ(b.Height(), 64);
    EXPECT_LT(peak - before, std::int64_t{32} << 20) << "peak " << peak << ", before " << before;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SparseFileTest,
    testing::Values(SparseCase{"Jpeg", SmallJpeg},
                    SparseCase{"BmpRle8", [] { return BmpWith(1, {}); }},
                    SparseCase{"BmpEmbeddedJpeg", [] { return BmpWith(4, SmallJpeg()); }},
                    SparseCase{"BmpEmbeddedPng", [] { return BmpWith(5, SmallPng()); }}),
    [](const auto& info) { return info.param.name; });

// A 4096 x 4096 picture (16 MiB) whose RLE or Huffman data is a hole of zeros up to 2 GiB:
// for RLE4 and RLE8 zeros are ends of line, which fill the picture with index 0 after 8 KiB;
// for Huffman 1D they are fill that never reaches a code. Either way the data is read in
// pieces as it is decoded, and no further than such a picture's data can go: before, up to
// 4 bytes a pixel of the hole (64 MiB) were read into memory first, and a Huffman picture of
// 32768 x 32768 took a minute to refuse.
struct PackedHoleCase {
    std::string name;
    int bitCount;
    std::uint32_t compression;
    std::string refusal; // empty: the picture opens
};

class PackedHoleTest : public testing::TestWithParam<PackedHoleCase> {};

TEST_P(PackedHoleTest, ReadsNoMoreThanThePictureNeeds) {
    const PackedHoleCase& c = GetParam();
    constexpr int Side = 4096;
    bmptest::BmpFile f;
    f.width = Side;
    f.height = Side;
    f.bitCount = std::uint16_t(c.bitCount);
    f.compression = c.compression;
    f.palette = {0x000000, 0xFFFFFF};
    f.imageSize = 0;
    QTemporaryDir dir;
    const QString path = SparseFile(dir, "hole.bmp", f.Build());
    ASSERT_FALSE(path.isEmpty());
    TBitmap b;
    std::string m;
    const std::int64_t before = ResidentBytes();
    const std::int64_t peak = PeakBytesDuring([&] {
        try {
            ReadBmpFile(path, b);
        } catch (const Exception& e) {
            m = e.what();
        }
    });
    if (c.refusal.empty()) {
        EXPECT_EQ(m, "");
        EXPECT_EQ(b.Width(), Side);
        EXPECT_EQ(b.PixelColor(Side - 1, Side - 1), 0xFF000000u);
    } else {
        EXPECT_NE(m.find(c.refusal), std::string::npos) << m;
    }
    EXPECT_LT(peak - before, (std::int64_t{16} << 20) + (std::int64_t{8} << 20))
        << "peak " << peak << ", before " << before;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PackedHoleTest,
    testing::Values(PackedHoleCase{"Rle8", 8, 1, ""}, PackedHoleCase{"Rle4", 4, 2, ""},
                    PackedHoleCase{"Huffman1D", 1, 3, "the Huffman data ends at row 0 of 4096"}),
    [](const auto& info) { return info.param.name; });

// Records that move nowhere (deltas of (0, 0)) are refused once the data passes the most that
// the picture's runs could take, instead of being read to the end of the file.
TEST(PackedBound, RleThatMovesNowhereIsRefused) {
    bmptest::BmpFile f;
    f.width = 4;
    f.height = 2;
    f.bitCount = 8;
    f.compression = 1;
    f.palette = {0x000000, 0xFFFFFF};
    for (int i = 0; i < 100; ++i)
        f.pixels.insert(f.pixels.end(), {0, 2, 0, 0});
    f.pixels.insert(f.pixels.end(), {0, 1});
    const std::vector<std::uint8_t> bytes = f.Build();
    TBitmap b;
    std::string m;
    try {
        ReadBmpMemory(bytes.data(), bytes.size(), "still.bmp", b);
    } catch (const Exception& e) {
        m = e.what();
    }
    EXPECT_EQ(m.rfind("Cannot open still.bmp: the RLE data goes on past the most that a picture "
                      "of 4 x 2 pixels can take (",
                      0),
              0u)
        << m;
    EXPECT_TRUE(b.Empty());
}

// Broken embedded PNG data: the message names the fault and nothing is printed besides.
TEST(EmbeddedPng, BrokenDataIsNamedWithoutNoise) {
    std::vector<std::uint8_t> png = SmallPng();
    png[30] ^= 0xFF; // inside the header chunk: its checksum no longer fits
    const std::vector<std::uint8_t> bmp = BmpWith(5, png);
    TBitmap b;
    std::string m;
    testing::internal::CaptureStderr();
    try {
        ReadBmpMemory(bmp.data(), bmp.size(), "embedded.bmp", b);
    } catch (const Exception& e) {
        m = e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m.rfind("Cannot open embedded.bmp: ", 0), 0u) << m;
    EXPECT_NE(m.find("PNG"), std::string::npos) << m;
    EXPECT_EQ(m.find("nknown error"), std::string::npos) << m;
    EXPECT_TRUE(b.Empty());
}

} // namespace

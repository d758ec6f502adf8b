// JPEG XL through libjxl, against its own tools: cjxl's files (lossless and lossy, alpha, grey,
// 16 bits) open with the pixels djxl decodes, 16-bit samples rounded; the program's files open
// in djxl with the pixels the program reads, lossless ones exactly as saved, and keep their
// metadata; oversized and broken files are refused with a message and nothing on standard
// error.

#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PhotoTestFile.h"
#include "ToolTestFile.h"
#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/JxlCodec.h"
#include "files/PngCodec.h"
#include "files/ReadWarnings.h"

namespace {

class JxlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasTool("cjxl") || !HasTool("djxl"))
            GTEST_SKIP() << "cjxl and djxl are not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // What djxl decodes the file to (8 bits a sample), read back through the PNG reader.
    std::vector<std::uint32_t> Reference(const QString& file) {
        const QString png = file + ".png";
        EXPECT_EQ(RunTool("djxl", {file, png, "--bits_per_sample=8", "--quiet"}), 0)
            << file.toStdString();
        TBitmap pic;
        const std::vector<std::uint8_t> bytes = FileBytes(png);
        DecodePngMemory(bytes.data(), bytes.size(), png, pic);
        return Colours(pic);
    }
    void Open(const QString& file, TBitmap& pic) {
        const std::vector<std::uint8_t> bytes = FileBytes(file);
        DecodeJxlMemory(bytes.data(), bytes.size(), file, pic);
    }
    QTemporaryDir dir;
};

// A 16-bit PAM file (RGB, RGB_ALPHA or GRAYSCALE) of samples that fall between the 8-bit
// steps, and the colours its samples round to.
std::vector<std::uint32_t> WritePam16(const QString& path, int w, int h, int depth) {
    QByteArray data = QString("P7\nWIDTH %1\nHEIGHT %2\nDEPTH %3\nMAXVAL 65535\nTUPLTYPE %4\n"
                              "ENDHDR\n")
                          .arg(w)
                          .arg(h)
                          .arg(depth)
                          .arg(depth == 4   ? "RGB_ALPHA"
                               : depth == 3 ? "RGB"
                                            : "GRAYSCALE")
                          .toLatin1();
    std::vector<std::uint32_t> rounded;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t s8[4] = {0, 0, 0, 255};
            for (int c = 0; c < depth; ++c) {
                const std::uint32_t v = std::uint32_t((x * 997 + y * 4093 + c * 21011) % 65536);
                data.append(char(v >> 8)).append(char(v & 0xFF));
                s8[c] = (v * 255 + 32767) / 65535;
            }
            if (depth == 1)
                s8[1] = s8[2] = s8[0];
            rounded.push_back(s8[3] << 24 | s8[0] << 16 | s8[1] << 8 | s8[2]);
        }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return rounded;
}

TEST_F(JxlTest, CjxlFilesOpenWithThePixelsDjxlGives) {
    TBitmap rgb, rgba;
    MakeTestPicture(rgb, 64, 48, false);
    MakeTestPicture(rgba, 64, 48, true);
    WritePam(Path("rgb.pam"), rgb);
    WritePam(Path("rgba.pam"), rgba);
    const std::vector<std::uint32_t> rgb16 = WritePam16(Path("rgb16.pam"), 40, 30, 3);
    const std::vector<std::uint32_t> rgba16 = WritePam16(Path("rgba16.pam"), 40, 30, 4);
    const std::vector<std::uint32_t> grey16 = WritePam16(Path("grey16.pam"), 40, 30, 1);
    struct Case {
        const char* name;
        const char* source;
        QStringList options;
        TPixelFormat pf;
        const std::vector<std::uint32_t>* exact; // the pixels a lossless file must give
        bool reference = true; // djxl's PNG of a 16-bit file has 16 bits: left out
    };
    const std::vector<std::uint32_t> rgbColours = Colours(rgb), rgbaColours = Colours(rgba);
    const std::vector<Case> cases = {
        {"lossless.jxl", "rgb.pam", {"-d", "0"}, pf24bit, &rgbColours},
        {"lossless-alpha.jxl", "rgba.pam", {"-d", "0"}, pf32bit, &rgbaColours},
        {"lossy.jxl", "rgb.pam", {"-d", "1"}, pf24bit, nullptr},
        {"lossy-alpha.jxl", "rgba.pam", {"-d", "2"}, pf32bit, nullptr},
        {"lossy-modular.jxl", "rgb.pam", {"-d", "1", "--modular=1"}, pf24bit, nullptr},
        {"rgb16.jxl", "rgb16.pam", {"-d", "0"}, pf24bit, &rgb16, false},
        {"rgba16.jxl", "rgba16.pam", {"-d", "0"}, pf32bit, &rgba16, false},
        {"grey16.jxl", "grey16.pam", {"-d", "0"}, pf24bit, &grey16, false},
        {"fast.jxl", "rgb.pam", {"-d", "0", "-e", "1"}, pf24bit, &rgbColours},
    };
    for (const Case& c : cases) {
        const QString file = Path(c.name);
        ASSERT_EQ(RunTool("cjxl", c.options + QStringList{Path(c.source), file, "--quiet"}), 0)
            << c.name;
        TBitmap pic;
        Open(file, pic);
        EXPECT_EQ(pic.PixelFormat(), c.pf) << c.name;
        const std::vector<std::uint32_t> colours = Colours(pic);
        if (c.reference) {
            EXPECT_EQ(colours, Reference(file)) << c.name;
        }
        if (c.exact) {
            EXPECT_EQ(colours, *c.exact) << c.name;
        } else { // lossy: the same picture, edges and faint alpha a little off
            EXPECT_LE(MaxDifference(colours, c.pf == pf32bit ? rgbaColours : rgbColours), 96)
                << c.name;
        }
    }
}

TEST_F(JxlTest, SavedFilesOpenInDjxlLosslessOnesExactlyWithTheirMetadata) {
    TBitmap source;
    MakeTestPicture(source, 80, 60, true);
    auto meta = std::make_shared<TPictureMeta>();
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"
                            "</x:xmpmeta>";
    meta->xmp.assign(xmp.begin(), xmp.end());
    // A little-endian TIFF header with one IFD entry: the orientation, 1.
    meta->exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                  0,   1,   0,  0, 0, 1, 0, 0, 0, 0, 0,    0,    0};
    source.SetMeta(meta);
    for (const int quality : {100, 90, 40, 10}) {
        const QString file = Path(QString("q%1.jxl").arg(quality));
        const std::vector<std::uint8_t> bytes = EncodeJxl(source, file, quality);
        WriteBytes(file, bytes);
        TBitmap back;
        Open(file, back);
        ASSERT_EQ(back.Width(), 80) << quality;
        EXPECT_EQ(back.PixelFormat(), pf32bit) << quality;
        EXPECT_EQ(Colours(back), Reference(file)) << quality;
        if (quality == 100)
            EXPECT_EQ(Colours(back), Colours(source));
        else
            EXPECT_LE(MaxDifference(Colours(back), Colours(source)), quality >= 90 ? 96 : 192)
                << quality;
        ASSERT_TRUE(back.Meta()) << quality;
        EXPECT_EQ(std::string(back.Meta()->xmp.begin(), back.Meta()->xmp.end()), xmp);
        EXPECT_EQ(back.Meta()->exif.size(), meta->exif.size()) << quality;
        EXPECT_TRUE(back.Meta()->iccProfile.empty()) << quality; // sRGB needs none
    }
    // Tiny and odd sizes, with and without alpha, from every pixel format.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{257, 5}})
        for (const bool alpha : {false, true}) {
            TBitmap small;
            MakeTestPicture(small, w, h, alpha);
            const std::vector<std::uint8_t> bytes = EncodeJxl(small, "small.jxl", 100);
            TBitmap again;
            DecodeJxlMemory(bytes.data(), bytes.size(), "small.jxl", again);
            EXPECT_EQ(Colours(again), Colours(small)) << w << " x " << h;
        }
    TBitmap palette;
    palette.SetPalette({0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu});
    palette.Allocate(5, 4, pf8bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            palette.ScanLine(y)[x] = std::uint8_t((x + y) % 4);
    const std::vector<std::uint8_t> bytes = EncodeJxl(palette, "pal.jxl", 100);
    TBitmap again;
    DecodeJxlMemory(bytes.data(), bytes.size(), "pal.jxl", again);
    EXPECT_EQ(again.PixelFormat(), pf24bit);
    EXPECT_EQ(Colours(again), Colours(palette));
}

// The mean difference of the samples of two lists of colours of one length.
double MeanDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
    return a.empty() ? 0 : sum / double(a.size() * 3);
}

// The picture's colours in sRGB, from the profile its pixels are in (LittleCMS).
std::vector<std::uint32_t> InSrgb(const TBitmap& pic, const std::vector<std::uint8_t>& icc) {
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<std::uint32_t> out;
    for (const std::uint32_t c : Colours(pic)) {
        const std::uint8_t in[3] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
        std::uint8_t o[3];
        cmsDoTransform(t, in, o, 1);
        out.push_back(0xFF000000u | std::uint32_t(o[0]) << 16 | std::uint32_t(o[1]) << 8 | o[2]);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return out;
}

// A photo's metadata through a saved file: the EXIF orientation made normal and its sizes the
// picture's (as exiftool reads them), the XMP packet kept, the wide profile kept exactly by a
// lossless file; a lossy file holds the colours in sRGB, near the lossless one's once both are
// seen through their profiles.
TEST_F(JxlTest, APhotosMetadataIsKeptAsForTheOtherFormats) {
    TBitmap pic;
    MakeTestPicture(pic, 60, 40, false);
    auto meta = std::make_shared<TPictureMeta>();
    meta->exif = phototest::MakeExif(6, 40, 60, false);
    meta->xmp = phototest::MakeXmp(6);
    meta->iccProfile = phototest::MakeProfile(true);
    pic.SetMeta(meta);
    for (const int quality : {100, 90}) {
        const QString file = Path(QString("photo%1.jxl").arg(quality));
        WriteBytes(file, EncodeJxl(pic, file, quality));
        const QJsonObject tags = phototest::ExiftoolTags(
            file, {"-Orientation", "-ExifImageWidth", "-ExifImageHeight", "-Creator"});
        if (!tags.isEmpty()) {
            EXPECT_EQ(tags["Orientation"].toInt(), 1) << quality;
            EXPECT_EQ(tags["ExifImageWidth"].toInt(), 60) << quality;
            EXPECT_EQ(tags["ExifImageHeight"].toInt(), 40) << quality;
            EXPECT_EQ(tags["Creator"].toString(), "Someone") << quality;
            EXPECT_FALSE(tags.contains("Warning")) << tags["Warning"].toString().toStdString();
        }
        TBitmap back;
        Open(file, back);
        ASSERT_TRUE(back.Meta()) << quality;
        EXPECT_FALSE(back.Meta()->exif.empty()) << quality;
        EXPECT_NE(std::string(back.Meta()->xmp.begin(), back.Meta()->xmp.end()).find("Someone"),
                  std::string::npos);
        if (quality == 100) {
            EXPECT_EQ(back.Meta()->iccProfile, meta->iccProfile);
            EXPECT_EQ(Colours(back), Colours(pic));
        } else {
            EXPECT_TRUE(back.Meta()->iccProfile.empty());
            // Lossy: near on average (the pixels as they are, taken for sRGB, are not).
            const std::vector<std::uint32_t> srgb = InSrgb(pic, meta->iccProfile);
            EXPECT_LT(MeanDifference(Colours(back), srgb), 5.0);
            EXPECT_GT(MeanDifference(Colours(pic), srgb), 9.0);
        }
    }
}

// Of an animation the first frame opens (as libjxl composes it: frames of no duration are
// layers of the one after), with a note.
TEST_F(JxlTest, AnAnimationOpensAsItsFirstFrameWithANote) {
    if (!HasTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const QString gif = Path("anim.gif"), file = Path("anim.jxl");
    ASSERT_EQ(RunTool("convert", {"-size", "12x10", "xc:red", "-size", "12x10", "xc:blue",
                                  "-dispose", "none", "-delay", "10", gif}),
              0);
    ASSERT_EQ(RunTool("cjxl", {gif, file, "--quiet"}), 0);
    TReadWarnings warnings;
    const TReadWarningsScope scope(&warnings);
    TBitmap pic;
    Open(file, pic);
    ASSERT_EQ(pic.Width(), 12);
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_NE(warnings.Lines[0].find("only its first frame is opened"), std::string::npos);
}

TEST(JxlQualityTest, TheQualityStandsForCjxlsDistance) {
    EXPECT_EQ(JxlDistanceOfQuality(100), 0.0f);
    EXPECT_FLOAT_EQ(JxlDistanceOfQuality(90), 1.0f);
    EXPECT_FLOAT_EQ(JxlDistanceOfQuality(30), 6.4f);
    EXPECT_GT(JxlDistanceOfQuality(1), JxlDistanceOfQuality(29));
    for (int q = 2; q < 100; ++q)
        EXPECT_LT(JxlDistanceOfQuality(q), JxlDistanceOfQuality(q - 1)) << q;
}

// A bare codestream's first bytes: the signature, then a size header of width x height
// (each below 2^30) and image metadata that is all defaults.
std::vector<std::uint8_t> CodestreamOfSize(std::uint32_t width, std::uint32_t height) {
    std::vector<bool> bits;
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bits.push_back((value >> i) & 1);
    };
    put(0, 1); // not small
    put(3, 2); // height - 1 in 30 bits
    put(height - 1, 30);
    put(0, 3); // no ratio: the width follows
    put(3, 2);
    put(width - 1, 30);
    put(1, 1); // all the metadata at its defaults
    std::vector<std::uint8_t> bytes = {0xFF, 0x0A};
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t b = 0;
        for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j)
            b |= std::uint8_t(bits[i + j]) << j;
        bytes.push_back(b);
    }
    bytes.resize(bytes.size() + 64, 0);
    return bytes;
}

TEST_F(JxlTest, OversizedAndBrokenFilesAreRefusedQuietly) {
    TBitmap source;
    MakeTestPicture(source, 64, 64, false);
    const std::vector<std::uint8_t> good = EncodeJxl(source, "g.jxl", 90);
    const std::vector<std::uint8_t> cut(good.begin(),
                                        good.begin() + std::ptrdiff_t(good.size() * 2 / 3));
    const std::vector<std::uint8_t> header(good.begin(), good.begin() + 40);
    std::vector<std::uint8_t> scrambledBytes = good;
    for (std::size_t i = scrambledBytes.size() / 2; i < scrambledBytes.size(); i += 3)
        scrambledBytes[i] ^= 0x5A;
    const std::vector<std::uint8_t>& scrambled = scrambledBytes;
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
    const std::vector<std::uint8_t> wide = CodestreamOfSize(100000, 8);
    const std::vector<std::uint8_t> huge = CodestreamOfSize(60000, 60000);
    const QString errPath = Path("stderr.txt");
    const int saved = dup(2);
    const int errFd = open(errPath.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(errFd, 0);
    dup2(errFd, 2);
    std::vector<std::string> messages;
    const std::vector<std::uint8_t>& overLimit = good; // beyond a limit of 4 KiB
    for (const std::vector<std::uint8_t>* bytes :
         {&cut, &header, &scrambled, &png, &wide, &huge, &overLimit}) {
        TBitmap pic;
        pic.Allocate(3, 3, pf24bit);
        try {
            DecodeJxlMemory(bytes->data(), bytes->size(), "x.jxl", pic,
                            bytes == &overLimit ? 4096 : MaxPictureBytes);
            messages.push_back("opened");
        } catch (const Exception& e) {
            messages.push_back(e.what());
        }
        EXPECT_EQ(pic.Width(), 3);
    }
    dup2(saved, 2);
    close(saved);
    close(errFd);
    for (const std::string& m : messages)
        EXPECT_TRUE(m.starts_with("Cannot open x.jxl: ")) << m;
    EXPECT_EQ(messages[0], "Cannot open x.jxl: the file is truncated.");
    EXPECT_EQ(messages[1], "Cannot open x.jxl: the file is truncated.");
    EXPECT_EQ(messages[3], "Cannot open x.jxl: it is not a JPEG XL file.");
    EXPECT_NE(messages[4].find("too large"), std::string::npos) << messages[4];
    EXPECT_NE(messages[5].find("too large"), std::string::npos) << messages[5];
    EXPECT_NE(messages[6].find("too large"), std::string::npos) << messages[6];
    const std::vector<std::uint8_t> err = FileBytes(errPath);
    EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
}

// Decoding and encoding report to the current work and stop at its cancel, the picture left
// as it was.
TEST(JxlWorkTest, ProgressAndCancelFollowTheCurrentWork) {
    TBitmap source;
    MakeTestPicture(source, 700, 500, true);
    std::vector<std::uint8_t> bytes;
    {
        TWork work;
        const TWorkScope scope(&work);
        bytes = EncodeJxl(source, "w.jxl", 80);
        EXPECT_GT(work.Total.load(), 0);
        EXPECT_EQ(work.Done.load(), work.Total.load());
    }
    {
        TWork work;
        const TWorkScope scope(&work);
        TBitmap pic;
        DecodeJxlMemory(bytes.data(), bytes.size(), "w.jxl", pic);
        EXPECT_EQ(work.Total.load(), 2 * 500); // the rows decoded, then turned
        EXPECT_EQ(work.Done.load(), work.Total.load());
    }
    TWork cancelled;
    cancelled.Cancelled = true;
    const TWorkScope scope(&cancelled);
    TBitmap pic;
    pic.Allocate(3, 3, pf24bit);
    EXPECT_THROW(DecodeJxlMemory(bytes.data(), bytes.size(), "w.jxl", pic), TWorkCancelled);
    EXPECT_EQ(pic.Width(), 3);
    EXPECT_THROW(EncodeJxl(source, "w.jxl", 80), TWorkCancelled);
}

// A cancel that comes while libjxl works ends the work cleanly, at whatever point it comes
// (libjxl stops the program when a parallel stage of its fails, so none may).
TEST(JxlWorkTest, ACancelWhileLibjxlWorksEndsItCleanly) {
    TBitmap source;
    MakeTestPicture(source, 1500, 1200, false);
    const std::vector<std::uint8_t> bytes = EncodeJxl(source, "c.jxl", 90);
    for (const int delayMs : {0, 2, 5, 10, 20, 40}) {
        for (const bool decode : {true, false}) {
            TWork work;
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                work.Cancelled = true;
            });
            const TWorkScope scope(&work);
            TBitmap pic;
            pic.Allocate(3, 3, pf24bit);
            bool cancelled = false;
            try {
                if (decode)
                    DecodeJxlMemory(bytes.data(), bytes.size(), "c.jxl", pic);
                else
                    EncodeJxl(source, "c.jxl", 90);
            } catch (const TWorkCancelled&) {
                cancelled = true;
            }
            canceller.join();
            if (decode) {
                EXPECT_EQ(pic.Width(), cancelled ? 3 : 1500) << delayMs;
            }
        }
    }
}

} // namespace

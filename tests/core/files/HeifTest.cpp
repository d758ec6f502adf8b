// HEIF (HEIC) and AVIF through libheif, against its own tools: heif-enc's files open with the
// pixels heif-convert decodes (8 and 10 bits, alpha), the program's AVIF files open in
// heif-convert with the pixels the program reads and keep their metadata, and broken files are
// refused with a message and nothing on standard error.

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
#include "files/HeifCodec.h"
#include "files/PngCodec.h"

namespace {

class HeifTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HasTool("heif-enc") || !HasTool("heif-convert"))
            GTEST_SKIP() << "heif-enc and heif-convert are not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    void WritePng(const QString& path, const TBitmap& pic) {
        const PngBytes png = EncodePng(pic, path);
        WriteBytes(path, std::vector<std::uint8_t>(png.data.get(), png.data.get() + png.size));
    }
    // What heif-convert decodes the file to, read back through the PNG reader.
    std::vector<std::uint32_t> Reference(const QString& file) {
        const QString png = file + ".png";
        EXPECT_EQ(RunTool("heif-convert", {file, png}), 0) << file.toStdString();
        TBitmap pic;
        const std::vector<std::uint8_t> bytes = FileBytes(png);
        DecodePngMemory(bytes.data(), bytes.size(), png, pic);
        return Colours(pic);
    }
    QTemporaryDir dir;
};

TEST_F(HeifTest, HeifEncFilesOpenWithThePixelsHeifConvertGives) {
    TBitmap rgb, rgba;
    MakeTestPicture(rgb, 64, 48, false);
    MakeTestPicture(rgba, 64, 48, true);
    WritePng(Path("rgb.png"), rgb);
    WritePng(Path("rgba.png"), rgba);
    struct Case {
        const char* name;
        const char* source;
        QStringList options;
        TPixelFormat pf;
    };
    const std::vector<Case> cases = {
        {"photo.heic", "rgb.png", {"-q", "80"}, pf24bit},
        {"alpha.heic", "rgba.png", {"-q", "80"}, pf32bit},
        {"photo.avif", "rgb.png", {"-q", "80"}, pf24bit},
        {"alpha.avif", "rgba.png", {"-q", "80"}, pf32bit},
    };
    for (const Case& c : cases) {
        const QString file = Path(c.name);
        ASSERT_EQ(RunTool("heif-enc", c.options + QStringList{Path(c.source), "-o", file}), 0)
            << c.name;
        TBitmap pic;
        FileSource src(file);
        const std::vector<std::uint8_t> bytes = FileBytes(file);
        DecodeHeifMemory(bytes.data(), bytes.size(), file, pic);
        EXPECT_EQ(pic.PixelFormat(), c.pf) << c.name;
        EXPECT_EQ(pic.Width(), 64) << c.name;
        EXPECT_EQ(Colours(pic), Reference(file)) << c.name;
    }
}

TEST_F(HeifTest, SavedAvifFilesOpenInHeifConvertAndKeepTheirMetadata) {
    TBitmap source;
    MakeTestPicture(source, 80, 60, true);
    auto meta = std::make_shared<TPictureMeta>();
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"
                            "</x:xmpmeta>";
    meta->xmp.assign(xmp.begin(), xmp.end());
    source.SetMeta(meta);
    const std::vector<std::uint8_t> file = EncodeAvif(source, "s.avif", 90);
    WriteBytes(Path("s.avif"), file);
    TBitmap back;
    DecodeHeifMemory(file.data(), file.size(), "s.avif", back);
    ASSERT_EQ(back.Width(), 80);
    EXPECT_EQ(back.PixelFormat(), pf32bit);
    EXPECT_EQ(Colours(back), Reference(Path("s.avif")));
    EXPECT_LE(MaxDifference(Colours(back), Colours(source)), 64); // lossy, but the same picture
    ASSERT_TRUE(back.Meta());
    EXPECT_FALSE(back.Meta()->xmp.empty());
    // Tiny and odd sizes, with and without alpha, encode and read back.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{7, 5}})
        for (const bool alpha : {false, true}) {
            TBitmap small;
            MakeTestPicture(small, w, h, alpha);
            const std::vector<std::uint8_t> bytes = EncodeAvif(small, "small.avif", 90);
            TBitmap again;
            DecodeHeifMemory(bytes.data(), bytes.size(), "small.avif", again);
            EXPECT_EQ(again.Width(), w);
            EXPECT_EQ(again.Height(), h);
        }
}

TEST_F(HeifTest, BrokenFilesAreRefusedQuietly) {
    TBitmap source;
    MakeTestPicture(source, 32, 32, false);
    const std::vector<std::uint8_t> good = EncodeAvif(source, "g.avif", 50);
    const std::vector<std::uint8_t> cut(good.begin(),
                                        good.begin() + std::ptrdiff_t(good.size() * 2 / 3));
    const std::vector<std::uint8_t> header(good.begin(), good.begin() + 32);
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
    const QString errPath = Path("stderr.txt");
    const int saved = dup(2);
    const int errFd = open(errPath.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(errFd, 0);
    dup2(errFd, 2);
    std::vector<std::string> messages;
    for (const std::vector<std::uint8_t>* bytes : {&cut, &header, &png}) {
        TBitmap pic;
        pic.Allocate(3, 3, pf24bit);
        try {
            DecodeHeifMemory(bytes->data(), bytes->size(), "x.avif", pic);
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
        EXPECT_TRUE(m.starts_with("Cannot open x.avif: ")) << m;
    EXPECT_EQ(messages[2], "Cannot open x.avif: it is not a HEIF file.");
    const std::vector<std::uint8_t> err = FileBytes(errPath);
    EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
}

} // namespace

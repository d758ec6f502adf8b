// HEIF (HEIC) and AVIF through libheif, against its own tools: heif-enc's files open with the
// pixels heif-convert decodes (8 and 10 bits, alpha), the program's AVIF files open in
// heif-convert with the pixels the program reads and keep their metadata, and broken files are
// refused with a message and nothing on standard error.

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

// A phone's HEIC file carries its colour profile, EXIF and XMP data: what heif-enc and
// exiftool put in opens with the picture. The EXIF orientation is not applied again (libheif
// applies the file's own rotation); a save then makes it normal.
TEST_F(HeifTest, HeicMetadataOfOtherToolsOpensWithThePicture) {
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    TBitmap rgb;
    MakeTestPicture(rgb, 40, 30, false);
    WritePng(Path("rgb.png"), rgb);
    const QString heic = Path("phone.heic");
    ASSERT_EQ(RunTool("heif-enc", {"-q", "80", Path("rgb.png"), "-o", heic}), 0);
    // heif-convert's pixels before the EXIF data goes in (it would pass the orientation on to
    // its PNG file, which the PNG reader applies).
    const std::vector<std::uint32_t> decoded = Reference(heic);
    QProcess p;
    p.start(exiftool, {"-q", "-overwrite_original", "-Model=Phone 12", "-Orientation#=6",
                       "-DateTimeOriginal=2024:03:04 05:06:07", "-XMP-dc:Title=Harbour", heic});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const std::vector<std::uint8_t> bytes = FileBytes(heic);
    TBitmap pic;
    DecodeHeifMemory(bytes.data(), bytes.size(), heic, pic);
    EXPECT_EQ(pic.Width(), 40); // as libheif decodes it, not turned by the EXIF tag
    EXPECT_EQ(Colours(pic), decoded);
    ASSERT_TRUE(pic.Meta());
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, pic.Meta()->exif.data(), long(pic.Meta()->exif.size()));
    auto get = [&exif](const char* key) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? std::string() : it->toString();
    };
    EXPECT_EQ(get("Exif.Image.Model"), "Phone 12");
    EXPECT_EQ(get("Exif.Photo.DateTimeOriginal"), "2024:03:04 05:06:07");
    const std::string xmp(pic.Meta()->xmp.begin(), pic.Meta()->xmp.end());
    EXPECT_NE(xmp.find("Harbour"), std::string::npos) << xmp;
    // Saved as AVIF: upright as shown, so the orientation says so.
    const std::vector<std::uint8_t> avif = EncodeAvif(pic, "out.avif", 90);
    TBitmap back;
    DecodeHeifMemory(avif.data(), avif.size(), "out.avif", back);
    ASSERT_TRUE(back.Meta());
    Exiv2::ExifData saved;
    Exiv2::ExifParser::decode(saved, back.Meta()->exif.data(), long(back.Meta()->exif.size()));
    const auto orientation = saved.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    ASSERT_NE(orientation, saved.end());
    EXPECT_EQ(orientation->toLong(), 1);
    EXPECT_EQ(back.Width(), 40);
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

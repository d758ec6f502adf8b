// WebP through libwebp, checked against the library's own tools (cwebp, dwebp, img2webp):
// their files open with the pixels dwebp gives, the program's files open in dwebp with the
// pixels the program reads, lossless saves come back exactly, the metadata travels, and broken
// or oversized files are refused with a message.

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ToolTestFile.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/PictureFormat.h"
#include "files/PngCodec.h"
#include "files/ReadWarnings.h"
#include "files/WebpCodec.h"

namespace {

// Goes through the format registered under the name "webp" and a file source, so tests that call
// it cover opening from disk. The tests that call DecodeWebpMemory start from bytes already in
// memory.
void LoadWebp(const QString& path, TBitmap& out) {
    FileSource src(path);
    FormatNamed("webp")->Load(src, path, out);
}

// Each test gets its own fixture object and so its own temporary directory, which is removed with
// it. That is why the tests can reuse plain names such as source.png; within one test a later
// write simply replaces the earlier file.
class WebpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so without these two tools even the
        // tests that work purely in memory are skipped.
        if (!HasTool("cwebp") || !HasTool("dwebp"))
            GTEST_SKIP() << "cwebp and dwebp are not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const char* name) const { return dir.filePath(name); }
    // The tools get their input as PNG made by the program's own encoder. WriteBytes says nothing
    // when the file cannot be opened, so a failed write only shows in the exit code of the tool
    // that reads the file next.
    void WritePng(const QString& path, const TBitmap& pic) {
        const PngBytes png = EncodePng(pic, path);
        WriteBytes(path, std::vector<std::uint8_t>(png.data.get(), png.data.get() + png.size));
    }
    // What dwebp decodes the file to.
    PamPixels Dwebp(const QString& webp) {
        // The PAM file is put beside the picture with the suffix added, so s.webp gives
        // s.webp.pam.
        const QString pam = webp + ".pam";
        // ASSERT_EQ can only be used in a function returning void, so a failed run is recorded
        // here and the test goes on. ReadPam gives an empty list for a file it cannot read, which
        // is why callers check the number of colours before they index into it.
        EXPECT_EQ(RunTool("dwebp", {webp, "-pam", "-o", pam}), 0) << webp.toStdString();
        return ReadPam(pam);
    }
    QTemporaryDir dir;
};

TEST_F(WebpTest, CwebpFilesOpenWithThePixelsDwebpGives) {
    // The alpha flag decides both the kind of source picture drawn and the pixel format the opened
    // file must have.
    struct Case {
        const char* name;
        bool alpha;
        QStringList options;
    };
    // The lossless alpha case needs -exact, because cwebp may otherwise change the colour under
    // wholly transparent pixels. The test picture has one such pixel: at (66, 44) the alpha is 255
    // - 110 * 255 / 110 = 0. Without the option the comparison with the source could fail on that
    // corner.
    const std::vector<Case> cases = {
        {"lossless.webp", false, {"-lossless"}},
        {"lossless-alpha.webp", true, {"-lossless", "-exact"}},
        {"lossy.webp", false, {"-q", "75"}},
        {"lossy-alpha.webp", true, {"-q", "90", "-alpha_q", "100"}},
    };
    for (const Case& c : cases) {
        TBitmap source;
        MakeTestPicture(source, 67, 45, c.alpha);
        WritePng(Path("source.png"), source);
        const QString webp = Path(c.name);
        ASSERT_EQ(
            RunTool("cwebp", c.options + QStringList{"-quiet", Path("source.png"), "-o", webp}), 0);
        TBitmap pic;
        const std::vector<std::uint8_t> bytes = FileBytes(webp);
        LoadWebp(webp, pic);
        ASSERT_EQ(pic.Width(), 67) << c.name;
        ASSERT_EQ(pic.Height(), 45);
        EXPECT_EQ(pic.PixelFormat(), c.alpha ? pf32bit : pf24bit) << c.name;
        const PamPixels reference = Dwebp(webp);
        // This must stop the test on a mismatch, since the loop below indexes the reference with
        // positions taken from the opened picture. Both then hold 67 * 45 = 3015 colours.
        ASSERT_EQ(reference.colours.size(), std::size_t(67 * 45));
        const std::vector<std::uint32_t> got = Colours(pic);
        if (c.alpha) {
            EXPECT_EQ(got, reference.colours) << c.name;
        } else {
            // Setting the top byte on both sides takes alpha out of the comparison, so only red,
            // green and blue decide for a picture without alpha.
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i] | 0xFF000000u, reference.colours[i] | 0xFF000000u)
                    << c.name << " pixel " << i;
            }
        }
        // The case name selects this check, so a new lossless case has to keep the prefix. Lossy
        // files have no exact source to return to and are held to dwebp's result alone.
        if (std::string(c.name).starts_with("lossless")) {
            EXPECT_EQ(got, Colours(source)) << c.name;
        }
    }
}

TEST_F(WebpTest, SavedFilesOpenInDwebpAndLosslessOnesComeBackExactly) {
    for (const bool alpha : {false, true}) {
        TBitmap source;
        MakeTestPicture(source, 120, 80, alpha);
        for (const bool lossless : {false, true}) {
            const QString path = Path(lossless ? "saved-lossless.webp" : "saved-lossy.webp");
            // The quality of 90 is passed for the lossless file too, and the result must still
            // equal the source exactly.
            WriteBytes(path, EncodeWebp(source, path, 90, lossless));
            TBitmap back;
            LoadWebp(path, back);
            ASSERT_EQ(back.Width(), 120);
            EXPECT_EQ(back.PixelFormat(), source.PixelFormat());
            const PamPixels reference = Dwebp(path);
            ASSERT_EQ(reference.colours.size(), std::size_t(120 * 80));
            const std::vector<std::uint32_t> got = Colours(back), want = Colours(source);
            // A lossless file is compared twice with the source, once as the program reads it and
            // once as dwebp does. An encoder and decoder that shared the same mistake would pass
            // the first check but not the second.
            if (lossless) {
                EXPECT_EQ(got, want) << "alpha " << alpha;
                EXPECT_EQ(reference.colours, want) << "alpha " << alpha;
                continue;
            }
            // Lossy at 90: exactly what dwebp makes of the file, and as close to the source as
            // cwebp's own file at that quality.
            WritePng(Path("source.png"), source);
            // The same source is encoded by cwebp at the same quality, which gives a yardstick for
            // the loss instead of a fixed error limit.
            ASSERT_EQ(RunTool("cwebp",
                              {"-quiet", "-q", "90", Path("source.png"), "-o", Path("cwebp.webp")}),
                      0);
            const std::vector<std::uint32_t> theirs = Dwebp(Path("cwebp.webp")).colours;
            ASSERT_EQ(theirs.size(), got.size());
            // Both totals add up absolute differences from the source over blue, green and red.
            // The shift stops before 24, so alpha does not count toward the error.
            double error = 0, theirError = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (alpha) {
                    ASSERT_EQ(got[i], reference.colours[i]) << i;
                }
                for (int shift = 0; shift < 24; shift += 8) {
                    error += std::abs(int(got[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF));
                    theirError +=
                        std::abs(int(theirs[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF));
                }
            }
            // The program's file may lose 5 percent more than cwebp's, plus one level. If cwebp's
            // total were 1000, up to 1051 would pass; the extra level keeps the limit above zero
            // when cwebp's total is zero.
            EXPECT_LE(error, theirError * 1.05 + 1) << "alpha " << alpha;
        }
    }
}

TEST_F(WebpTest, APalettePictureIsSavedAsItsColours) {
    TBitmap pal;
    pal.Allocate(10, 4, pf8bit);
    // The third entry has an alpha of 0x80, so the round trip must carry a palette's alpha as well
    // as its colours. The indexes come from (x + y) % 3 and so stay within these three entries.
    pal.SetPalette({0xFFFF0000u, 0xFF00FF00u, 0x800000FFu});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            pal.ScanLine(y)[x] = std::uint8_t((x + y) % 3);
    TBitmap back;
    // Saving is lossless here, because the colours are compared for equality after the trip
    // through memory.
    const std::vector<std::uint8_t> file = EncodeWebp(pal, "p.webp", 90, true);
    DecodeWebpMemory(file.data(), file.size(), "p.webp", back);
    EXPECT_EQ(Colours(back), Colours(pal));
}

TEST_F(WebpTest, AnAnimationOpensAsItsFirstFrameWithANote) {
    // This tool is checked apart from the two in SetUp, so that its absence skips this test and
    // leaves the others running.
    if (!HasTool("img2webp"))
        GTEST_SKIP() << "img2webp is not installed";
    TBitmap first, second;
    MakeTestPicture(first, 32, 24, false);
    // The second frame is allocated but not drawn. It only has to be there, and its pixels must
    // not show up in the result.
    second.Allocate(32, 24, pf24bit);
    WritePng(Path("f1.png"), first);
    WritePng(Path("f2.png"), second);
    ASSERT_EQ(
        RunTool("img2webp", {"-lossless", Path("f1.png"), Path("f2.png"), "-o", Path("anim.webp")}),
        0);
    TReadWarnings warnings;
    // The scope has to be in place before the file is loaded, as the note is expected in
    // warnings.Lines once loading is done.
    TReadWarningsScope scope(&warnings);
    TBitmap pic;
    LoadWebp(Path("anim.webp"), pic);
    ASSERT_EQ(pic.Width(), 32);
    std::vector<std::uint32_t> want = Colours(first);
    EXPECT_EQ(Colours(pic), want);
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_NE(warnings.Lines[0].find("only the first"), std::string::npos) << warnings.Lines[0];
}

TEST_F(WebpTest, TheProfileExifAndXmpTravel) {
    TBitmap source;
    MakeTestPicture(source, 16, 8, false);
    auto meta = std::make_shared<TPictureMeta>();
    // A minimal ICC profile is passed as bytes; WebP does not look inside.
    meta->iccProfile.assign(200, 7);
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"
                            "</x:xmpmeta>";
    // The packet holds an empty RDF element, which is enough to see whether XMP is carried along.
    meta->xmp.assign(xmp.begin(), xmp.end());
    source.SetMeta(meta);
    const std::vector<std::uint8_t> file = EncodeWebp(source, "m.webp", 90, false);
    TBitmap back;
    DecodeWebpMemory(file.data(), file.size(), "m.webp", back);
    ASSERT_TRUE(back.Meta());
    // The profile must come back byte for byte, while for the XMP only its presence is checked.
    EXPECT_EQ(back.Meta()->iccProfile, meta->iccProfile);
    EXPECT_FALSE(back.Meta()->xmp.empty());
    WriteBytes(Path("m.webp"), file);
    // dwebp must still accept the file with the metadata in it and find the full 16 * 8 = 128
    // pixels.
    EXPECT_EQ(Dwebp(Path("m.webp")).colours.size(), std::size_t(16 * 8));
}

// EXIF and XMP data exiftool put in a cwebp file open with the picture, and the EXIF
// orientation turns it upright (WebP has no rotation of its own); a save makes it normal and
// gives the saved sizes.
TEST_F(WebpTest, ExifAndXmpOfOtherToolsOpenAndTheOrientationIsApplied) {
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    TBitmap source;
    MakeTestPicture(source, 20, 10, false);
    WritePng(Path("s.png"), source);
    const QString webp = Path("s.webp");
    // The file is lossless so that a single pixel can be compared exactly with the source after
    // the turn.
    ASSERT_EQ(RunTool("cwebp", {"-quiet", "-lossless", Path("s.png"), "-o", webp}), 0);
    QProcess p;
    // The # in the orientation option makes exiftool take the value as the raw EXIF number; 6
    // means the picture is to be shown turned a quarter clockwise. Overwriting in place keeps
    // exiftool from leaving a backup copy beside the file.
    p.start(exiftool, {"-q", "-overwrite_original", "-Model=Web cam", "-Orientation#=6",
                       "-XMP-dc:Title=Roofs", webp});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    TBitmap pic;
    LoadWebp(webp, pic);
    // The stored picture is 20 x 10, so a width of 10 shows that the quarter turn was made. Turned
    // clockwise, the stored top-left pixel ends up top right, at (9, 0).
    ASSERT_EQ(pic.Width(), 10);
    EXPECT_EQ(pic.PixelColor(9, 0), source.PixelColor(0, 0));
    ASSERT_TRUE(pic.Meta());
    const std::string xmp(pic.Meta()->xmp.begin(), pic.Meta()->xmp.end());
    EXPECT_NE(xmp.find("Roofs"), std::string::npos);
    const std::vector<std::uint8_t> saved = EncodeWebp(pic, "out.webp", 90, false);
    TBitmap back;
    DecodeWebpMemory(saved.data(), saved.size(), "out.webp", back);
    ASSERT_EQ(back.Width(), 10); // not turned again
    ASSERT_TRUE(back.Meta());
    Exiv2::ExifData exif;
    // The EXIF block is parsed with Exiv2 directly, so the tags are read from the saved bytes and
    // not from anything the program reports about them.
    Exiv2::ExifParser::decode(exif, back.Meta()->exif.data(), long(back.Meta()->exif.size()));
    auto get = [&exif](const char* key) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        // A missing tag gives an empty string, so it fails the comparison below with a readable
        // message, and the end iterator is not dereferenced.
        return it == exif.end() ? std::string() : it->toString();
    };
    EXPECT_EQ(get("Exif.Image.Model"), "Web cam");
    // The pixels are already upright, so the saved tag must be 1. Had it stayed 6, the second
    // decode would have turned the picture again and its width would be 20.
    EXPECT_EQ(get("Exif.Image.Orientation"), "1");
}

TEST_F(WebpTest, BrokenAndOversizedFilesAreRefusedWithTheirFault) {
    TBitmap source;
    MakeTestPicture(source, 64, 64, true);
    const std::vector<std::uint8_t> good = EncodeWebp(source, "g.webp", 80, false);
    // Half of a valid file keeps its headers, so the fault should only show in the image data.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    // Twenty bytes are the 12-byte RIFF header and the 8-byte header of the first chunk, with none
    // of that chunk's contents.
    std::vector<std::uint8_t> header(good.begin(), good.begin() + 20);
    // A lossless header of 16384 x 16384 pixels with alpha, and nothing after it.
    std::vector<std::uint8_t> huge = {'R', 'I', 'F', 'F', 26,  0,  0, 0, 'W', 'E', 'B',
                                      'P', 'V', 'P', '8', 'L', 13, 0, 0, 0,   0x2F};
    // The lossless header stores width minus one in the low 14 bits, height minus one in the next
    // 14, then the alpha flag, so 16383 stands for 16384. The loop below writes the value lowest
    // byte first.
    const std::uint32_t bits = 16383u | 16383u << 14 | 1u << 28;
    for (int i = 0; i < 4; ++i)
        huge.push_back(std::uint8_t(bits >> (8 * i)));
    // The eight zeros fill the chunk to the 13 bytes it declares: one signature byte, four header
    // bytes and these. The file is thus refused for the size it claims and not as cut short.
    huge.resize(huge.size() + 8, 0);
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* bytes;
        const char* message;
    };
    // Messages are compared by their beginning, which lets the one for the huge picture go on with
    // further detail.
    const std::vector<Case> cases = {
        {"cut", &cut, "Cannot open x.webp: the WebP image data is damaged or truncated."},
        {"header only", &header, "Cannot open x.webp: the WebP file is truncated."},
        {"huge", &huge, "Cannot open x.webp: the picture is too large"},
        {"not WebP", &png, "Cannot open x.webp: it is not a WebP file."},
    };
    for (const Case& c : cases) {
        TBitmap pic;
        // The target already holds a 3 x 3 picture, so a refusal that had cleared or resized it
        // would show in the width check after the catch.
        MakeTestPicture(pic, 3, 3, false);
        try {
            // The limit passed is 64 << 20 = 67108864, while the huge header declares 16384 *
            // 16384 = 268435456 pixels, so it is over the limit even at one byte a pixel.
            DecodeWebpMemory(c.bytes->data(), c.bytes->size(), "x.webp", pic,
                             std::int64_t{64} << 20);
            ADD_FAILURE() << c.what << " opened";
        } catch (const Exception& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.what << ": " << e.what();
        }
        EXPECT_EQ(pic.Width(), 3) << c.what; // left as it was
    }
}

} // namespace

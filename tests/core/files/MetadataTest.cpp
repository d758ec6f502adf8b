// What a photo carries besides its pixels: opening keeps its EXIF, XMP and ICC data with the
// picture; saving writes them back made true for the stored pixels. Saved files are read back
// with exiv2, apart from the program's own readers.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PhotoTestFile.h"
#include "PngTestFile.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"
#include "files/PngCodec.h"
#include "files/PngRawProfile.h"
#include "ops/PictureOps.h"

using namespace phototest;

namespace {

TBitmap& Colours(TBitmap& pic, int w, int h) {
    pic.Allocate(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = pic.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(40 * x);
            p[1] = std::uint8_t(60 * y);
            p[2] = 200;
        }
    return pic;
}

// A 6 x 4 photo taken with the camera turned (orientation 6: shown a quarter turn clockwise),
// with a thumbnail, XMP and a wide-gamut profile in small chunks.
struct Photo {
    std::vector<std::uint8_t> exif = MakeExif(6, 6, 4, true);
    std::vector<std::uint8_t> xmp = MakeXmp(6);
    std::vector<std::uint8_t> icc = MakeProfile(true);
    std::vector<std::uint8_t> file;
    Photo() {
        TBitmap pic;
        std::vector<Segment> segs = {ExifSegment(exif), XmpSegment(xmp)};
        for (Segment& s : IccSegments(icc, 100))
            segs.push_back(std::move(s));
        file = JpegWith(Colours(pic, 6, 4), segs);
    }
};

TEST(JpegMetadata, OpeningKeepsExifXmpAndTheWholeProfile) {
    Photo photo;
    TBitmap pic;
    DecodeJpegMemory(photo.file.data(), photo.file.size(), "photo.jpg", pic);
    EXPECT_EQ(pic.Width(), 4); // turned upright
    EXPECT_EQ(pic.Height(), 6);
    ASSERT_TRUE(pic.Meta());
    EXPECT_EQ(pic.Meta()->exif, photo.exif);
    EXPECT_EQ(pic.Meta()->xmp, photo.xmp);
    EXPECT_EQ(pic.Meta()->iccProfile, photo.icc);
}

TEST(JpegMetadata, IncompleteProfileChunksAreLeftOutAndTheRestKept) {
    Photo photo;
    std::vector<Segment> segs = {ExifSegment(photo.exif)};
    std::vector<Segment> chunks = IccSegments(photo.icc, 100);
    chunks.erase(chunks.begin() + 1);
    segs.insert(segs.end(), chunks.begin(), chunks.end());
    TBitmap pic;
    std::vector<std::uint8_t> file = JpegWith(Colours(pic, 6, 4), segs);
    DecodeJpegMemory(file.data(), file.size(), "photo.jpg", pic);
    ASSERT_TRUE(pic.Meta());
    EXPECT_TRUE(pic.Meta()->iccProfile.empty());
    EXPECT_EQ(pic.Meta()->exif, photo.exif);
}

TEST(JpegMetadata, APhotoWithoutMetadataHasNoRecord) {
    TBitmap pic;
    std::vector<std::uint8_t> file = JpegWith(Colours(pic, 6, 4), {});
    DecodeJpegMemory(file.data(), file.size(), "plain.jpg", pic);
    EXPECT_FALSE(pic.Meta());
}

struct SaveCase {
    std::string name;
    int turn; // FlipRotate code applied before saving, -1 for none
};

class JpegMetadataSaveTest : public testing::TestWithParam<SaveCase> {};

TEST_P(JpegMetadataSaveTest, SavedFileDescribesTheUprightPixels) {
    Photo photo;
    TBitmap pic;
    DecodeJpegMemory(photo.file.data(), photo.file.size(), "photo.jpg", pic);
    if (GetParam().turn >= 0)
        FlipRotatePicture(pic, TFlipRotate(GetParam().turn));
    QTemporaryDir dir;
    const QString path = dir.filePath("saved.jpg");
    SavePicture(path, PictureJpeg, pic);

    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(exif["Exif.Image.Orientation"].toLong(), 1);
    EXPECT_EQ(exif["Exif.Photo.PixelXDimension"].toLong(), pic.Width());
    EXPECT_EQ(exif["Exif.Photo.PixelYDimension"].toLong(), pic.Height());
    EXPECT_EQ(exif["Exif.Image.Model"].toString(), "Test camera");
    EXPECT_EQ(exif["Exif.Photo.DateTimeOriginal"].toString(), "2024:05:06 07:08:09");
    // The thumbnail is made afresh: the old one was 8 x 8 and lay on its side.
    const Exiv2::DataBuf thumb = Exiv2::ExifThumbC(exif).copy();
    TBitmap small;
    DecodeJpegMemory(thumb.pData_, std::size_t(thumb.size_), "thumbnail", small);
    EXPECT_EQ(small.Width(), pic.Width());
    EXPECT_EQ(small.Height(), pic.Height());
    Exiv2::XmpData& xmp = image->xmpData();
    EXPECT_EQ(xmp["Xmp.tiff.Orientation"].toString(), "1");
    EXPECT_NE(xmp["Xmp.dc.creator"].toString().find("Someone"), std::string::npos);
    ASSERT_TRUE(image->iccProfileDefined());
    const Exiv2::DataBuf* icc = image->iccProfile();
    EXPECT_EQ(std::vector<std::uint8_t>(icc->pData_, icc->pData_ + icc->size_), photo.icc);

    // The same read by exiftool.
    const QJsonObject tags = ExiftoolTags(path, {"-EXIF:all", "-XMP:all", "-ICC_Profile:all"});
    if (!tags.isEmpty()) {
        EXPECT_FALSE(tags.contains("Warning")) << tags["Warning"].toString().toStdString();
        EXPECT_EQ(tags["Orientation"].toInt(), 1);
        EXPECT_EQ(tags["ExifImageWidth"].toInt(), pic.Width());
        EXPECT_EQ(tags["ExifImageHeight"].toInt(), pic.Height());
        EXPECT_EQ(tags["Model"].toString(), "Test camera");
        EXPECT_EQ(tags["Creator"].toString(), "Someone");
        EXPECT_TRUE(tags.contains("ThumbnailImage"));
        EXPECT_EQ(tags["ColorSpaceData"].toString().trimmed(), "RGB");
    }

    // Opening the saved file again turns nothing: the pixels are stored as shown.
    TBitmap back;
    LoadPicture(path, PictureJpeg, back);
    EXPECT_EQ(back.Width(), pic.Width());
    EXPECT_EQ(back.Height(), pic.Height());
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegMetadataSaveTest,
                         testing::Values(SaveCase{"SameSize", -1}, SaveCase{"FlippedSameSize", 0},
                                         SaveCase{"QuarterTurned", 2}),
                         [](const auto& info) { return info.param.name; });

// A saved thumbnail shows the picture as saved: upright, after any edit, at most 160 pixels
// on its longer side. The picture has four quarters of clearly different colours, stored as
// a camera turned on its side would store them when orientation is not 1.
struct ThumbnailCase {
    std::string name;
    int orientation;
    std::function<void(TBitmap&)> edit;
};

class ThumbnailTest : public testing::TestWithParam<ThumbnailCase> {};

TEST_P(ThumbnailTest, ShowsThePictureAsSaved) {
    const ThumbnailCase& c = GetParam();
    TBitmap stored;
    stored.Allocate(320, 200, pf24bit);
    const std::uint8_t quarters[4][3] = {{0, 0, 230}, {0, 220, 0}, {230, 0, 0}, {240, 240, 240}};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            std::memcpy(stored.ScanLine(y) + 3 * x, quarters[(y >= 100) * 2 + (x >= 160)], 3);
    const std::vector<std::uint8_t> file =
        JpegWith(stored, {ExifSegment(MakeExif(c.orientation, 320, 200, true))});
    TBitmap pic;
    DecodeJpegMemory(file.data(), file.size(), "photo.jpg", pic);
    if (c.edit)
        c.edit(pic);
    QTemporaryDir dir;
    const QString path = dir.filePath("saved.jpg");
    SavePicture(path, PictureJpeg, pic);

    // The thumbnail as exiftool takes it out of the file (exiv2 where exiftool is missing).
    std::optional<QByteArray> bytes = Exiftool({"-b", "-ThumbnailImage", path});
    if (!bytes) {
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        image->readMetadata();
        const Exiv2::DataBuf b = Exiv2::ExifThumbC(image->exifData()).copy();
        bytes = QByteArray(reinterpret_cast<const char*>(b.pData_), qsizetype(b.size_));
    }
    TBitmap thumb;
    DecodeJpegMemory(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                     std::size_t(bytes->size()), "thumbnail", thumb);
    const bool wide = pic.Width() > pic.Height();
    EXPECT_EQ(thumb.Width(), wide ? 160 : 100);
    EXPECT_EQ(thumb.Height(), wide ? 100 : 160);
    for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
        const TPaletteEntry want = pic.PixelColor(int(fx * pic.Width()), int(fy * pic.Height()));
        const TPaletteEntry got =
            thumb.PixelColor(int(fx * thumb.Width()), int(fy * thumb.Height()));
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 24)
                << "at " << fx << ", " << fy;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ThumbnailTest,
    testing::Values(ThumbnailCase{"AsStored", 1, nullptr},
                    ThumbnailCase{"TurnedUpright", 6, nullptr},
                    ThumbnailCase{"Mirrored", 1,
                                  [](TBitmap& p) { FlipRotatePicture(p, frFlipHorizontal); }},
                    ThumbnailCase{"QuarterTurned", 1,
                                  [](TBitmap& p) { FlipRotatePicture(p, frQuarterTurnClockwise); }},
                    ThumbnailCase{"Complemented", 8, [](TBitmap& p) { ComplementPicture(p); }}),
    [](const auto& info) { return info.param.name; });

// A PNG file's EXIF (eXIf) and XMP (iTXt) chunks may stand before or after the image data;
// both places are read. A file cut inside the chunks after the image data still opens, with
// its pixels whole.
struct PngPlaceCase {
    std::string name;
    bool beforeImageData;
    std::size_t cutFromEnd; // bytes cut off the file's end
    bool exifKept, xmpKept;
};

class PngMetadataPlaceTest : public testing::TestWithParam<PngPlaceCase> {};

TEST_P(PngMetadataPlaceTest, ReadsTheChunksWhereTheyStand) {
    const PngPlaceCase& c = GetParam();
    pngtest::PngLayout layout;
    layout.sample = [](int x, int y, int ch) { return unsigned(x * 5 + y * 3 + ch * 70) & 0xFF; };
    std::vector<std::uint8_t> file = pngtest::MakePng(layout);
    const std::vector<std::uint8_t> exif = MakeExif(1, layout.width, layout.height, false);
    const std::vector<std::uint8_t> xmp = MakeXmp(1);
    std::vector<std::uint8_t> chunks, itxt;
    pngtest::Chunk(chunks, "eXIf", exif);
    const char keyword[] = "XML:com.adobe.xmp";
    itxt.assign(keyword, keyword + sizeof keyword); // with its 0 byte
    itxt.insert(itxt.end(), {0, 0, 0, 0});          // uncompressed, no language, no title
    itxt.insert(itxt.end(), xmp.begin(), xmp.end());
    pngtest::Chunk(chunks, "iTXt", itxt);
    // After the signature and IHDR (8 + 25 bytes), or before IEND (its last 12 bytes).
    const std::size_t at = c.beforeImageData ? 33 : file.size() - 12;
    file.insert(file.begin() + long(at), chunks.begin(), chunks.end());
    file.resize(file.size() - c.cutFromEnd);

    TBitmap pic;
    DecodePngMemory(file.data(), file.size(), "meta.png", pic);
    ASSERT_EQ(pic.Width(), layout.width);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            ASSERT_EQ(pic.PixelColor(x, y) & 0xFFFFFF, layout.sample(x, y, 0) << 16 |
                                                           layout.sample(x, y, 1) << 8 |
                                                           layout.sample(x, y, 2));
    EXPECT_EQ(pic.Meta() && pic.Meta()->exif == exif, c.exifKept);
    EXPECT_EQ(pic.Meta() && pic.Meta()->xmp == xmp, c.xmpKept);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PngMetadataPlaceTest,
    testing::Values(PngPlaceCase{"BeforeImageData", true, 0, true, true},
                    PngPlaceCase{"AfterImageData", false, 0, true, true},
                    // Cut inside the XMP chunk: the EXIF chunk before it is whole.
                    PngPlaceCase{"CutAfterImageData", false, 12 + 40, true, false}),
    [](const auto& info) { return info.param.name; });

// ImageMagick's way of keeping EXIF, XMP and profiles in PNG text chunks ("Raw profile type
// NAME", hexadecimal in lines): read where the file has no chunk of the standard kind, passed
// over when broken.
std::string RawProfileText(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string t = "\n" + name + "\n" + std::string(5, ' ') + std::to_string(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 36 == 0)
            t += '\n';
        t += hex[bytes[i] >> 4];
        t += hex[bytes[i] & 15];
    }
    return t + "\n";
}

// A zTXt chunk (compressed, as ImageMagick writes them) or a tEXt chunk of keyword and text.
void TextChunk(std::vector<std::uint8_t>& chunks, const std::string& keyword,
               const std::string& text, bool compressed) {
    std::vector<std::uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    if (!compressed) {
        data.insert(data.end(), text.begin(), text.end());
        pngtest::Chunk(chunks, "tEXt", data);
        return;
    }
    data.push_back(0); // deflate
    uLongf size = compressBound(uLong(text.size()));
    std::vector<std::uint8_t> z(size);
    compress2(z.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
    data.insert(data.end(), z.begin(), z.begin() + long(size));
    pngtest::Chunk(chunks, "zTXt", data);
}

TEST(PngRawProfiles, ReadWhereNoStandardChunkHoldsThem) {
    pngtest::PngLayout layout;
    layout.sample = [](int x, int y, int ch) { return unsigned(x * 3 + y * 7 + ch * 50) & 0xFF; };
    const std::vector<std::uint8_t> exif = MakeExif(1, layout.width, layout.height, false);
    const std::vector<std::uint8_t> otherExif = MakeExif(1, 9, 9, false);
    const std::vector<std::uint8_t> xmp = MakeXmp(1), icc = MakeProfile(true);
    std::vector<std::uint8_t> withId(exif);
    withId.insert(withId.begin(), {'E', 'x', 'i', 'f', 0, 0});
    const std::string broken = "\nexif\n   400\n0a0b0c\n"; // fewer digits than its count

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> chunks;
        std::vector<std::uint8_t> exif, xmp, icc; // what the picture keeps
    };
    const Case cases[] = {
        {"CompressedAsImageMagickWritesThem",
         [&](auto& c) {
             TextChunk(c, "Raw profile type exif", RawProfileText("exif", withId), true);
             TextChunk(c, "Raw profile type xmp", RawProfileText("xmp", xmp), true);
             TextChunk(c, "Raw profile type icc", RawProfileText("icc", icc), true);
         },
         exif, xmp, icc},
        {"App1Uncompressed",
         [&](auto& c) {
             TextChunk(c, "Raw profile type APP1", RawProfileText("APP1", exif), false);
         },
         exif,
         {},
         {}},
        {"TheStandardChunkComesFirst",
         [&](auto& c) {
             TextChunk(c, "Raw profile type exif", RawProfileText("exif", otherExif), true);
             pngtest::Chunk(c, "eXIf", exif);
         },
         exif,
         {},
         {}},
        {"BrokenOnesPassedOver",
         [&](auto& c) {
             TextChunk(c, "Raw profile type exif", broken, true);
             TextChunk(c, "Raw profile type xmp", "no profile text", false);
             TextChunk(c, "Raw profile type exif", RawProfileText("exif", {1, 2, 3, 4, 5, 6, 7, 8}),
                       false); // no TIFF header
         },
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = pngtest::MakePng(layout), chunks;
        c.chunks(chunks);
        file.insert(file.begin() + 33, chunks.begin(), chunks.end()); // after IHDR
        TBitmap pic;
        DecodePngMemory(file.data(), file.size(), "raw.png", pic);
        ASSERT_EQ(pic.Width(), layout.width);
        EXPECT_EQ(pic.PixelColor(4, 5) & 0xFFFFFF, layout.sample(4, 5, 0) << 16 |
                                                       layout.sample(4, 5, 1) << 8 |
                                                       layout.sample(4, 5, 2));
        const TPictureMeta none;
        const TPictureMeta& meta = pic.Meta() ? *pic.Meta() : none;
        EXPECT_EQ(meta.exif, c.exif);
        EXPECT_EQ(meta.xmp, c.xmp);
        EXPECT_EQ(meta.iccProfile, c.icc);
    }
}

TEST(PngRawProfiles, TextForm) {
    const std::vector<std::uint8_t> bytes = {0x0A, 0x0B, 0xFF, 0x10};
    EXPECT_EQ(RawProfileBytes("\nexif\n   4\n0a0B\nff10\n", 20), bytes);
    EXPECT_EQ(RawProfileBytes("\nexif\n4\n0a 0b\r\nff10", 19), bytes);
    for (const char* bad :
         {"exif\n   4\n0a0bff10\n", "\nexif", "\nexif\n   \n0a0bff10\n", "\nexif\n   5\n0a0bff10\n",
          "\nexif\n   4\n0a0bfg10\n", "\nexif\n   99999999999999999999\n00\n"})
        EXPECT_FALSE(RawProfileBytes(bad, std::strlen(bad))) << bad;
}

// Whether two pictures have the same size and colours.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.PixelColor(x, y) != b.PixelColor(x, y))
                return false;
    return true;
}

// A PNG photo taken with the camera turned opens upright, as the JPEG photo does, wherever
// its eXIf chunk stands; saved again, it says "normal" and is the same upright picture.
class PngOrientationTest : public testing::TestWithParam<bool> {};

TEST_P(PngOrientationTest, OpensUprightAndSavesAsNormal) {
    pngtest::PngLayout layout;
    layout.width = 5;
    layout.height = 3;
    layout.sample = [](int x, int y, int ch) { return unsigned(x * 41 + y * 17 + ch * 70) & 0xFF; };
    std::vector<std::uint8_t> file = pngtest::MakePng(layout);
    TBitmap upright;
    DecodePngMemory(file.data(), file.size(), "plain.png", upright);
    FlipRotatePicture(upright, frQuarterTurnClockwise);

    std::vector<std::uint8_t> chunk;
    pngtest::Chunk(chunk, "eXIf", MakeExif(6, layout.width, layout.height, false));
    const std::size_t at = GetParam() ? 33 : file.size() - 12; // after IHDR, or before IEND
    file.insert(file.begin() + long(at), chunk.begin(), chunk.end());
    TBitmap pic;
    DecodePngMemory(file.data(), file.size(), "turned.png", pic);
    ASSERT_EQ(pic.Width(), 3);
    ASSERT_EQ(pic.Height(), 5);
    EXPECT_TRUE(SamePixels(pic, upright));

    QTemporaryDir dir;
    const QString path = dir.filePath("saved.png");
    SavePicture(path, PicturePng, pic);
    TBitmap back;
    ReadPngFile(path, back);
    EXPECT_TRUE(SamePixels(back, upright));
    ASSERT_TRUE(back.Meta());
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    EXPECT_EQ(image->exifData()["Exif.Image.Orientation"].toLong(), 1);
}

INSTANTIATE_TEST_SUITE_P(ExifPlaces, PngOrientationTest, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "BeforeImageData" : "AfterImageData");
});

// The record belongs to the picture: every operation keeps it, and the pixels of a picture
// with it are those of the same picture without.
TEST(PictureMetadata, EveryOperationKeepsIt) {
    Photo photo;
    TBitmap pic;
    DecodeJpegMemory(photo.file.data(), photo.file.size(), "photo.jpg", pic);
    const TPictureMeta* meta = pic.Meta().get();
    ASSERT_TRUE(meta);
    ComplementPicture(pic);
    EXPECT_EQ(pic.Meta().get(), meta);
    ThresholdPicture(pic, 100);
    EXPECT_EQ(pic.Meta().get(), meta);
    LowPassPicture(pic, 2);
    EXPECT_EQ(pic.Meta().get(), meta);
    for (int code = 0; code < 4; ++code) {
        FlipRotatePicture(pic, TFlipRotate(code));
        EXPECT_EQ(pic.Meta().get(), meta) << code;
    }
    TBitmap copy;
    copy.Assign(pic);
    EXPECT_EQ(copy.Meta().get(), meta);
}

TEST(JpegMetadata, LargeProfileIsSplitOverSegments) {
    // A profile larger than one marker segment can hold (its bytes are not looked at beyond
    // the colour space its header names).
    std::vector<std::uint8_t> icc(150000);
    for (std::size_t i = 0; i < icc.size(); ++i)
        icc[i] = std::uint8_t(i * 13 + i / 256);
    std::memcpy(icc.data() + 16, "RGB ", 4);
    TBitmap pic;
    Colours(pic, 5, 5);
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = icc;
    pic.SetMeta(meta);
    JpegBytes jpeg = EncodeJpeg(pic, "big.jpg");
    TBitmap back;
    DecodeJpegMemory(jpeg.data.get(), jpeg.size, "big.jpg", back);
    ASSERT_TRUE(back.Meta());
    EXPECT_EQ(back.Meta()->iccProfile, icc);
}

class ProfileSaveTest : public testing::TestWithParam<std::tuple<TPictureType, TPixelFormat>> {};

// BMP keeps the profile in a V5 header, PNG in an iCCP chunk; the pixels are as without it.
// Read back by the program, by exiv2 (PNG) and by exiftool.
TEST_P(ProfileSaveTest, ProfileSurvivesSaveAndOpen) {
    const auto [type, pf] = GetParam();
    TBitmap pic;
    Colours(pic, 5, 3);
    pic.SetPixelFormat(pf);
    const std::vector<std::uint8_t> icc = MakeProfile(true);
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = icc;
    pic.SetMeta(meta);
    QTemporaryDir dir;
    const QString path = dir.filePath(type == PictureBmp ? "p.bmp" : "p.png");
    SavePicture(path, type, pic);

    TBitmap back;
    LoadPicture(path, type, back);
    ASSERT_TRUE(back.Meta());
    EXPECT_EQ(back.Meta()->iccProfile, icc);
    ASSERT_EQ(back.Width(), pic.Width());
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            EXPECT_EQ(back.PixelColor(x, y), pic.PixelColor(x, y));

    auto image = Exiv2::ImageFactory::open(path.toStdString());
    if (type == PicturePng) {
        image->readMetadata();
        ASSERT_TRUE(image->iccProfileDefined());
        const Exiv2::DataBuf* got = image->iccProfile();
        EXPECT_EQ(std::vector<std::uint8_t>(got->pData_, got->pData_ + got->size_), icc);
    } else {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(18);
        EXPECT_EQ(std::uint8_t(head[14]), 124); // BITMAPV5HEADER
    }
    // exiftool finds the same profile.
    if (const auto got = Exiftool({"-b", "-ICC_Profile", path})) {
        EXPECT_EQ(std::vector<std::uint8_t>(got->begin(), got->end()), icc);
    }
}

std::string
ProfileCaseName(const testing::TestParamInfo<std::tuple<TPictureType, TPixelFormat>>& info) {
    static const char* const depth[] = {"8bit", "24bit", "32bit"};
    return std::string(std::get<0>(info.param) == PictureBmp ? "Bmp" : "Png") +
           depth[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Formats, ProfileSaveTest,
                         testing::Combine(testing::Values(PictureBmp, PicturePng),
                                          testing::Values(pf8bit, pf24bit, pf32bit)),
                         ProfileCaseName);

} // namespace

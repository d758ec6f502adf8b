// XMP too large for one JPEG segment: the main packet and its extension in pieces. Opening
// puts the pieces together in the order of their offsets and keeps the extension only when
// they make it whole; saving writes it back after the main packet. Saved files are read back
// with exiftool, which joins the extension to the main packet itself.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PhotoTestFile.h"
#include "bitmap/TBitmap.h"
#include "files/ExifEdit.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"
#include "ops/PictureOps.h"

using namespace phototest;

namespace {

constexpr std::size_t NoteBytes = 150000, PieceBytes = 40000; // four pieces

std::vector<std::uint8_t> FileWith(const std::vector<Segment>& segs) {
    TBitmap pic;
    pic.Allocate(6, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            pic.ScanLine(y)[3 * x + 1] = std::uint8_t(30 * x + 20 * y);
    return JpegWith(pic, segs);
}

struct OpenCase {
    std::string name;
    // Changes the file's segments: the main packet first, then the extension's pieces in order.
    std::function<void(std::vector<Segment>&, const ExtendedXmp&)> change;
    bool kept;
};

class ExtendedXmpOpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(ExtendedXmpOpenTest, KeepsTheExtensionOnlyWhenItsPiecesMakeItWhole) {
    const ExtendedXmp x = MakeExtendedXmp(NoteBytes, 1, false);
    std::vector<Segment> segs = {XmpSegment(x.main)};
    for (Segment& s : ExtensionSegments(x, PieceBytes))
        segs.push_back(std::move(s));
    GetParam().change(segs, x);
    const std::vector<std::uint8_t> file = FileWith(segs);

    TBitmap pic;
    DecodeJpegMemory(file.data(), file.size(), "photo.jpg", pic);
    EXPECT_EQ(pic.Width(), 6);
    const bool hasMain = std::any_of(segs.begin(), segs.end(), [&](const Segment& s) {
        return s.data == XmpSegment(x.main).data;
    });
    ASSERT_EQ(bool(pic.Meta()), hasMain);
    if (!hasMain)
        return;
    EXPECT_EQ(pic.Meta()->xmp, x.main);
    if (GetParam().kept) {
        EXPECT_EQ(pic.Meta()->xmpExtension, x.extension);
        EXPECT_EQ(pic.Meta()->xmpExtensionGuid, x.guid);
    } else {
        EXPECT_TRUE(pic.Meta()->xmpExtension.empty());
    }
}

void SetLength(Segment& s, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        s.data[35 + 32 + i] = std::uint8_t(length >> (24 - 8 * i));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ExtendedXmpOpenTest,
    testing::Values(
        OpenCase{"InOrder", [](auto&, const auto&) {}, true},
        OpenCase{"InReverse", [](auto& s, const auto&) { std::reverse(s.begin() + 1, s.end()); },
                 true},
        OpenCase{"BeforeTheMainPacket",
                 [](auto& s, const auto&) { std::rotate(s.begin(), s.begin() + 1, s.end()); },
                 true},
        OpenCase{"PieceMissing", [](auto& s, const auto&) { s.erase(s.begin() + 2); }, false},
        OpenCase{"PieceTwice", [](auto& s, const auto&) { s.push_back(s[2]); }, false},
        OpenCase{"LengthsDisagree",
                 [](auto& s, const auto& x) { SetLength(s[3], x.extension.size() + 1); }, false},
        // Every piece claims a length of nearly 4 GiB: nothing is made of that size.
        OpenCase{"LengthBeyondThePieces",
                 [](auto& s, const auto&) {
                     for (std::size_t i = 1; i < s.size(); ++i)
                         SetLength(s[i], 0xFFFFFFF0u);
                 },
                 false},
        OpenCase{"PiecesOverlap",
                 [](auto& s, const auto& x) {
                     s[2] =
                         ExtensionSegment(x.guid, std::uint32_t(x.extension.size()), PieceBytes - 1,
                                          x.extension.data() + PieceBytes - 1, PieceBytes + 1);
                 },
                 false},
        OpenCase{"OtherGuid",
                 [](auto& s, const auto& x) {
                     const std::string other(32, 'A');
                     for (std::size_t i = 1; i < s.size(); ++i)
                         std::copy(other.begin(), other.end(), s[i].data.begin() + 35);
                     (void)x;
                 },
                 false},
        // Pieces of an earlier version of the extension beside the one the main packet names.
        OpenCase{"StalePiecesBeside",
                 [](auto& s, const auto& x) {
                     const std::vector<std::uint8_t> old(70000, 'x');
                     s.push_back(
                         ExtensionSegment(std::string(32, 'B'), 70000, 0, old.data(), 60000));
                     s.push_back(
                         ExtensionSegment(std::string(32, 'B'), 71000, 60000, old.data(), 10000));
                     (void)x;
                 },
                 true},
        OpenCase{"CutHeader",
                 [](auto& s, const auto& x) {
                     Segment cut = ExtensionSegment(x.guid, 10, 0, nullptr, 0);
                     cut.data.resize(50);
                     s.insert(s.begin() + 2, cut);
                 },
                 true},
        OpenCase{"NoMainPacket", [](auto& s, const auto&) { s.erase(s.begin()); }, false}),
    [](const auto& info) { return info.param.name; });

struct SaveCase {
    std::string name;
    bool orientationInExtension;
    bool quarterTurn;
};

class ExtendedXmpSaveTest : public testing::TestWithParam<SaveCase> {};

// The saved file holds the whole extension, named by the main packet, with the orientation
// normal wherever it was; an extension that had to change carries the digest of its new bytes
// as its GUID.
TEST_P(ExtendedXmpSaveTest, SavedFileCarriesTheExtension) {
    const SaveCase& c = GetParam();
    const ExtendedXmp x = MakeExtendedXmp(NoteBytes, 6, c.orientationInExtension);
    std::vector<Segment> segs = {ExifSegment(MakeExif(1, 6, 4, false)), XmpSegment(x.main)};
    for (Segment& s : ExtensionSegments(x, PieceBytes))
        segs.push_back(std::move(s));
    const std::vector<std::uint8_t> file = FileWith(segs);
    TBitmap pic;
    DecodeJpegMemory(file.data(), file.size(), "photo.jpg", pic);
    if (c.quarterTurn)
        FlipRotatePicture(pic, frQuarterTurnClockwise);
    QTemporaryDir dir;
    const QString path = dir.filePath("saved.jpg");
    SavePicture(path, PictureJpeg, pic);

    TBitmap back;
    LoadPicture(path, PictureJpeg, back);
    ASSERT_TRUE(back.Meta());
    const TPictureMeta& meta = *back.Meta();
    ASSERT_FALSE(meta.xmpExtension.empty());
    EXPECT_EQ(meta.xmpExtensionGuid, XmpGuid(meta.xmpExtension));
    if (!c.orientationInExtension) {
        EXPECT_EQ(meta.xmpExtension, x.extension); // as it came, byte for byte
    }

    const QJsonObject tags = ExiftoolTags(path, {"-XMP:all"});
    if (tags.isEmpty())
        GTEST_SKIP() << "exiftool is not available";
    EXPECT_FALSE(tags.contains("Warning")) << tags["Warning"].toString().toStdString();
    EXPECT_EQ(tags["HasExtendedXMP"].toString().toStdString(), meta.xmpExtensionGuid);
    EXPECT_TRUE(tags["Description"].toString().toStdString() == x.note); // 150 KB
    EXPECT_EQ(tags["Orientation"].toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Packets, ExtendedXmpSaveTest,
                         testing::Values(SaveCase{"OrientationInMain", false, false},
                                         SaveCase{"OrientationInMainTurned", false, true},
                                         SaveCase{"OrientationInExtension", true, false}),
                         [](const auto& info) { return info.param.name; });

// PNG holds a packet of any size in one iTXt chunk: a photo saved as PNG carries its XMP with
// the extension joined in (and its EXIF in an eXIf chunk); saved from the PNG file as JPEG
// again, the packet is split anew into a main packet and an extension.
TEST(ExtendedXmpPng, JoinedInPngAndSplitAgainInJpeg) {
    const ExtendedXmp x = MakeExtendedXmp(NoteBytes, 6, true);
    std::vector<Segment> segs = {ExifSegment(MakeExif(6, 6, 4, true)), XmpSegment(x.main)};
    for (Segment& s : ExtensionSegments(x, PieceBytes))
        segs.push_back(std::move(s));
    const std::vector<std::uint8_t> file = FileWith(segs);
    TBitmap pic;
    DecodeJpegMemory(file.data(), file.size(), "photo.jpg", pic);
    QTemporaryDir dir;
    const QString png = dir.filePath("photo.png"), jpeg = dir.filePath("again.jpg");
    SavePicture(png, PicturePng, pic);
    TBitmap fromPng;
    LoadPicture(png, PicturePng, fromPng);
    ASSERT_TRUE(fromPng.Meta());
    EXPECT_FALSE(fromPng.Meta()->exif.empty());
    EXPECT_GT(fromPng.Meta()->xmp.size(), NoteBytes);
    EXPECT_TRUE(fromPng.Meta()->xmpExtension.empty());
    SavePicture(jpeg, PictureJpeg, fromPng);
    TBitmap back;
    LoadPicture(jpeg, PictureJpeg, back);
    ASSERT_TRUE(back.Meta());
    EXPECT_LT(back.Meta()->xmp.size(), 65000u);
    EXPECT_EQ(back.Meta()->xmpExtensionGuid, XmpGuid(back.Meta()->xmpExtension));

    for (const QString& path : {png, jpeg}) {
        SCOPED_TRACE(path.toStdString());
        const QJsonObject tags = ExiftoolTags(path, {"-EXIF:all", "-XMP:all"});
        if (tags.isEmpty())
            GTEST_SKIP() << "exiftool is not available";
        EXPECT_FALSE(tags.contains("Warning")) << tags["Warning"].toString().toStdString();
        EXPECT_TRUE(tags["Description"].toString().toStdString() == x.note); // 150 KB
        EXPECT_EQ(tags["Model"].toString(), "Test camera");
        EXPECT_EQ(tags["ExifImageWidth"].toInt(), 4); // upright
        EXPECT_TRUE(tags.contains("ThumbnailImage"));
        // Both orientations, EXIF's and XMP's (exiftool shows one tag name for both).
        for (const char* group : {"-EXIF:Orientation", "-XMP:Orientation"})
            EXPECT_EQ(ExiftoolTags(path, {group})["Orientation"].toInt(), 1) << group;
        EXPECT_EQ(tags["HasExtendedXMP"].toString().toStdString(),
                  path == png ? "" : back.Meta()->xmpExtensionGuid);
    }
}

// The packet and its extension joined into one (for PNG and the other formats that hold any
// size in one piece): the extension's properties beside the packet's, the orientation normal,
// no extension named. An extension as writers serialize it that needs no edit goes in as text,
// byte for byte (parsing one of 64 MB takes seconds and many times its size); one of another
// shape, or one that holds a property to set, is parsed and joined all the same.
struct JoinCase {
    const char* name;
    bool orientationInExtension;
    // Changes the extension's text before the join.
    std::function<void(std::string&)> change;
    bool asText;
};

class JoinXmpTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinXmpTest, JoinedPacketHoldsBothAndNamesNoExtension) {
    const JoinCase& c = GetParam();
    ExtendedXmp x = MakeExtendedXmp(NoteBytes, 6, c.orientationInExtension);
    std::string ext(x.extension.begin(), x.extension.end());
    if (c.change)
        c.change(ext);
    x.extension.assign(ext.begin(), ext.end());
    const std::optional<std::vector<std::uint8_t>> joined = JoinXmp(x.main, x.extension, 4, 6);
    ASSERT_TRUE(joined.has_value());
    const std::string text(joined->begin(), joined->end());
    // The extension's description, as it came.
    const std::string description =
        ext.substr(ext.find("<rdf:Description"), ext.rfind("</rdf:Description>") -
                                                     ext.find("<rdf:Description") +
                                                     std::string("</rdf:Description>").size());
    EXPECT_EQ(text.find(description) != std::string::npos, c.asText);
    Exiv2::XmpData data;
    ASSERT_EQ(Exiv2::XmpParser::decode(data, text), 0) << text.substr(0, 2000);
    auto value = [&data](const char* key) {
        auto it = std::find_if(data.begin(), data.end(),
                               [key](const Exiv2::Xmpdatum& d) { return d.key() == key; });
        return it == data.end() ? std::string("(none)") : it->toString();
    };
    EXPECT_EQ(value("Xmp.tiff.Orientation"), "1");
    EXPECT_EQ(value("Xmp.xmpNote.HasExtendedXMP"), "(none)");
    EXPECT_TRUE(value("Xmp.dc.description").find(x.note) != std::string::npos); // 150 KB
    EXPECT_EQ(text.compare(0, 9, "<?xpacket"), 0);
}

// Text put into a packet at a place found in it, built by appending: GCC 12 warns falsely
// (-Wrestrict) on std::string::insert at a position it cannot bound.
void InsertAt(std::string& s, std::size_t at, std::string_view what) {
    std::string joined;
    joined.reserve(s.size() + what.size());
    joined.append(s, 0, at);
    joined.append(what);
    joined.append(s, at, std::string::npos);
    s.swap(joined);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, JoinXmpTest,
    testing::Values(
        JoinCase{"AsWritersWriteIt", false, {}, true},
        JoinCase{"WithDeclarationAndSpaces", false,
                 [](std::string& e) {
                     InsertAt(e, 0, "<?xml version=\"1.0\"?>\n");
                     e.append("\n");
                     InsertAt(e, e.find("<rdf:RDF"), "\n ");
                     InsertAt(e, e.find("</x:xmpmeta>"), "\n");
                 },
                 true},
        JoinCase{"OrientationInExtension", true, {}, false},
        // The description's prefix declared on rdf:RDF: the description alone would lose it.
        JoinCase{"NamespaceOnTheRdfElement", false,
                 [](std::string& e) {
                     const std::string dc = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
                     e.erase(e.find(dc), dc.size());
                     InsertAt(e, e.find("<rdf:Description") - 1, dc);
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A packet is parsed (exiv2 takes seconds and gigabytes for an extension of 64 MB) only when
// it may hold a property that saving sets: one that holds the names only as words of its text,
// or holds none, is passed on byte for byte; one that holds the property is edited.
struct PassCase {
    const char* name;
    const char* description; // inside rdf:Description
    bool edited;
};

class XmpPassThroughTest : public testing::TestWithParam<PassCase> {};

TEST_P(XmpPassThroughTest, OnlyPacketsWithThePropertiesAreParsed) {
    const std::string text =
        std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                    "rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
                    "xmlns:dc='http://purl.org/dc/elements/1.1/' ") +
        GetParam().description + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::vector<std::uint8_t> packet(text.begin(), text.end());
    const std::optional<std::vector<std::uint8_t>> out = EditXmpExtension(packet, 40, 30);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out != packet, GetParam().edited);
    if (GetParam().edited) {
        const std::string edited(out->begin(), out->end());
        EXPECT_NE(edited.find("Orientation=\"1\""), std::string::npos) << edited;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packets, XmpPassThroughTest,
    testing::Values(PassCase{"NoneOfTheProperties", "><dc:format>image/jpeg</dc:format>", false},
                    PassCase{"NamesAsWordsOfText",
                             "><dc:description>Orientation, ImageWidth and tiff:ImageLength, "
                             "tiff:Orientation.</dc:description>",
                             false},
                    PassCase{"TheProperty", "tiff:Orientation='6'>", true},
                    PassCase{"ThePropertyAsElement", "><tiff:Orientation>8</tiff:Orientation>",
                             true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

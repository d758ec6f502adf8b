// What real files carry beyond EXIF, XMP and profiles, and what reading them may cost: the
// Photoshop/IPTC data and comments, the resolution, PNG's colour chunks, UTF-16 XMP, CMYK
// profiles, and the bounds on metadata that hostile files declare. Saved files are read back
// with the program's readers and, where installed, with exiftool.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstring>
#include <lcms2.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "JpegTestFile.h"
#include "PhotoTestFile.h"
#include "PngTestFile.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/BmpWriter.h"
#include "files/ColourProfiles.h"
#include "files/JpegCodec.h"
#include "files/JpegMetadata.h"
#include "files/PictureFile.h"
#include "files/PngCodec.h"
#include "files/ReadWarnings.h"

using namespace phototest;

namespace {

// Fills pic with a gradient, blue-green bytes by position and a fixed third byte of 200, and
// returns the caller's own bitmap so that the call can stand inside another. Values wrap at 256:
// in an 8-wide picture the first byte at x = 7 is 280 - 256 = 24.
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

// Photoshop's resources as a news photo carries them: the IPTC record (keywords, caption,
// copyright) and a resource of another kind.
std::vector<std::uint8_t> PhotoshopResources() {
    // Each dataset is 0x1C, the record number 2, the tag, a 16-bit big-endian length and the value
    // without a terminator. "harbour" under tag 25 becomes 1C 02 19 00 07 and its 7 letters.
    std::vector<std::uint8_t> iptc;
    auto dataset = [&](int tag, const std::string& value) {
        iptc.insert(iptc.end(), {0x1C, 0x02, std::uint8_t(tag), std::uint8_t(value.size() >> 8),
                                 std::uint8_t(value.size())});
        iptc.insert(iptc.end(), value.begin(), value.end());
    };
    // Tag 25 is given twice because a repeated dataset is how IPTC holds a list. The exiftool
    // check further on counts two keywords in an array.
    dataset(25, "harbour");
    dataset(25, "boats");
    dataset(120, "Boats in the harbour at dawn");
    dataset(116, "(c) Pictavo test");
    std::vector<std::uint8_t> out;
    auto resource = [&](int id, const std::vector<std::uint8_t>& data) {
        // Signature, 16-bit id, then an empty name: its length byte 0 and one more 0 to make the
        // name field even. The 32-bit big-endian data size follows.
        out.insert(out.end(), {'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id), 0, 0});
        for (int shift : {24, 16, 8, 0})
            out.push_back(std::uint8_t(data.size() >> shift));
        out.insert(out.end(), data.begin(), data.end());
        // Resource data is padded to an even length, and the size written above does not count the
        // pad byte. The four datasets here come to 12 + 10 + 33 + 21 = 76 bytes, so they need
        // none.
        if (data.size() % 2)
            out.push_back(0);
    };
    resource(0x0404, iptc);
    resource(0x0406, {0, 1, 2, 3, 4, 5}); // JPEG quality, of no use to us but carried
    return out;
}

Segment PhotoshopSegment(const std::vector<std::uint8_t>& resources) {
    static const char id[] = "Photoshop 3.0"; // with its 0 byte
    // Marker 0xED is APP13. sizeof id is 14, the 13 characters and the 0, so the resources start
    // at offset 14 of the segment's data.
    Segment s{0xED, std::vector<std::uint8_t>(sizeof id + resources.size())};
    std::memcpy(s.data.data(), id, sizeof id);
    std::copy(resources.begin(), resources.end(), s.data.begin() + sizeof id);
    return s;
}

// A JPEG COM segment (0xFE): the bare characters, with no identifier in front and no 0 at the end,
// since the segment's length bounds them.
Segment Comment(const std::string& text) {
    return Segment{0xFE, std::vector<std::uint8_t>(text.begin(), text.end())};
}

using Picture = std::unique_ptr<TBitmap>;

// Chooses the reader by the file's first bytes and not by name, which is only passed on to it;
// several tests give names without an extension. Whatever is neither PNG nor BMP goes to the JPEG
// reader. A reader's exception passes through to the caller.
Picture Decode(const std::vector<std::uint8_t>& file, const QString& name,
               TReadWarnings* warnings = nullptr) {
    // Must be set up before the reader runs and live until it is done, so that warnings raised on
    // the way land in the caller's list.
    TReadWarningsScope collect(warnings);
    auto pic = std::make_unique<TBitmap>();
    if (file.size() >= 8 && IsPngSignature(file.data(), 8))
        DecodePngMemory(file.data(), file.size(), name, *pic);
    else if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M')
        ReadBmpMemory(file.data(), file.size(), name, *pic);
    else
        DecodeJpegMemory(file.data(), file.size(), name, *pic);
    return pic;
}

// Encodes in memory and copies the result into a vector, because the encoder's buffer is released
// with j when the function returns.
std::vector<std::uint8_t> AsJpeg(const TBitmap& pic) {
    JpegBytes j = EncodeJpeg(pic, "out.jpg");
    return {j.data.get(), j.data.get() + j.size};
}
std::vector<std::uint8_t> AsPng(const TBitmap& pic) {
    PngBytes p = EncodePng(pic, "out.png");
    return {p.data.get(), p.data.get() + p.size};
}

// A file of the bytes in dir, for exiftool.
QString Written(const QTemporaryDir& dir, const char* name, const std::vector<std::uint8_t>& v) {
    // The file is closed when f goes out of scope on return, so its bytes are flushed before
    // exiftool is started on the path. It lasts as long as dir does, so dir must outlive the use
    // of the path.
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(v.data()), qint64(v.size()));
    return path;
}

// Returns null both when the picture has no metadata and when no text has the keyword, so the
// tests assert the result before using it. The comparison is exact, including case. The pointer
// leads into the picture's metadata and is good only while that lives.
const TPictureText* FindText(const TBitmap& pic, const std::string& keyword) {
    if (!pic.Meta())
        return nullptr;
    for (const TPictureText& t : pic.Meta()->texts)
        if (t.keyword == keyword)
            return &t;
    return nullptr;
}

// A PNG file of a small picture with the chunks given after its header.
std::vector<std::uint8_t>
PngWith(const std::vector<std::pair<const char*, std::vector<std::uint8_t>>>& chunks) {
    pngtest::PngLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.sample = [](int x, int y, int c) { return unsigned(50 * x + 20 * y + 30 * c); };
    std::vector<std::uint8_t> file = pngtest::MakePng(layout);
    std::vector<std::uint8_t> extra;
    for (const auto& [type, data] : chunks)
        pngtest::Chunk(extra, type, data);
    // 33 is the 8-byte signature plus the IHDR chunk: 4 bytes of length, 4 of type, 13 of data and
    // 4 of check. The extra chunks thus come before the palette and image data, where PNG requires
    // its colour chunks. The tests that damage a chunk count on the first extra one starting at
    // this offset.
    file.insert(file.begin() + 33, extra.begin(), extra.end()); // after the signature and IHDR
    return file;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// compress2 reads size as the room available and overwrites it with the length produced. The
// vector is then cut to that, or unused bytes would follow the stream.
std::vector<std::uint8_t> Compressed(const std::string& s) {
    uLongf size = compressBound(uLong(s.size()));
    std::vector<std::uint8_t> z(size);
    compress2(z.data(), &size, reinterpret_cast<const Bytef*>(s.data()), uLong(s.size()), 9);
    z.resize(size);
    return z;
}

// A tEXt chunk is the keyword, a 0 byte and the text up to the chunk's end. The separator is built
// as a counted string because a "\0" literal would append nothing.
std::vector<std::uint8_t> TextChunk(const std::string& key, const std::string& text) {
    return Bytes(key + std::string(1, '\0') + text);
}
std::vector<std::uint8_t> ZtxtChunk(const std::string& key, const std::string& text) {
    // The first 0 ends the keyword, the second is the compression method, 0 for deflate.
    std::vector<std::uint8_t> v = Bytes(key + std::string(2, '\0'));
    const std::vector<std::uint8_t> z = Compressed(text);
    v.insert(v.end(), z.begin(), z.end());
    return v;
}
std::vector<std::uint8_t> ItxtChunk(const std::string& key, const std::string& lang,
                                    const std::string& text) {
    // After the keyword come its 0, the compression flag 0 (not compressed) and the method 0. The
    // two zeros after the language end the language tag and an empty translated keyword. The text
    // is UTF-8.
    return Bytes(key + std::string(3, '\0') + lang + std::string(2, '\0') + text);
}

// ---- Photoshop/IPTC data and comments ----

TEST(KeptMetadata, PhotoshopDataAndCommentsSurviveJpegAndPng) {
    const std::vector<std::uint8_t> resources = PhotoshopResources();
    TBitmap plain;
    const std::vector<std::uint8_t> file =
        JpegWith(Colours(plain, 8, 6), {PhotoshopSegment(resources), Comment("Taken at dawn")});
    const Picture pic = Decode(file, "news.jpg");
    ASSERT_TRUE(pic->Meta());
    EXPECT_EQ(pic->Meta()->photoshop, resources);
    ASSERT_TRUE(FindText(*pic, "Comment"));
    EXPECT_EQ(FindText(*pic, "Comment")->text, "Taken at dawn");

    const std::vector<std::uint8_t> jpeg = AsJpeg(*pic), png = AsPng(*pic);
    const Picture viaPng = Decode(png, "news.png");
    // Goes on from the PNG and not from the first JPEG, so the data has been through both formats
    // by the end. Anything lost or rewritten in the PNG form would show in the second picture of
    // the loop.
    const Picture backToJpeg = Decode(AsJpeg(*viaPng), "again.jpg");
    for (const TBitmap* back : {viaPng.get(), backToJpeg.get()}) {
        ASSERT_TRUE(back->Meta());
        EXPECT_EQ(back->Meta()->photoshop, resources); // unchanged, byte for byte
        ASSERT_TRUE(FindText(*back, "Comment"));
        EXPECT_EQ(FindText(*back, "Comment")->text, "Taken at dawn");
    }
    // The JPEG file holds the APP13 segment as it was.
    const std::vector<std::uint8_t> segment = PhotoshopSegment(resources).data;
    EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), segment.begin(), segment.end()), jpeg.end());

    QTemporaryDir dir;
    for (const auto& [name, bytes] : {std::pair{"news.jpg", jpeg}, std::pair{"news.png", png}}) {
        const QJsonObject tags =
            ExiftoolTags(Written(dir, name, bytes),
                         {"-Keywords", "-Caption-Abstract", "-CopyrightNotice", "-Comment"});
        // No tags at all is taken to mean that exiftool is absent. The checks with the program's
        // own readers have run by now, so the skip leaves out just the outside opinion.
        if (tags.isEmpty())
            GTEST_SKIP() << "exiftool is not installed";
        EXPECT_EQ(tags["Caption-Abstract"].toString(), "Boats in the harbour at dawn") << name;
        EXPECT_EQ(tags["CopyrightNotice"].toString(), "(c) Pictavo test") << name;
        EXPECT_EQ(tags["Keywords"].toArray().size(), 2) << name;
        EXPECT_EQ(tags["Comment"].toString(), "Taken at dawn") << name;
        EXPECT_FALSE(tags.contains("Warning"))
            << name << ": " << tags["Warning"].toString().toStdString();
    }
}

TEST(KeptMetadata, PngTextChunksAreKeptAndTheCommentGoesIntoJpeg) {
    const std::string longText(3000, 'w');
    // One chunk for each way PNG stores text. The tEXt values are Latin-1 and must come out as
    // UTF-8, so E9 in the author's name becomes C3 A9, while the iTXt value is UTF-8 already and
    // must not be converted again.
    const std::vector<std::uint8_t> file = PngWith({
        {"tEXt", TextChunk("Title", "Harbour")},
        {"tEXt", TextChunk("Author", "J\xE9r\xF4me")}, // Latin-1
        {"zTXt", ZtxtChunk("Description", longText)},
        {"iTXt", ItxtChunk("Copyright", "fr", "\xC2\xA9 \xE6\xB8\xAF")}, // UTF-8
        {"tEXt", TextChunk("comment", "a comment")},                     // as ImageMagick spells it
        {"tEXt", TextChunk("date:create", "2026-05-01")},                // not carried
    });
    const Picture pic = Decode(file, "texts.png");
    const Picture back = Decode(AsPng(*pic), "again.png");
    // The same checks hold for the first reading and for a picture saved and read again, so the
    // writer must choose a chunk type that brings each text and its language back. Five of the six
    // texts remain; date:create is the one dropped.
    for (const TBitmap* p : {pic.get(), back.get()}) {
        ASSERT_TRUE(p->Meta());
        EXPECT_EQ(p->Meta()->texts.size(), 5u);
        ASSERT_TRUE(FindText(*p, "Author"));
        EXPECT_EQ(FindText(*p, "Author")->text, "J\xC3\xA9r\xC3\xB4me");
        ASSERT_TRUE(FindText(*p, "Description"));
        EXPECT_EQ(FindText(*p, "Description")->text, longText);
        ASSERT_TRUE(FindText(*p, "Copyright"));
        EXPECT_EQ(FindText(*p, "Copyright")->text, "\xC2\xA9 \xE6\xB8\xAF");
        EXPECT_EQ(FindText(*p, "Copyright")->language, "fr");
        EXPECT_FALSE(FindText(*p, "date:create"));
    }
    const Picture jpeg = Decode(AsJpeg(*pic), "texts.jpg");
    // JPEG comments have no keyword, and the reader files them under "Comment". Finding "a
    // comment" here shows that the lower-case PNG keyword was recognised as the picture's comment
    // on saving.
    ASSERT_TRUE(FindText(*jpeg, "Comment"));
    EXPECT_EQ(FindText(*jpeg, "Comment")->text, "a comment");
    EXPECT_FALSE(FindText(*jpeg, "Title")); // JPEG has no place for it
}

// ---- resolution ----

TEST(KeptMetadata, ResolutionIsWrittenInEveryFormat) {
    TBitmap pic;
    Colours(pic, 6, 4);
    auto meta = std::make_shared<TPictureMeta>();
    meta->resolution = {300, 300, TResolution::Inch};
    // The EXIF block has a resolution of its own, so the saved JPEG holds the value in two places,
    // and the exiftool check below wants both to follow the 300 dpi set above.
    meta->exif = MakeExif(1, 6, 4, false);
    pic.SetMeta(meta);
    const std::vector<std::uint8_t> jpeg = AsJpeg(pic), png = AsPng(pic);
    const std::vector<std::uint8_t> bmp = EncodeBmp(pic);
    // JFIF: unit 1 (dots per inch), 300 x 300.
    ASSERT_GT(jpeg.size(), 18u);
    // The JFIF header's unit is at offset 13: 2 bytes of SOI, 2 of marker, 2 of length, 5 of
    // identifier and 2 of version come first. The densities follow as big-endian pairs, 300 being
    // 01 2C.
    EXPECT_EQ(jpeg[13], 1);
    EXPECT_EQ(jpeg[14] << 8 | jpeg[15], 300);
    EXPECT_EQ(jpeg[16] << 8 | jpeg[17], 300);
    // BMP: pixels per metre.
    EXPECT_EQ(bmp[38] | bmp[39] << 8, 11811);
    // Through PNG's pixels per metre and BMP's, and back into JPEG: 300 dpi again.
    for (const auto* file : {&png, &bmp}) {
        // Reading gives 11811 * 0.0254 = 299.9994 dpi, so the way back into JPEG has to round;
        // cutting off the fraction would write 299.
        const Picture p = Decode(*file, "r");
        ASSERT_TRUE(p->Meta());
        const std::vector<std::uint8_t> again = AsJpeg(*p);
        EXPECT_EQ(again[13], 1);
        EXPECT_EQ(again[14] << 8 | again[15], 300);
    }
    QTemporaryDir dir;
    for (const auto& [name, bytes] :
         {std::pair{"r.jpg", jpeg}, std::pair{"r.png", png}, std::pair{"r.bmp", bmp}}) {
        const QJsonObject tags =
            ExiftoolTags(Written(dir, name, bytes), {"-XResolution", "-PixelsPerUnitX",
                                                     "-PixelsPerMeterX", "-EXIF:ResolutionUnit"});
        if (tags.isEmpty())
            GTEST_SKIP() << "exiftool is not installed";
        if (std::string(name) == "r.jpg") {
            EXPECT_EQ(tags["XResolution"].toDouble(), 300) << name;
            EXPECT_EQ(tags["ResolutionUnit"].toInt(), 2) << name; // EXIF in step: inches
        } else {
            // exiftool names the same figure differently in each format, and both of these hold
            // whole pixels per metre.
            const char* key = std::string(name) == "r.png" ? "PixelsPerUnitX" : "PixelsPerMeterX";
            EXPECT_EQ(tags[key].toInt(), 11811) << name;
        }
    }
}

TEST(KeptMetadata, JfifDensityInCentimetresAndAspectAreKept) {
    jpegtest::JpegRecipe recipe;
    recipe.pixel = [](int x, int y, std::uint8_t* out) {
        out[0] = out[1] = out[2] = std::uint8_t(x * y);
    };
    // Unit 2 is dots per centimetre; unit 0 means that the two numbers are just a pixel aspect
    // ratio. The 2:1 case has unequal values, so swapped axes would be noticed, and it must not be
    // turned into a real resolution.
    for (const auto& [unit, x, y] : {std::tuple{2, 118, 118}, std::tuple{0, 2, 1}}) {
        std::vector<std::uint8_t> file = jpegtest::MakeJpeg(recipe);
        // The bytes patched below are the unit and densities only if JFIF is the first segment, so
        // the test stops here when it is not.
        ASSERT_EQ(file[3], 0xE0); // the JFIF segment
        file[13] = std::uint8_t(unit);
        file[14] = std::uint8_t(x >> 8);
        file[15] = std::uint8_t(x);
        file[16] = std::uint8_t(y >> 8);
        file[17] = std::uint8_t(y);
        const Picture pic = Decode(file, "d.jpg");
        ASSERT_TRUE(pic->Meta()) << unit;
        const std::vector<std::uint8_t> again = AsJpeg(*pic);
        EXPECT_EQ(again[13], unit);
        EXPECT_EQ(again[14] << 8 | again[15], x);
        EXPECT_EQ(again[16] << 8 | again[17], y);
    }
}

// ---- colour chunks ----

std::vector<std::uint8_t> Be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The decoding curve's value at the middle of the range, through the profile.
double MidGrey(const std::vector<std::uint8_t>& icc) {
    // Returns -1 for data that is no profile, an empty vector included, which lies outside the
    // tolerance of each curve value compared below.
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!p)
        return -1;
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Converts to XYZ relative to white, where white has Y = 1. With equal red, green and blue the
    // primaries' shares of Y add up to 1, so Y is the tone curve's own value at 0.5.
    cmsHTRANSFORM t =
        cmsCreateTransform(p, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const double in[3] = {0.5, 0.5, 0.5};
    cmsCIEXYZ out{};
    cmsDoTransform(t, in, &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    cmsCloseProfile(p);
    return out.Y;
}

TEST(KeptMetadata, ColourChunksAreKeptInPngAndBecomeAProfileElsewhere) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::vector<std::uint8_t>>> chunks;
        double midGrey; // < 0: no profile needed (sRGB)
    };
    // gAMA stores the encoding exponent times 100000: 55556 stands for 1/1.8, so 0.5 decodes to
    // 0.5^1.8 = 0.287, and 100000 is linear. 45455, or 1/2.2, is accepted as sRGB and gives no
    // profile.
    const Case cases[] = {
        {"Linear", {{"gAMA", Be32(100000)}}, 0.5},
        {"Gamma18", {{"gAMA", Be32(55556)}}, 0.287},      // 0.5^1.8
        {"DisplayP3", {{"cICP", {12, 13, 0, 1}}}, 0.214}, // the sRGB curve
        {"Srgb", {{"sRGB", {0}}, {"gAMA", Be32(45455)}}, -1},
        {"SrgbByGamma", {{"gAMA", Be32(45455)}}, -1},
        {"SrgbByPrimaries",
         {{"cHRM",
           [] {
               // White point, red, green and blue as x, y pairs times 100000, so 31270, 32900 is
               // 0.3127, 0.3290. These are sRGB's own primaries, and with no gamma given the
               // picture needs no profile.
               std::vector<std::uint8_t> v;
               for (std::uint32_t x :
                    {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
                   pngtest::Put32(v, x);
               return v;
           }()}},
         -1},
    };
    for (const Case& c : cases) {
        const Picture pic = Decode(PngWith(c.chunks), "c.png");
        ASSERT_TRUE(pic->Meta()) << c.name;
        EXPECT_EQ(pic->Meta()->colourChunks.size(), c.chunks.size()) << c.name;
        // PNG: the chunks as they were, and no profile added.
        const Picture png = Decode(AsPng(*pic), "c2.png");
        ASSERT_TRUE(png->Meta()) << c.name;
        ASSERT_EQ(png->Meta()->colourChunks.size(), c.chunks.size()) << c.name;
        // Order counts as well as content: the chunks are compared by position with the list they
        // were made from. The type is read as exactly four characters, with no reliance on a
        // closing 0.
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(std::string(png->Meta()->colourChunks[i].type, 4), c.chunks[i].first);
            EXPECT_EQ(png->Meta()->colourChunks[i].data, c.chunks[i].second) << c.name;
        }
        EXPECT_TRUE(png->Meta()->iccProfile.empty()) << c.name;
        // JPEG and BMP: a profile that says the same, also what the view shows the picture by.
        const Picture jpeg = Decode(AsJpeg(*pic), "c.jpg");
        const Picture bmp = Decode(EncodeBmp(*pic), "c.bmp");
        if (c.midGrey < 0) {
            EXPECT_TRUE(pic->Meta()->Profile().empty()) << c.name;
            // A saved file may come back with no metadata at all, which satisfies the rule as well
            // as metadata with an empty profile does.
            EXPECT_TRUE(!jpeg->Meta() || jpeg->Meta()->iccProfile.empty()) << c.name;
            continue;
        }
        EXPECT_NEAR(MidGrey(pic->Meta()->Profile()), c.midGrey, 0.01) << c.name;
        for (const TBitmap* p : {jpeg.get(), bmp.get()}) {
            ASSERT_TRUE(p->Meta()) << c.name;
            // The whole profile is compared, byte for byte, so Profile() has to build the same
            // bytes each time it is asked, in the writers as here.
            EXPECT_EQ(p->Meta()->iccProfile, pic->Meta()->Profile()) << c.name;
        }
    }
}

// ---- XMP in UTF-16 ----

TEST(KeptMetadata, Utf16XmpBecomesUtf8InPng) {
    const std::vector<std::uint8_t> utf8 = MakeXmp(1);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
    std::vector<std::uint8_t> utf16 = {0xFE, 0xFF}; // big-endian, with its byte order mark
    for (QChar c : text) {
        // Each UTF-16 code unit is written high byte first, to agree with the FE FF mark at the
        // start.
        utf16.push_back(std::uint8_t(c.unicode() >> 8));
        utf16.push_back(std::uint8_t(c.unicode()));
    }
    TBitmap plain;
    const Picture pic = Decode(JpegWith(Colours(plain, 4, 4), {XmpSegment(utf16)}), "u16.jpg");
    ASSERT_TRUE(pic->Meta());
    EXPECT_EQ(pic->Meta()->xmp, utf16); // kept as it was, for JPEG
    const Picture png = Decode(AsPng(*pic), "u16.png");
    ASSERT_TRUE(png->Meta());
    const std::string packet(png->Meta()->xmp.begin(), png->Meta()->xmp.end());
    // Both checks are needed: ASCII letters in UTF-16 have a 0 byte each, so a plain search finds
    // the name only in converted text, and the absence of 0 bytes rules out a remnant of the old
    // form.
    EXPECT_NE(packet.find("tiff:Orientation"), std::string::npos) << packet;
    EXPECT_EQ(packet.find('\0'), std::string::npos);
}

// ---- CMYK ----

// A CMYK output profile whose inks give neutral greys by the black ink alone: lightness
// 30 with all of it.
std::vector<std::uint8_t> CmykProfile() {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    // Two grid points for each of the four inks, three outputs. The sampler sees only no ink or
    // full ink and the engine interpolates between, which is enough because lightness falls in a
    // straight line with black: 90 without it, 30 with all.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            const double l = 90 - 60 * in[3] / 65535.0;
            // Lightness 0 to 100 is spread over 16 bits, so 30 is stored as 19660. 0x8080 is the
            // zero of the a and b axes, which makes each result neutral.
            out[0] = cmsUInt16Number(l / 100 * 65535);
            out[1] = out[2] = 0x8080;
            return TRUE;
        },
        nullptr, 0);
    // The pipeline owns the table from here on, so only the pipeline is freed, and that after
    // cmsWriteTag has made its own copy.
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, clut);
    cmsWriteTag(p, cmsSigAToB0Tag, a2b);
    cmsPipelineFree(a2b);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return SaveProfile(p);
}

TEST(KeptMetadata, CmykIsConvertedThroughItsProfileAndTheProfileIsNotKept) {
    const std::vector<std::uint8_t> icc = CmykProfile();
    ASSERT_EQ(ProfileColourSpace(icc), IccCmyk);
    jpegtest::JpegRecipe recipe;
    recipe.components = 4;
    recipe.input = JCS_CMYK;
    // Full ink, as Adobe's files store it (inverted: 0 is all of it).
    recipe.pixel = [](int, int, std::uint8_t* out) { std::memset(out, 0, 4); };
    const std::vector<std::uint8_t> plain = jpegtest::MakeJpeg(recipe);
    std::vector<Segment> segs = IccSegments(icc, 60000);
    // The profile's segments go straight after the two SOI bytes, ahead of all else in the file;
    // the rest of the plain file is added behind them unchanged. Both files therefore have the
    // same image data, and a difference in colour can come only from the profile.
    std::vector<std::uint8_t> file(plain.begin(), plain.begin() + 2);
    for (const Segment& s : segs) {
        // A JPEG segment's length counts its own two bytes but not the marker. Pieces of 60000
        // bytes keep it within the 16 bits it has.
        const std::size_t len = s.data.size() + 2;
        file.insert(file.end(),
                    {0xFF, std::uint8_t(s.code), std::uint8_t(len >> 8), std::uint8_t(len & 0xFF)});
        file.insert(file.end(), s.data.begin(), s.data.end());
    }
    file.insert(file.end(), plain.begin() + 2, plain.end());
    const Picture withProfile = Decode(file, "cmyk.jpg"), without = Decode(plain, "plain.jpg");
    // Without a profile full ink is black; through this one it is a dark grey (lightness 30).
    EXPECT_EQ(without->PixelColor(3, 3) & 0xFFFFFF, 0u);
    const std::uint32_t c = withProfile->PixelColor(3, 3);
    const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
    // Lightness 30 is about 71 of 255 in sRGB. The wide bounds leave room for rounding and
    // rendering, yet exclude the 0 of the conversion without a profile; green and blue must stay
    // near red because the profile gives greys.
    EXPECT_GT(r, 50);
    EXPECT_LT(r, 95);
    EXPECT_NEAR(g, r, 3);
    EXPECT_NEAR(b, r, 3);
    // The pixels are RGB once converted, so the CMYK profile would describe them wrongly if it
    // stayed with the picture or got into a saved file.
    EXPECT_TRUE(!withProfile->Meta() || withProfile->Meta()->iccProfile.empty());
    for (const auto& saved : {AsJpeg(*withProfile), AsPng(*withProfile)}) {
        const Picture back = Decode(saved, "o");
        EXPECT_TRUE(!back->Meta() || back->Meta()->iccProfile.empty());
    }
}

TEST(KeptMetadata, AProfileOfAnotherColourSpaceIsNeverWritten) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    const std::vector<std::uint8_t> grey = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    // The picture is 24-bit RGB, and neither a grey nor a CMYK profile can describe it. Such a
    // profile is set directly in the metadata here, past the readers, so it is the three writers
    // that have to leave it out.
    for (const std::vector<std::uint8_t>& icc : {grey, CmykProfile()}) {
        TBitmap pic;
        Colours(pic, 4, 4);
        auto meta = std::make_shared<TPictureMeta>();
        meta->iccProfile = icc;
        meta->exif = MakeExif(1, 4, 4, false);
        pic.SetMeta(meta);
        for (const auto& saved : {AsJpeg(pic), AsPng(pic), EncodeBmp(pic)}) {
            const Picture back = Decode(saved, "g");
            EXPECT_TRUE(!back->Meta() || back->Meta()->iccProfile.empty());
        }
    }
}

// ---- what hostile files may cost ----

TEST(BoundedMetadata, APngChunkLongerThanTheRestOfTheFileIsRefused) {
    // Text, other known chunks and an unknown type must all be refused, so the length has to be
    // checked whatever the chunk is. The data behind it is the same short text each time and does
    // not matter.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "abCd"}) {
        std::vector<std::uint8_t> file = PngWith({{type, TextChunk("Comment", "x")}});
        // The chunk's length says 2^31 - 1 bytes in a file of a few dozen.
        file[33] = 0x7F;
        // The length field is big-endian and starts at offset 33, so it now reads 7F FF FF FF, or
        // 2147483647, the figure looked for in the message.
        file[34] = file[35] = file[36] = 0xFF;
        TBitmap pic;
        try {
            DecodePngMemory(file.data(), file.size(), "huge.png", pic);
            ADD_FAILURE() << type << " was read";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("huge.png"), std::string::npos) << what;
            EXPECT_NE(what.find("2147483647 bytes is longer than"), std::string::npos) << what;
        }
        // The bitmap is declared outside the try block so that it can be looked at after the
        // exception: a refused file must leave no half-made picture behind.
        EXPECT_TRUE(pic.Empty());
    }
}

TEST(BoundedMetadata, PngTextIsKeptWithinOneBudgetAndTheRestPassedOver) {
    // Comments that inflate to 4 MiB each from a few kilobytes: only what fits the budget is
    // kept; chunks of keywords the program does not carry cost nothing; the picture opens.
    const std::string bomb(std::size_t{4} << 20, 'z');
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> chunks;
    // The eight comments would inflate to 32 MiB and the hundred date:create texts to 400 MiB
    // more. The title comes last, so it is found only if the reader goes on past the chunks that
    // it leaves out.
    for (int i = 0; i < 8; ++i)
        chunks.push_back({"zTXt", ZtxtChunk("Comment", bomb)});
    for (int i = 0; i < 100; ++i)
        chunks.push_back({"zTXt", ZtxtChunk("date:create", bomb)});
    chunks.push_back({"tEXt", TextChunk("Title", "still here")});
    TReadWarnings warnings;
    const Picture pic = Decode(PngWith(chunks), "bomb.png", &warnings);
    ASSERT_EQ(pic->Width(), 3);
    ASSERT_TRUE(pic->Meta());
    std::size_t kept = 0;
    for (const TPictureText& t : pic->Meta()->texts)
        kept += t.text.size();
    EXPECT_LE(kept, PngMetadataBudget);
    // The bounds work together: the budget caps the total, and at least two whole comments, 8 MiB,
    // must remain, so dropping all text would fail too.
    EXPECT_GE(kept, 2 * bomb.size());
    EXPECT_TRUE(FindText(*pic, "Title"));
    // Several chunks are passed over, but the user is to get one line for the file and not one for
    // each chunk.
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_NE(warnings.Lines[0].find("bomb.png"), std::string::npos);
    EXPECT_NE(warnings.Lines[0].find("passed over"), std::string::npos);
}

TEST(BoundedMetadata, ADamagedTextChunkIsPassedOver) {
    std::vector<std::uint8_t> file =
        PngWith({{"tEXt", TextChunk("Comment", "broken")}, {"tEXt", TextChunk("Title", "whole")}});
    // 33 is where the chunk starts, 8 skips its length and type, and 9 skips "Comment", its 0 and
    // the "b", so the "r" of "broken" is changed. The stored CRC no longer matches, while the
    // length is intact and the next chunk can still be found.
    file[33 + 8 + 9] ^= 0xFF; // a byte of the first chunk's text: its check fails
    const Picture pic = Decode(file, "crc.png");
    EXPECT_FALSE(FindText(*pic, "Comment"));
    EXPECT_TRUE(FindText(*pic, "Title"));
}

TEST(BoundedMetadata, OnlyTheJpegMarkersInUseAreKept) {
    const std::vector<std::uint8_t> first = MakeExif(1, 4, 4, false);
    std::vector<std::uint8_t> second = MakeExif(3, 4, 4, false);
    // Two EXIF blocks with different content: the first one is to be kept, and the second must
    // neither replace it nor be joined to it.
    std::vector<Segment> segs = {ExifSegment(first), ExifSegment(second)};
    for (int i = 0; i < 1000; ++i) // empty and unknown segments: passed over
        segs.push_back(Segment{0xE1, {}});
    segs.push_back(Segment{0xE1, Bytes(std::string(60000, 'q'))});
    // Pieces of an extension the main packet does not name.
    const ExtendedXmp x = MakeExtendedXmp(100000, 1, true);
    segs.push_back(XmpSegment(MakeXmp(1)));
    for (Segment& s : ExtensionSegments(x, 30000))
        segs.push_back(std::move(s));
    TBitmap plain;
    const Picture pic = Decode(JpegWith(Colours(plain, 4, 4), segs), "many.jpg");
    ASSERT_TRUE(pic->Meta());
    EXPECT_EQ(pic->Meta()->exif, first);
    EXPECT_TRUE(pic->Meta()->xmpExtension.empty());
}

TEST(BoundedMetadata, JpegCommentsPastTheBudgetArePassedOverWithAWarning) {
    // 72 MiB of comments in 64 KiB segments, past the 64 MiB budget.
    std::vector<Segment> segs;
    // 65533 is the most a segment can hold, as the 16-bit length includes its own two bytes. 1152
    // of them make 75494016 bytes.
    for (int i = 0; i < 1152; ++i)
        segs.push_back(Comment(std::string(65533, char('a' + i % 26))));
    TBitmap plain;
    TReadWarnings warnings;
    const Picture pic = Decode(JpegWith(Colours(plain, 4, 4), segs), "talk.jpg", &warnings);
    ASSERT_EQ(pic->Width(), 4);
    ASSERT_TRUE(pic->Meta());
    std::size_t kept = 0;
    for (const TPictureText& t : pic->Meta()->texts)
        kept += t.text.size();
    EXPECT_LE(kept, TJpegMarkerKeeper::MarkerBudget);
    // Keeping must go on until the budget is nearly full. By text bytes alone, 1024 comments
    // (67105792 bytes) fit into 64 MiB with 3072 to spare; the 1 MiB allowed here leaves room for
    // other ways of counting.
    EXPECT_GE(kept, TJpegMarkerKeeper::MarkerBudget - (std::size_t{1} << 20));
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_NE(warnings.Lines[0].find("talk.jpg"), std::string::npos);
}

} // namespace

namespace {

// A photo whose JFIF header gives no resolution (1:1, no unit) but whose EXIF data does (72
// dpi, as cameras write): the EXIF resolution is the picture's, written into PNG's pHYs.
TEST(KeptMetadata, ExifResolutionStandsWhereJfifGivesNone) {
    TBitmap plain;
    const Picture pic =
        Decode(JpegWith(Colours(plain, 4, 4), {ExifSegment(MakeExif(1, 4, 4, false))}), "cam.jpg");
    ASSERT_TRUE(pic->Meta());
    EXPECT_EQ(pic->Meta()->resolution.x, 72);
    EXPECT_EQ(pic->Meta()->resolution.unit, TResolution::Inch);
    const Picture png = Decode(AsPng(*pic), "cam.png");
    ASSERT_TRUE(png->Meta());
    // 72 / 0.0254 is 2834.6, and pHYs holds whole pixels per metre, so 2835 comes back.
    EXPECT_NEAR(png->Meta()->resolution.PerMetreX(), 2835, 0.5);
}

} // namespace

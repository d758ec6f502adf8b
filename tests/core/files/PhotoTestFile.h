#pragma once

// Photo files for the metadata tests: EXIF made with exiv2 (orientation, pixel dimensions,
// a thumbnail), an XMP packet, a real ICC profile from LittleCMS, spliced as marker segments
// into a JPEG file of a known picture.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/TBitmap.h"
#include "files/JpegCodec.h"

namespace phototest {

// TIFF-structured EXIF: the given orientation and pixel dimensions, a camera model and, when
// asked, a small JPEG thumbnail, besides the tags every camera writes.
inline std::vector<std::uint8_t> MakeExif(int orientation, int w, int h, bool thumbnail) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Model"] = "Test camera";
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t(2);
    exif["Exif.Image.YCbCrPositioning"] = std::uint16_t(1);
    for (const auto& [key, bytes] : {std::pair{"Exif.Photo.ExifVersion", "48 50 51 50"},
                                     std::pair{"Exif.Photo.FlashpixVersion", "48 49 48 48"},
                                     std::pair{"Exif.Photo.ComponentsConfiguration", "1 2 3 0"}}) {
        Exiv2::DataValue v(Exiv2::undefined);
        v.read(bytes);
        exif[key] = v;
    }
    exif["Exif.Photo.ColorSpace"] = std::uint16_t(1);
    exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(w);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(h);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
    if (thumbnail) {
        TBitmap small;
        small.Allocate(8, 8, pf24bit);
        JpegBytes jpeg = EncodeJpeg(small, "thumb.jpg");
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            jpeg.data.get(), long(jpeg.size), Exiv2::URational(72, 1), Exiv2::URational(72, 1), 2);
    }
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return {blob.begin(), blob.end()};
}

inline std::vector<std::uint8_t> MakeXmp(int orientation) {
    const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" tiff:Orientation=\"" +
        std::to_string(orientation) +
        "\"><dc:creator><rdf:Seq><rdf:li>Someone</rdf:li></rdf:Seq></dc:creator>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return {packet.begin(), packet.end()};
}

// The bytes of a profile made with LittleCMS, which is closed.
inline std::vector<std::uint8_t> SaveProfile(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// A real profile: sRGB, or a wide-gamut RGB one (Adobe RGB primaries, gamma 2.2).
inline std::vector<std::uint8_t> MakeProfile(bool wide) {
    cmsHPROFILE p = nullptr;
    if (!wide) {
        p = cmsCreate_sRGBProfile();
    } else {
        cmsCIExyY white{0.3127, 0.3290, 1.0};
        cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        p = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(gamma);
    }
    return SaveProfile(p);
}

struct Segment {
    int code; // 0xE1 for APP1, 0xE2 for APP2
    std::vector<std::uint8_t> data;
};

inline Segment ExifSegment(const std::vector<std::uint8_t>& tiff) {
    Segment s{0xE1, std::vector<std::uint8_t>(6 + tiff.size())};
    std::memcpy(s.data.data(), "Exif\0", 6);
    std::copy(tiff.begin(), tiff.end(), s.data.begin() + 6);
    return s;
}

inline Segment XmpSegment(const std::vector<std::uint8_t>& packet) {
    const std::string id = "http://ns.adobe.com/xap/1.0/";
    Segment s{0xE1, std::vector<std::uint8_t>(id.begin(), id.end())};
    s.data.push_back(0);
    s.data.insert(s.data.end(), packet.begin(), packet.end());
    return s;
}

// The profile in chunks of at most chunkBytes, numbered seq of count.
inline std::vector<Segment> IccSegments(const std::vector<std::uint8_t>& icc,
                                        std::size_t chunkBytes) {
    std::vector<Segment> out;
    const std::size_t count = (icc.size() + chunkBytes - 1) / chunkBytes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "ICC_PROFILE";
        Segment s{0xE2, std::vector<std::uint8_t>(id.begin(), id.end())};
        s.data.push_back(0);
        s.data.push_back(std::uint8_t(i + 1));
        s.data.push_back(std::uint8_t(count));
        const std::size_t from = i * chunkBytes, to = std::min(icc.size(), from + chunkBytes);
        s.data.insert(s.data.end(), icc.begin() + long(from), icc.begin() + long(to));
        out.push_back(std::move(s));
    }
    return out;
}

// An XMP packet too large for one segment, as writers split it: the main packet names the
// extension by its GUID (the MD5 digest of the extension, in upper-case hex); the extension
// (a whole serialization without the packet wrapper) holds a description of noteBytes
// characters. The orientation is in the main packet or, when inExtension, in the extension.
struct ExtendedXmp {
    std::vector<std::uint8_t> main, extension;
    std::string guid, note;
};

inline std::string XmpGuid(const std::vector<std::uint8_t>& extension) {
    return QCryptographicHash::hash(QByteArrayView(extension.data(), qsizetype(extension.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

inline ExtendedXmp MakeExtendedXmp(std::size_t noteBytes, int orientation, bool inExtension) {
    ExtendedXmp x;
    x.note.resize(noteBytes);
    for (std::size_t i = 0; i < noteBytes; ++i)
        x.note[i] = char('a' + (i * 7 + i / 26) % 26);
    const std::string orient = " tiff:Orientation=\"" + std::to_string(orientation) + "\"";
    const std::string ext =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"" +
        (inExtension ? orient : "") + "><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
        x.note + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    x.extension.assign(ext.begin(), ext.end());
    x.guid = XmpGuid(x.extension);
    const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
        "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"" +
        (inExtension ? "" : orient) + " xmpNote:HasExtendedXMP=\"" + x.guid +
        "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    x.main.assign(packet.begin(), packet.end());
    return x;
}

// One extension segment: the signature, the GUID, the whole extension's length and this
// piece's offset (both big-endian), then the piece.
inline Segment ExtensionSegment(const std::string& guid, std::uint32_t fullLength,
                                std::uint32_t offset, const std::uint8_t* data, std::size_t n) {
    const std::string id = "http://ns.adobe.com/xmp/extension/";
    Segment s{0xE1, std::vector<std::uint8_t>(id.begin(), id.end())};
    s.data.push_back(0);
    s.data.insert(s.data.end(), guid.begin(), guid.end());
    for (std::uint32_t v : {fullLength, offset})
        for (int shift = 24; shift >= 0; shift -= 8)
            s.data.push_back(std::uint8_t(v >> shift));
    s.data.insert(s.data.end(), data, data + n);
    return s;
}

// The extension in pieces of at most chunkBytes, in order.
inline std::vector<Segment> ExtensionSegments(const ExtendedXmp& x, std::size_t chunkBytes) {
    std::vector<Segment> out;
    for (std::size_t at = 0; at < x.extension.size(); at += chunkBytes)
        out.push_back(ExtensionSegment(x.guid, std::uint32_t(x.extension.size()), std::uint32_t(at),
                                       x.extension.data() + at,
                                       std::min(chunkBytes, x.extension.size() - at)));
    return out;
}

// exiftool, to read saved files apart from the libraries that wrote them: its output for
// the arguments, or nothing when it is not installed.
inline std::optional<QByteArray> Exiftool(const QStringList& args) {
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(exiftool, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// The tags exiftool reads from a file, as numbers where they have them (-n), and any warning
// (its checks of the file's structure, -validate, included);
// empty when exiftool is not installed.
inline QJsonObject ExiftoolTags(const QString& path, QStringList tags) {
    const auto out =
        Exiftool(QStringList{"-json", "-n", "-validate"} + tags + QStringList{"-Warning", path});
    const QJsonArray all = out ? QJsonDocument::fromJson(*out).array() : QJsonArray{};
    return all.isEmpty() ? QJsonObject{} : all.first().toObject();
}

// A JPEG file of pic with the segments right after its start marker.
inline std::vector<std::uint8_t> JpegWith(const TBitmap& pic, const std::vector<Segment>& segs) {
    JpegBytes plain = EncodeJpeg(pic, "plain.jpg");
    std::vector<std::uint8_t> out(plain.data.get(), plain.data.get() + 2);
    for (const Segment& s : segs) {
        const std::size_t len = s.data.size() + 2;
        out.insert(out.end(),
                   {0xFF, std::uint8_t(s.code), std::uint8_t(len >> 8), std::uint8_t(len & 0xFF)});
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
    out.insert(out.end(), plain.data.get() + 2, plain.data.get() + plain.size);
    return out;
}

} // namespace phototest

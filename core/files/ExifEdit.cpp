#include "files/ExifEdit.h"

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// exiv2 reports odd data on standard error by default; the caller decides what to do.
void Quiet() {
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)once;
}

} // namespace

std::optional<std::vector<std::uint8_t>>
EditExif(const std::vector<std::uint8_t>& exif, int width, int height,
         const std::function<std::vector<std::uint8_t>()>& thumbnail) {
    Quiet();
    try {
        Exiv2::ExifData data;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(data, exif.data(), exif.size());
        if (data.empty())
            return std::nullopt;
        if (*Exiv2::ExifThumbC(data).mimeType() != '\0') {
            Exiv2::ExifThumb thumb(data);
            thumb.erase();
            const std::vector<std::uint8_t> jpeg = thumbnail();
            if (!jpeg.empty())
                thumb.setJpegThumbnail(jpeg.data(), long(jpeg.size()));
        }
        auto orientation = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != data.end())
            *orientation = std::uint16_t(1);
        for (const auto& [key, value] : {std::pair{"Exif.Photo.PixelXDimension", width},
                                         std::pair{"Exif.Photo.PixelYDimension", height},
                                         std::pair{"Exif.Image.ImageWidth", width},
                                         std::pair{"Exif.Image.ImageLength", height}}) {
            auto it = data.findKey(Exiv2::ExifKey(key));
            if (it != data.end())
                *it = std::uint32_t(value);
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, data);
        if (blob.empty())
            return std::nullopt;
        return std::vector<std::uint8_t>(blob.begin(), blob.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

std::optional<std::vector<std::uint8_t>> Edit(const std::vector<std::uint8_t>& xmp, int width,
                                              int height, const std::string& extensionGuid,
                                              bool wrapper) {
    // Parsing a large packet (an extension of megabytes) costs more than saving the picture's
    // pixels; a packet that names none of the properties to set needs no parse.
    static constexpr std::string_view names[] = {"Orientation",     "PixelXDimension",
                                                 "PixelYDimension", "ImageWidth",
                                                 "ImageLength",     "HasExtendedXMP"};
    const std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    if (std::none_of(std::begin(names), std::end(names) - (extensionGuid.empty() ? 1 : 0),
                     [&](std::string_view name) { return text.find(name) != text.npos; }))
        return xmp;
    Quiet();
    try {
        const std::string packet(xmp.begin(), xmp.end());
        Exiv2::XmpData data;
        if (Exiv2::XmpParser::decode(data, packet) != 0)
            return std::nullopt;
        bool changed = false;
        // Looked for by name: a key of a namespace exiv2 was never told of (xmpNote, unless
        // a packet used it) cannot even be made.
        auto set = [&](const char* key, const std::string& value) {
            auto it = std::find_if(data.begin(), data.end(),
                                   [&](const Exiv2::Xmpdatum& d) { return d.key() == key; });
            if (it != data.end() && it->toString() != value) {
                it->setValue(value);
                changed = true;
            }
        };
        set("Xmp.tiff.Orientation", "1");
        set("Xmp.exif.PixelXDimension", std::to_string(width));
        set("Xmp.exif.PixelYDimension", std::to_string(height));
        set("Xmp.tiff.ImageWidth", std::to_string(width));
        set("Xmp.tiff.ImageLength", std::to_string(height));
        if (!extensionGuid.empty())
            set("Xmp.xmpNote.HasExtendedXMP", extensionGuid);
        if (!changed)
            return xmp;
        std::string out;
        const std::uint32_t format = Exiv2::XmpParser::useCompactFormat |
                                     (wrapper ? 0 : Exiv2::XmpParser::omitPacketWrapper);
        if (Exiv2::XmpParser::encode(out, data, format) != 0)
            return std::nullopt;
        return std::vector<std::uint8_t>(out.begin(), out.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> EditXmp(const std::vector<std::uint8_t>& xmp, int width,
                                                 int height, const std::string& extensionGuid) {
    return Edit(xmp, width, height, extensionGuid, true);
}

std::optional<std::vector<std::uint8_t>>
EditXmpExtension(const std::vector<std::uint8_t>& extension, int width, int height) {
    return Edit(extension, width, height, {}, false);
}

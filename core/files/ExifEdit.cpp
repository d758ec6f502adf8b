#include "files/ExifEdit.h"

#include <algorithm>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "files/XmpExtension.h"

namespace {

// exiv2 reports odd data on standard error by default; the caller decides what to do.
void Quiet() {
    // The log level is global to exiv2, so it is set once; initialisation of a local static also
    // runs just once when several threads arrive together.
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)once;
}

} // namespace

std::optional<std::vector<std::uint8_t>>
EditExif(const std::vector<std::uint8_t>& exif, int width, int height,
         const std::function<std::vector<std::uint8_t>()>& thumbnail,
         const TResolution* resolution) {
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
            // With the resolution its directory must give (72 dots an inch, as cameras say).
            if (!jpeg.empty())
                thumb.setJpegThumbnail(jpeg.data(), long(jpeg.size()), Exiv2::URational(72, 1),
                                       Exiv2::URational(72, 1), 2);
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
        if (resolution && resolution->Known() && resolution->unit != TResolution::None) {
            // Rationals of the value to a thousandth, as exact as the files' own numbers.
            auto rational = [](double v) {
                return Exiv2::URational(std::uint32_t(v * 1000 + 0.5), 1000);
            };
            auto simplest = [&](double v) {
                return v == double(std::uint32_t(v)) ? Exiv2::URational(std::uint32_t(v), 1)
                                                     : rational(v);
            };
            data["Exif.Image.XResolution"] = simplest(resolution->x);
            data["Exif.Image.YResolution"] = simplest(resolution->y);
            data["Exif.Image.ResolutionUnit"] =
                std::uint16_t(resolution->unit == TResolution::Inch ? 2 : 3);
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

TResolution ExifResolution(const std::vector<std::uint8_t>& exif) {
    Quiet();
    TResolution r;
    try {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, exif.data(), exif.size());
        auto x = data.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        auto y = data.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        auto unit = data.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        if (x == data.end() || y == data.end() || x->count() < 1 || y->count() < 1)
            return r;
        const Exiv2::Rational xr = x->toRational(), yr = y->toRational();
        if (xr.first <= 0 || xr.second <= 0 || yr.first <= 0 || yr.second <= 0)
            return r;
        const long u = unit != data.end() && unit->count() > 0 ? unit->toLong() : 2;
        r.unit = u == 3 ? TResolution::Centimetre : u == 1 ? TResolution::None : TResolution::Inch;
        r.x = double(xr.first) / xr.second;
        r.y = double(yr.first) / yr.second;
    } catch (const std::exception&) {
        return TResolution();
    }
    return r;
}

namespace {

// Looked for by name: a key of a namespace exiv2 was never told of (xmpNote, unless a packet
// used it) cannot even be made.
Exiv2::XmpData::iterator Find(Exiv2::XmpData& data, const char* key) {
    return std::find_if(data.begin(), data.end(),
                        [&](const Exiv2::Xmpdatum& d) { return d.key() == key; });
}

// Sets the orientation and the sizes where data has them (and the extension's GUID when
// given); whether anything changed.
bool SetProperties(Exiv2::XmpData& data, int width, int height, const std::string& extensionGuid) {
    bool changed = false;
    // Compares before setting, since the result decides whether Edit encodes again or returns the
    // packet byte for byte.
    auto set = [&](const char* key, const std::string& value) {
        auto it = Find(data, key);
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
    return changed;
}

std::optional<std::vector<std::uint8_t>> Encode(const Exiv2::XmpData& data, bool wrapper) {
    std::string out;
    const std::uint32_t format =
        Exiv2::XmpParser::useCompactFormat | (wrapper ? 0 : Exiv2::XmpParser::omitPacketWrapper);
    // Encoding reports failure by its return code as well as by exceptions, which the callers
    // catch.
    if (Exiv2::XmpParser::encode(out, data, format) != 0)
        return std::nullopt;
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

bool Decode(Exiv2::XmpData& data, const std::vector<std::uint8_t>& xmp) {
    return Exiv2::XmpParser::decode(data, std::string(xmp.begin(), xmp.end())) == 0;
}

// Whether the packet may hold a property of the namespace ns named name: the namespace is
// declared, and the name follows a prefix's colon as an element or an attribute does (not
// merely as a word of some text).
// Where needle next occurs in text from `from` on, or npos. (glibc's memmem, whose time does
// not grow with how often the needle's first letter occurs, as string_view::find's does: a
// packet of tens of megabytes of text is looked through in milliseconds.)
std::size_t FindIn(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (from > text.size())
        return text.npos;
    const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at ? std::size_t(static_cast<const char*>(at) - text.data()) : text.npos;
}

bool MayHoldProperty(std::string_view text, std::string_view ns, std::string_view name) {
    if (FindIn(text, ns) == text.npos)
        return false;
    for (std::size_t at = FindIn(text, name); at != text.npos; at = FindIn(text, name, at + 1)) {
        const std::size_t end = at + name.size();
        if (at == 0 || text[at - 1] != ':' || end >= text.size())
            continue;
        if (std::string_view("=>/ \t\r\n").find(text[end]) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string_view Text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether the packet may hold one of the properties that saving sets (the extension's GUID
// among them when withGuid).
bool MayNeedEdit(std::string_view text, bool withGuid) {
    struct Property {
        std::string_view ns, name;
    };
    static constexpr std::string_view tiff = "http://ns.adobe.com/tiff/1.0/",
                                      exif = "http://ns.adobe.com/exif/1.0/",
                                      note = "http://ns.adobe.com/xmp/note/";
    static constexpr Property properties[] = {{tiff, "Orientation"},     {exif, "PixelXDimension"},
                                              {exif, "PixelYDimension"}, {tiff, "ImageWidth"},
                                              {tiff, "ImageLength"},     {note, "HasExtendedXMP"}};
    return std::any_of(std::begin(properties), std::end(properties) - (withGuid ? 0 : 1),
                       [&](const Property& p) { return MayHoldProperty(text, p.ns, p.name); });
}

std::optional<std::vector<std::uint8_t>> Edit(const std::vector<std::uint8_t>& xmp, int width,
                                              int height, const std::string& extensionGuid,
                                              bool wrapper) {
    // Parsing a large packet (an extension of megabytes) costs far more than saving the
    // picture's pixels; a packet that holds none of the properties to set is passed on as
    // it is, unparsed.
    if (!MayNeedEdit(Text(xmp), !extensionGuid.empty()))
        return xmp;
    Quiet();
    try {
        Exiv2::XmpData data;
        if (!Decode(data, xmp))
            return std::nullopt;
        if (!SetProperties(data, width, height, extensionGuid))
            return xmp;
        return Encode(data, wrapper);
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

namespace {

// The descriptions of an extension as its writers serialize it (an x:xmpmeta element around
// an rdf:RDF one, each declaring its own namespace and no other, the properties' namespaces
// declared on the descriptions), as text; nothing for any other shape.
std::optional<std::string_view> ExtensionDescriptions(std::string_view text) {
    auto skipSpace = [&](std::size_t at) {
        while (at < text.size() && std::string_view(" \t\r\n").find(text[at]) != text.npos)
            ++at;
        return at;
    };
    // The start tag at `at` named name that declares only its own namespace (and, for
    // x:xmpmeta, the toolkit that wrote it); where its content starts, or npos.
    auto startTag = [&](std::size_t at, std::string_view name, std::string_view ns) {
        std::string open(1, '<');
        open.append(name);
        if (text.compare(at, open.size(), open) != 0)
            return text.npos;
        const std::size_t end = text.find('>', at);
        if (end == text.npos)
            return text.npos;
        const std::string_view tag = text.substr(at, end - at);
        const char after = tag.size() > open.size() ? tag[open.size()] : '>';
        if (std::string_view(" \t\r\n>").find(after) == std::string_view::npos ||
            tag.find(ns) == tag.npos || tag.find("xmlns") != tag.rfind("xmlns") ||
            tag.back() == '/')
            return text.npos;
        return end + 1;
    };
    std::size_t at = skipSpace(0);
    if (text.compare(at, 5, "<?xml") == 0) {
        const std::size_t end = text.find("?>", at);
        if (end == text.npos)
            return std::nullopt;
        at = skipSpace(end + 2);
    }
    at = startTag(at, "x:xmpmeta", "xmlns:x=\"adobe:ns:meta/\"");
    if (at == text.npos)
        return std::nullopt;
    at = startTag(skipSpace(at), "rdf:RDF",
                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"");
    if (at == text.npos)
        return std::nullopt;
    std::size_t end = text.find_last_not_of(" \t\r\n");
    constexpr std::string_view closeMeta = "</x:xmpmeta>", closeRdf = "</rdf:RDF>";
    if (end == text.npos || end + 1 < closeMeta.size() ||
        text.substr(end + 1 - closeMeta.size(), closeMeta.size()) != closeMeta)
        return std::nullopt;
    end = text.find_last_not_of(" \t\r\n", end - closeMeta.size());
    if (end == text.npos || end + 1 < at + closeRdf.size() ||
        text.substr(end + 1 - closeRdf.size(), closeRdf.size()) != closeRdf)
        return std::nullopt;
    const std::string_view inner = text.substr(at, end + 1 - closeRdf.size() - at);
    // Only descriptions: no second rdf:RDF or xmpmeta inside.
    if (FindIn(inner, "rdf:RDF") != inner.npos || FindIn(inner, "x:xmpmeta") != inner.npos)
        return std::nullopt;
    return inner;
}

} // namespace

std::optional<std::vector<std::uint8_t>> JoinXmp(const std::vector<std::uint8_t>& xmp,
                                                 const std::vector<std::uint8_t>& extension,
                                                 int width, int height) {
    if (extension.empty())
        return EditXmp(xmp, width, height);
    Quiet();
    // An extension that needs no edit (the usual case: what is large is a history, a preview
    // or the like) is put into the packet as text, beside the packet's own descriptions:
    // parsing tens of megabytes would cost seconds and many times their size.
    if (!MayNeedEdit(Text(extension), false))
        if (const auto descriptions = ExtensionDescriptions(Text(extension))) {
            try {
                Exiv2::XmpData data;
                if (!Decode(data, xmp))
                    return std::nullopt;
                if (auto note = Find(data, "Xmp.xmpNote.HasExtendedXMP"); note != data.end())
                    data.erase(note);
                SetProperties(data, width, height, {});
                std::optional<std::vector<std::uint8_t>> main = Encode(data, true);
                constexpr std::string_view closeRdf = "</rdf:RDF>";
                const std::size_t at = main ? Text(*main).rfind(closeRdf) : std::string_view::npos;
                if (at != std::string_view::npos) {
                    std::vector<std::uint8_t> joined;
                    joined.reserve(main->size() + descriptions->size());
                    joined.insert(joined.end(), main->begin(), main->begin() + std::ptrdiff_t(at));
                    joined.insert(joined.end(), descriptions->begin(), descriptions->end());
                    joined.insert(joined.end(), main->begin() + std::ptrdiff_t(at), main->end());
                    return joined;
                }
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    try {
        Exiv2::XmpData data, more;
        if (!Decode(data, xmp))
            return std::nullopt;
        if (Decode(more, extension))
            for (const Exiv2::Xmpdatum& d : more)
                data.add(d);
        if (auto note = Find(data, "Xmp.xmpNote.HasExtendedXMP"); note != data.end())
            data.erase(note);
        SetProperties(data, width, height, {});
        return Encode(data, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SplitXmpPacket> SplitXmp(const std::vector<std::uint8_t>& xmp, std::size_t room) {
    Quiet();
    try {
        Exiv2::XmpData data;
        if (!Decode(data, xmp))
            return std::nullopt;
        // Without the registration, making the key on an XmpData that never saw this namespace
        // would throw.
        Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
        const std::string placeholder(32, '0'); // a GUID's room
        // Set before anything is measured, so that each size of main below already counts the
        // property and its 32 characters.
        data["Xmp.xmpNote.HasExtendedXMP"] = placeholder;
        // The top-level properties (a structure or array with its members) by their bytes.
        std::map<std::string, std::size_t> sizes;
        for (const Exiv2::Xmpdatum& d : data) {
            const std::string key = d.key();
            if (key == "Xmp.xmpNote.HasExtendedXMP")
                continue;
            // Members count towards their top-level property: "Xmp.dc.subject[1]" is added to
            // "Xmp.dc.subject". The sums leave out the XML around the values and serve for
            // ordering only; the fit is judged on encoded packets.
            sizes[key.substr(0, key.find_first_of("[/"))] += key.size() + d.size();
        }
        std::vector<std::pair<std::string, std::size_t>> order(sizes.begin(), sizes.end());
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        Exiv2::XmpData extension;
        std::optional<std::vector<std::uint8_t>> main = Encode(data, true);
        // Encodes again after each move and stops at the first fit. With room for 65000 bytes, a
        // packet of 90000 whose largest property takes 40000 needs one move.
        for (const auto& [top, size] : order) {
            if (!main || main->size() <= room)
                break;
            for (auto it = data.begin(); it != data.end();) {
                const std::string key = it->key();
                // The character after the prefix must end the name, or moving "Xmp.dc.title" would
                // also take a property called "Xmp.dc.titles". Equal length is tested first, so
                // the index stays inside key.
                if (key.compare(0, top.size(), top) == 0 &&
                    (key.size() == top.size() || key[top.size()] == '[' ||
                     key[top.size()] == '/')) {
                    extension.add(*it);
                    it = data.erase(it);
                } else {
                    ++it;
                }
            }
            main = Encode(data, true);
        }
        // An empty extension means the packet fitted from the start, or had nothing to move;
        // neither is a split.
        if (!main || main->size() > room || extension.empty())
            return std::nullopt;
        SplitXmpPacket out;
        out.extension = Encode(extension, false).value_or(std::vector<std::uint8_t>());
        if (out.extension.empty())
            return std::nullopt;
        // The GUID is made from the encoded extension, so these bytes must be final before main
        // can name them.
        out.guid = ExtensionGuid(out.extension);
        // Find cannot miss here: the property was set above and left out of sizes, so no move took
        // it.
        Find(data, "Xmp.xmpNote.HasExtendedXMP")->setValue(out.guid);
        std::optional<std::vector<std::uint8_t>> named = Encode(data, true);
        if (!named || named->size() > room)
            return std::nullopt;
        out.main = std::move(*named);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

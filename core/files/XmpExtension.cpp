/*
 * Joins a block of data that was split over several JPEG APP1 segments, and splits such a block
 * again for writing. Reading groups the pieces by GUID, then takes the first group that the main
 * packet names and whose pieces run without a gap from 0 to the declared length. Writing lays out
 * the same head that reading takes apart, so the two must change together.
 */
#include "files/XmpExtension.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

namespace {

constexpr char ExtensionId[] = "http://ns.adobe.com/xmp/extension/"; // and its 0 byte
// sizeof counts the literal's closing 0, so IdBytes is 35 and the 0 is compared and written with
// the rest.
constexpr std::size_t IdBytes = sizeof ExtensionId, GuidBytes = 32;
// 35 + 32 + 8 = 75 bytes, which leaves 65458 for the data of one piece.
constexpr std::size_t HeadBytes = IdBytes + GuidBytes + 8;
// A marker segment holds at most 65533 bytes after its length.
constexpr std::size_t PieceBytes = 65533 - HeadBytes;

std::uint32_t BigEndian32(const JOCTET* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool IsGuid(const JOCTET* p) {
    return std::all_of(p, p + GuidBytes, [](JOCTET c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// data points into the saved marker and owns nothing, so a Piece is valid only as long as the
// marker list.
struct Piece {
    std::uint32_t offset;
    const JOCTET* data;
    std::size_t size;
};

struct Pieces {
    std::uint32_t length = 0;
    bool lengthsAgree = true;
    std::vector<Piece> pieces;
};

// A plain, case-sensitive search of the whole packet; the XML is not parsed.
bool Names(const std::vector<std::uint8_t>& mainXmp, const std::string& guid) {
    return std::search(mainXmp.begin(), mainXmp.end(), guid.begin(), guid.end()) != mainXmp.end();
}

} // namespace

XmpExtension ExtensionFromMarkers(jpeg_saved_marker_ptr markers,
                                  const std::vector<std::uint8_t>& mainXmp) {
    std::map<std::string, Pieces> byGuid;
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        // The length test comes first because the two after it read up to 67 bytes into the
        // marker.
        if (m->marker != JPEG_APP0 + 1 || m->data_length < HeadBytes ||
            std::memcmp(m->data, ExtensionId, IdBytes) != 0 || !IsGuid(m->data + IdBytes))
            continue;
        const JOCTET* head = m->data + IdBytes;
        Pieces& p = byGuid[std::string(head, head + GuidBytes)];
        const std::uint32_t length = BigEndian32(head + GuidBytes);
        // An empty list marks the first piece of a GUID, whose length the later ones must repeat,
        // so this has to run before push_back.
        if (p.pieces.empty())
            p.length = length;
        else if (length != p.length)
            p.lengthsAgree = false;
        p.pieces.push_back(
            {BigEndian32(head + GuidBytes + 4), m->data + HeadBytes, m->data_length - HeadBytes});
    }
    XmpExtension out;
    for (auto& [guid, p] : byGuid) {
        // The main packet names the extension it goes with; pieces of any other are left
        // over from an earlier version of the file.
        if (!p.lengthsAgree || !Names(mainXmp, guid))
            continue;
        std::stable_sort(p.pieces.begin(), p.pieces.end(),
                         [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
        // next is where the coming piece must start. With sizes 65458 and 100 the offsets must be
        // 0 and 65458 and the length 65558; a repeated piece at offset 0 fails, as next has
        // already moved on. 64 bits keep the sum from wrapping round to a matching 32-bit length.
        std::uint64_t next = 0;
        bool whole = true;
        for (const Piece& piece : p.pieces) {
            whole = whole && piece.offset == next;
            next += piece.size;
        }
        if (!whole || next != p.length)
            continue;
        // The sizes add up to p.length by now, so the reservation is no larger than the data at
        // hand.
        out.data.reserve(p.length);
        for (const Piece& piece : p.pieces)
            out.data.insert(out.data.end(), piece.data, piece.data + piece.size);
        out.guid = guid;
        break;
    }
    return out;
}

std::vector<JpegMarker> ExtensionMarkers(const XmpExtension& extension) {
    std::vector<JpegMarker> out;
    const std::vector<std::uint8_t>& data = extension.data;
    // The head has no field for the GUID's size, so one that is not 32 bytes would shift the
    // length and offset behind it.
    if (data.empty() || extension.guid.size() != GuidBytes ||
        data.size() > std::numeric_limits<std::uint32_t>::max())
        return out;
    const auto put32 = [](std::vector<std::uint8_t>& v, std::size_t n) {
        for (int shift = 24; shift >= 0; shift -= 8)
            v.push_back(std::uint8_t(n >> shift));
    };
    // 100000 bytes become two segments: 65458 bytes at offset 0 and 34542 at offset 65458.
    for (std::size_t at = 0; at < data.size(); at += PieceBytes) {
        const std::size_t n = std::min(PieceBytes, data.size() - at);
        JpegMarker m{JPEG_APP0 + 1, {}};
        m.data.reserve(HeadBytes + n);
        m.data.assign(ExtensionId, ExtensionId + IdBytes);
        m.data.insert(m.data.end(), extension.guid.begin(), extension.guid.end());
        put32(m.data, data.size());
        put32(m.data, at);
        m.data.insert(m.data.end(), data.begin() + std::ptrdiff_t(at),
                      data.begin() + std::ptrdiff_t(at + n));
        out.push_back(std::move(m));
    }
    return out;
}

std::string ExtensionGuid(const std::vector<std::uint8_t>& data) {
    return QCryptographicHash::hash(QByteArrayView(data.data(), qsizetype(data.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

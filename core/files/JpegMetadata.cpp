/*
 * Moves EXIF, XMP and ICC data between JPEG marker segments and a picture's metadata.
 * MetaFromMarkers collects the pieces from libjpeg's saved list and joins what was split;
 * MetadataMarkers adapts them to the picture and cuts them into segments that fit. Both sides use
 * the same identifiers, so what one writes the other recognises. A part that fails its checks is
 * dropped without affecting the others.
 */
#include "files/JpegMetadata.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "bitmap/TBitmap.h"
#include "files/ExifEdit.h"
#include "files/SavedMetadata.h"
#include "files/XmpExtension.h"

namespace {

constexpr char ExifId[] = "Exif\0\0";                    // 6 bytes
constexpr char XmpId[] = "http://ns.adobe.com/xap/1.0/"; // and its 0 byte: 29 bytes
constexpr char IccId[] = "ICC_PROFILE";                  // and its 0 byte: 12 bytes
// The EXIF length is written out because sizeof would also count the literal's closing 0 byte,
// giving 7; for the other two that byte belongs to the identifier.
constexpr std::size_t ExifIdBytes = 6, XmpIdBytes = sizeof XmpId, IccIdBytes = sizeof IccId;
// A marker segment holds at most 65533 bytes after its length.
constexpr std::size_t MaxSegment = 65533;

bool Starts(const jpeg_saved_marker_ptr m, const char* id, std::size_t n) {
    return m->data_length >= n && std::memcmp(m->data, id, n) == 0;
}

} // namespace

TPictureMetaPtr MetaFromMarkers(jpeg_saved_marker_ptr markers) {
    auto meta = std::make_shared<TPictureMeta>();
    // ICC chunks by sequence number (1-based), all declaring the same count.
    std::map<int, std::pair<const JOCTET*, std::size_t>> chunks;
    // -1 means no chunk seen yet; the first chunk's count becomes the one that the others must
    // match.
    int chunkCount = -1;
    bool chunksBroken = false;
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        // The first EXIF marker with content wins, and the same goes for XMP; the empty() tests
        // make later ones fall through.
        if (m->marker == JPEG_APP0 + 1 && meta->exif.empty() && Starts(m, ExifId, ExifIdBytes)) {
            meta->exif.assign(m->data + ExifIdBytes, m->data + m->data_length);
        } else if (m->marker == JPEG_APP0 + 1 && meta->xmp.empty() &&
                   Starts(m, XmpId, XmpIdBytes)) {
            meta->xmp.assign(m->data + XmpIdBytes, m->data + m->data_length);
        } else if (m->marker == JPEG_APP0 + 2 && Starts(m, IccId, IccIdBytes) &&
                   m->data_length >= IccIdBytes + 2) {
            const int seq = m->data[IccIdBytes], count = m->data[IccIdBytes + 1];
            if (chunkCount < 0)
                chunkCount = count;
            // One bad chunk spoils the profile for good, as its order or content can no longer be
            // relied on. Storing it below does no harm, since chunksBroken is never cleared.
            if (seq < 1 || seq > count || count != chunkCount || chunks.count(seq))
                chunksBroken = true;
            chunks[seq] = {m->data + IccIdBytes + 2, m->data_length - IccIdBytes - 2};
        }
    }
    // Runs after the loop because the extension's pieces are chosen by the main packet, which must
    // be complete first.
    if (!meta->xmp.empty()) {
        XmpExtension extension = ExtensionFromMarkers(markers, meta->xmp);
        meta->xmpExtension = std::move(extension.data);
        meta->xmpExtensionGuid = std::move(extension.guid);
    }
    // Distinct numbers within 1 to count, and as many as count, mean that none is missing: chunks
    // 1 and 3 of 3 give a size of 2 and no profile. The map then yields them in order.
    if (!chunksBroken && chunkCount > 0 && int(chunks.size()) == chunkCount)
        for (const auto& [seq, chunk] : chunks)
            meta->iccProfile.insert(meta->iccProfile.end(), chunk.first,
                                    chunk.first + chunk.second);
    if (meta->Empty())
        return nullptr;
    return meta;
}

std::vector<JpegMarker> MetadataMarkers(const TBitmap& pic) {
    std::vector<JpegMarker> out;
    const TPictureMetaPtr& meta = pic.Meta();
    if (!meta)
        return out;
    const int w = pic.Width(), h = pic.Height();
    if (auto exif = SavedExif(pic, MaxSegment - ExifIdBytes)) {
        JpegMarker m{JPEG_APP0 + 1, std::vector<std::uint8_t>(ExifId, ExifId + ExifIdBytes)};
        m.data.insert(m.data.end(), exif->begin(), exif->end());
        out.push_back(std::move(m));
    }
    if (!meta->xmp.empty()) {
        // The extension is edited like the main packet; when that changes it, its GUID (its
        // digest) changes, and the main packet names the new one. An extension that cannot
        // be read is left out.
        XmpExtension extension;
        std::string newGuid;
        if (!meta->xmpExtension.empty())
            if (auto edited = EditXmpExtension(meta->xmpExtension, w, h)) {
                extension.data = std::move(*edited);
                extension.guid = extension.data == meta->xmpExtension
                                     ? meta->xmpExtensionGuid
                                     : ExtensionGuid(extension.data);
                if (extension.guid != meta->xmpExtensionGuid)
                    newGuid = extension.guid;
            }
        std::optional<std::vector<std::uint8_t>> xmp = EditXmp(meta->xmp, w, h, newGuid);
        // With the 29-byte identifier, a packet of up to 65504 bytes fits in one segment.
        if (xmp && xmp->size() + XmpIdBytes > MaxSegment) {
            // A packet from a file that holds any size in one piece (PNG), or one that grew:
            // the whole of it split anew.
            xmp.reset();
            if (auto whole = SavedXmp(pic))
                if (auto split = SplitXmp(*whole, MaxSegment - XmpIdBytes)) {
                    xmp = std::move(split->main);
                    extension.data = std::move(split->extension);
                    extension.guid = std::move(split->guid);
                }
        }
        // If editing or splitting gave no main packet, the extension is left out too, as nothing
        // would name it.
        if (xmp) {
            JpegMarker m{JPEG_APP0 + 1, std::vector<std::uint8_t>(XmpId, XmpId + XmpIdBytes)};
            m.data.insert(m.data.end(), xmp->begin(), xmp->end());
            out.push_back(std::move(m));
            for (JpegMarker& piece : ExtensionMarkers(extension))
                out.push_back(std::move(piece));
        }
    }
    const std::vector<std::uint8_t>& icc = meta->iccProfile;
    const std::size_t room = MaxSegment - IccIdBytes - 2;
    // Rounds up. room is 65519, so a profile of 100000 bytes takes 2 chunks, of 65519 and 34481
    // bytes. Number and count are one byte each, hence the limit of 255.
    const std::size_t count = (icc.size() + room - 1) / room;
    if (!icc.empty() && count <= 255)
        for (std::size_t i = 0; i < count; ++i) {
            JpegMarker m{JPEG_APP0 + 2, std::vector<std::uint8_t>(IccId, IccId + IccIdBytes)};
            m.data.push_back(std::uint8_t(i + 1));
            m.data.push_back(std::uint8_t(count));
            const std::size_t from = i * room, to = std::min(icc.size(), from + room);
            m.data.insert(m.data.end(), icc.begin() + std::ptrdiff_t(from),
                          icc.begin() + std::ptrdiff_t(to));
            out.push_back(std::move(m));
        }
    return out;
}

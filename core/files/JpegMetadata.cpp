#include "files/JpegMetadata.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/ExifEdit.h"
#include "files/JpegCodec.h"
#include "files/XmpExtension.h"

namespace {

constexpr char ExifId[] = "Exif\0\0";                    // 6 bytes
constexpr char XmpId[] = "http://ns.adobe.com/xap/1.0/"; // and its 0 byte: 29 bytes
constexpr char IccId[] = "ICC_PROFILE";                  // and its 0 byte: 12 bytes
constexpr std::size_t ExifIdBytes = 6, XmpIdBytes = sizeof XmpId, IccIdBytes = sizeof IccId;
// A marker segment holds at most 65533 bytes after its length.
constexpr std::size_t MaxSegment = 65533;

bool Starts(const jpeg_saved_marker_ptr m, const char* id, std::size_t n) {
    return m->data_length >= n && std::memcmp(m->data, id, n) == 0;
}

// An EXIF thumbnail of the picture: at most 160 pixels on its longer side, as cameras make
// them, each pixel the mean of 4 x 2 points spread over the part of the picture it stands
// for: a thumbnail needs no more, and a large photo costs no more than a small one (each row
// of points reads whole rows of the picture from memory, so there are only two).
std::vector<std::uint8_t> Thumbnail(const TBitmap& pic) {
    constexpr int Side = 160, Columns = 4, Rows = 2;
    const int w = pic.Width(), h = pic.Height();
    const std::int64_t longer = std::min(std::max(w, h), Side);
    const int tw = std::max(1, int(w >= h ? longer : longer * w / h));
    const int th = std::max(1, int(w >= h ? longer * h / w : longer));
    const int bytes = BytesPerPixel(pic.PixelFormat());
    // The points' byte offsets in a row, Columns for each thumbnail column.
    std::vector<std::size_t> at(std::size_t(tw) * Columns);
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] =
            std::size_t(std::int64_t(i) * w / (std::int64_t(tw) * Columns)) * std::size_t(bytes);
    std::uint8_t palette[256][3] = {};
    for (std::size_t i = 0; i < pic.Palette().size() && i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            palette[i][k] = std::uint8_t(pic.Palette()[i] >> (8 * k));
    TBitmap thumb;
    thumb.Allocate(tw, th, pf24bit);
    std::vector<unsigned> sum(std::size_t(tw) * 3);
    for (int ty = 0; ty < th; ++ty) {
        std::fill(sum.begin(), sum.end(), 0u);
        for (int j = 0; j < Rows; ++j) {
            const std::uint8_t* row =
                pic.ScanLine(int((std::int64_t(ty) * Rows + j) * h / (std::int64_t(th) * Rows)));
            for (std::size_t i = 0; i < at.size(); ++i) {
                const std::uint8_t* p = bytes == 1 ? palette[row[at[i]]] : row + at[i];
                unsigned* s = &sum[i / Columns * 3];
                s[0] += p[0];
                s[1] += p[1];
                s[2] += p[2];
            }
        }
        std::uint8_t* out = thumb.ScanLine(ty);
        for (std::size_t k = 0; k < sum.size(); ++k)
            out[k] = std::uint8_t((sum[k] + Columns * Rows / 2) / (Columns * Rows));
    }
    const TWorkScope apart(nullptr); // too small to count towards the saving's progress
    JpegBytes jpeg = EncodeJpeg(thumb, "thumbnail");
    return {jpeg.data.get(), jpeg.data.get() + jpeg.size};
}

} // namespace

TPictureMetaPtr MetaFromMarkers(jpeg_saved_marker_ptr markers) {
    auto meta = std::make_shared<TPictureMeta>();
    // ICC chunks by sequence number (1-based), all declaring the same count.
    std::map<int, std::pair<const JOCTET*, std::size_t>> chunks;
    int chunkCount = -1;
    bool chunksBroken = false;
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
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
            if (seq < 1 || seq > count || count != chunkCount || chunks.count(seq))
                chunksBroken = true;
            chunks[seq] = {m->data + IccIdBytes + 2, m->data_length - IccIdBytes - 2};
        }
    }
    if (!meta->xmp.empty()) {
        XmpExtension extension = ExtensionFromMarkers(markers, meta->xmp);
        meta->xmpExtension = std::move(extension.data);
        meta->xmpExtensionGuid = std::move(extension.guid);
    }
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
    if (!meta->exif.empty()) {
        auto exif = EditExif(meta->exif, w, h, [&] { return Thumbnail(pic); });
        if (exif && exif->size() + ExifIdBytes > MaxSegment) // no room for the thumbnail
            exif = EditExif(meta->exif, w, h, [] { return std::vector<std::uint8_t>(); });
        if (exif && exif->size() + ExifIdBytes <= MaxSegment) {
            JpegMarker m{JPEG_APP0 + 1, std::vector<std::uint8_t>(ExifId, ExifId + ExifIdBytes)};
            m.data.insert(m.data.end(), exif->begin(), exif->end());
            out.push_back(std::move(m));
        }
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
        if (auto xmp = EditXmp(meta->xmp, w, h, newGuid);
            xmp && xmp->size() + XmpIdBytes <= MaxSegment) {
            JpegMarker m{JPEG_APP0 + 1, std::vector<std::uint8_t>(XmpId, XmpId + XmpIdBytes)};
            m.data.insert(m.data.end(), xmp->begin(), xmp->end());
            out.push_back(std::move(m));
            for (JpegMarker& piece : ExtensionMarkers(extension))
                out.push_back(std::move(piece));
        }
    }
    const std::vector<std::uint8_t>& icc = meta->iccProfile;
    const std::size_t room = MaxSegment - IccIdBytes - 2;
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

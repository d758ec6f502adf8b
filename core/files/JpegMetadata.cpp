/*
 * Carries metadata in both directions between JPEG marker segments and the picture. While libjpeg
 * parses a header, the keeper's callback reads the start of a segment, decides whether to hold it,
 * and either stores it whole or skips the rest. The stored segments form a linked list, which a
 * second step turns into plain EXIF, XMP, ICC, Photoshop and comment data with the segment
 * identifiers stripped. Saving runs the other way: the data is adjusted to the picture, cut to
 * what one segment can hold, and each piece gets its identifier back.
 */
#include "files/JpegMetadata.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "bitmap/TBitmap.h"
#include "files/ExifEdit.h"
#include "files/SavedMetadata.h"
#include "files/TextEncoding.h"
#include "files/XmpExtension.h"

namespace {

// The array holds 7 bytes, as the literal adds a terminator of its own after the two written
// zeros. Its length is therefore given as 6 below, while the other identifiers use sizeof to count
// their single 0 byte.
constexpr char ExifId[] = "Exif\0\0";                                // 6 bytes
constexpr char XmpId[] = "http://ns.adobe.com/xap/1.0/";             // and its 0 byte: 29 bytes
constexpr char IccId[] = "ICC_PROFILE";                              // and its 0 byte: 12 bytes
constexpr char PhotoshopId[] = "Photoshop 3.0";                      // and its 0 byte: 14 bytes
constexpr char ExtensionId[] = "http://ns.adobe.com/xmp/extension/"; // and its 0 byte
constexpr std::size_t ExifIdBytes = 6, XmpIdBytes = sizeof XmpId, IccIdBytes = sizeof IccId,
                      PhotoshopIdBytes = sizeof PhotoshopId, ExtensionIdBytes = sizeof ExtensionId;
// Enough of a segment's start to tell what it is: the extension's name and GUID.
constexpr std::size_t HeadBytes = ExtensionIdBytes + 32;
// A marker segment holds at most 65533 bytes after its length.
constexpr std::size_t MaxSegment = 65533;

bool Starts(const jpeg_saved_marker_ptr m, const char* id, std::size_t n) {
    return m->data_length >= n && std::memcmp(m->data, id, n) == 0;
}

// Used on a segment's head, of which only have bytes were read. A segment shorter than the
// identifier does not match, and nothing past its end is compared.
bool Starts(const std::uint8_t* p, std::size_t have, const char* id, std::size_t n) {
    return have >= n && std::memcmp(p, id, n) == 0;
}

// The input, read without suspending: the program's sources never suspend.
std::uint8_t NextByte(j_decompress_ptr d) {
    // Relies on the refill leaving at least one byte, since the count is unsigned and is lowered
    // right after.
    if (d->src->bytes_in_buffer == 0)
        d->src->fill_input_buffer(d);
    --d->src->bytes_in_buffer;
    return *d->src->next_input_byte++;
}

// Copies n bytes across as many refills of the source's buffer as it takes; n of 0 touches
// nothing.
void ReadBytes(j_decompress_ptr d, std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        if (d->src->bytes_in_buffer == 0)
            d->src->fill_input_buffer(d);
        const std::size_t take = std::min(n, d->src->bytes_in_buffer);
        std::memcpy(out, d->src->next_input_byte, take);
        d->src->next_input_byte += take;
        d->src->bytes_in_buffer -= take;
        out += take;
        n -= take;
    }
}

} // namespace

// The decompressor keeps a bare pointer to this object, so the keeper must outlive the reading of
// the header, and client_data must not be used for anything else meanwhile. Call it after the
// decompressor is created and before its header is read. A later jpeg_save_markers for one of
// these codes would replace the handler.
void TJpegMarkerKeeper::Install(j_decompress_ptr d) {
    d->client_data = this;
    for (int code : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, int(JPEG_COM)})
        jpeg_set_marker_processor(d, code, Read);
}

// libjpeg calls this just after the marker code, with the source at the two length bytes. It must
// consume exactly the segment, kept or not, or the parser would look for the next marker in the
// wrong place.
boolean TJpegMarkerKeeper::Read(j_decompress_ptr d) {
    auto* self = static_cast<TJpegMarkerKeeper*>(d->client_data);
    // Read in a statement of its own because the operands of | have no fixed order of evaluation,
    // and the high byte comes first in the file.
    const unsigned high = NextByte(d);
    const std::size_t length = std::size_t(high << 8 | NextByte(d));
    // The length counts its own two bytes: 0x01 0x10 is 272, so 270 bytes follow, of which the
    // head takes 67 and 203 are left to read or skip. A length below 2 counts as an empty segment
    // instead of wrapping around.
    const std::size_t bytes = length >= 2 ? length - 2 : 0;
    std::uint8_t head[HeadBytes];
    const std::size_t headBytes = std::min(bytes, HeadBytes);
    ReadBytes(d, head, headBytes);
    const int code = d->unread_marker;
    if (self->Wanted(code, head, headBytes, bytes)) {
        std::vector<std::uint8_t> data(bytes);
        std::memcpy(data.data(), head, headBytes);
        ReadBytes(d, data.data() + headBytes, bytes - headBytes);
        self->Keep(code, std::move(data));
    } else if (bytes > headBytes) {
        d->src->skip_input_data(d, long(bytes - headBytes));
    }
    return TRUE;
}

// Decides from the head alone, and changes state as it does: a true answer has already marked the
// EXIF or XMP as seen, counted the ICC chunk or spent budget. Call it once per segment, and follow
// a true answer with Keep.
bool TJpegMarkerKeeper::Wanted(int code, const std::uint8_t* head, std::size_t have,
                               std::size_t length) {
    auto budgeted = [&] {
        // Checked before the subtraction, so the unsigned budget can't wrap. A refused segment
        // costs nothing, and a smaller one after it may still fit.
        if (length + 64 > budget_) { // each kept segment costs its bookkeeping too
            exceeded_ = true;
            return false;
        }
        budget_ -= length + 64;
        return true;
    };
    if (code == JPEG_APP0 + 1) {
        // exchange returns the old flag, so the first such segment is wanted and later ones are
        // not.
        if (Starts(head, have, ExifId, ExifIdBytes))
            return !std::exchange(haveExif_, true);
        if (Starts(head, have, XmpId, XmpIdBytes))
            return !std::exchange(haveXmp_, true);
        if (!Starts(head, have, ExtensionId, ExtensionIdBytes) || have < HeadBytes)
            return false;
        // Pieces of an extension the main packet does not name are left over from an earlier
        // version of the file. Before the main packet, every piece is kept for now.
        const std::string guid(head + ExtensionIdBytes, head + HeadBytes);
        // The flag is set here in Wanted but the packet's text is stored by Keep, which Read calls
        // before the next segment arrives, so the text is there to search.
        if (haveXmp_ && mainXmp_.find(guid) == std::string::npos)
            return false;
        return budgeted();
    }
    // The increment comes last, so only matching chunks under the cap are counted. Its comparison
    // is always true and merely lets the count be part of the condition.
    if (code == JPEG_APP0 + 2)
        return Starts(head, have, IccId, IccIdBytes) && iccChunks_ < 255 && ++iccChunks_ > 0;
    if (code == JPEG_APP0 + 13)
        return Starts(head, have, PhotoshopId, PhotoshopIdBytes) && budgeted();
    return code == JPEG_COM && budgeted();
}

// The main packet's text is copied for the GUID search before the bytes are moved away.
void TJpegMarkerKeeper::Keep(int code, std::vector<std::uint8_t> data) {
    if (code == JPEG_APP0 + 1 && Starts(data.data(), data.size(), XmpId, XmpIdBytes) &&
        mainXmp_.empty())
        mainXmp_.assign(data.begin() + XmpIdBytes, data.end());
    // Nodes point into these buffers and at each other. A deque doesn't move its elements when it
    // grows at the end, so those pointers stay valid; a vector of nodes would break the list.
    std::vector<std::uint8_t>& kept = data_.emplace_back(std::move(data));
    jpeg_marker_struct& node = nodes_.emplace_back();
    node.next = nullptr;
    node.marker = std::uint8_t(code);
    node.original_length = unsigned(kept.size());
    node.data_length = unsigned(kept.size());
    node.data = kept.data();
    if (last_)
        last_->next = &node;
    else
        first_ = &node;
    last_ = &node;
}

// Everything is copied out of the list, so the markers need to live only as long as this call.
std::shared_ptr<TPictureMeta> MetaFromMarkers(jpeg_saved_marker_ptr markers) {
    auto meta = std::make_shared<TPictureMeta>();
    // ICC chunks by sequence number (1-based), all declaring the same count.
    std::map<int, std::pair<const JOCTET*, std::size_t>> chunks;
    // Negative until the first chunk sets the count the others must match.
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
            // Sequence numbers run from 1 to count, each once. A count of 0 fails for any number.
            if (seq < 1 || seq > count || count != chunkCount || chunks.count(seq))
                chunksBroken = true;
            chunks[seq] = {m->data + IccIdBytes + 2, m->data_length - IccIdBytes - 2};
        } else if (m->marker == JPEG_APP0 + 13 && Starts(m, PhotoshopId, PhotoshopIdBytes)) {
            // Photoshop splits resources too large for one segment over several.
            meta->photoshop.insert(meta->photoshop.end(), m->data + PhotoshopIdBytes,
                                   m->data + m->data_length);
        } else if (m->marker == JPEG_COM && m->data_length > 0) {
            meta->texts.push_back({"Comment", CommentText(m->data, m->data_length), {}});
        }
    }
    if (!meta->xmp.empty()) {
        // Done after the loop because the main packet has to be known first, and extension pieces
        // may precede it in the file.
        XmpExtension extension = ExtensionFromMarkers(markers, meta->xmp);
        meta->xmpExtension = std::move(extension.data);
        meta->xmpExtensionGuid = std::move(extension.guid);
    }
    // The map orders chunks by number, so their order in the file doesn't matter. With chunks 1
    // and 3 of 3, the size is 2 and no profile is set.
    if (!chunksBroken && chunkCount > 0 && int(chunks.size()) == chunkCount)
        for (const auto& [seq, chunk] : chunks)
            meta->iccProfile.insert(meta->iccProfile.end(), chunk.first,
                                    chunk.first + chunk.second);
    if (meta->Empty())
        return nullptr;
    return meta;
}

// A picture without metadata gives no markers at all. Otherwise the order is EXIF, XMP with its
// extension, ICC, Photoshop, comments.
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
        // Stays empty unless the edit changed the extension's GUID.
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
        // The identifier takes 29 bytes, so a packet of more than 65504 is split. The split
        // replaces the extension edited above as well; if it fails, neither packet nor extension
        // is written.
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
        if (xmp) {
            JpegMarker m{JPEG_APP0 + 1, std::vector<std::uint8_t>(XmpId, XmpId + XmpIdBytes)};
            m.data.insert(m.data.end(), xmp->begin(), xmp->end());
            out.push_back(std::move(m));
            for (JpegMarker& piece : ExtensionMarkers(extension))
                out.push_back(std::move(piece));
        }
    }
    const std::vector<std::uint8_t> icc = SavedProfile(pic, false);
    const std::size_t room = MaxSegment - IccIdBytes - 2;
    // Rounds up: with room for 65519 bytes a chunk, a profile of 65520 takes two chunks, the
    // second of 1 byte. Number and count are one byte each, so a profile needing more than 255
    // chunks is left out whole.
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
    const std::vector<std::uint8_t>& ps = meta->photoshop;
    // Cut at plain byte positions, 65519 bytes a piece, which MetaFromMarkers undoes by joining
    // the pieces in file order: 100000 bytes become 65519 and 34481.
    for (std::size_t from = 0; from < ps.size(); from += MaxSegment - PhotoshopIdBytes) {
        const std::size_t to = std::min(ps.size(), from + MaxSegment - PhotoshopIdBytes);
        JpegMarker m{JPEG_APP0 + 13,
                     std::vector<std::uint8_t>(PhotoshopId, PhotoshopId + PhotoshopIdBytes)};
        m.data.insert(m.data.end(), ps.begin() + std::ptrdiff_t(from),
                      ps.begin() + std::ptrdiff_t(to));
        out.push_back(std::move(m));
    }
    // Only texts under the keyword the reader gives to comments are written, one segment each,
    // limited to the first 65533 bytes.
    for (const TPictureText& t : meta->texts)
        if (t.keyword == "Comment" && !t.text.empty())
            out.push_back(JpegMarker{
                JPEG_COM, std::vector<std::uint8_t>(
                              t.text.begin(), t.text.begin() + std::ptrdiff_t(std::min(
                                                                   t.text.size(), MaxSegment)))});
    return out;
}

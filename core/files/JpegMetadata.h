#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bitmap/PictureMeta.h"

class TBitmap;

// A marker segment to write: its code (JPEG_APP0 + n) and its bytes after the length.
struct JpegMarker {
    int code;
    std::vector<std::uint8_t> data;
};

// Keeps, as libjpeg reads the file, the marker segments that carry what the program uses or
// carries on: the first EXIF segment, the first XMP packet and the pieces of the extension it
// names, up to 255 ICC profile chunks, the Photoshop (APP13) segments and the comments (COM).
// Every other APP1, APP2, APP13 and COM segment is passed over as it is read, without being
// held; the kept extension pieces, Photoshop segments and comments share one budget of bytes
// (MarkerBudget), beyond which they are passed over too (BudgetExceeded says so). Each kept
// segment goes into a list in the form libjpeg's own saved markers take (List()).
class TJpegMarkerKeeper {
  public:
    static constexpr std::size_t MarkerBudget = std::size_t{64} << 20;
    explicit TJpegMarkerKeeper(std::size_t budget = MarkerBudget) : budget_(budget) {}
    TJpegMarkerKeeper(const TJpegMarkerKeeper&) = delete;
    TJpegMarkerKeeper& operator=(const TJpegMarkerKeeper&) = delete;
    // Takes over the reading of APP1, APP2, APP13 and COM segments (uses client_data).
    void Install(j_decompress_ptr d);
    jpeg_saved_marker_ptr List() const { return first_; }
    bool BudgetExceeded() const { return exceeded_; }

  private:
    static boolean Read(j_decompress_ptr d);
    bool Wanted(int code, const std::uint8_t* head, std::size_t headBytes, std::size_t length);
    void Keep(int code, std::vector<std::uint8_t> data);

    std::size_t budget_;
    bool exceeded_ = false, haveExif_ = false, haveXmp_ = false;
    int iccChunks_ = 0;
    std::string mainXmp_; // the kept main packet, for the GUID of its extension
    std::deque<std::vector<std::uint8_t>> data_;
    std::deque<jpeg_marker_struct> nodes_;
    jpeg_saved_marker_ptr first_ = nullptr, last_ = nullptr;
};

// The metadata among the markers kept (APP1 EXIF and XMP with the extension its
// main packet names, APP2 ICC profile chunks, APP13 Photoshop resources, COM comments); null when
// the file carries none. A profile whose chunks are incomplete or inconsistent is left out, and so
// is an extension whose pieces are.
std::shared_ptr<TPictureMeta> MetaFromMarkers(jpeg_saved_marker_ptr markers);

// The markers that carry pic's metadata into a JPEG file of its pixels: EXIF with the
// orientation set to normal (the pixels are stored upright), the sizes it gives set to the
// picture's and a thumbnail, where it had one, made afresh from the pixels (so it shows the
// picture as saved, after any edit or turn); XMP likewise, its extension after it (a packet
// too large for one segment is split into a main packet and an extension); the ICC profile in
// chunks; the Photoshop resources and the comments as they were. Data that cannot be edited safely
// is left out rather than written wrong.
std::vector<JpegMarker> MetadataMarkers(const TBitmap& pic);

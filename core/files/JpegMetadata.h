#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "bitmap/PictureMeta.h"

class TBitmap;

// A marker segment to write: its code (JPEG_APP0 + n) and its bytes after the length.
struct JpegMarker {
    int code;
    std::vector<std::uint8_t> data;
};

// The metadata among the markers libjpeg saved (APP1 EXIF and XMP with the extension its
// main packet names, APP2 ICC profile chunks); null when the file carries none. A profile whose
// chunks are incomplete or inconsistent is left out, and so is an extension whose pieces are.
TPictureMetaPtr MetaFromMarkers(jpeg_saved_marker_ptr markers);

// The markers that carry pic's metadata into a JPEG file of its pixels: EXIF with the
// orientation set to normal (the pixels are stored upright), the sizes it gives set to the
// picture's and a thumbnail, where it had one, made afresh from the pixels (so it shows the
// picture as saved, after any edit or turn); XMP likewise, its extension after it (a packet
// too large for one segment is split into a main packet and an extension); the ICC profile in
// chunks. Data that cannot be edited safely is left out rather than written wrong.
std::vector<JpegMarker> MetadataMarkers(const TBitmap& pic);

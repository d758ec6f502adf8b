#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

// WebP reading and writing through libwebp (see PictureFormat_webp).
//
// Reading: a still picture opens as pf24bit, or pf32bit with straight alpha when the file has
// alpha; an animation opens as its first frame on the whole canvas (pf32bit), with a note.
// The ICCP, EXIF and XMP chunks are kept with the picture, and the EXIF orientation is
// applied. The canvas size is checked against the limits before any pixel is decoded; every
// fault is "Cannot open NAME: ...", and out is left as it was.
void DecodeWebpMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes = MaxPictureBytes);

// A WebP file of the picture: lossy at quality (1 to 100), or lossless (quality then sets how
// hard the encoder works), alpha kept where the picture has it, with its profile, EXIF data
// and XMP packet (see files/SavedMetadata.h). Throws "Cannot save NAME: ..." on failure.
std::vector<std::uint8_t> EncodeWebp(const TBitmap& picture, const QString& name, int quality,
                                     bool lossless);

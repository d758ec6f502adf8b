#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

// HEIF (HEIC) and AVIF through libheif (see PictureFormat_heif, PictureFormat_avif).
//
// Reading gives the primary image upright (libheif applies its rotation, mirroring and
// crop), pf24bit or pf32bit with straight alpha; samples of more than 8 bits are rounded to
// 8. The colour profile, EXIF and XMP blocks are kept. The sides are checked against the
// program's limits, and libheif's own limit set, before decoding; every fault is "Cannot open
// NAME: ...", and out is left as it was.
void DecodeHeifMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes = MaxPictureBytes);

// An AVIF file of the picture at quality (0 to 100), alpha kept, with its profile, EXIF data
// and XMP packet.
std::vector<std::uint8_t> EncodeAvif(const TBitmap& picture, const QString& name, int quality);

#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

// JPEG XL reading and writing through libjxl (see PictureFormat_jxl).
//
// Reading gives the first frame upright (libjxl applies the file's orientation), pf24bit, or
// pf32bit with straight alpha when the file has alpha; samples of more than 8 bits are
// rounded to 8 by libjxl. The colour profile the pixels come in (none for sRGB), the Exif box
// and the XMP box are kept. The sides are checked against the program's limits after the
// header, and every frame's against a limit on libjxl's own planes, before any pixel is
// decoded; every fault is "Cannot open NAME: ...", and out is left as it was; libjxl's notes
// on standard error are held back. The work is shared over the program's own threads
// (base/Parallel.h); a cancel of the current work stops it between libjxl's steps (libjxl 0.7
// cannot be stopped inside one: the whole frame, or the whole encoding, is one step).
void DecodeJxlMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                     std::int64_t maxPixelBytes = MaxPictureBytes);

// The distance (how far from the picture the encoder may stray, in butteraugli's units) that
// a quality of 1 to 99 stands for: cjxl's own mapping, 1.0 at 90 (its default), 0.1 more for
// every step down to 30, growing faster below. 100 and above: 0, lossless.
float JxlDistanceOfQuality(int quality);

// A JPEG XL file of the picture: lossless at quality 100, else lossy at the distance the
// quality stands for; alpha kept where the picture has it, with its profile, EXIF data and
// XMP packet (see files/SavedMetadata.h). Throws "Cannot save NAME: ..." on failure.
std::vector<std::uint8_t> EncodeJxl(const TBitmap& picture, const QString& name, int quality);

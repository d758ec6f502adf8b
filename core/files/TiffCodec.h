#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

class ByteSource;

// TIFF reading and writing through libtiff (see PictureFormat_tiff).
//
// Reading takes the first page: grey files open as pf8bit with the grey palette, palette
// files of 1 to 8 bits in strips as pf8bit with their palette, files with alpha as pf32bit
// (straight alpha), every other kind (RGB, CMYK, YCbCr, tiled palettes; 1 to 16 bits, any
// compression libtiff knows) as pf24bit; 16-bit samples are rounded to the nearest 8-bit
// level, (v * 255 + 32767) / 65535, as PNG's are. The orientation tag is applied; the colour
// profile and XMP packet are kept. A file of more pages gets a note. libtiff's messages never reach
// standard error: a fault is "Cannot open NAME: ...", and out is left as it was.
void DecodeTiff(ByteSource& src, const QString& name, TBitmap& out,
                std::int64_t maxPixelBytes = MaxPictureBytes);

// A Deflate-compressed TIFF file of the picture in its own form: pf8bit as 8-bit grey (for
// the grey palette) or palette, pf24bit as RGB, pf32bit as RGBA with unassociated alpha (RGB
// when its fourth bytes are not alpha), with its profile, XMP packet and EXIF data (made
// true for the saved pixels: orientation normal, sizes set).
std::vector<std::uint8_t> EncodeTiff(const TBitmap& picture, const QString& name);

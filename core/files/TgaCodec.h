#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

class ByteSource;

// Truevision TGA (see PictureFormat_tga). Reading: colour-mapped files open as pf8bit with
// their map (pf32bit when the map has alpha), grey files as pf8bit with the grey palette,
// 15-, 16- and 24-bit files as pf24bit, 32-bit files as pf32bit with alpha when the header
// gives alpha bits (else pf24bit); uncompressed and RLE, from any corner. The size is checked
// against the limits and the file's length before the rows are allocated; every fault is
// "Cannot open NAME: ...", and out is left as it was.
void DecodeTga(ByteSource& src, const QString& name, TBitmap& out,
               std::int64_t maxPixelBytes = MaxPictureBytes);

// An uncompressed file of the picture, rows from the top, in its own form: grey (the grey
// palette), colour-mapped (other palettes), 24-bit, or 32-bit with 8 alpha bits.
std::vector<std::uint8_t> EncodeTga(const TBitmap& picture, const QString& name);

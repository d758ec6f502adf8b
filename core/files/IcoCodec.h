#pragma once

#include <QString>
#include <cstdint>

#include "bitmap/TBitmap.h"

class ByteSource;

// Windows icons and cursors (ICO, CUR), read only (see PictureFormat_ico).
//
// Of the images the file holds, the largest opens (the most pixels by the directory, then the
// most bits per pixel). A PNG image goes to the PNG reader; a bitmap one (a BMP without its
// file header, twice as high for its AND mask) to the BMP reader, after which the AND mask
// makes its transparent pixels: a 32-bit image whose fourth bytes are not all 0 carries its
// own alpha and its mask is left alone. A picture with transparent pixels is pf32bit with
// straight alpha; an opaque one stays as the BMP reader gives it. Every offset and size in the
// directory and the bitmap header is checked against the file and the program's limits before
// anything is read or allocated; every fault is "Cannot open NAME: ...", and out is left as
// it was.
void DecodeIco(ByteSource& src, const QString& name, TBitmap& out,
               std::int64_t maxPixelBytes = MaxPictureBytes);

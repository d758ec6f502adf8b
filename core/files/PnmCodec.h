#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

class ByteSource;

// The PNM family (see PictureFormat_pnm): PBM, PGM, PPM and PAM, binary and ASCII.
//
// Reading gives pf8bit with the grey palette for PBM, PGM and one-sample PAM files, pf24bit
// for PPM and RGB PAM files, and pf32bit for PAM files with alpha; samples of more than 8
// bits are rounded to 8. The size is checked against the limits, and a binary file against
// its length, before the rows are allocated. Every fault is "Cannot open NAME: ...", and out
// is left as it was.
void DecodePnm(ByteSource& src, const QString& name, TBitmap& out,
               std::int64_t maxPixelBytes = MaxPictureBytes);

// A binary file of the picture in its nearest form: PGM (P5) for a grey palette picture, PAM
// (P7, RGB_ALPHA) for one with alpha, PPM (P6) for any other.
std::vector<std::uint8_t> EncodePnm(const TBitmap& picture, const QString& name);

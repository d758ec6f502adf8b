#pragma once

// The BMP reader's inner parts, shared by its files: the fault that the entry points turn
// into "Cannot open NAME: ...", byte access to the file, and one decoder per way of storing
// pixels (embedded JPEG and PNG data go to those readers). Not for use outside the reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/PixelConversion.h"
#include "bitmap/TBitmap.h"
#include "files/BmpHeader.h"
#include "files/ByteSource.h"
#include "files/FileError.h"

namespace bmpread {

// A fault in the file, worded in lower case without the file name (files/FileError.h).
using Fault = FileFault;

[[noreturn]] inline void Fail(std::string why) {
    FailFile(std::move(why));
}

// Byte access to the file (files/ByteSource.h).
using Source = ByteSource;

// The most bytes that RLE or Huffman 1D data of a W x H picture can use. Every RLE command
// but an end of line, the end of the bitmap and a delta of (0, 0) moves on by at least one
// pixel or row, at four bytes a pixel at most (an RLE24 run, or a literal run of three RLE24
// pixels with its padding); Huffman 1D codes take at most 13 bits a pixel, which leaves 19
// bits a pixel for fill. Data beyond this bound could only move nowhere, and is not read.
std::int64_t MaxPackedBytes(std::int64_t width, std::int64_t height);

// The palette the header points at, as opaque 0xFFRRGGBB entries.
std::vector<TPaletteEntry> ReadPalette(Source& src, const BmpHeader& h);

// Refuses bit-field masks that are not one run of bits each (those have no channel value).
void CheckMasks(const BmpHeader& h);

// Uncompressed rows that need work per pixel (1, 2 and 4 bits to bytes, 16 bits to B G R,
// 32-bit masks other than plain B G R A) into bmp, already allocated at the picture's size.
void ConvertRows(Source& src, const BmpHeader& h, std::int64_t srcStride, TBitmap& bmp);

// 64-bit rows (linear light, fixed point) into bmp, allocated as pf32bit.
void ConvertRows64(Source& src, const BmpHeader& h, TBitmap& bmp);

// For 32- and 64-bit files once their pixels are in place: BI_RGB's alpha all zero and bit
// fields without an alpha mask both mean opaque.
void FixStraightAlpha(const BmpHeader& h, TBitmap& bmp);

// RLE8, RLE4 and OS/2 RLE24 data of n bytes into bmp (allocated and zeroed: pf8bit, or
// pf24bit for RLE24). A run that passes the end of its row is cut there, as other readers
// cut it; the number of such runs is returned, for a warning.
std::int64_t DecodeRle(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp);

// OS/2 Huffman 1D data of n bytes into bmp (pf8bit, allocated and zeroed), as indexes 0
// and 1.
void DecodeHuffman1D(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp);

// The embedded colour profile the header points at and the resolution it gives, or null.
TPictureMetaPtr ReadProfile(Source& src, const BmpHeader& h);

} // namespace bmpread

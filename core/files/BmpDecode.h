#pragma once

// The BMP reader's inner parts, shared by its files: the fault that the entry points turn
// into "Cannot open NAME: ...", byte access to the file, and one decoder per way of storing
// pixels (embedded JPEG and PNG data go to those readers). Not for use outside the reader.

#include <QString>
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

// The bytes a pixel that RLE data of a depth (4, 8 or 24 bits) can take at most: a run of one
// pixel, or a literal run of three with its padding.
constexpr std::int64_t RleBytesPerPixel(int bits) {
    return bits == 24 ? 4 : 2;
}

// The most bytes that RLE data of a W x H picture can use: runs and literal runs, an end of
// line a row, and deltas at four bytes for each pixel they move over. No more is read.
std::int64_t MaxRleBytes(int bits, std::int64_t width, std::int64_t height);

// The most bytes that Huffman 1D data of a W x H picture can use: no code takes more than six
// bits a pixel (a white run of one), and a row has room besides for a white run of none, an
// end-of-line code and its fill. No more is read.
std::int64_t MaxHuffmanBytes(std::int64_t width, std::int64_t height);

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

// RLE8, RLE4 and OS/2 RLE24 data, len bytes of src from off, into bmp (allocated and zeroed:
// pf8bit, or pf24bit for RLE24), decoded as it is read in pieces. A run that passes the end of
// its row is cut there, as other readers cut it; the number of such runs is returned, for a
// warning.
std::int64_t DecodeRle(Source& src, std::int64_t off, std::int64_t len, const BmpHeader& h,
                       TBitmap& bmp);

// OS/2 Huffman 1D data, len bytes of src from off, into bmp (pf8bit, allocated and zeroed), as
// indexes 0 and 1, decoded as it is read in pieces.
void DecodeHuffman1D(Source& src, std::int64_t off, std::int64_t len, const BmpHeader& h,
                     TBitmap& bmp);

// How the file stores its picture, for the preview ("BMP, 8 bits per pixel").
QString DescribeBmp(ByteSource& src);

// The open dialog's preview (files/PictureFormat.h): an uncompressed picture from the rows
// and columns kept alone, another whole when it fits in PreviewMaxBytes, else none (out stays
// empty); the size and the description in any case.
void PreviewBmp(ByteSource& src, const QString& name, int fitW, int fitH, TBitmap& out, int& width,
                int& height, QString& description);

// The embedded colour profile the header points at and the resolution it gives, or null.
TPictureMetaPtr ReadProfile(Source& src, const BmpHeader& h);

} // namespace bmpread

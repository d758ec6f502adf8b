#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/TBitmap.h"

class ByteSource;

// PNG reading and writing through libpng, straight between the file's rows and the bitmap's.
//
// Reading gives the pixel format that holds the file's pixels: palette files (1, 2, 4 or 8
// bits) open as pf8bit with their palette, grey files as pf8bit with the identity grey palette
// (index = grey level; 1-, 2- and 4-bit levels are scaled to 0..255), colour files as pf24bit,
// and every file with transparency (an alpha channel, or a tRNS chunk that makes some colour
// less than opaque) as pf32bit with straight alpha. 16-bit channels are reduced to 8 bits with
// rounding; interlaced files are read whole. Gamma and colour chunks (gAMA, cHRM, sRGB, iCCP)
// are not applied: the pixels are taken as stored. The colour profile (iCCP), EXIF data (eXIf)
// and XMP packet (the iTXt chunk "XML:com.adobe.xmp"), before or after the image data, are
// kept with the picture; a fault in the chunks after the image data costs only those chunks.
//
// Every fault becomes an Exception "Cannot open NAME: ..."; the size is checked against the
// program's limits from the header, before the pixels are allocated. On failure out is left
// as it was.
void ReadPngFile(const QString& path, TBitmap& out);
void DecodePng(ByteSource& src, const QString& name, TBitmap& out,
               std::int64_t maxPixelBytes = MaxPictureBytes);
// The PNG data in length bytes of src from offset (data inside another file), read in pieces
// up to its end.
void DecodePng(ByteSource& src, std::int64_t offset, std::int64_t length, const QString& name,
               TBitmap& out, std::int64_t maxPixelBytes = MaxPictureBytes);
void DecodePngMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                     std::int64_t maxPixelBytes = MaxPictureBytes);

// The bytes of the metadata chunks (text, eXIf, colour chunks) a file's reading keeps, text
// inflated: the rest pass by with a warning.
inline constexpr std::size_t PngMetadataBudget = std::size_t{16} << 20;

// True when the bytes start with the PNG signature.
bool IsPngSignature(const std::uint8_t* data, std::size_t size);

// How a picture is written. The chunks that describe the picture (its colour profile, EXIF
// data and XMP packet) come from the picture itself, not from here.
struct PngWriteOptions {
    int compressionLevel = 6; // zlib's level, 0 (none) to 9 (smallest)
    // Rows per band of the image data, which are compressed side by side (0: about 1 MiB of
    // rows each; the bytes depend on the bands, never on the threads).
    int deflateBandRows = 0;
};

// An encoded file held in memory (malloc'd by the encoder).
struct PngBytes {
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data;
    std::size_t size = 0;
};

// Encodes the picture losslessly at its own format: pf8bit as an 8-bit palette PNG (the
// palette grown with black to cover every index in use), pf24bit as RGB, pf32bit as RGBA,
// with the picture's profile, EXIF data and XMP packet (see files/SavedMetadata.h) before the
// image data. name only appears in messages.
PngBytes EncodePng(const TBitmap& picture, const QString& name,
                   const PngWriteOptions& options = {});

#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

#include "bitmap/TBitmap.h"

class ByteSource;

// Reads a BMP file into out: 1-, 2-, 4- and 8-bit files as pf8bit with their palette (a short
// palette completed by CompletePalette), 16- and 24-bit ones as pf24bit (16-bit ones with an
// alpha mask as pf32bit), 32-bit ones as pf32bit; the picture's storage records the file's
// bits per pixel. On failure throws Exception ("Cannot open <name>: <fault>.") and leaves
// out exactly as it was.
void ReadBmpFile(const QString& path, TBitmap& out);
// The BMP file that src holds; name only appears in messages.
void DecodeBmp(ByteSource& src, const QString& name, TBitmap& out,
               std::int64_t maxPixelBytes = MaxPictureBytes);

// The same for a file already in memory; name only appears in messages. maxPixelBytes
// lowers the size limit below the program's own (the fuzz targets use it to stay fast).
void ReadBmpMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                   std::int64_t maxPixelBytes = MaxPictureBytes);

#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/TBitmap.h"

// JPEG reading and writing through libjpeg. Colour files open as pf24bit, greyscale files as
// pf8bit with the identity grey palette (index = grey level); CMYK and YCCK files are
// converted to RGB; the EXIF orientation is applied so the picture is upright. Every libjpeg
// error becomes an Exception whose message starts "JPEG error #<libjpeg's message number>",
// then libjpeg's text and the file's name; on failure out is left as it was.
void ReadJpegFile(const QString& path, TBitmap& out);
void DecodeJpegMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes = MaxPictureBytes);

// An encoded file held in memory (malloc'd by the encoder).
struct JpegBytes {
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data;
    std::size_t size = 0;
};

// Encodes the picture (pf8bit through its palette, pf24bit, pf32bit without alpha) as a
// baseline three-component JPEG at quality 90 with libjpeg's defaults otherwise. name only
// appears in messages.
JpegBytes EncodeJpeg(const TBitmap& picture, const QString& name);

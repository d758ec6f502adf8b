#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/TBitmap.h"

class ByteSource;

// JPEG reading and writing through libjpeg. Colour files open as pf24bit, greyscale files as
// pf8bit with the identity grey palette (index = grey level); CMYK and YCCK files are
// converted to RGB; the EXIF orientation is applied so the picture is upright. Every libjpeg
// error becomes an Exception whose message starts "JPEG error #<libjpeg's message number>",
// then libjpeg's text and the file's name; other faults read "Cannot open NAME: why.". On
// failure out is left as it was. The file is read in pieces as the decoder needs them.
void ReadJpegFile(const QString& path, TBitmap& out);
void DecodeJpegMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes = MaxPictureBytes);
// The decoder's work bound: a file is refused as soon as the scans read so far add up to more
// than JpegScanPasses times the samples of all its components (at least JpegMinScanWork),
// each scan counted as the sample area of the components it covers (four times that for a
// scan that refines AC coefficients, twice for one that refines DC ones). The standard
// scripts of the encoders in use stay well below it at every size: libjpeg's come to 13
// passes for greyscale and CMYK, 9.7 for colour at 4:4:4 and 11.3 at 4:2:0, and a script that
// refines every band of every component down from three bits to 16. A hostile file thus costs
// at most a few times the work of an ordinary progressive file of its size.
inline constexpr std::int64_t JpegScanPasses = 32;
// For small pictures, whose scripts may be of any kind: a few milliseconds of decoding.
inline constexpr std::int64_t JpegMinScanWork = std::int64_t{1} << 24;

// The JPEG data in length bytes of src from offset (a whole file, or data inside another one).
// scanBudget: the work allowed, counted as above; 0 for the bound by the picture's samples.
void DecodeJpeg(ByteSource& src, std::int64_t offset, std::int64_t length, const QString& name,
                TBitmap& out, std::int64_t maxPixelBytes = MaxPictureBytes,
                std::int64_t scanBudget = 0);

// What a JPEG file holds, as a preview describes it: the upright size of the whole picture
// and the kind of data.
struct TJpegInfo {
    int Width = 0, Height = 0;
    bool Grey = false, Cmyk = false, Progressive = false;
};

// A preview's decode: the upright picture at the strongest of libjpeg's reductions (1/8, 1/4,
// 1/2) that still covers the size at which it is shown to fit fitW x fitH, with libjpeg's
// fast settings (integer transform, plain upsampling), and of that only the rows and columns
// of the nearest pixels at twice the shown size (PreviewKeepSize), taken as the rows come;
// the whole picture's size goes to info. A large photo thus costs a small part of opening it.
// A progressive file whose coefficients would take more than PreviewMaxBytes is not decoded:
// out is left empty. Fails as DecodeJpeg does.
void DecodeJpegReduced(ByteSource& src, const QString& name, int fitW, int fitH, TBitmap& out,
                       TJpegInfo& info);

// An encoded file held in memory (malloc'd by the encoder).
struct JpegBytes {
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data;
    std::size_t size = 0;
};

// Encodes the picture (pf8bit through its palette, pf24bit, pf32bit without alpha) as a
// baseline three-component JPEG at the quality given (1 to 100; 90 unless told) with
// libjpeg's defaults otherwise. name only
// appears in messages: a failure reads "Cannot save NAME: JPEG error #N: ...".
JpegBytes EncodeJpeg(const TBitmap& picture, const QString& name, int quality = 90);

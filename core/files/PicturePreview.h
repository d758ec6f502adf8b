#pragma once

#include <QString>

#include "bitmap/TBitmap.h"

// What the open dialog shows of a file: a reduced copy of its picture, read by the reader of
// the file's own format (the content decides, as when opening under the first type entry),
// with the whole picture's size and a short description of how the file stores it.
struct TPicturePreview {
    // At most twice the size at which the picture is shown in the box, never larger than the
    // picture itself; the one showing it scales it the rest of the way. Empty when the
    // picture could not be had within PreviewMaxBytes: its size is then all there is.
    TBitmap Picture;
    int Width = 0, Height = 0; // the whole picture, upright
    QString Format;            // for example "BMP, 8 bits per pixel" or "JPEG, colour"
};

// The most memory a preview's decode may take besides the file's header: a picture whose
// decoding would need more (a progressive JPEG's coefficients, the whole of an RLE, Huffman,
// PNG or embedded picture) is described by its size alone.
inline constexpr std::int64_t PreviewMaxBytes = std::int64_t{48} << 20;

// The size a preview keeps of a w x h picture shown to fit a box of boxW x boxH: twice the
// shown size, so that the final smooth scaling has pixels to work with; never more than
// the picture.
void PreviewKeepSize(int w, int h, int boxW, int boxH, int& keepW, int& keepH);

// Reads the preview of the file at path for a box of boxW x boxH pixels, opening it once, with
// no more memory than PreviewMaxBytes for the picture. A format with a preview of its own
// reads only what covers the box (a JPEG file is decoded at the strongest of libjpeg's
// reductions that still covers it and only the rows kept are taken, an uncompressed BMP file
// is read from the rows kept alone) or, where the picture would need more than
// PreviewMaxBytes, gives its size alone (Picture stays empty); other files are read whole and
// then reduced. The reading checks the current thread's work between rows (base/Work.h), so
// a waiter can stop it. Throws Exception, as opening does, for a file that cannot be read.
void ReadPicturePreview(const QString& path, int boxW, int boxH, TPicturePreview& out);

// A copy of source reduced (nearest pixel) to fit within maxW x maxH, keeping its shape,
// pixel format and palette; a picture that fits already is copied as it is.
void ReduceToFit(const TBitmap& source, int maxW, int maxH, TBitmap& out);

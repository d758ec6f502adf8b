#pragma once

#include <QString>

#include "bitmap/TBitmap.h"

// What the open dialog shows of a file: a reduced copy of its picture, read by the reader of
// the file's own format (the content decides, as when opening under the first type entry),
// with the whole picture's size and a short description of how the file stores it.
struct TPicturePreview {
    // At most twice the size at which the picture is shown in the box, never larger than the
    // picture itself; the one showing it scales it the rest of the way.
    TBitmap Picture;
    int Width = 0, Height = 0; // the whole picture, upright
    QString Format;            // for example "BMP, 8 bits per pixel" or "JPEG, colour"
};

// Reads the preview of the file at path for a box of boxW x boxH pixels, opening it once. A
// format with a preview of its own reads only what covers the box (a JPEG file is decoded at
// the strongest of libjpeg's reductions that still covers it, so a large photo costs a small
// part of opening it); other files are read whole and then reduced.
// Throws Exception, as opening does, for a file that cannot be read.
void ReadPicturePreview(const QString& path, int boxW, int boxH, TPicturePreview& out);

// A copy of source reduced (nearest pixel) to fit within maxW x maxH, keeping its shape,
// pixel format and palette; a picture that fits already is copied as it is.
void ReduceToFit(const TBitmap& source, int maxW, int maxH, TBitmap& out);

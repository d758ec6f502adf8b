#pragma once

#include <QString>

class TBitmap;

// Opening and saving by the entry of the file dialogs' type lists: 1 "Bitmaps (*.bmp)",
// 2 "JPEG(*.jpg)", 3 "PNG (*.png)".
//
// LoadPicture, entry 1: the content decides: a JPEG file (FF D8 FF) opens as JPEG and a PNG
// file (its 8-byte signature) as PNG whatever its name, anything else as BMP. Entry 2: JPEG
// (a file that is not JPEG fails with "JPEG error #N ..."). Entry 3: PNG (a file that is not
// PNG fails with "Cannot open NAME: it is not a PNG file."). Any other entry reads nothing and
// leaves out alone. On failure it throws Exception naming the file and the fault, and out is
// exactly as it was.
// The file type entries, counted from 1 as the dialogs count them.
enum TPictureType : int { PictureBmp = 1, PictureJpeg = 2, PicturePng = 3 };

// Returns the entry of the format the file was read as (0 when nothing was read).
int LoadPicture(const QString& path, int filterIndex, TBitmap& out);

// The entry whose format the name's extension names (.bmp; .jpg, .jpeg, .jpe; .png, in any
// case), 0 when it names none of them.
int PictureTypeOfName(const QString& path);

// SavePicture, entry 1: BMP in the picture's own format; entry 2: baseline JPEG at quality 90
// (a picture with transparent parts flattened onto white, as JPEG has no alpha);
// entry 3: lossless PNG in the picture's own format; any other entry writes nothing. An existing
// file is replaced atomically: a failed save leaves it byte for byte as it was.
void SavePicture(const QString& path, int filterIndex, const TBitmap& picture);

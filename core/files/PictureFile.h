#pragma once

#include <QString>

#include "files/PictureFormat.h" // TSaveChoice

class TBitmap;

// Opening and saving by the entry of the file dialogs' type lists, counted from 1 (the
// formats of files/PictureFormat.h in their order): 1 "Bitmaps (*.bmp)", 2 "JPEG(*.jpg)",
// 3 "PNG (*.png)", then any later formats.
//
// LoadPicture, entry 1: the content decides: a file opens as the format whose first bytes it
// has (a JPEG file, FF D8 FF, as JPEG and a PNG file, its 8-byte signature, as PNG) whatever
// its name (and so does the open dialog's last entry, "All pictures", AllPicturesEntry());
// a file no signature matches opens as the format its name's extension names (TGA,
// which has no signature, or a damaged file of another format, whose reader then names the
// fault), anything else as BMP. Any other entry reads its own format: entry 2 JPEG (a file
// that is not JPEG fails with "JPEG error #N ..."), entry 3 PNG (a file that is not PNG fails
// with "Cannot open NAME: it is not a PNG file."). Any other number reads nothing and
// leaves out alone. On failure it throws Exception naming the file and the fault, and out is
// exactly as it was.
// The first three entries, which stay where they are.
enum TPictureType : int { PictureBmp = 1, PictureJpeg = 2, PicturePng = 3 };

// Returns the entry of the format the file was read as (0 when nothing was read).
int LoadPicture(const QString& path, int filterIndex, TBitmap& out);

// SavePicture, entry 1: BMP in the picture's own format; entry 2: baseline JPEG at quality 90;
// entry 3: lossless PNG in the picture's own format; an entry past the list, or of a format
// that is only read, writes nothing. A picture with transparent parts saved in a format
// without alpha (JPEG) is saved as it looks over white. An existing
// file is replaced atomically: a failed save leaves it byte for byte as it was. A format with a
// quality is saved at choice's quality (or lossless) when one is given, else at its default.
void SavePicture(const QString& path, int filterIndex, const TBitmap& picture,
                 const TSaveChoice& choice = {});

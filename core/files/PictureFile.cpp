#include "files/PictureFile.h"

#include <new>

#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"

void LoadPicture(const QString& path, int filterIndex, TBitmap& out) {
    const TPictureFormat* chosen = FormatOfEntry(filterIndex);
    if (!chosen)
        return;
    // Every reader decodes into a bitmap of its own and hands it over only when complete.
    try {
        FileSource src(path); // refuses anything but a regular file before opening it
        const TPictureFormat& format = filterIndex == 1 ? SniffFormat(src) : *chosen;
        format.Load(src, path, out);
    } catch (const std::bad_alloc&) {
        ThrowCannotOpen(path, "there is not enough memory");
    }
}

void SavePicture(const QString& path, int filterIndex, const TBitmap& picture) {
    const TPictureFormat* format = FormatOfEntry(filterIndex);
    if (!format || !format->Save)
        return;
    if (picture.Empty())
        ThrowCannotSave(path, "there is no picture to save");
    // The whole file is ready in memory before anything is written: the JPEG or PNG data
    // encoded, the BMP file's header made (its rows are the bitmap's own), so that a file that
    // must be written in place is changed only by the writing itself.
    EncodedFile file;
    try {
        file = format->Save(picture, path);
    } catch (const std::bad_alloc&) {
        ThrowCannotSave(path, "there is not enough memory");
    }
    WriteWholeFile(path, file);
}

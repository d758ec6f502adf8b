#include "files/PictureFile.h"

#include <cstdint>
#include <new>

#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"

namespace {

// Whether the picture's fourth bytes are alpha that some pixel uses.
bool HasTransparency(const TBitmap& picture) {
    if (picture.PixelFormat() != pf32bit || picture.Storage().NoAlpha)
        return false;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x)
            if (row[4 * x + 3] != 0xFF)
                return true;
    }
    return false;
}

// The picture as it looks over white paper, opaque: for a format without alpha, which would
// otherwise show the colours that transparent pixels hide.
void FlattenOntoWhite(const TBitmap& picture, TBitmap& flat) {
    flat.Assign(picture);
    TPixelWriter pixels(flat);
    std::uint8_t* rows = pixels.Take(TRect{0, 0, flat.Width(), flat.Height()});
    for (int y = 0; y < flat.Height(); ++y) {
        std::uint8_t* p = rows + y * pixels.Stride();
        for (int x = 0; x < flat.Width(); ++x, p += 4) {
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t((p[c] * a + 255u * (255u - a) + 127u) / 255u);
            p[3] = 0xFF;
        }
    }
}

} // namespace

int LoadPicture(const QString& path, int filterIndex, TBitmap& out) {
    // The first entry and "All pictures" go by the content.
    const bool byContent = filterIndex == 1 || filterIndex == AllPicturesEntry();
    const TPictureFormat* chosen = FormatOfEntry(byContent ? 1 : filterIndex);
    if (!chosen)
        return 0;
    // Every reader decodes into a bitmap of its own and hands it over only when complete.
    try {
        FileSource src(path); // refuses anything but a regular file before opening it
        const TPictureFormat* sniffed = byContent ? &SniffFormat(src) : chosen;
        // Where no format's signature matches the content, the name's extension says what
        // the file is meant to be: a format without a signature (TGA), or a file of another
        // format so damaged that its signature is gone, whose own reader then names the fault.
        if (byContent && !SniffedFormat(src))
            if (const TPictureFormat* named = FormatOfFileName(path.toStdString()))
                sniffed = named;
        const TPictureFormat& format = *sniffed;
        format.Load(src, path, out);
        return EntryOfFormat(format);
    } catch (const std::bad_alloc&) {
        ThrowCannotOpen(path, "there is not enough memory");
    }
    return 0;
}

void SavePicture(const QString& path, int filterIndex, const TBitmap& picture,
                 const TSaveChoice& choice) {
    const TPictureFormat* format = FormatOfEntry(filterIndex);
    if (!format || !format->Save)
        return;
    if (picture.Empty())
        ThrowCannotSave(path, "there is no picture to save");
    // The whole file is ready in memory before anything is written: the JPEG or PNG data
    // encoded, the BMP file's header made (its rows are the bitmap's own), so that a file that
    // must be written in place is changed only by the writing itself.
    EncodedFile file;
    TBitmap flat; // must outlive the file's writing, which may read it
    try {
        const bool flatten = !format->Holds.Alpha && HasTransparency(picture);
        if (flatten)
            FlattenOntoWhite(picture, flat);
        const TBitmap& saved = flatten ? flat : picture;
        const bool chosen = (choice.Quality > 0 || choice.Lossless) && format->SaveChosen;
        file = chosen ? format->SaveChosen(saved, path, choice) : format->Save(saved, path);
    } catch (const std::bad_alloc&) {
        ThrowCannotSave(path, "there is not enough memory");
    }
    WriteWholeFile(path, file);
}

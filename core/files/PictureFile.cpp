#include "files/PictureFile.h"

#include <new>
#include <string>

#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/BmpWriter.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/JpegCodec.h"
#include "files/OutputFile.h"
#include "files/PngCodec.h"

namespace {

enum class Content { Other, Jpeg, Png };

// What the file's first bytes say it is.
Content Sniff(ByteSource& src) {
    std::uint8_t magic[8] = {};
    const std::int64_t got = src.ReadSome(0, magic, sizeof magic);
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return Content::Jpeg;
    if (got == 8 && IsPngSignature(magic, 8))
        return Content::Png;
    return Content::Other;
}

} // namespace

void LoadPicture(const QString& path, int filterIndex, TBitmap& out) {
    if (filterIndex < PictureBmp || filterIndex > PicturePng)
        return;
    // Every reader decodes into a bitmap of its own and hands it over only when complete.
    try {
        FileSource src(path); // refuses anything but a regular file before opening it
        const Content content = filterIndex == PictureJpeg  ? Content::Jpeg
                                : filterIndex == PicturePng ? Content::Png
                                                            : Sniff(src);
        switch (content) {
        case Content::Jpeg:
            DecodeJpeg(src, 0, src.Size(), path, out);
            break;
        case Content::Png:
            DecodePng(src, path, out);
            break;
        case Content::Other:
            DecodeBmp(src, path, out);
            break;
        }
    } catch (const std::bad_alloc&) {
        ThrowCannotOpen(path, "there is not enough memory");
    }
}

void SavePicture(const QString& path, int filterIndex, const TBitmap& picture) {
    if (filterIndex < PictureBmp || filterIndex > PicturePng)
        return;
    if (picture.Empty())
        ThrowCannotSave(path, "there is no picture to save");
    // The whole file is ready in memory before anything is written: the JPEG or PNG data
    // encoded, the BMP file's header made (its rows are the bitmap's own), so that a file that
    // must be written in place is changed only by the writing itself.
    EncodedFile file;
    JpegBytes jpeg;
    PngBytes png;
    try {
        if (filterIndex == PictureJpeg) {
            jpeg = EncodeJpeg(picture, path);
            file.size = std::int64_t(jpeg.size);
            file.pieces = {{jpeg.data.get(), jpeg.size}};
        } else if (filterIndex == PicturePng) {
            png = EncodePng(picture, path);
            file.size = std::int64_t(png.size);
            file.pieces = {{png.data.get(), png.size}};
        } else {
            file = BmpFileBytes(picture);
        }
    } catch (const std::bad_alloc&) {
        ThrowCannotSave(path, "there is not enough memory");
    }
    WriteWholeFile(path, file);
}

#include "files/PictureFile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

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

int WriteBytes(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t got = ::write(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return EIO;
        p += got;
        n -= std::size_t(got);
    }
    return 0;
}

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
    for (int y = 0; y < flat.Height(); ++y) {
        std::uint8_t* p = flat.ScanLine(y);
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
    if (filterIndex < PictureBmp || filterIndex > PicturePng)
        return 0;
    // Every reader decodes into a bitmap of its own and hands it over only when complete.
    try {
        FileSource src(path); // refuses anything but a regular file before opening it
        const Content content = filterIndex == PictureJpeg  ? Content::Jpeg
                                : filterIndex == PicturePng ? Content::Png
                                                            : Sniff(src);
        switch (content) {
        case Content::Jpeg:
            DecodeJpeg(src, 0, src.Size(), path, out);
            return PictureJpeg;
        case Content::Png:
            DecodePng(src, path, out);
            return PicturePng;
        case Content::Other:
            DecodeBmp(src, path, out);
            return PictureBmp;
        }
    } catch (const std::bad_alloc&) {
        ThrowCannotOpen(path, "there is not enough memory");
    }
    return 0;
}

int PictureTypeOfName(const QString& path) {
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return 0;
    const QString ext = name.mid(dot + 1).toLower();
    if (ext == QLatin1String("bmp"))
        return PictureBmp;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe"))
        return PictureJpeg;
    if (ext == QLatin1String("png"))
        return PicturePng;
    return 0;
}

void SavePicture(const QString& path, int filterIndex, const TBitmap& picture) {
    if (filterIndex < PictureBmp || filterIndex > PicturePng)
        return;
    if (picture.Empty())
        ThrowCannotSave(path, "there is no picture to save");
    // The whole file is ready in memory before anything is written: the JPEG or PNG data
    // encoded, the BMP file's header made (its rows are the bitmap's own).
    EncodedFile file;
    JpegBytes jpeg;
    PngBytes png;
    try {
        if (filterIndex == PictureJpeg) {
            TBitmap flat;
            const bool transparent = HasTransparency(picture);
            if (transparent)
                FlattenOntoWhite(picture, flat);
            jpeg = EncodeJpeg(transparent ? flat : picture, path);
            file.size = std::int64_t(jpeg.size);
            file.write = [&](int fd) { return WriteBytes(fd, jpeg.data.get(), jpeg.size); };
        } else if (filterIndex == PicturePng) {
            png = EncodePng(picture, path);
            file.size = std::int64_t(png.size);
            file.write = [&](int fd) { return WriteBytes(fd, png.data.get(), png.size); };
        } else {
            file.size = BmpFileSize(picture);
            file.write = [&](int fd) { return WriteBmpToFd(fd, picture); };
        }
    } catch (const std::bad_alloc&) {
        ThrowCannotSave(path, "there is not enough memory");
    }
    WriteWholeFile(path, file);
}

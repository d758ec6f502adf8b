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

namespace {

bool LooksLikeJpeg(ByteSource& src) {
    unsigned char magic[3] = {};
    return src.ReadSome(0, magic, sizeof magic) == 3 && magic[0] == 0xFF && magic[1] == 0xD8 &&
           magic[2] == 0xFF;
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

} // namespace

void LoadPicture(const QString& path, int filterIndex, TBitmap& out) {
    if (filterIndex != 1 && filterIndex != 2)
        return;
    // Both readers decode into a bitmap of their own and hand it over only when complete.
    try {
        FileSource src(path); // refuses anything but a regular file before opening it
        if (filterIndex == 2 || LooksLikeJpeg(src))
            DecodeJpeg(src, 0, src.Size(), path, out);
        else
            ReadBmpFile(path, out);
    } catch (const std::bad_alloc&) {
        ThrowCannotOpen(path, "there is not enough memory");
    }
}

void SavePicture(const QString& path, int filterIndex, const TBitmap& picture) {
    if (filterIndex != 1 && filterIndex != 2)
        return;
    if (picture.Empty())
        ThrowCannotSave(path, "there is no picture to save");
    // The whole file is ready in memory before anything is written: the JPEG data encoded,
    // the BMP file's header made (its rows are the bitmap's own).
    EncodedFile file;
    JpegBytes jpeg;
    try {
        if (filterIndex == 2) {
            jpeg = EncodeJpeg(picture, path);
            file.size = std::int64_t(jpeg.size);
            file.write = [&](int fd) { return WriteBytes(fd, jpeg.data.get(), jpeg.size); };
        } else {
            file.size = std::int64_t(BmpPreamble(picture).size()) +
                        picture.Stride() * std::int64_t(picture.Height());
            file.write = [&](int fd) { return WriteBmpToFd(fd, picture); };
        }
    } catch (const std::bad_alloc&) {
        ThrowCannotSave(path, "there is not enough memory");
    }
    WriteWholeFile(path, file);
}

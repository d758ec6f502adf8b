#include "files/PictureFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/BmpWriter.h"
#include "files/JpegCodec.h"

namespace {

bool LooksLikeJpeg(const QString& path) {
    QByteArray enc = QFile::encodeName(path);
    int fd = ::open(enc.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // the BMP reader reports why the file cannot be opened
    unsigned char magic[3] = {};
    ssize_t got = ::pread(fd, magic, sizeof magic, 0);
    ::close(fd);
    return got == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}

std::string Reason(int e) {
    switch (e) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is exhausted";
    case EACCES:
    case EPERM:
        return "permission denied";
    default: {
        std::string s = std::strerror(e);
        if (!s.empty())
            s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
        return s;
    }
    }
}

[[noreturn]] void SaveFailed(const QString& path, const std::string& why) {
    throw Exception("Cannot save " + path.toStdString() + ": " + why + ".");
}

// Why a file of this name cannot be created, in the user's terms where it is plain.
std::string OpenFailure(const QString& path, const QSaveFile& file) {
    QFileInfo info(path);
    if (info.isDir())
        return "the name is a folder";
    QFileInfo dir(info.absolutePath());
    if (!dir.exists())
        return "the folder " + dir.absoluteFilePath().toStdString() + " does not exist";
    if (!dir.isDir())
        return dir.absoluteFilePath().toStdString() + " is not a folder";
    if (!dir.isWritable())
        return "the folder " + dir.absoluteFilePath().toStdString() + " is not writable";
    std::string why = file.errorString().toStdString();
    if (!why.empty())
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why;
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
    // Both readers decode into a bitmap of their own and hand it over only when complete.
    if (filterIndex == 1) {
        if (LooksLikeJpeg(path))
            ReadJpegFile(path, out);
        else
            ReadBmpFile(path, out);
    } else if (filterIndex == 2) {
        ReadJpegFile(path, out);
    }
}

void SavePicture(const QString& path, int filterIndex, const TBitmap& picture) {
    if (filterIndex != 1 && filterIndex != 2)
        return;
    if (picture.Empty())
        SaveFailed(path, "there is no picture to save");
    // Encode first: a JPEG error must not leave even an empty temporary file behind.
    JpegBytes jpeg;
    if (filterIndex == 2)
        jpeg = EncodeJpeg(picture, path);

    // QSaveFile writes a temporary file beside the target and renames it over the target
    // only in commit(), so the old file stays whole until every byte is on disk.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        SaveFailed(path, OpenFailure(path, file));
    const int fd = file.handle();
    int err =
        filterIndex == 1 ? WriteBmpToFd(fd, picture) : WriteBytes(fd, jpeg.data.get(), jpeg.size);
    if (err != 0) {
        file.cancelWriting();
        SaveFailed(path, Reason(err));
    }
    if (!file.commit())
        SaveFailed(path, file.errorString().toStdString());
}

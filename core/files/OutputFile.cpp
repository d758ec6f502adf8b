#include "files/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/Work.h"
#include "files/FileError.h"

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Why a new file of this name cannot be made, in the user's terms where it is plain.
std::string CreateFailure(const QString& path, const QSaveFile& file) {
    QFileInfo info(path);
    QFileInfo dir(info.absolutePath());
    if (!dir.exists())
        return "the folder " + dir.absoluteFilePath().toStdString() + " does not exist";
    if (!dir.isDir())
        return dir.absoluteFilePath().toStdString() + " is not a folder";
    if (!dir.isWritable())
        return "the folder " + dir.absoluteFilePath().toStdString() + " is not writable";
    return AsReason(file.errorString().toStdString());
}

void WriteIntoSpecialFile(const QString& path, const QByteArray& name, const EncodedFile& bytes) {
    // O_NONBLOCK: a pipe without a reader fails at once (ENXIO) instead of waiting for one.
    Descriptor d{::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (d.fd < 0) {
        if (errno == ENXIO)
            ThrowCannotSave(path, "it is a named pipe that no program is reading from");
        ThrowCannotSave(path, ErrnoText(errno));
    }
    ::fcntl(d.fd, F_SETFL, ::fcntl(d.fd, F_GETFL) & ~O_NONBLOCK);
    // What went into a pipe or a device cannot be taken back: no cancelling once it starts.
    WorkCheck();
    TWorkScope uncancellable(nullptr);
    if (int err = bytes.write(d.fd))
        ThrowCannotSave(path, "writing failed (" + ErrnoText(err) + ")");
    const int fd = d.fd;
    d.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowCannotSave(path, "writing failed (" + ErrnoText(errno) + ")");
}

// For a writable file in a folder that cannot hold a temporary file: the bytes are all in
// memory already, the file's room is claimed first, so what is left to fail is the writing.
void WriteInPlace(const QString& path, const QByteArray& name, const EncodedFile& bytes) {
    Descriptor d{::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC)};
    if (d.fd < 0)
        ThrowCannotSave(path, ErrnoText(errno));
    const int room = ::posix_fallocate(d.fd, 0, off_t(bytes.size));
    if (room == ENOSPC || room == EDQUOT || room == EFBIG)
        ThrowCannotSave(path, ErrnoText(room) + "; the file is unchanged");
    const std::string inPlace =
        "; the folder cannot hold a temporary copy, so the file was being written in place and "
        "may now be incomplete";
    // A file written in place cannot be taken back either.
    WorkCheck();
    TWorkScope uncancellable(nullptr);
    int err = bytes.write(d.fd);
    if (err == 0 && ::ftruncate(d.fd, off_t(bytes.size)) != 0)
        err = errno;
    if (err == 0 && ::fdatasync(d.fd) != 0)
        err = errno;
    if (err != 0)
        ThrowCannotSave(path, "writing failed (" + ErrnoText(err) + ")" + inPlace);
    const int fd = d.fd;
    d.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowCannotSave(path, "writing failed (" + ErrnoText(errno) + ")" + inPlace);
}

bool FolderTakesNewFiles(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(dir.constData(), W_OK | X_OK) == 0;
}

} // namespace

void WriteWholeFile(const QString& path, const EncodedFile& bytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        ThrowCannotSave(path, "the name is a folder");
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        WriteIntoSpecialFile(path, name, bytes);
        return;
    }
    if (exists && !S_ISREG(st.st_mode))
        ThrowCannotSave(path, "it is " + FileKindText(st.st_mode) + ", not a file");

    if (exists && ::access(name.constData(), W_OK) != 0)
        ThrowCannotSave(path, ErrnoText(errno));
    // QSaveFile writes a temporary file beside the target (the target of a link) and renames
    // it over the target only in commit(), so the old file stays whole until every byte is
    // on disk.
    QSaveFile file(path);
    if (!FolderTakesNewFiles(exists ? QFileInfo(path).canonicalFilePath() : path) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (exists) {
            WriteInPlace(path, name, bytes);
            return;
        }
        ThrowCannotSave(path, CreateFailure(path, file));
    }
    if (int err = bytes.write(file.handle())) {
        file.cancelWriting();
        ThrowCannotSave(path, "writing failed (" + ErrnoText(err) + ")");
    }
    // The last moment a cancel can take back (a cancel during the writing has unwound from
    // it, and the temporary file went with the QSaveFile): until the rename the old file is
    // whole.
    if (CurrentWorkOfThread && CurrentWorkOfThread->IsCancelled()) {
        file.cancelWriting();
        throw TWorkCancelled{};
    }
    if (!file.commit())
        ThrowCannotSave(path, AsReason(file.errorString().toStdString()));
}

EncodedFile EncodedInMemory(std::shared_ptr<const void> owner, const std::uint8_t* data,
                            std::size_t size) {
    EncodedFile file;
    file.size = std::int64_t(size);
    file.write = [owner = std::move(owner), data, size](int fd) {
        const std::uint8_t* p = data;
        std::size_t n = size;
        while (n > 0) {
            const ssize_t got = ::write(fd, p, n);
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
    };
    return file;
}

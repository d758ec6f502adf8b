#include "files/OutputFile.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

#include "base/Work.h"
#include "files/FileError.h"
#include "files/FileName.h"

namespace {

constexpr char AclName[] = "system.posix_acl_access";

// Bytes handed to one write: small enough that progress moves and a cancel is seen soon.
constexpr std::int64_t WriteStep = std::int64_t{1} << 20;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes now, returning 0 or the errno of a failed close (which may report a failed write).
    int Close() {
        const int f = fd;
        fd = -1;
        return ::close(f) != 0 && errno != EINTR ? errno : 0;
    }
};

// Where each piece starts in the file, to gather any range of it.
class Pieces {
  public:
    explicit Pieces(const EncodedFile& file) : file_(file) {
        start_.reserve(file.pieces.size() + 1);
        std::int64_t at = 0;
        for (const auto& p : file.pieces) {
            start_.push_back(at);
            at += std::int64_t(p.size());
        }
        start_.push_back(at);
    }

    // The iovecs of bytes [from, to), at most IOV_MAX of them (then fewer bytes).
    void Gather(std::int64_t from, std::int64_t to, std::vector<iovec>& iov) const {
        iov.clear();
        std::size_t k =
            std::size_t(std::upper_bound(start_.begin(), start_.end(), from) - start_.begin()) - 1;
        while (from < to && k < file_.pieces.size() && iov.size() < IOV_MAX) {
            const std::int64_t skip = from - start_[k];
            const std::int64_t n = std::min(std::int64_t(file_.pieces[k].size()) - skip, to - from);
            if (n > 0) {
                // iovec's base pointer is not const, but writev only reads the buffers.
                iov.push_back(iovec{const_cast<std::uint8_t*>(file_.pieces[k].data() + skip),
                                    std::size_t(n)});
                from += n;
            }
            ++k;
        }
    }

  private:
    const EncodedFile& file_;
    std::vector<std::int64_t> start_;
};

enum class Cancel { Allowed, NotOnceBegun };

// Writes bytes [from, to) of the file at descriptor offset from (positional) or at the
// descriptor's own position, counting progress. A descriptor that takes no more for now (a pipe
// whose reader is slow, opened non-blocking) is waited on in short polls, between which a
// cancel is seen. Returns 0 or the errno of the failed write.
int WriteRange(int fd, const Pieces& pieces, std::int64_t from, std::int64_t to, bool positional,
               Cancel cancel) {
    std::vector<iovec> iov;
    while (from < to) {
        pieces.Gather(from, std::min(to, from + WriteStep), iov);
        const ssize_t got = positional ? ::pwritev(fd, iov.data(), int(iov.size()), off_t(from))
                                       : ::writev(fd, iov.data(), int(iov.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            if (cancel == Cancel::Allowed)
                WorkCheck();
            continue;
        }
        if (got < 0)
            return errno;
        if (got == 0)
            return EIO;
        from += got;
        if (cancel == Cancel::Allowed)
            WorkDone(got);
        else if (TWork* w = CurrentWorkOfThread)
            w->Add(got);
    }
    return 0;
}

QByteArray FolderOf(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : name.left(slash);
}

// The folder, for messages: absolute and clean.
std::string FolderText(const QByteArray& folder) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(NameFromBytes(folder))).toStdString();
}

// What name ends at after its links are followed: the file's own name, and whether it exists
// (st then describes it). A link whose target does not exist ends at that target, where the
// new file is made. Throws for a loop of links and for names the system cannot look at.
QByteArray FollowLinks(const QString& path, const QByteArray& name, struct stat& st, bool& exists) {
    QByteArray at = name;
    for (int hops = 0; hops <= 40; ++hops) {
        if (::lstat(at.constData(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                ThrowCannotSave(path, ErrnoText(errno));
            exists = false;
            return at;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return at;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.constData(), target.data(), std::size_t(target.size()));
        if (n < 0)
            ThrowCannotSave(path, ErrnoText(errno));
        target.resize(n);
        at = target.startsWith('/') || !at.contains('/') ? target : FolderOf(at) + '/' + target;
    }
    ThrowCannotSave(path, ErrnoText(ELOOP));
}

void WriteIntoSpecialFile(const QString& path, const QByteArray& name, const EncodedFile& bytes) {
    // O_NONBLOCK: a pipe without a reader fails at once (ENXIO) instead of waiting for one, and
    // a reader that stops taking bytes leaves the writing waiting where a cancel is seen.
    Descriptor d{::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (d.fd < 0) {
        if (errno == ENXIO)
            ThrowCannotSave(path, "it is a named pipe that no program is reading from");
        ThrowCannotSave(path, ErrnoText(errno));
    }
    WorkExpect(bytes.size);
    // What went into a pipe or a device cannot be taken back; a cancel stops what is still to
    // come, which the reader then lacks.
    int err = WriteRange(d.fd, Pieces(bytes), 0, bytes.size, false, Cancel::Allowed);
    if (err == 0)
        err = d.Close();
    if (err == EPIPE)
        ThrowCannotSave(path, "the reading program closed the pipe");
    if (err != 0)
        ThrowCannotSave(path, "writing failed (" + ErrnoText(err) + ")");
}

// Written in place (why says why the file cannot be replaced). The bytes are all in memory
// already and the file's room is claimed first, so what is left to fail is the writing. Its
// first bytes are cleared before the rest is written and written last, so that a write cut short
// (a failure, a kill, a crash) leaves a file that does not start like any picture.
void WriteInPlace(const QString& path, const QByteArray& name, const EncodedFile& bytes,
                  const std::string& why) {
    Descriptor d{::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC)};
    if (d.fd < 0)
        ThrowCannotSave(path, ErrnoText(errno));
    const int room = ::posix_fallocate(d.fd, 0, off_t(bytes.size));
    if (room == ENOSPC || room == EDQUOT || room == EFBIG)
        ThrowCannotSave(path, ErrnoText(room) + " (it was to be written in place, as " + why +
                                  "); the file is unchanged");
    WorkCheck();
    WorkExpect(bytes.size);
    const std::int64_t head = std::min<std::int64_t>(bytes.size, 4096);
    const std::vector<std::uint8_t> zeros(std::size_t(head), 0);
    const EncodedFile cleared{head, {std::span<const std::uint8_t>(zeros)}, {}};
    const Pieces all(bytes);
    int err = WriteRange(d.fd, Pieces(cleared), 0, head, true, Cancel::NotOnceBegun);
    if (err == 0 && ::fdatasync(d.fd) != 0)
        err = errno;
    if (err == 0)
        err = WriteRange(d.fd, all, head, bytes.size, true, Cancel::NotOnceBegun);
    if (err == 0 && ::ftruncate(d.fd, off_t(bytes.size)) != 0)
        err = errno;
    if (err == 0 && ::fdatasync(d.fd) != 0)
        err = errno;
    if (err == 0)
        err = WriteRange(d.fd, all, 0, head, true, Cancel::NotOnceBegun);
    if (err == 0 && ::fdatasync(d.fd) != 0)
        err = errno;
    if (err == 0)
        err = d.Close();
    if (err != 0)
        ThrowCannotSave(path, "writing failed (" + ErrnoText(err) +
                                  "); the file was being written in place, as " + why +
                                  ", and is now incomplete: it will not open as a picture");
}

// A new file with a short name of its own in folder (so that a name as long as the folder
// takes can still be saved over), or -1 with errno.
int MakeTemporary(const QByteArray& folder, mode_t mode, QByteArray& made) {
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = folder + "/.pictavo-";
        for (int i = 0; i < 8; ++i)
            name += Letters[random() % (sizeof Letters - 1)];
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary file unless it was renamed into place.
struct Temporary {
    QByteArray name;
    ~Temporary() {
        if (!name.isEmpty())
            ::unlink(name.constData());
    }
};

// Gives the new file what the old one had besides its bytes: owner and group (where the saver
// may set them), extended attributes (those the saver may set; the access control list
// always), and last the permissions, which a change of owner may have cut.
void KeepAttributes(const QString& path, int fd, const QByteArray& old, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), st.st_gid);
    bool hadAcl = false;
    const ssize_t listSize = ::llistxattr(old.constData(), nullptr, 0);
    if (listSize > 0) {
        std::vector<char> list(std::size_t(listSize) + 1, '\0');
        const ssize_t got = ::llistxattr(old.constData(), list.data(), list.size() - 1);
        std::vector<char> value;
        for (ssize_t at = 0; at < got; at += ssize_t(std::strlen(list.data() + at)) + 1) {
            const char* attr = list.data() + at;
            const bool acl = std::strcmp(attr, AclName) == 0;
            ssize_t n = ::lgetxattr(old.constData(), attr, nullptr, 0);
            if (n >= 0) {
                value.resize(std::size_t(n) + 1);
                n = ::lgetxattr(old.constData(), attr, value.data(), std::size_t(n));
            }
            int err = n < 0 ? errno : 0;
            if (err == 0 && ::fsetxattr(fd, attr, value.data(), std::size_t(n), 0) != 0)
                err = errno;
            hadAcl = hadAcl || acl;
            if (acl && err != 0)
                ThrowCannotSave(path, "its access control list cannot be kept (" + ErrnoText(err) +
                                          "); the file is unchanged");
        }
    }
    // The folder may have given the new file an access control list of its own.
    if (!hadAcl)
        (void)::fremovexattr(fd, AclName);
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        ThrowCannotSave(path, "its permissions cannot be kept (" + ErrnoText(errno) +
                                  "); the file is unchanged");
}

// Why a new file cannot be made in folder, in the user's terms where it is plain.
std::string CreateFailure(const QByteArray& folder, int err) {
    switch (err) {
    case ENOENT:
        return "the folder " + FolderText(folder) + " does not exist";
    case ENOTDIR:
        return FolderText(folder) + " is not a folder";
    case EACCES:
        return "the folder " + FolderText(folder) + " is not writable";
    default:
        return ErrnoText(err);
    }
}

bool FolderWritable(const QByteArray& folder) {
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

void WriteWholeFile(const QString& path, const EncodedFile& bytes) {
    struct stat st {};
    bool exists = false;
    const QByteArray name = FollowLinks(path, NameBytes(path), st, exists);
    if (exists && S_ISDIR(st.st_mode))
        ThrowCannotSave(path, "the name is a folder");
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        WriteIntoSpecialFile(path, name, bytes);
        return;
    }
    if (exists && !S_ISREG(st.st_mode))
        ThrowCannotSave(path, "it is " + FileKindText(st.st_mode) + ", not a file");
    if (exists && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        ThrowCannotSave(path, ErrnoText(errno));

    const QByteArray folder = FolderOf(name);
    if (exists && st.st_nlink > 1) {
        WriteInPlace(path, name, bytes, "the file has other names (hard links) that must keep it");
        return;
    }
    if (exists && !FolderWritable(folder)) {
        WriteInPlace(path, name, bytes, "the folder is not writable");
        return;
    }

    // A temporary file beside the old one, renamed over it only once every byte is on disk:
    // until then the old file stays whole. A new file is made as any program makes one (the
    // process's umask, the folder's default access list); one that replaces a file starts
    // private and then takes on the old file's attributes.
    Temporary temporary;
    Descriptor d{MakeTemporary(folder, exists ? 0600 : 0666, temporary.name)};
    if (d.fd < 0) {
        const int err = errno;
        if (exists)
            ThrowCannotSave(path, "no temporary copy can be made beside it (" + ErrnoText(err) +
                                      "); the file is unchanged");
        ThrowCannotSave(path, CreateFailure(folder, err));
    }
    WorkExpect(bytes.size);
    // A cancel during the writing unwinds from here and the temporary file goes.
    int err = WriteRange(d.fd, Pieces(bytes), 0, bytes.size, false, Cancel::Allowed);
    if (err != 0)
        ThrowCannotSave(path, "writing failed (" + ErrnoText(err) + ")");
    if (exists)
        KeepAttributes(path, d.fd, name, st);
    if (::fsync(d.fd) != 0 || (err = d.Close()) != 0)
        ThrowCannotSave(path, "writing failed (" + ErrnoText(err ? err : errno) + ")");
    // The last moment a cancel can take back: until the rename the old file is whole.
    WorkCheck();
    if (::rename(temporary.name.constData(), name.constData()) != 0)
        ThrowCannotSave(path, ErrnoText(errno));
    temporary.name.clear();
    // The rename itself on disk, so that a crash cannot bring the old file back.
    Descriptor dir{::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        (void)::fsync(dir.fd);
}

EncodedFile EncodedInMemory(std::shared_ptr<const void> owner, const std::uint8_t* data,
                            std::size_t size) {
    EncodedFile file;
    file.size = std::int64_t(size);
    file.pieces = {{data, size}};
    file.keep = {std::move(owner)};
    return file;
}

int EncodedFile::write(int fd) const {
    WorkExpect(size);
    return WriteRange(fd, Pieces(*this), 0, size, false, Cancel::Allowed);
}

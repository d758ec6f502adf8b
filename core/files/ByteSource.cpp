/*
 * Supplies the bytes of a file from memory or through a descriptor, behind one interface, so
 * readers needn't know which they have. The base class builds ReadRows and View on the virtual
 * Read, and sources with a quicker way override them. In FileSource, Read turns the result codes
 * of the non-throwing ReadSome into failures, and ReadRows falls back on Read when the kernel
 * delivers too little. SourceStream steps through a range with ReadSome, or hands out the memory
 * directly where the source is mapped.
 */
#include "files/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "files/FileError.h"
#include "files/FileName.h"

void ByteSource::ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                          int count) {
    for (int i = 0; i < count; ++i)
        Read(off + std::int64_t{i} * std::int64_t(rowBytes), rows[i], rowBytes);
}

const std::uint8_t* ByteSource::View(std::int64_t off, std::size_t len,
                                     std::vector<std::uint8_t>& scratch) {
    scratch.resize(len);
    Read(off, scratch.data(), len);
    return scratch.data();
}

void MemorySource::Read(std::int64_t off, void* dst, std::size_t len) {
    // An empty source may have a null data_, which memcpy must not be given even for zero bytes.
    // The range itself isn't checked here: callers keep it inside Size().
    if (len)
        std::memcpy(dst, data_ + off, len);
}

std::int64_t MemorySource::ReadSome(std::int64_t off, void* dst, std::size_t len) noexcept {
    // Testing off first keeps the subtraction from going negative, which as a size_t would become
    // a huge count.
    std::size_t n = off >= Size() ? 0 : std::min<std::size_t>(len, std::size_t(Size() - off));
    if (n)
        std::memcpy(dst, data_ + off, n);
    return std::int64_t(n);
}

const std::uint8_t* MemorySource::View(std::int64_t off, std::size_t, std::vector<std::uint8_t>&) {
    return data_ + off;
}

FileSource::Opened FileSource::OpenChecked(const QString& path) {
    const QByteArray enc = NameBytes(path);
    struct stat st {};
    if (::stat(enc.constData(), &st) != 0)
        ThrowCannotOpen(path, ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        ThrowCannotOpen(path, "it is " + FileKindText(st.st_mode) + ", not a file");
    // O_NONBLOCK: should the name have become a pipe since the check, opening it must still
    // not wait for a writer; the check below then refuses it.
    int fd = ::open(enc.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        ThrowCannotOpen(path, ErrnoText(errno));
    // Checked again on the descriptor, because the name may have come to mean something else since
    // stat. The size returned also comes from this fstat, so it belongs to the file actually
    // opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(fd);
        ThrowCannotOpen(path, S_ISREG(st.st_mode)
                                  ? ErrnoText(e)
                                  : "it is " + FileKindText(st.st_mode) + ", not a file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, std::int64_t(st.st_size)};
}

FileSource::FileSource(const QString& path) : FileSource(OpenChecked(path), path) {}

FileSource::~FileSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::int64_t FileSource::ReadSome(std::int64_t off, void* dst, std::size_t len) noexcept {
    auto* p = static_cast<std::uint8_t*>(dst);
    std::size_t have = 0;
    // pread may deliver less than asked, so the loop runs on until len bytes are in or the file
    // ends; a short count therefore means end of file. pread leaves the descriptor's own position
    // alone.
    while (have < len) {
        ssize_t got = ::pread(fd_, p + have, len - have, off + std::int64_t(have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -errno;
        if (got == 0)
            break;
        have += std::size_t(got);
    }
    return std::int64_t(have);
}

void FileSource::Read(std::int64_t off, void* dst, std::size_t len) {
    std::int64_t got = ReadSome(off, dst, len);
    if (got < 0)
        FailFile("reading failed (" + ErrnoText(int(-got)) + ")");
    if (std::size_t(got) < len)
        FailFile("the file became shorter while it was read");
}

void FileSource::ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                          int count) {
    std::vector<iovec> iov(static_cast<std::size_t>(std::min(count, IOV_MAX)));
    int done = 0;
    while (done < count) {
        int n = std::min(count - done, IOV_MAX);
        for (int i = 0; i < n; ++i)
            iov[std::size_t(i)] = iovec{rows[done + i], rowBytes};
        std::size_t want = rowBytes * std::size_t(n);
        ssize_t got = ::preadv(fd_, iov.data(), n, off);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            FailFile("reading failed (" + ErrnoText(errno) + ")");
        if (std::size_t(got) != want) {
            // A short read: finish the rows one by one.
            int whole = static_cast<int>(std::size_t(got) / rowBytes);
            // With rows of 100 bytes and 250 read, whole is 2 and part is 50: Read fetches the
            // last 50 bytes of rows[2], n becomes 3, and the next round starts 300 bytes further
            // on. At the end of the file got is 0, so Read tries the entire first row and reports
            // the failure.
            std::size_t part = std::size_t(got) % rowBytes;
            Read(off + std::int64_t(got), rows[done + whole] + part, rowBytes - part);
            n = whole + 1;
        }
        off += std::int64_t(rowBytes) * n;
        done += n;
    }
}

std::int64_t SourceStream::Next(const std::uint8_t*& data) noexcept {
    const std::int64_t left = end_ - at_;
    if (left <= 0)
        return 0;
    if (const std::uint8_t* all = src_.Mapped()) {
        data = all + at_;
        at_ = end_;
        return left;
    }
    const std::size_t n = std::size_t(std::min<std::int64_t>(left, std::int64_t(PieceBytes)));
    piece_.resize(PieceBytes);
    std::int64_t got = src_.ReadSome(at_, piece_.data(), n);
    // On failure or an early end of file at_ stays put, so Position() still tells where reading
    // stopped, and data is left unset.
    if (got > 0) {
        data = piece_.data();
        at_ += got;
    }
    return got;
}

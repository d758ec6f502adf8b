/*
 * Reads bytes at absolute offsets, from memory or from a file descriptor, for the BMP decoders.
 * Source builds ReadRows and View on Read; the memory source replaces View to avoid a copy, and
 * the file source replaces ReadRows to fetch many rows per system call. File reads deliver every
 * byte asked for or end in Fail.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "base/Exception.h"
#include "files/BmpDecode.h"

namespace bmpread {

void Source::ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                      int count) {
    for (int i = 0; i < count; ++i)
        Read(off + std::int64_t{i} * std::int64_t(rowBytes), rows[i], rowBytes);
}

// The result points into scratch, so it lasts only until scratch is next changed or destroyed.
const std::uint8_t* Source::View(std::int64_t off, std::size_t len,
                                 std::vector<std::uint8_t>& scratch) {
    scratch.resize(len);
    Read(off, scratch.data(), len);
    return scratch.data();
}

// Only the pointer is kept: the caller's buffer must outlive this source and any view of it.
MemorySource::MemorySource(const std::uint8_t* data, std::size_t size)
    : Source(static_cast<std::int64_t>(size)), data_(data) {}

void MemorySource::Read(std::int64_t off, void* dst, std::size_t len) {
    // memcpy must not be given a null pointer even for zero bytes, and an empty buffer may have
    // one.
    if (len)
        std::memcpy(dst, data_ + off, len);
}

const std::uint8_t* MemorySource::View(std::int64_t off, std::size_t, std::vector<std::uint8_t>&) {
    return data_ + off;
}

void FileSource::Read(std::int64_t off, void* dst, std::size_t len) {
    auto* p = static_cast<std::uint8_t*>(dst);
    while (len > 0) {
        ssize_t got = ::pread(fd_, p, len, off);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail("reading failed (" + ErrnoText(errno) + ")");
        // End of file before len bytes; without this test the loop would never finish.
        if (got == 0)
            Fail("the file became shorter while it was read");
        p += got;
        off += got;
        len -= static_cast<std::size_t>(got);
    }
}

// One preadv per IOV_MAX rows: the rows land straight in place, in whatever order the
// pointers give, without a staging buffer.
void FileSource::ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                          int count) {
    std::vector<iovec> iov(static_cast<std::size_t>(std::min(count, IOV_MAX)));
    int done = 0;
    while (done < count) {
        int n = std::min(count - done, IOV_MAX);
        for (int i = 0; i < n; ++i)
            iov[i] = iovec{rows[done + i], rowBytes};
        std::size_t want = rowBytes * std::size_t(n);
        ssize_t got = ::preadv(fd_, iov.data(), n, off);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail("reading failed (" + ErrnoText(errno) + ")");
        // With 100-byte rows and got = 250, whole is 2 and part is 50: Read completes the third
        // row, n becomes 3 and the next batch starts at the fourth. If got is 0, Read tries the
        // first row and reports the end of file.
        if (std::size_t(got) != want) {
            // A short read: finish the rows one by one.
            int whole = static_cast<int>(std::size_t(got) / rowBytes);
            std::size_t part = std::size_t(got) % rowBytes;
            Read(off + std::int64_t(got), rows[done + whole] + part, rowBytes - part);
            n = whole + 1;
        }
        off += std::int64_t(rowBytes) * n;
        done += n;
    }
}

// Lower-cases the first letter and drops the full stop, so that the message fits inside the
// sentence "Cannot open <name>: <fault>."
void CheckSize(std::int64_t w, std::int64_t h, TPixelFormat pf, std::int64_t maxBytes) {
    try {
        CheckPictureSize(w, h, pf);
    } catch (const Exception& e) {
        std::string s = e.what();
        if (!s.empty())
            s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        Fail(s);
    }
    // A picture of exactly maxBytes still passes.
    if (RowStride(w, pf) * h > maxBytes)
        Fail("the picture is too large: " + std::to_string(w) + " x " + std::to_string(h) +
             " pixels (more than this reader's limit of " + std::to_string(maxBytes) + " bytes)");
}

} // namespace bmpread

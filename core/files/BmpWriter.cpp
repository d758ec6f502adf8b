#include "files/BmpWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"

namespace {

void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = std::uint8_t(x);
    v[at + 1] = std::uint8_t(x >> 8);
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = std::uint8_t(x >> (8 * i));
}

// Writes every byte of the iovecs, resuming after short writes.
int WriteAll(int fd, iovec* iov, int count) {
    while (count > 0) {
        int n = std::min(count, IOV_MAX);
        ssize_t got = ::writev(fd, iov, n);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO;
        std::size_t left = std::size_t(got);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0 && left > 0) {
            iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

} // namespace

std::vector<std::uint8_t> BmpPreamble(const TBitmap& pic) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const TPixelFormat pf = pic.PixelFormat();
    const std::uint32_t infoSize = pf == pf32bit ? 108 : 40;
    std::size_t colours = 0;
    if (pf == pf8bit)
        // An empty palette cannot be written: 0 colours in the header means 256. One black
        // entry keeps every index reading as black, as it did in the picture.
        colours = std::max<std::size_t>(1, pic.Palette().size());
    const std::size_t preamble = 14 + infoSize + 4 * colours;
    const std::uint64_t imageBytes = std::uint64_t(pic.Stride()) * std::uint64_t(pic.Height());
    std::vector<std::uint8_t> v(preamble, 0);
    v[0] = 'B';
    v[1] = 'M';
    const std::uint64_t fileSize = preamble + imageBytes;
    Put32(v, 2, fileSize > 0xFFFFFFFFu ? 0 : std::uint32_t(fileSize));
    Put32(v, 10, std::uint32_t(preamble));
    Put32(v, 14, infoSize);
    Put32(v, 18, std::uint32_t(pic.Width()));
    Put32(v, 22, std::uint32_t(pic.Height()));
    Put16(v, 26, 1);
    Put16(v, 28, std::uint32_t(BytesPerPixel(pf) * 8));
    Put32(v, 30, pf == pf32bit ? 3 : 0); // BI_BITFIELDS : BI_RGB
    Put32(v, 34, imageBytes > 0xFFFFFFFFu ? 0 : std::uint32_t(imageBytes));
    Put32(v, 38, 2835); // 72 dpi
    Put32(v, 42, 2835);
    Put32(v, 46, std::uint32_t(colours));
    if (pf == pf32bit) {
        Put32(v, 54, 0x00FF0000);
        Put32(v, 58, 0x0000FF00);
        Put32(v, 62, 0x000000FF);
        Put32(v, 66, 0xFF000000);
        Put32(v, 70, 0x73524742); // LCS_sRGB
    }
    const std::size_t pal = 14 + infoSize;
    for (std::size_t i = 0; i < pic.Palette().size(); ++i) {
        TPaletteEntry c = pic.Palette()[i];
        v[pal + 4 * i] = std::uint8_t(c);
        v[pal + 4 * i + 1] = std::uint8_t(c >> 8);
        v[pal + 4 * i + 2] = std::uint8_t(c >> 16);
    }
    return v;
}

int WriteBmpToFd(int fd, const TBitmap& pic) {
    std::vector<std::uint8_t> head = BmpPreamble(pic);
    // The bitmap's padded rows are exactly the file's rows; they go out bottom row first,
    // straight from the bitmap.
    std::vector<iovec> iov(std::size_t(pic.Height()) + 1);
    iov[0] = iovec{head.data(), head.size()};
    for (int i = 0; i < pic.Height(); ++i)
        iov[std::size_t(i) + 1] =
            iovec{const_cast<std::uint8_t*>(pic.ScanLine(pic.Height() - 1 - i)),
                  std::size_t(pic.Stride())};
    return WriteAll(fd, iov.data(), int(iov.size()));
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& pic) {
    std::vector<std::uint8_t> v = BmpPreamble(pic);
    const std::size_t stride = std::size_t(pic.Stride());
    std::size_t at = v.size();
    v.resize(at + stride * std::size_t(pic.Height()));
    for (int i = 0; i < pic.Height(); ++i, at += stride)
        std::memcpy(v.data() + at, pic.ScanLine(pic.Height() - 1 - i), stride);
    return v;
}

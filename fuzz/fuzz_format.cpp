// Any bytes given to a format's reader either open as a picture or fail with Exception; for a
// lossless format that also writes, an opened picture written out again reads back with the
// same colours. The format is the one named by FUZZ_FORMAT_NAME (see CMakeLists.txt).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/PictureFormat.h"

// Pictures up to 64 MiB of pixels keep each run fast; the limit logic is the same.
constexpr std::int64_t FuzzPixelBytes = std::int64_t{64} << 20;

namespace {

const TPictureFormat& Format() {
    static const TPictureFormat* format = FormatNamed(FUZZ_FORMAT_NAME);
    if (!format || !format->LoadMemory)
        std::abort();
    return *format;
}

// The file the format writes for the picture, through a file in memory.
std::vector<std::uint8_t> Written(const TPictureFormat& format, const TBitmap& pic) {
    const EncodedFile file = format.Save(pic, "again");
    const int fd = memfd_create("again", 0);
    if (fd < 0 || file.write(fd) != 0)
        std::abort();
    std::vector<std::uint8_t> bytes(std::size_t(file.size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        std::abort();
    close(fd);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TPictureFormat& format = Format();
    TBitmap pic;
    try {
        format.LoadMemory(data, size, "fuzz", pic, FuzzPixelBytes);
    } catch (const Exception&) {
        return 0;
    }
    if (pic.Empty())
        std::abort(); // a read that succeeds always gives a picture
    if (format.Lossless && format.Save && std::int64_t{pic.Width()} * pic.Height() <= (1 << 20)) {
        const std::vector<std::uint8_t> again = Written(format, pic);
        TBitmap back;
        format.LoadMemory(again.data(), again.size(), "again", back, MaxPictureBytes);
        if (back.Width() != pic.Width() || back.Height() != pic.Height() ||
            back.PixelFormat() != pic.PixelFormat())
            std::abort();
        for (int y = 0; y < pic.Height(); ++y)
            for (int x = 0; x < pic.Width(); ++x)
                if (back.PixelColor(x, y) != pic.PixelColor(x, y))
                    std::abort();
    }
    return 0;
}

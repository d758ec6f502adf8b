// Any bytes given to the PNG reader either open as a picture or fail with Exception; an opened
// picture written out again reads back the same.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/PngCodec.h"

// Pictures up to 64 MiB of pixels keep each run fast; the limit logic is the same.
constexpr std::int64_t FuzzPixelBytes = std::int64_t{64} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TBitmap pic;
    try {
        DecodePngMemory(data, size, "fuzz.png", pic, FuzzPixelBytes);
    } catch (const Exception&) {
        return 0;
    }
    if (pic.Empty())
        std::abort(); // a read that succeeds always gives a picture
    if (std::int64_t{pic.Width()} * pic.Height() <= (1 << 20)) {
        PngWriteOptions fast;
        fast.compressionLevel = 1;
        PngBytes again = EncodePng(pic, "again.png", fast);
        TBitmap back;
        DecodePngMemory(again.data.get(), again.size, "again.png", back);
        const std::size_t n = std::size_t(pic.Width()) * BytesPerPixel(pic.PixelFormat());
        if (back.Width() != pic.Width() || back.Height() != pic.Height() ||
            back.PixelFormat() != pic.PixelFormat())
            std::abort();
        for (int y = 0; y < pic.Height(); ++y)
            if (std::memcmp(back.ScanLine(y), pic.ScanLine(y), n) != 0)
                std::abort();
    }
    return 0;
}

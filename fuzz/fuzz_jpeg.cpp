// Any bytes given to the JPEG reader either open as a picture or fail with Exception.

#include <cstdint>
#include <cstdlib>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/JpegCodec.h"

constexpr std::int64_t FuzzPixelBytes = std::int64_t{64} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TBitmap pic;
    try {
        DecodeJpegMemory(data, size, "fuzz.jpg", pic, FuzzPixelBytes);
    } catch (const Exception&) {
        return 0;
    }
    if (pic.Empty())
        std::abort();
    return 0;
}

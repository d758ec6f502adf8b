// Any bytes given to the BMP reader either open as a picture or fail with Exception; an
// opened picture written out again reads back with the same size, format and colours.

#include <cstdint>
#include <cstdlib>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/BmpWriter.h"

// Pictures up to 64 MiB of pixels keep each run fast; the limit logic is the same.
constexpr std::int64_t FuzzPixelBytes = std::int64_t{64} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TBitmap pic;
    try {
        ReadBmpMemory(data, size, "fuzz.bmp", pic, FuzzPixelBytes);
    } catch (const Exception&) {
        return 0;
    }
    if (pic.Empty())
        std::abort(); // a read that succeeds always gives a picture
    if (std::int64_t{pic.Width()} * pic.Height() <= (1 << 20)) {
        std::vector<std::uint8_t> again = EncodeBmp(pic);
        TBitmap back;
        ReadBmpMemory(again.data(), again.size(), "again.bmp", back);
        if (back.Width() != pic.Width() || back.Height() != pic.Height() ||
            back.PixelFormat() != pic.PixelFormat())
            std::abort();
        // Colours, not colour numbers: the writer may renumber a palette picture's colours
        // when it writes fewer bits per pixel.
        for (int y = 0; y < pic.Height(); ++y)
            for (int x = 0; x < pic.Width(); ++x)
                if (back.PixelColor(x, y) != pic.PixelColor(x, y))
                    std::abort();
    }
    return 0;
}

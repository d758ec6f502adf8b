#include "files/Orientation.h"

#include <cstdint>
#include <cstring>

#include "bitmap/TBitmap.h"
#include "ops/PictureOps.h"

int TiffOrientation(const std::uint8_t* t, std::size_t n) {
    // Some writers put the JPEG marker's "Exif\0\0" before the TIFF header here too.
    if (n >= 6 && std::memcmp(t, "Exif\0\0", 6) == 0) {
        t += 6;
        n -= 6;
    }
    if (n < 8)
        return 1;
    bool le;
    if (t[0] == 'I' && t[1] == 'I')
        le = true;
    else if (t[0] == 'M' && t[1] == 'M')
        le = false;
    else
        return 1;
    auto u16 = [&](std::size_t o) -> std::uint32_t {
        return le ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1];
    };
    auto u32 = [&](std::size_t o) -> std::uint32_t {
        return le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    };
    if (u16(2) != 42)
        return 1;
    const std::size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2)
        return 1;
    const std::size_t count = u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        if (e + 12 > n)
            break;
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
            const std::uint32_t v = u16(e + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

// Orientation o says how the stored pixels are to be moved for the picture to stand upright:
// 2 mirrored, 3 half a turn, 4 upside down, 5 mirrored along the main diagonal, 6 a quarter
// turn clockwise, 7 mirrored along the other diagonal, 8 a quarter turn counter-clockwise.
// The diagonal mirrors are a quarter turn clockwise followed by a flip.
void ApplyOrientation(TBitmap& pic, int o) {
    switch (o) {
    case 2:
        FlipRotatePicture(pic, frFlipHorizontal);
        break;
    case 3:
        FlipRotatePicture(pic, frFlipVertical);
        FlipRotatePicture(pic, frFlipHorizontal);
        break;
    case 4:
        FlipRotatePicture(pic, frFlipVertical);
        break;
    case 5:
        FlipRotatePicture(pic, frQuarterTurnClockwise);
        FlipRotatePicture(pic, frFlipHorizontal);
        break;
    case 6:
        FlipRotatePicture(pic, frQuarterTurnClockwise);
        break;
    case 7:
        FlipRotatePicture(pic, frQuarterTurnClockwise);
        FlipRotatePicture(pic, frFlipVertical);
        break;
    case 8:
        FlipRotatePicture(pic, frQuarterTurnCounterClockwise);
        break;
    default:
        break;
    }
}

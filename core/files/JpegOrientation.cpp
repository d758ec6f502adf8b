/*
 * Finds the EXIF orientation among libjpeg's saved markers and rearranges a picture's pixels to
 * match it. The two functions share only the number 1 to 8: 1 stands for upright, missing or
 * unusable, and ApplyOrientation leaves the picture untouched for it.
 */
#include "files/JpegOrientation.h"

#include <cstdint>
#include <cstring>

#include "bitmap/TBitmap.h"

int ExifOrientation(jpeg_saved_marker_ptr m) {
    for (; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 + 8 ||
            std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const std::uint8_t* t = m->data + 6;
        const std::size_t n = m->data_length - 6;
        bool le;
        if (t[0] == 'I' && t[1] == 'I')
            le = true;
        else if (t[0] == 'M' && t[1] == 'M')
            le = false;
        else
            continue;
        // Neither reader checks bounds; the length tests around each use have to come first.
        auto u16 = [&](std::size_t o) -> std::uint32_t {
            return le ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1];
        };
        auto u32 = [&](std::size_t o) -> std::uint32_t {
            return le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
        };
        if (u16(2) != 42)
            continue;
        std::size_t ifd = u32(4);
        if (ifd > n || n - ifd < 2)
            continue;
        std::size_t count = u16(ifd);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t e = ifd + 2 + 12 * i;
            // A directory that claims more entries than the marker holds is read up to the last
            // whole one, and then the next marker is tried.
            if (e + 12 > n)
                break;
            if (u16(e) == 0x0112 && u16(e + 2) == 3) {
                std::uint32_t v = u16(e + 8);
                return v >= 1 && v <= 8 ? int(v) : 1;
            }
        }
    }
    return 1;
}

void ApplyOrientation(TBitmap& pic, int o) {
    if (o < 2 || o > 8)
        return;
    const int W = pic.Width(), H = pic.Height();
    const int bpp = BytesPerPixel(pic.PixelFormat());
    // Orientations 5 to 8 exchange rows and columns, so a 4 x 3 picture becomes 3 x 4.
    const bool swap = o >= 5;
    TBitmap r;
    r.Allocate(swap ? H : W, swap ? W : H, pic.PixelFormat());
    r.SetPalette(pic.Palette());
    const std::uint8_t* src = pic.Bits();
    const std::int64_t ss = pic.Stride();
    for (int Y = 0; Y < r.Height(); ++Y) {
        std::uint8_t* d = r.ScanLine(Y);
        for (int X = 0; X < r.Width(); ++X, d += bpp) {
            int x, y;
            switch (o) {
            case 2:
                x = W - 1 - X;
                y = Y;
                break;
            case 3:
                x = W - 1 - X;
                y = H - 1 - Y;
                break;
            case 4:
                x = X;
                y = H - 1 - Y;
                break;
            case 5:
                x = Y;
                y = X;
                break;
            case 6:
                x = Y;
                y = H - 1 - X;
                break;
            case 7:
                x = W - 1 - Y;
                y = H - 1 - X;
                break;
            // Only 8 gets here, a quarter turn anticlockwise: with W = 4, target (0,0) takes
            // source (3,0), the upper right corner.
            default:
                x = W - 1 - Y;
                y = X;
                break;
            }
            std::memcpy(d, src + y * ss + std::int64_t{x} * bpp, std::size_t(bpp));
        }
    }
    // The source is read until the loop ends, so the picture can be replaced only now.
    pic.TakeFrom(r);
}

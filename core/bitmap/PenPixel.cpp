/*
 * Turns a pen mode and a colour into the bytes to store for one pixel of a given bitmap, going
 * through the palette search when the pixels are colour numbers.
 */
#include "bitmap/PenPixel.h"

#include "bitmap/PixelConversion.h"

namespace {

TPaletteEntry ColorToRgb(TColor c) {
    // Swaps the outer bytes: 0x0000FF, red in a TColor, becomes 0xFFFF0000.
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

} // namespace

PixelValue ValueFor(const TBitmap& bmp, TPenMode mode, TColor color) {
    PixelValue v{{0, 0, 0, 0}, BytesPerPixel(bmp.PixelFormat())};
    if (bmp.PixelFormat() == pf8bit && (mode == pmBlack || mode == pmWhite)) {
        v.bytes[0] = static_cast<std::uint8_t>(
            NearestPaletteIndex(bmp.Palette(), mode == pmBlack ? 0xFF000000u : 0xFFFFFFFFu));
        return v;
    }
    // v starts as zeros, so black needs no write; on 32 bits the fourth byte is 0 too.
    if (mode == pmBlack)
        return v;
    if (mode == pmWhite) {
        std::memset(v.bytes, 0xFF, sizeof v.bytes);
        return v;
    }
    TPaletteEntry rgb = ColorToRgb(color);
    switch (bmp.PixelFormat()) {
    case pf8bit:
        v.bytes[0] = static_cast<std::uint8_t>(NearestPaletteIndex(bmp.Palette(), rgb));
        break;
    case pf24bit:
    case pf32bit:
        v.bytes[0] = rgb & 0xFF;
        v.bytes[1] = (rgb >> 8) & 0xFF;
        v.bytes[2] = (rgb >> 16) & 0xFF;
        v.bytes[3] = 0xFF;
        break;
    }
    return v;
}

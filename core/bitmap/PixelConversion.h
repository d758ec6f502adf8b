#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

class QImage;

// How pixels change form: colours and palettes, the conversion of rows from one pixel format
// into another, and pictures to and from Qt's images. Every place that converts pixels uses
// these, so a colour means the same everywhere.

// ---- colours and palettes ----

// The opaque colour of the B, G, R bytes at p.
inline TPaletteEntry ColourOfBgr(const std::uint8_t* p) {
    return 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// True when the colour's red, green and blue are equal.
inline bool IsGrey(TPaletteEntry c) {
    return ((c >> 16) & 0xFF) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
}

// The identity grey palette: entry v is grey level v, for all 256 levels.
std::vector<TPaletteEntry> GreyPalette();

// The fixed palette of conversions of colour pictures to pf8bit: a 6 x 7 x 6 colour cube
// (252 entries) and 4 extra greys, which keeps the conversion simple and its error bounded.
std::vector<TPaletteEntry> ConversionPalette();

// Index of the palette entry nearest to colour (squared RGB distance, the first of equals;
// 0 for an empty palette).
int NearestPaletteIndex(const std::vector<TPaletteEntry>& palette, TPaletteEntry colour);

// The opaque colours of the 256 colour numbers of a palette picture; numbers past the palette
// are black.
void FillColourTable(const std::vector<TPaletteEntry>& palette, std::uint32_t (&table)[256]);

// Gives a pf8bit picture with fewer than 256 palette entries a full palette, so that every
// colour number an operation can make is defined. A palette of greys only becomes the identity
// grey palette (colour number = grey level) and each pixel is renumbered to its grey, so the
// operations act as on any grey picture; any other short palette is extended with black
// entries, which is how a colour number past the palette reads. Other pictures stay as they are.
void CompletePalette(TBitmap& b);

// ---- rows ----

// Converts rows of pixels from one format (and palette) into another. Colours keep their
// value, alpha is kept from pf32bit to pf32bit and is opaque otherwise; into pf8bit each
// colour takes the exact nearest entry of the target's palette.
class RowConverter {
  public:
    RowConverter(TPixelFormat sourceFormat, const std::vector<TPaletteEntry>& sourcePalette,
                 TPixelFormat targetFormat, const std::vector<TPaletteEntry>& targetPalette);
    RowConverter(const TBitmap& source, const TBitmap& target)
        : RowConverter(source.PixelFormat(), source.Palette(), target.PixelFormat(),
                       target.Palette()) {}

    // The rows are copied as they are (same format, and for 8-bit pictures the same palette).
    bool Copies() const { return sf_ == tf_ && (sf_ != pf8bit || identity_); }

    // Converts n pixels from s into d.
    void Convert(const std::uint8_t* s, std::uint8_t* d, int n);

  private:
    std::uint8_t Nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b);

    static constexpr std::uint32_t CacheSize = 4096;
    TPixelFormat sf_, tf_;
    bool identity_ = false;
    TPaletteEntry srcColors_[256] = {};
    std::uint8_t indexMap_[256] = {};
    std::vector<TPaletteEntry> targetPalette_;
    std::vector<std::uint32_t> cacheKeys_;
    std::vector<std::uint8_t> cacheValues_;
};

// The colour-cube number of colours for a conversion into ConversionPalette(): each colour
// takes the entry nearest to it at 5 bits a channel, so it lands at most a cube step away.
class CubeQuantiser {
  public:
    CubeQuantiser();
    // The entry for the B, G, R bytes at p.
    std::uint8_t operator()(const std::uint8_t* p) {
        const int key = ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3);
        std::int16_t& idx = lut_[key];
        if (idx < 0)
            idx = static_cast<std::int16_t>(NearestPaletteIndex(palette_, ColourOfBgr(p)));
        return static_cast<std::uint8_t>(idx);
    }
    const std::vector<TPaletteEntry>& Palette() const { return palette_; }

  private:
    std::vector<TPaletteEntry> palette_;
    std::vector<std::int16_t> lut_; // computed on first use
};

// n pixels of a row of format pf as opaque 0xAARRGGBB words (the memory layout of
// QImage::Format_RGB32); table holds the colours of a pf8bit row's numbers.
void RowToArgb(TPixelFormat pf, const std::uint8_t* row, int n, const std::uint32_t* table,
               std::uint32_t* out);
// The same for the pixels of the row at the given columns, in their order.
void SampledRowToArgb(TPixelFormat pf, const std::uint8_t* row, const int* columns, int n,
                      const std::uint32_t* table, std::uint32_t* out);

// ---- Qt images ----

// The picture as a Qt image: Format_ARGB32 with its alpha for pf32bit, Format_RGB32 (opaque)
// otherwise. Throws std::bad_alloc when the image cannot be made.
QImage BitmapToQImage(const TBitmap& b);

// Replaces out with the image's pixels: pf32bit when the image has alpha, pf24bit otherwise.
// Throws Exception when the picture is larger than the program accepts, std::bad_alloc when
// it cannot be converted.
void BitmapFromQImage(const QImage& image, TBitmap& out);

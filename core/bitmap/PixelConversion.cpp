/*
 * Converts pixels between palette numbers, colour bytes and Qt images. A search by squared
 * distance underlies the reductions to 8 bits: RowConverter puts tables or a cache in front of it,
 * and CubeQuantiser fills a coarser lookup on demand. Rows turned into opaque words use a table of
 * 256 colours instead, which the caller fills before the first 8-bit row. The two Qt functions at
 * the end work row by row and report a failed image as std::bad_alloc.
 */
#include "bitmap/PixelConversion.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <new>

std::vector<TPaletteEntry> GreyPalette() {
    std::vector<TPaletteEntry> pal(256);
    for (std::uint32_t v = 0; v < 256; ++v)
        pal[v] = 0xFF000000u | v << 16 | v << 8 | v;
    return pal;
}

std::vector<TPaletteEntry> ConversionPalette() {
    std::vector<TPaletteEntry> pal;
    pal.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                pal.push_back(0xFF000000u | (std::uint32_t(r * 51) << 16) |
                              (std::uint32_t(g * 255 / 6) << 8) | std::uint32_t(b * 51));
    // The cube's green levels (0, 42, 85, 127, 170, 212, 255) meet the multiples of 51 used for
    // red and blue just at 0 and 255, so without these four its exact greys would be black and
    // white alone.
    for (int v : {64, 128, 192, 224})
        pal.push_back(0xFF000000u | (std::uint32_t(v) << 16) | (std::uint32_t(v) << 8) |
                      std::uint32_t(v));
    return pal;
}

int NearestPaletteIndex(const std::vector<TPaletteEntry>& palette, TPaletteEntry colour) {
    int best = 0;
    long bestDist = -1;
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        int dr = int((palette[i] >> 16) & 0xFF) - r;
        int dg = int((palette[i] >> 8) & 0xFF) - g;
        int db = int(palette[i] & 0xFF) - b;
        long d = long(dr) * dr + long(dg) * dg + long(db) * db;
        // The strict comparison keeps the first of equal entries, and the negative start lets
        // entry 0 in at whatever distance.
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = int(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

void FillColourTable(const std::vector<TPaletteEntry>& palette, std::uint32_t (&table)[256]) {
    for (int i = 0; i < 256; ++i)
        table[i] = i < int(palette.size()) ? (palette[i] | 0xFF000000u) : 0xFF000000u;
}

void CompletePalette(TBitmap& b) {
    const std::vector<TPaletteEntry>& pal = b.Palette();
    if (b.PixelFormat() != pf8bit || pal.size() >= 256)
        return;
    // Colour numbers become grey levels: with the palette white, black, number 0 turns into 255
    // and number 1 into 0. An empty palette also comes this way and turns all pixels black.
    if (std::all_of(pal.begin(), pal.end(), IsGrey)) {
        std::uint8_t level[256] = {}; // numbers past the palette read as black
        for (std::size_t i = 0; i < pal.size(); ++i)
            level[i] = static_cast<std::uint8_t>(pal[i] & 0xFF);
        for (int y = 0; y < b.Height(); ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                row[x] = level[row[x]];
        }
        b.SetPalette(GreyPalette());
    } else {
        // pal refers to b's own palette, so the longer one is built in a copy.
        std::vector<TPaletteEntry> full = pal;
        full.resize(256, 0xFF000000u);
        b.SetPalette(std::move(full));
    }
}

RowConverter::RowConverter(TPixelFormat sourceFormat, const std::vector<TPaletteEntry>& sp,
                           TPixelFormat targetFormat, const std::vector<TPaletteEntry>& tp)
    : sf_(sourceFormat), tf_(targetFormat) {
    if (sf_ == pf8bit) {
        for (int i = 0; i < 256; ++i)
            srcColors_[i] = i < int(sp.size()) ? sp[i] : 0xFF000000u;
        if (tf_ == pf8bit) {
            // Equal palettes leave indexMap_ unfilled, since Convert then copies the rows and does
            // not look at it.
            identity_ = sp == tp;
            if (!identity_)
                for (int i = 0; i < 256; ++i)
                    indexMap_[i] =
                        static_cast<std::uint8_t>(NearestPaletteIndex(tp, srcColors_[i]));
        }
    }
    if (tf_ == pf8bit && sf_ != pf8bit) {
        targetPalette_ = tp;
        // Key 0 marks an unused slot: stored keys carry bit 24, so even black, kept as 0x1000000,
        // cannot match it.
        cacheKeys_.assign(CacheSize, 0);
        cacheValues_.assign(CacheSize, 0);
    }
}

void RowConverter::Convert(const std::uint8_t* s, std::uint8_t* d, int n) {
    if (Copies()) {
        std::memcpy(d, s, static_cast<std::size_t>(n) * BytesPerPixel(sf_));
        return;
    }
    const int sb = BytesPerPixel(sf_), db = BytesPerPixel(tf_);
    for (int i = 0; i < n; ++i, s += sb, d += db) {
        if (sf_ == pf8bit && tf_ == pf8bit) {
            d[0] = indexMap_[s[0]];
            continue;
        }
        std::uint8_t b, g, r, a = 0xFF;
        if (sf_ == pf8bit) {
            TPaletteEntry c = srcColors_[s[0]];
            b = c & 0xFF;
            g = (c >> 8) & 0xFF;
            r = (c >> 16) & 0xFF;
        } else {
            b = s[0];
            g = s[1];
            r = s[2];
            if (sb == 4)
                a = s[3];
        }
        if (tf_ == pf8bit) {
            d[0] = Nearest(r, g, b);
        } else {
            d[0] = b;
            d[1] = g;
            d[2] = r;
            if (db == 4)
                d[3] = a;
        }
    }
}

// The nearest palette entry of a colour, remembered in a direct-mapped cache whose keys
// hold the whole colour (with a marker bit), so every answer is the exact nearest entry.
std::uint8_t RowConverter::Nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t rgb = (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
    // The shift leaves the top 12 bits of the 32-bit product, a number in 0..4095. Two colours
    // that share a slot replace each other, which costs a new search but does not give a wrong
    // answer.
    const std::uint32_t slot = ((rgb * 2654435761u) >> 20) & (CacheSize - 1);
    if (cacheKeys_[slot] != (rgb | 0x1000000u)) {
        cacheKeys_[slot] = rgb | 0x1000000u;
        cacheValues_[slot] =
            static_cast<std::uint8_t>(NearestPaletteIndex(targetPalette_, 0xFF000000u | rgb));
    }
    return cacheValues_[slot];
}

// The table has one place for each 15-bit key, 5 bits per channel. It holds 16-bit numbers because
// -1, not yet computed, must differ from the entries 0..255.
CubeQuantiser::CubeQuantiser() : palette_(ConversionPalette()), lut_(32768, -1) {}

void RowToArgb(TPixelFormat pf, const std::uint8_t* s, int n, const std::uint32_t* table,
               std::uint32_t* o) {
    switch (pf) {
    case pf8bit:
        for (int x = 0; x < n; ++x)
            o[x] = table[s[x]];
        break;
    case pf24bit:
        for (int x = 0; x < n; ++x, s += 3)
            o[x] = ColourOfBgr(s);
        break;
    // The fourth byte is skipped, not used as alpha: the words come out opaque.
    case pf32bit:
        for (int x = 0; x < n; ++x, s += 4)
            o[x] = ColourOfBgr(s);
        break;
    }
}

void SampledRowToArgb(TPixelFormat pf, const std::uint8_t* row, const int* columns, int n,
                      const std::uint32_t* table, std::uint32_t* o) {
    switch (pf) {
    case pf8bit:
        for (int i = 0; i < n; ++i)
            o[i] = table[row[columns[i]]];
        break;
    case pf24bit:
        for (int i = 0; i < n; ++i)
            o[i] = ColourOfBgr(row + columns[i] * 3);
        break;
    case pf32bit:
        for (int i = 0; i < n; ++i)
            o[i] = ColourOfBgr(row + columns[i] * 4);
        break;
    }
}

QImage BitmapToQImage(const TBitmap& b) {
    const TPixelFormat pf = b.PixelFormat();
    QImage img(b.Width(), b.Height(), pf == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (img.isNull())
        throw std::bad_alloc();
    std::uint32_t table[256];
    if (pf == pf8bit)
        FillColourTable(b.Palette(), table);
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* s = b.ScanLine(y);
        auto* o = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        // RowToArgb would set alpha to 0xFF, so these rows are copied whole.
        if (pf == pf32bit) // Format_ARGB32 is B, G, R, A in memory on little-endian machines
            std::memcpy(o, s, std::size_t(b.Width()) * 4);
        else
            RowToArgb(pf, s, b.Width(), table, o);
    }
    return img;
}

void BitmapFromQImage(const QImage& src, TBitmap& out) {
    const TPixelFormat pf = src.hasAlphaChannel() ? pf32bit : pf24bit;
    // Checked before the conversion, so an oversized image is refused without making a second copy
    // of it.
    CheckPictureSize(src.width(), src.height(), pf);
    // Format_BGR888 rows are pf24bit rows, Format_ARGB32 rows pf32bit rows (little-endian).
    const QImage img =
        src.convertToFormat(pf == pf32bit ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (img.isNull())
        throw std::bad_alloc();
    // The picture is built aside and handed over at the end, so an exception on the way leaves out
    // as it was. out also loses its former palette, storage record and metadata to the new
    // bitmap's defaults.
    TBitmap tmp;
    tmp.Allocate(img.width(), img.height(), pf, false);
    const std::size_t bytes = std::size_t(img.width()) * BytesPerPixel(pf);
    for (int y = 0; y < img.height(); ++y) {
        std::uint8_t* d = tmp.ScanLine(y);
        std::memcpy(d, img.constScanLine(y), bytes);
        // The row's padding bytes, so the bitmap's rows are fully defined.
        std::memset(d + bytes, 0, std::size_t(tmp.Stride()) - bytes);
    }
    out.TakeFrom(tmp);
}

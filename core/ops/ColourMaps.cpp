/*
 * Runs a caller's row function over a picture's colours, writing to a new result, to a whole
 * target that is reused, or to one rectangle of a target. In each case a palette picture has its
 * entries mapped and its index bytes copied, while other pictures go through the function row by
 * row. Strips may run on several threads with the same context, so the row function must treat it
 * as read-only.
 */
#include "ops/ColourMaps.h"

#include "base/Parallel.h"
#include "ops/ByteRaster.h"
#include "ops/PictureBands.h"

#include <cstring>
#include <vector>

using namespace picture_bands;

void MapColours(const TBitmap& source, TBitmap& result, TColourRow row, const void* context,
                int bandRows) {
    StartResult(source, result, source.Width(), source.Height());
    if (source.PixelFormat() == pf8bit) {
        // Entries are 0xAARRGGBB: B, G, R, A in memory, as a pixel of 4 bytes.
        std::vector<TPaletteEntry> palette = source.Palette();
        // Source and destination are the same array here, so every row function must work in
        // place.
        row(reinterpret_cast<const std::uint8_t*>(palette.data()),
            reinterpret_cast<std::uint8_t*>(palette.data()), int(palette.size()), 4, context);
        result.SetPalette(palette);
    }
    // Tested only after the palette is set, so an empty palette picture still gets its mapped
    // entries.
    if (source.Empty())
        return;
    const ConstByteRaster from = ConstRasterOf(source);
    const ByteRaster to = RasterOf(result);
    // One share-out over the threads for the whole picture: each strip reports its rows, and
    // a cancel stops the strips not yet started. The bands' height changes nothing here.
    (void)bandRows;
    WorkExpect(to.Height);
    ForEachRowStrip(to.Height, PiecesFor(to.RowBytes() * to.Height, to.Height), [&](int a, int b) {
        // Rows takes a first row and a count, hence b - a; each strip clears the padding of its
        // own rows only.
        ClearPadding(Rows(to, a, b - a));
        for (int r = a; r < b; ++r)
            if (from.BytesPerPixel == 1)
                std::memcpy(to.Row(r), from.Row(r), std::size_t(from.RowBytes()));
            else
                row(from.Row(r), to.Row(r), from.Width, from.BytesPerPixel, context);
    });
}

void MapColoursInto(const TBitmap& source, TBitmap& target, TColourRow row, const void* context) {
    if (target.Width() != source.Width() || target.Height() != source.Height() ||
        target.PixelFormat() != source.PixelFormat() || target.Empty()) {
        // Built apart and handed over at the end, so target keeps its old picture if MapColours
        // throws.
        TBitmap result;
        MapColours(source, result, row, context, 0);
        target.TakeFrom(result);
        return;
    }
    if (source.PixelFormat() == pf8bit) {
        std::vector<TPaletteEntry> palette = source.Palette();
        row(reinterpret_cast<const std::uint8_t*>(palette.data()),
            reinterpret_cast<std::uint8_t*>(palette.data()), int(palette.size()), 4, context);
        // Different settings can map to equal entries; the palette is then left alone.
        if (palette != target.Palette())
            target.SetPalette(palette);
        // The pixels are the source's.
        const ConstByteRaster from = ConstRasterOf(source);
        const ByteRaster to = RasterOf(target);
        for (int r = 0; r < from.Height; ++r)
            std::memcpy(to.Row(r), from.Row(r), std::size_t(from.RowBytes()));
        return;
    }
    const ConstByteRaster from = ConstRasterOf(source);
    const ByteRaster to = RasterOf(target);
    ForEachRowStrip(to.Height, PiecesFor(to.RowBytes() * to.Height, to.Height), [&](int a, int b) {
        for (int r = a; r < b; ++r)
            row(from.Row(r), to.Row(r), from.Width, from.BytesPerPixel, context);
    });
}

void MapColoursPart(const TBitmap& source, TBitmap& target, TColourRow row, const void* context,
                    const TRect& part) {
    if (target.Width() != source.Width() || target.Height() != source.Height() ||
        target.PixelFormat() != source.PixelFormat()) {
        // From here target has the source's shape, but only the pixels inside part are written
        // below.
        target.Allocate(source.Width(), source.Height(), source.PixelFormat(), false);
        target.SetStorage(source.Storage());
        target.SetMeta(source.Meta());
    }
    if (source.PixelFormat() == pf8bit) {
        std::vector<TPaletteEntry> palette = source.Palette();
        row(reinterpret_cast<const std::uint8_t*>(palette.data()),
            reinterpret_cast<std::uint8_t*>(palette.data()), int(palette.size()), 4, context);
        if (palette != target.Palette())
            target.SetPalette(palette);
    } else if (target.Palette() != source.Palette()) {
        // Outside pf8bit the palette does not colour the pixels, so it is copied unmapped.
        target.SetPalette(source.Palette());
    }
    if (source.Empty())
        return;
    // Clipping keeps the views below within both bitmaps; a part wholly outside the picture ends
    // here, with target's shape and palette already matching.
    const TRect inside = part.Intersected(TRect{0, 0, source.Width(), source.Height()});
    if (inside.IsEmpty())
        return;
    // Both views begin at column inside.Left and are only as wide as the part, so RowBytes covers
    // just the bytes to be written. Their rows still count from the top of the picture.
    const ConstByteRaster from = Columns(ConstRasterOf(source), inside.Left, inside.Width());
    const ByteRaster to = Columns(RasterOf(target), inside.Left, inside.Width());
    const int rows = inside.Height();
    ForEachRowStrip(rows, PiecesFor(to.RowBytes() * rows, rows), [&](int a, int b) {
        // Strips count from 0 within the part, so Top is added: with Top 40, the strip from 0 to 5
        // handles rows 40 to 44.
        for (int r = a + inside.Top; r < b + inside.Top; ++r)
            if (from.BytesPerPixel == 1)
                // A palette picture's pixels are the source's.
                std::memcpy(to.Row(r), from.Row(r), std::size_t(from.RowBytes()));
            else
                row(from.Row(r), to.Row(r), from.Width, from.BytesPerPixel, context);
    });
}

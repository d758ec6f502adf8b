#include "ops/PictureOps.h"

#include "base/Exception.h"
#include "base/Parallel.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "ops/ByteRaster.h"
#include "ops/Kernels.h"
#include "ops/PictureBands.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace picture_bands;

// Rows of about this many bytes are copied and worked on together while they are in the
// cache.
constexpr std::int64_t ChunkBytes = 128 * 1024;

// Runs chunk(first, count) over all rows of a picture of rows of rowBytes bytes, in strips over
// the memory's threads (one parallel region), each strip in chunks that stay in the cache. The
// rows are counted to the current thread's TWork as the strips finish (the kernels the chunks
// call count nothing of their own), and a cancelled TWork starts no further strip
// (TWorkCancelled).
template <class Chunk> void InStrips(int height, std::int64_t rowBytes, Chunk chunk) {
    WorkExpect(height);
    const int chunkRows = int(std::clamp<std::int64_t>(
        ChunkBytes / std::max<std::int64_t>(rowBytes, 1), 1, std::max(height, 1)));
    ForEachRowStrip(
        height, MemoryPiecesFor(rowBytes * height, height),
        [&](int first, int end) {
            const TWorkScope untracked(nullptr);
            for (int r = first; r < end; r += chunkRows)
                chunk(r, std::min(chunkRows, end - r));
        },
        MemoryWorkThreads());
}

} // namespace

void ComplementPicture(const TBitmap& source, TBitmap& result, int bandRows) {
    StartResult(source, result, source.Width(), source.Height());
    if (source.Empty())
        return;
    const ConstByteRaster from = ConstRasterOf(source);
    const ByteRaster to = RasterOf(result);
    auto rows = [&](int first, int count) {
        CopyBytes(to.Row(first), from.Row(first), std::size_t(from.Stride) * count);
        const ByteRaster band = Rows(to, first, count);
        ClearPadding(band);
        ComplementRaster(band);
    };
    if (bandRows > 0)
        InBands(from.Height, bandRows, rows);
    else
        InStrips(from.Height, from.Stride, rows); // the calls inside run on the strip's thread
}

void ComplementPicture(TBitmap& picture) {
    if (picture.Empty())
        return;
    if (CurrentWorkOfThread) {
        // Cancelled work leaves the picture as it was.
        InPlace(picture, [](const TBitmap& s, TBitmap& r) { ComplementPicture(s, r); });
        return;
    }
    const ByteRaster r = RasterOf(picture);
    InStrips(r.Height, r.Stride, [&](int first, int count) {
        const ByteRaster band = Rows(r, first, count);
        ClearPadding(band);
        ComplementRaster(band);
    });
}

void ThresholdPicture(const TBitmap& source, TBitmap& result, int threshold, int bandRows) {
    CheckRange("Thresholding", "threshold", threshold, 0, 255);
    StartResult(source, result, source.Width(), source.Height());
    if (source.Empty())
        return;
    const ConstByteRaster from = ConstRasterOf(source);
    const ByteRaster to = RasterOf(result);
    // The kernel writes every byte of 1- and 3-byte pixels; it leaves alpha bytes as they are,
    // so 4-byte rows are copied first.
    const bool copyFirst = from.BytesPerPixel == 4;
    auto rows = [&](int first, int count) {
        if (copyFirst)
            CopyBytes(to.Row(first), from.Row(first), std::size_t(from.Stride) * count);
        const ByteRaster band = Rows(to, first, count);
        ClearPadding(band);
        ThresholdRaster(copyFirst ? ConstByteRaster(band) : Rows(from, first, count), band,
                        threshold);
    };
    if (bandRows > 0)
        InBands(from.Height, bandRows, rows);
    else
        InStrips(from.Height, from.Stride, rows);
}

void ThresholdPicture(TBitmap& picture, int threshold) {
    CheckRange("Thresholding", "threshold", threshold, 0, 255);
    if (picture.Empty())
        return;
    if (CurrentWorkOfThread) {
        InPlace(picture,
                [threshold](const TBitmap& s, TBitmap& r) { ThresholdPicture(s, r, threshold); });
        return;
    }
    const ByteRaster r = RasterOf(picture);
    InStrips(r.Height, r.Stride, [&](int first, int count) {
        const ByteRaster band = Rows(r, first, count);
        ClearPadding(band);
        ThresholdRaster(band, band, threshold);
    });
}

// After k passes a row depends on the k rows above and the k rows below it (the rows wrap
// around the picture's edges). So each band of the result is filtered in a strip of its own:
// the band's source rows with k rows more on either side, taken around the edges. Inside
// the strip, pass j leaves exact all rows but j at either end (the strip's own wrap-around
// spoils those), so after k passes the band in the middle is exactly the whole picture's.
void LowPassPicture(const TBitmap& source, TBitmap& result, int passes, int bandRows) {
    CheckRange("LowPass filtering", "number of passes", passes, 0, 15);
    if (source.Empty() || passes == 0) {
        result.Assign(source);
        return;
    }
    const ConstByteRaster from = ConstRasterOf(source);
    const int h = from.Height;
    if (bandRows <= 0) {
        // The kernel itself works in strips over the threads, reads the source and writes the
        // result, reports its rows and stops when the work is cancelled.
        StartResult(source, result, source.Width(), h);
        const ByteRaster to = RasterOf(result);
        LowPassFilter(from, to, passes);
        ClearPadding(to);
        return;
    }
    if (h <= bandRows + 2 * passes) {
        WorkExpect(h);
        result.Assign(source);
        {
            const TWorkScope untracked(nullptr);
            LowPassFilter(RasterOf(result), passes);
        }
        WorkDone(h);
        return;
    }
    StartResult(source, result, source.Width(), h);
    const ByteRaster to = RasterOf(result);
    TBitmap strip;
    strip.Allocate(source.Width(), bandRows + 2 * passes, source.PixelFormat(), false);
    const ByteRaster stripRaster = RasterOf(strip);
    const std::size_t rowBytes = std::size_t(from.RowBytes());
    InBands(h, bandRows, [&](int first, int count) {
        const ByteRaster s = Rows(stripRaster, 0, count + 2 * passes);
        for (int i = 0; i < s.Height; ++i) {
            const int row = ((first - passes + i) % h + h) % h;
            std::memcpy(s.Row(i), from.Row(row), rowBytes);
        }
        LowPassFilter(s, passes);
        for (int i = 0; i < count; ++i)
            std::memcpy(to.Row(first + i), s.Row(passes + i), rowBytes);
        ClearPadding(Rows(to, first, count));
    });
}

void LowPassPicture(TBitmap& picture, int passes) {
    CheckRange("LowPass filtering", "number of passes", passes, 0, 15);
    if (picture.Empty() || passes == 0)
        return;
    InPlace(picture, [passes](const TBitmap& s, TBitmap& r) { LowPassPicture(s, r, passes); });
}

void FlipRotatePicture(const TBitmap& source, TBitmap& result, TFlipRotate how, int bandRows) {
    const int code = how;
    CheckRange("Flip/Rotate", "operation code", code, 0, 3);
    const int w = source.Width(), h = source.Height();
    const bool turn = code >= 2;
    // Every pixel of the result is written, so it need not be cleared first.
    StartResult(source, result, turn ? h : w, turn ? w : h);
    if (source.Empty())
        return;
    const ConstByteRaster from = ConstRasterOf(source);
    const ByteRaster to = RasterOf(result);
    if (bandRows <= 0) {
        // The kernel shares the whole picture over the threads in one go. A flip reports its
        // rows (the result's) and stops when the work is cancelled; a turn counts the source's,
        // so its rows are counted here, before and after.
        ClearPadding(to);
        if (!turn) {
            FlipRotateRaster(from, to, code);
            return;
        }
        WorkExpect(to.Height);
        WorkCheck();
        {
            const TWorkScope untracked(nullptr);
            FlipRotateRaster(from, to, code);
        }
        WorkDone(to.Height);
        return;
    }
    // A band of the result's rows comes from a band of the source's rows (flips) or columns
    // (quarter turns): which band mirrors the mapping.
    InBands(to.Height, bandRows, [&](int first, int count) {
        const ByteRaster band = Rows(to, first, count);
        ClearPadding(band);
        switch (code) {
        case 0:
            FlipRotateRaster(Rows(from, h - first - count, count), band, 0);
            break;
        case 1:
            FlipRotateRaster(Rows(from, first, count), band, 1);
            break;
        case 2:
            FlipRotateRaster(Columns(from, first, count), band, 2);
            break;
        default:
            FlipRotateRaster(Columns(from, w - first - count, count), band, 3);
            break;
        }
    });
}

void FlipRotatePicture(TBitmap& picture, TFlipRotate how) {
    CheckRange("Flip/Rotate", "operation code", how, 0, 3);
    if (picture.Empty())
        return;
    if (how <= frFlipHorizontal && !CurrentWorkOfThread) {
        // The flips move the pixels within their rows or swap whole rows: done in place.
        const ByteRaster r = RasterOf(picture);
        ClearPadding(r);
        FlipRotateRaster(r, r, how);
        return;
    }
    InPlace(picture, [how](const TBitmap& s, TBitmap& r) { FlipRotatePicture(s, r, how); });
}

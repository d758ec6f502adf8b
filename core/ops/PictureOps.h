#pragma once

#include <cstdint>

class TBitmap;

// The four ways Flip/Rotate moves the pixels.
enum TFlipRotate : std::uint8_t {
    frFlipVertical = 0,         // upside down
    frFlipHorizontal = 1,       // mirrored left to right
    frQuarterTurnClockwise = 2, // width and height swapped
    frQuarterTurnCounterClockwise = 3,
};

// The image operations applied to a whole bitmap, exactly as the menu commands apply them
// (the kernels of Kernels.h over the bitmap's rows). They do not commit or repaint; the
// caller does. Out-of-range arguments throw Exception with a clear message.
//
// Each operation comes in two forms. The in-place form changes the picture; with no TWork
// current (base/Work.h) complement, thresholding and the flips work on its own pixels,
// without a second picture. The other leaves the source untouched and makes result a new
// picture (size, format, palette, storage record, pixels, with zero row padding), so it may
// run on a worker thread while the source is on view. Both report their rows to the current
// thread's TWork: a cancelled TWork stops them with TWorkCancelled, and then the source is as
// it was. The result is byte for byte that of one call of the kernel over the whole picture,
// whatever the bands; bandRows chooses them (0: the whole picture in one go, shared over the
// threads in strips (base/Parallel.h) that copy and work on their rows while they are in the
// cache; tests pass small ones, which work band after band).
void ComplementPicture(TBitmap& picture);
void ComplementPicture(const TBitmap& source, TBitmap& result, int bandRows = 0);
void ThresholdPicture(TBitmap& picture, int threshold); // threshold 0..255
void ThresholdPicture(const TBitmap& source, TBitmap& result, int threshold, int bandRows = 0);
void LowPassPicture(TBitmap& picture, int passes); // passes 0..15
void LowPassPicture(const TBitmap& source, TBitmap& result, int passes, int bandRows = 0);
// The picture keeps its pixel format and palette; a quarter turn swaps its width and height.
void FlipRotatePicture(TBitmap& picture, TFlipRotate how);
void FlipRotatePicture(const TBitmap& source, TBitmap& result, TFlipRotate how, int bandRows = 0);

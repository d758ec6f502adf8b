#pragma once

#include <cstdint>

class TBitmap;
struct TRect;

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
// Turns clockwise by degrees, a multiple of 90 from -360 to 360; a quarter turn swaps width
// and height.
void RotatePicture(TBitmap& picture, int degrees);
void RotatePicture(const TBitmap& source, TBitmap& result, int degrees, int bandRows = 0);
// Turns clockwise by hundredths of a degree (-36000 to 36000) onto a canvas that holds the
// turned picture, the new corners in fill (0xRRGGBB, opaque), sampled bicubic (Catmull-Rom);
// multiples of 90 degrees are RotatePicture's exact turns. A palette picture becomes 24-bit.
void RotatedSize(int width, int height, int hundredths, int& newWidth, int& newHeight);
void RotatePictureBy(TBitmap& picture, int hundredths, std::uint32_t fill);
void RotatePictureBy(const TBitmap& source, TBitmap& result, int hundredths, std::uint32_t fill,
                     int bandRows = 0);
// The picture becomes the width x height pixels whose top-left corner is (left, top) in it;
// where they reach beyond it they are white (in a palette picture the entry nearest white; with
// alpha, opaque), as Copy takes them.
void CropPicture(TBitmap& picture, int left, int top, int width, int height);
void CropPicture(const TBitmap& source, TBitmap& result, int left, int top, int width, int height,
                 int bandRows = 0);
// The same with the area beyond the picture in the colour fill (0xRRGGBB).
void CropPicture(const TBitmap& source, TBitmap& result, int left, int top, int width, int height,
                 std::uint32_t fill, int bandRows);
// The picture placed on a new width x height canvas at one of nine anchors (0 top left, 1 top,
// 2 top right, 3 left, ... 8 bottom right), the new area in fill (0xRRGGBB); a smaller canvas
// cuts the picture at the other sides. A centred picture that cannot be centred exactly lies a
// pixel nearer the top left.
void CanvasSizePicture(TBitmap& picture, int width, int height, int anchor, std::uint32_t fill);
void CanvasSizePicture(const TBitmap& source, TBitmap& result, int width, int height, int anchor,
                       std::uint32_t fill, int bandRows = 0);
// Each colour becomes (Y, Y, Y), Y its luma (299 R + 587 G + 114 B) / 1000 as thresholding
// takes it; alpha is kept. A palette picture keeps its pixels and greys its entries.
void GreyscalePicture(TBitmap& picture);
void GreyscalePicture(const TBitmap& source, TBitmap& result, int bandRows = 0);
// Brightness and contrast, each -100 to 100: every colour byte v becomes
// clamp(floor(f (v - 128) + 128 + 2.55 brightness + 0.5)), f = tan((contrast + 100) / 200 * 90
// degrees), contrast 100 taken as 99.9; alpha is kept, a palette picture changes its entries.
void BrightnessContrastPicture(TBitmap& picture, int brightness, int contrast);
void BrightnessContrastPicture(const TBitmap& source, TBitmap& result, int brightness, int contrast,
                               int bandRows = 0);
// Hue -180 to 180 degrees, saturation and lightness -100 to 100: in HSL, each colour's hue
// turns by hue degrees, its saturation is scaled by (100 + saturation) / 100 and its lightness
// moves lightness% of the way toward white (toward black when negative); alpha is kept, a
// palette picture changes its entries.
void HueSaturationPicture(TBitmap& picture, int hue, int saturation, int lightness);
void HueSaturationPicture(const TBitmap& source, TBitmap& result, int hue, int saturation,
                          int lightness, int bandRows = 0);
// Unsharp mask: a Gaussian blur of sigma radiusHundredths / 100 (0.5 to 10) cut at
// +-ceil(3 sigma), edges repeated; each colour value v becomes
// clamp(floor(v + amount / 100 (v - blur) + 0.5)) (amount 0 to 500) where |v - blur| >=
// threshold (0 to 255). Alpha is kept; a palette picture becomes 24-bit. The whole picture
// at once (no bands).
void SharpenPicture(TBitmap& picture, int radiusHundredths, int amount, int threshold);
void SharpenPicture(const TBitmap& source, TBitmap& result, int radiusHundredths, int amount,
                    int threshold, int bandRows = 0);
// A palette picture of at most colours (2, 16 or 256) entries chosen for the picture, 2 being
// black and white by luma; a picture of no more colours than that keeps exactly its own. With
// dither, Floyd-Steinberg error diffusion. The result records 1, 4 or 8 bits a pixel for saving.
void ReduceColoursPicture(TBitmap& picture, int colours, bool dither);
void ReduceColoursPicture(const TBitmap& source, TBitmap& result, int colours, bool dither);

// How Resize filters: nearest takes the pixel whose area holds the new pixel's centre (and keeps
// a palette picture's palette); the others convolve, a palette picture becoming 24-bit:
// bilinear the triangle, bicubic Catmull-Rom, lanczos Lanczos with 3 lobes.
enum TResizeFilter : std::uint8_t { rfNearest, rfBilinear, rfBicubic, rfLanczos };
// A requested size: each side in pixels or in percent of the picture's; 0 for a side that keeps
// the picture's proportions to the other (both 0: the picture's size).
struct TResizeSize {
    int Width = 0;
    bool WidthPercent = false;
    int Height = 0;
    bool HeightPercent = false;
};
void ResizedSize(int width, int height, const TResizeSize& size, int& newWidth, int& newHeight);
// The picture resized to width x height with the filter; the whole picture at once (no bands).
void ResizePicture(TBitmap& picture, int width, int height, TResizeFilter filter = rfLanczos);
void ResizePicture(const TBitmap& source, TBitmap& result, int width, int height,
                   TResizeFilter filter = rfLanczos);
// The rectangle Auto Crop keeps: the picture less its border rows and columns whose pixels all
// equal the top-left one (the whole picture when every pixel does).
TRect AutoCropRect(const TBitmap& picture);
void AutoCropPicture(TBitmap& picture);
void AutoCropPicture(const TBitmap& source, TBitmap& result, int bandRows = 0);

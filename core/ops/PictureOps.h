#pragma once

class TBitmap;

// The image operations applied to a whole bitmap in place, exactly as the menu commands
// apply them (the kernels of Kernels.h over the bitmap's rows). They do not commit or
// repaint; the caller does. Out-of-range arguments throw Exception with a clear message.
void ComplementPicture(TBitmap& picture);
void ThresholdPicture(TBitmap& picture, int threshold); // threshold 0..255
void LowPassPicture(TBitmap& picture, int passes);      // passes 0..15
// code 0 flip vertically, 1 flip horizontally, 2 quarter turn clockwise,
// 3 quarter turn counter-clockwise. The picture keeps its pixel format and palette; a quarter
// turn swaps its width and height.
void FlipRotatePicture(TBitmap& picture, int code);

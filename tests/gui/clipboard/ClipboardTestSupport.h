#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include "bitmap/TBitmap.h"

// The w x h block of picture with its top-left corner at (left, top), as a 24-bit bitmap;
// white where the block lies outside the picture.
void ExpectedBlock(const TBitmap& picture, const TRect& r, TBitmap& out);

// The picture the clipboard holds now, as the program takes it (empty if none).
void ClipboardBitmap(TBitmap& out);

// Puts data of one MIME type on the clipboard, as another program would offer it.
void OfferOnClipboard(const QString& mime, const QByteArray& bytes);
// Encodes an image in one of Qt's formats ("PNG", "BMP", "JPEG").
QByteArray Encode(const QImage& image, const char* format);
// A PNG file whose header declares width x height RGB pixels, with no pixel data: enough
// for a reader to tell the size.
QByteArray PngHeaderOnly(quint32 width, quint32 height);

// A colour image that differs from pixel to pixel.
QImage PatternImage(int w, int h, QImage::Format format = QImage::Format_RGB32);
// The bitmap's pixels equal the image's (both seen as 0xAARRGGBB, alpha ignored unless
// withAlpha), within tolerance per channel.
::testing::AssertionResult SamePixels(const TBitmap& b, const QImage& image, int tolerance = 0,
                                      bool withAlpha = false);

#pragma once

#include <cstdio>

#include <jpeglib.h>

class TBitmap;

// The EXIF orientation (TIFF tag 0x0112 in IFD0 of an APP1 "Exif" marker) among the markers
// libjpeg saved, 1 when absent.
int ExifOrientation(jpeg_saved_marker_ptr markers);

// Turns the decoded picture upright for EXIF orientations 2 to 8.
void ApplyOrientation(TBitmap& picture, int orientation);

#pragma once

#include <cstddef>
#include <cstdint>

class TBitmap;

// The EXIF orientation (TIFF tag 0x0112 in IFD0) of TIFF-structured EXIF data, as a PNG eXIf
// chunk holds it or a JPEG APP1 "Exif" marker after its signature; 1 when absent or unreadable.
int TiffOrientation(const std::uint8_t* tiff, std::size_t size);

// Turns the decoded picture upright for EXIF orientations 2 to 8.
void ApplyOrientation(TBitmap& picture, int orientation);

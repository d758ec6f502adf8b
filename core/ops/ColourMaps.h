#pragma once

// The colour adjustments that map each pixel by its own colour alone (greyscale, brightness
// and contrast): a palette picture keeps its pixels and maps its palette entries instead; the
// others map B, G and R of every pixel and keep alpha. Not for use outside core/ops.

#include <cstdint>

class TBitmap;
struct TRect;

// Maps B, G and R of `pixels` pixels of bpp (3 or 4) bytes from src into dst (alpha copied).
using TColourRow = void (*)(const std::uint8_t* src, std::uint8_t* dst, int pixels, int bpp,
                            const void* context);

// The result is the source with each colour mapped by row (over the threads, in bands of
// bandRows rows; 0: about 4 MiB each); a palette picture's entries go through row as pixels of
// 4 bytes.
void MapColours(const TBitmap& source, TBitmap& result, TColourRow row, const void* context,
                int bandRows);

// The same into target, which holds a picture to be replaced (a live preview): target takes
// the source's size, format and palette where it differs, keeping its own storage otherwise,
// and every pixel is written.
void MapColoursInto(const TBitmap& source, TBitmap& target, TColourRow row, const void* context);

// The same into part of target (clipped to the picture) only, for a preview of the part on
// view: target takes the source's size, format and palette (mapped), as MapColoursInto gives
// them, without working out the rest of its pixels when it had another shape; the pixels in
// part are exactly MapColours's there, and the others keep what they held.
void MapColoursPart(const TBitmap& source, TBitmap& target, TColourRow row, const void* context,
                    const TRect& part);

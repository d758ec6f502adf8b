#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The image data of a PNG file (the zlib stream its IDAT chunks carry), made in bands of rows
// that are filtered and compressed side by side over the work threads. Every band is a raw
// deflate stream of its own: each but the last ends on a full flush (byte-aligned, the
// dictionary emptied), the last on the stream's end, so that one zlib header before the first,
// the bands in order and the Adler-32 of all the filtered rows (combined from the bands')
// after the last make one valid zlib stream. The bands depend on the picture alone, never on
// the number of threads, so the bytes do not either.
//
// Each row is filtered as libpng chooses by default: colour rows by whichever of the five
// filters gives the smallest sum of the filtered bytes taken as signed (the first of equal
// ones), palette rows by none; the first row's row above is zeros. The compression is zlib's
// at the given level, with the strategy libpng uses for filtered (Z_FILTERED) and unfiltered
// rows.

// How the picture's rows become the file's: the bitmap's bytes per pixel and the file's.
enum class PngRowLayout {
    Palette,     // one byte per pixel, as stored
    Rgb,         // B, G, R stored; R, G, B written
    RgbFromBgrx, // B, G, R, x stored; R, G, B written
    Rgba,        // B, G, R, A stored; R, G, B, A written
};

struct PngImageData {
    std::vector<std::vector<std::uint8_t>> pieces; // to be written in order
    std::size_t size = 0;                          // their total
};

// rows[y] is the picture's row y. bandRows: rows per band (0: about 1 MiB of filtered rows).
// Counts the rows to the current thread's TWork as bands finish and stops (TWorkCancelled)
// once it is cancelled; std::bad_alloc when memory runs out.
PngImageData DeflatePngRows(const std::uint8_t* const* rows, int width, int height,
                            PngRowLayout layout, int level, int bandRows = 0);

#pragma once

#include "ops/ByteRaster.h"

// The pixel operations over byte rasters. They need no windowing platform.
//
// Pictures of one byte per pixel are worked byte by byte: complement makes each byte b into
// 255 - b, thresholding compares the byte itself with the threshold, the low-pass filter
// averages the bytes. Pictures of three (B, G, R) or four (B, G, R, A) bytes per pixel: complement
// inverts B, G and R; thresholding compares the luma (299 R + 587 G + 114 B) / 1000 (integer
// division) with the threshold and writes black or white into B, G and R; the low-pass filter
// treats B, G and R each as a plane of its own; alpha bytes are never changed. Flip and rotate move
// whole pixels.
//
// Only the first Width * BytesPerPixel bytes of each row are read or written; row padding is
// never touched. A raster with no rows or no columns is left unchanged. BytesPerPixel must be
// 1, 3 or 4 (Exception otherwise).
//
// Each kernel shares its work over WorkThreads() threads (base/Parallel.h) and returns when it
// is done; the result is byte for byte that of one thread. With a current TWork on the calling
// thread (base/Work.h), a kernel adds the units it will work on (rows of the result; the low-pass
// filter counts them once for every round of up to 16 passes) to Total when it starts and to Done
// as it goes; once the work is cancelled it stops early and throws TWorkCancelled, leaving the
// target partly written.

// Every pixel becomes its negative (each colour byte b becomes 255 - b).
void ComplementRaster(const ByteRaster& raster);

// For each pixel of the target: 0 (black) when the source pixel's value is below threshold,
// 255 (white) otherwise. The source may be the target itself. Only the part that both rasters
// cover (the smaller height and the smaller width) is written, so a source smaller than the
// target is never read past its end; the rest of the target stays as it was. When the two
// rasters differ in bytes per pixel, each source pixel's value (its byte, or its luma) decides
// the target pixel. A threshold below 0 makes every pixel white, one above 255 every pixel black.
void ThresholdRaster(const ConstByteRaster& source, const ByteRaster& target, int threshold);

// One pass of the 3 x 3 box filter, in place: every sample becomes the sum of its 3 x 3
// neighbourhood of the raster as it stood before the pass, divided by 9 and rounded down;
// the neighbourhood wraps around the edges (the top row neighbours the bottom row, the left
// column the right column).
void BoxFilterPass(const ByteRaster& raster);

// passes runs of BoxFilterPass, each on the result of the one before (none for passes <= 0).
void LowPassFilter(const ByteRaster& raster, int passes);
// The same from source into target, which must have the source's size and bytes per pixel and
// either be the source itself or share no memory with it; the source stays as it was (alpha
// bytes are the source's, and passes <= 0 copy it). Exception on a shape that differs.
void LowPassFilter(const ConstByteRaster& source, const ByteRaster& target, int passes);

// Writes every pixel of target from source: code 0 flips top to bottom, 1 left to right,
// 2 turns a quarter clockwise, 3 a quarter counter-clockwise. The target must have the
// source's bytes per pixel and its size (codes 0, 1) or its size with width and height
// swapped (codes 2, 3); for codes 0 and 1 the target may be the source itself (in place),
// for codes 2 and 3 the two must not share memory. Exception on a bad code or shape.
void FlipRotateRaster(const ConstByteRaster& source, const ByteRaster& target, int code);

// Which instruction set the kernels use. They pick the best one the processor has; tests and
// benchmarks may force the baseline (SSE2) code to check both against each other.
enum class KernelIsa { Baseline, Avx2 };
KernelIsa ActiveKernelIsa();
bool KernelIsaAvailable(KernelIsa isa);
void UseKernelIsa(KernelIsa isa); // Exception when the processor lacks it

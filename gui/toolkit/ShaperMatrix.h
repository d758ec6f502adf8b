#pragma once

#include <cstdint>
#include <memory>

// Most photo and screen profiles are matrix-shaper profiles: LittleCMS reduces a transform
// between two of them, for 8-bit RGB, to three input curves, a 3 x 3 matrix with an offset
// and three output curves, in fixed point. TShaperMatrix holds those tables, computed as
// LittleCMS computes its own from the transform's pipeline, so that ConvertRow gives byte
// for byte what the LittleCMS transform gives, a whole row at a time instead of through
// LittleCMS's per-pixel calls (several times faster).
struct TShaperMatrix {
    std::int32_t curveIn[3][256];    // R, G, B: per 8-bit level, in 1.14 fixed point
    std::int32_t matrix[3][3];       // 1.14
    std::int32_t offset[3];          // 1.14
    std::uint8_t curveOut[3][16385]; // R, G, B: per 1.14 value from 0 to 1, the 8-bit level
    std::uint8_t padding[3] = {};    // vector code reads four bytes at each level

    // Converts count pixels laid out B G R (bytesPerPixel 3) or B G R A (4) into the
    // 0xAARRGGBB pixels of out, keeping each out pixel's top byte. in and out may be the same
    // memory when bytesPerPixel is 4.
    void ConvertRow(const std::uint8_t* in, int bytesPerPixel, std::uint32_t* out, int count) const;
};

// ConvertRow's loop, plain and with AVX2 (for processors that have it).
void ConvertShaperRow(const TShaperMatrix& t, const std::uint8_t* in, int bytesPerPixel,
                      std::uint32_t* out, int count);
void ConvertShaperRowAvx2(const TShaperMatrix& t, const std::uint8_t* in, int bytesPerPixel,
                          std::uint32_t* out, int count);

// The LittleCMS context (a cmsContext) the view opens its profiles in and makes its
// transforms in; it watches what LittleCMS makes of them for MakeViewTransform.
void* ViewColourContext();

// Makes the LittleCMS transform (a cmsHTRANSFORM, or nullptr) from the profile `in` (a
// cmsHPROFILE of ViewColourContext) with pixels of `inFormat` to 8-bit B G R A pixels in the
// profile `out`, perceptual, without LittleCMS's one-colour cache (transforms are used on
// several threads), which leaves the A bytes alone. When the transform is 8-bit RGB to RGB
// and LittleCMS reduces it to curves, matrix and curves, `shaper` receives those tables;
// otherwise it is empty.
void* MakeViewTransform(void* in, std::uint32_t inFormat, void* out,
                        std::shared_ptr<const TShaperMatrix>& shaper);

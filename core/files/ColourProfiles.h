#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/PictureMeta.h"

// Colour profiles that the program makes or applies itself, through LittleCMS.

// The colour space an ICC profile's header names ("RGB ", "GRAY", "CMYK", ...), or 0 when the
// bytes are too short to be a profile.
std::uint32_t ProfileColourSpace(const std::vector<std::uint8_t>& icc);
inline constexpr std::uint32_t IccRgb = 0x52474220, IccGrey = 0x47524159, IccCmyk = 0x434D594B;

// The ICC profile that says what a PNG file's colour chunks say, for the view and for files
// that can only hold a profile: cICP (BT.709, Display P3 and BT.2020 primaries with the sRGB,
// BT.709, linear and plain gamma transfers; not PQ or HLG) before everything; then, where the
// file has no profile of its own (hasProfile false), gAMA with cHRM (the sRGB primaries where
// cHRM is missing; the sRGB curve where gAMA is). Empty when the chunks say nothing of the
// kind, and when they say sRGB (an sRGB chunk, cICP's sRGB, gAMA 1/2.2 with the sRGB
// primaries): that is what every reader takes a picture without a profile to be.
std::vector<std::uint8_t> ProfileOfColourChunks(const std::vector<TColourChunk>& chunks,
                                                bool hasProfile);

// Converts CMYK pixels through a CMYK profile to sRGB in B G R order. Inverted: Adobe's
// files store the inks inverted (0 is full ink).
class TCmykConversion {
  public:
    // Nothing is made (Usable() false) when the profile cannot be read or is not CMYK.
    TCmykConversion(const std::vector<std::uint8_t>& cmykProfile, bool inverted);
    ~TCmykConversion();
    TCmykConversion(const TCmykConversion&) = delete;
    TCmykConversion& operator=(const TCmykConversion&) = delete;
    bool Usable() const { return transform_ != nullptr; }
    void Convert(const std::uint8_t* cmyk, std::uint8_t* bgr, unsigned count) const;

  private:
    void* transform_ = nullptr; // cmsHTRANSFORM
};

// The name an ICC profile gives itself (its description tag, in English where it has several
// languages), in UTF-8; empty when the bytes are not a profile LittleCMS reads or it gives none.
std::string ProfileDescription(const std::vector<std::uint8_t>& icc);

#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bitmap/TBitmap.h"

// The view's colour management: a picture whose file carried a colour profile is shown
// converted from that profile to sRGB through LittleCMS, while its pixels stay as stored.
// The transform is made once per profile; colour pictures are converted a 64 x 64 tile at a
// time as the view paints them, and a converted tile is kept until the picture changes it;
// palette pictures convert just their palette.
class TViewColour {
  public:
    TViewColour();
    ~TViewColour();
    TViewColour(const TViewColour&) = delete;
    TViewColour& operator=(const TViewColour&) = delete;

    // Follows the picture's profile: a new profile makes a new transform (a broken or
    // unsupported one is not used, and note tells why; otherwise note is left empty).
    // Returns whether the picture is shown converted.
    bool Follow(const TBitmap& picture, QString& note);
    bool Active() const { return transform_ != nullptr; }

    // The converted colours (0xFFRRGGBB) of the 64 x 64 tile (tx, ty) of a pf24bit or pf32bit
    // picture, row by row (the part outside the picture is undefined).
    const std::uint32_t* Tile(const TBitmap& picture, int tx, int ty);
    // Converts, sharing the work over threads, the tiles of columns tx0..tx1 and rows
    // ty0..ty1 that are not converted yet (the ones a paint is about to read).
    void Prepare(const TBitmap& picture, int tx0, int tx1, int ty0, int ty1);
    // The converted palette of a pf8bit picture, 256 entries.
    const std::uint32_t* Palette(const TBitmap& picture);

    // The picture's pixels in r changed (an empty r: all of them, or its size).
    void Changed(const TRect& r);

  private:
    void Drop();
    void Convert(const TBitmap& picture, int tx, int ty, std::uint32_t* tile) const;

    const TPictureMeta* source_ = nullptr; // the record the transform was made for
    std::vector<std::uint8_t> profile_;    // its profile's bytes
    void* transform_ = nullptr;            // cmsHTRANSFORM, B G R A 8-bit in and out
    bool grey_ = false;                    // a grey profile: palettes only
    int width_ = 0, height_ = 0, tilesX_ = 0;
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> tiles_;
    std::vector<std::uint32_t> palette_;
    bool paletteValid_ = false;
    std::vector<TPaletteEntry> paletteSource_;
};

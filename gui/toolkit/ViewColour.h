#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/TBitmap.h"
#include "toolkit/ShaperMatrix.h"
#include "toolkit/ViewTiles.h"

// The view's colour management: a picture whose file carried a colour profile is shown
// converted from that profile to the screen's profile (where the X11 session publishes a
// usable one) or to sRGB through LittleCMS, while its pixels stay as stored. The transform is
// made once per profile and screen; colour pictures are converted a 64 x 64 tile at a time as
// the view paints them, straight from the picture's rows, and a converted tile is kept until
// the picture changes it; palette pictures convert just their palette.
class TViewColour {
  public:
    TViewColour();
    ~TViewColour();
    TViewColour(const TViewColour&) = delete;
    TViewColour& operator=(const TViewColour&) = delete;

    // Follows the picture's profile on screen number `screen`: a new profile or screen, or a
    // change of the screen's published profile, makes a new transform (a broken or unsupported
    // picture profile is not used, a broken screen profile gives way to sRGB; Note() tells
    // why). Returns whether the picture is shown converted.
    bool Follow(const TBitmap& picture, int screen);
    // Why the picture's colours are not shown as its profile says, or empty.
    const QString& Note() const { return note_; }

    // The converted colours (0xFFRRGGBB) of the 64 x 64 tile (tx, ty) of a pf24bit or pf32bit
    // picture, row by row (the part outside the picture is undefined).
    const std::uint32_t* Tile(const TBitmap& picture, int tx, int ty);
    // A transform of pixels: LittleCMS's, and the same as tables where it is a matrix-shaper
    // one (converted without LittleCMS's per-pixel calls).
    struct TPixelTransform {
        void* lcms = nullptr; // cmsHTRANSFORM
        std::shared_ptr<const TShaperMatrix> shaper;
    };
    // The transform of a pf24bit or pf32bit picture's pixels, for ConvertPixels; fetched on the
    // window's thread before any thread converts with it.
    const TPixelTransform* PixelTransform(TPixelFormat pf) { return Transform(pf); }
    // Converts count pixels laid out as the picture's (B G R, or B G R A: bytesPerPixel) into
    // out, whose pixels must be 0xFF000000 (the colour bytes are written, alpha left). Any
    // thread.
    static void ConvertPixels(const TPixelTransform* transform, const std::uint8_t* in,
                              int bytesPerPixel, std::uint32_t* out, int count);
    // The converted tile (tx, ty) that Prepare made or kept, for reading on any thread.
    const std::uint32_t* Converted(int tx, int ty) const { return tiles_.Find(tx, ty); }
    // Converts, sharing the work over threads, the tiles of columns tx0..tx1 and rows
    // ty0..ty1 that are not converted yet (the ones a paint is about to read).
    void Prepare(const TBitmap& picture, int tx0, int tx1, int ty0, int ty1);
    // The converted palette of a pf8bit picture, 256 entries.
    const std::uint32_t* Palette(const TBitmap& picture);

    // The picture's pixels in r changed (an empty r: all of them, or its size).
    void Changed(const TRect& r);

  private:
    void Make(const std::vector<std::uint8_t>& icc, int screen);
    void Drop();
    // The transform for the picture's rows, made once.
    const TPixelTransform* Transform(TPixelFormat pf);
    void Convert(const TBitmap& picture, const TPixelTransform* transform, int tx, int ty,
                 std::uint32_t* tile) const;

    const TPictureMeta* source_ = nullptr; // the record the transform was made for
    std::vector<std::uint8_t> profile_;    // its profile's bytes
    int screen_ = -1;                      // the screen it was made for
    std::uint64_t screenProfiles_ = 0;     // ScreenProfileGeneration() it was made at
    QString note_;
    void* in_ = nullptr;  // cmsHPROFILE: the picture's profile
    void* out_ = nullptr; // cmsHPROFILE: the screen's, or sRGB
    // Transforms into B G R A 8-bit (the A bytes left alone), by what they read: B G R rows,
    // B G R A rows (and palettes), grey levels.
    TPixelTransform fromBgr_, fromBgra_, fromGrey_;
    bool grey_ = false; // a grey profile: palettes only
    int width_ = 0, height_ = 0;
    TViewTiles tiles_;
    struct Job {
        int tx, ty;
        std::uint32_t* tile;
    };
    std::vector<Job> jobs_;
    std::vector<std::uint32_t> palette_;
    bool paletteValid_ = false;
    std::vector<TPaletteEntry> paletteSource_;
};

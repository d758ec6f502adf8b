/*
 * Turns a picture's stored pixels into screen colours through LittleCMS and keeps the results
 * until they go stale. Follow has to come first and return true: it sizes the tile grid and lets
 * Make open the two profiles and prove that a transform between them works. Prepare, Tile and
 * Palette then use that transform, filling slots of the tile pool or the palette cache. Changed
 * marks converted pixels stale after an edit, while Drop discards what was derived from the
 * profiles.
 */
#include "toolkit/ViewColour.h"

#include <lcms2.h>

#include <algorithm>

#include "base/Parallel.h"
#include "toolkit/ScreenProfile.h"
#include "toolkit/ShaperMatrix.h"

namespace {

constexpr int TileShift = TViewTiles::Shift, TileSide = TViewTiles::Side;

cmsContext Context() {
    return static_cast<cmsContext>(ViewColourContext());
}

// The screen's profile, opened when it is one for an RGB display; `present` says whether the
// screen has one at all.
cmsHPROFILE ScreenProfile(int screen, bool& present) {
    // LittleCMS copies the block it opens for reading, so the profile outlives this local vector.
    // Make must tell an absent profile from an unusable one, since only the second earns a note.
    const std::vector<std::uint8_t> bytes = ScreenColourProfile(screen);
    present = !bytes.empty();
    if (!present)
        return nullptr;
    cmsHPROFILE p =
        cmsOpenProfileFromMemTHR(Context(), bytes.data(), cmsUInt32Number(bytes.size()));
    if (p && (cmsGetColorSpace(p) != cmsSigRgbData || cmsGetDeviceClass(p) != cmsSigDisplayClass ||
              !cmsIsIntentSupported(p, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT))) {
        cmsCloseProfile(p);
        p = nullptr;
    }
    return p;
}

} // namespace

TViewColour::TViewColour() = default;

TViewColour::~TViewColour() {
    Drop();
}

// Tiles and palette go with the transforms, as they would otherwise show the old profiles'
// colours. The null in_ left behind is what makes Follow return false.
void TViewColour::Drop() {
    for (TPixelTransform* t : {&fromBgr_, &fromBgra_, &fromGrey_}) {
        if (t->lcms)
            cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t->lcms));
        *t = {};
    }
    for (void** p : {&in_, &out_}) {
        if (*p)
            cmsCloseProfile(static_cast<cmsHPROFILE>(*p));
        *p = nullptr;
    }
    tiles_.Release();
    paletteValid_ = false;
}

bool TViewColour::Follow(const TBitmap& picture, int screen) {
    if (picture.Width() != width_ || picture.Height() != height_) {
        width_ = picture.Width();
        height_ = picture.Height();
        // Rounds up: 65 pixels need (65 + 63) >> 6 = 2 tiles, 64 need 1.
        tiles_.Reset((width_ + TileSide - 1) >> TileShift, (height_ + TileSide - 1) >> TileShift);
    }
    const TPictureMeta* meta = picture.Meta().get();
    const std::uint64_t screenProfiles = ScreenProfileGeneration();
    // The record's address is the cheap test, the profile's bytes the deciding one. A new record
    // with equal bytes keeps the transform and the tiles, so other pixels of the same size must be
    // reported through Changed.
    if (meta != source_ || screen != screen_ || screenProfiles != screenProfiles_) {
        source_ = meta;
        static const std::vector<std::uint8_t> none;
        const std::vector<std::uint8_t>& icc = meta ? meta->Profile() : none;
        if (icc != profile_ || screen != screen_ || screenProfiles != screenProfiles_)
            Make(icc, screen);
        screenProfiles_ = screenProfiles;
    }
    if (!in_ || (grey_ && picture.PixelFormat() != pf8bit))
        return false; // a grey profile does not describe colour pixels
    // For a pf24bit picture this makes the B G R transform, which Make does not build; if that
    // fails, the picture is shown unconverted.
    return Transform(picture.PixelFormat()) != nullptr;
}

void TViewColour::Make(const std::vector<std::uint8_t>& icc, int screen) {
    Drop();
    profile_ = icc;
    screen_ = screen;
    note_.clear();
    if (icc.empty())
        return;
    cmsHPROFILE in = cmsOpenProfileFromMemTHR(Context(), icc.data(), cmsUInt32Number(icc.size()));
    if (!in) {
        note_ = "Colour profile unreadable: colours shown as stored";
        return;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(in);
    grey_ = space == cmsSigGrayData;
    if (space != cmsSigRgbData && !grey_) {
        cmsCloseProfile(in);
        note_ = "Colour profile not for RGB or grey: colours shown as stored";
        return;
    }
    in_ = in;
    bool screenHasOne = false;
    out_ = ScreenProfile(screen, screenHasOne);
    const cmsUInt32Number probe = grey_ ? TYPE_GRAY_8 : TYPE_BGRA_8;
    TPixelTransform& first = grey_ ? fromGrey_ : fromBgra_;
    if (out_)
        first.lcms = MakeViewTransform(in_, probe, out_, first.shaper);
    // Also reached when the screen has no profile: out_ is then null, and sRGB is used without a
    // note.
    if (!first.lcms) {
        if (screenHasOne)
            note_ = "Screen colour profile unusable: colours shown for sRGB";
        if (out_)
            cmsCloseProfile(out_);
        out_ = cmsCreate_sRGBProfileTHR(Context());
        first.lcms = MakeViewTransform(in_, probe, out_, first.shaper);
    }
    // profile_ and screen_ stay set after Drop, so Follow does not try the same broken profile
    // again until the profile, the screen or the screen's profiles change.
    if (!first.lcms) {
        Drop();
        note_ = "Colour profile unusable: colours shown as stored";
    }
}

// Makes a missing transform on first use and so writes to the object, which is why Prepare calls
// it before the work is shared out.
const TViewColour::TPixelTransform* TViewColour::Transform(TPixelFormat pf) {
    if (grey_)
        return fromGrey_.lcms ? &fromGrey_ : nullptr;
    TPixelTransform& t = pf == pf24bit ? fromBgr_ : fromBgra_;
    if (!t.lcms && in_)
        t.lcms = MakeViewTransform(in_, pf == pf24bit ? TYPE_BGR_8 : TYPE_BGRA_8, out_, t.shaper);
    return t.lcms ? &t : nullptr;
}

void TViewColour::ConvertPixels(const TPixelTransform* transform, const std::uint8_t* in,
                                int bytesPerPixel, std::uint32_t* out, int count) {
    if (transform->shaper)
        transform->shaper->ConvertRow(in, bytesPerPixel, out, count);
    else
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform->lcms), in, out,
                       cmsUInt32Number(count));
}

void TViewColour::Convert(const TBitmap& picture, const TPixelTransform* transform, int tx, int ty,
                          std::uint32_t* tile) const {
    // In a picture 100 pixels wide, tile 1 starts at x0 = 64 and w = min(64, 36) = 36; the other
    // 28 pixels of each tile row are not written.
    const int x0 = tx << TileShift, y0 = ty << TileShift;
    const int w = std::min(TileSide, picture.Width() - x0);
    const int h = std::min(TileSide, picture.Height() - y0);
    const int bpp = BytesPerPixel(picture.PixelFormat());
    // Straight from the picture's rows; only the colour bytes of the tile are written, so its
    // alpha stays 0xFF.
    if (transform->shaper) {
        for (int y = 0; y < h; ++y)
            transform->shaper->ConvertRow(picture.ScanLine(y0 + y) + std::int64_t(x0) * bpp, bpp,
                                          tile + y * TileSide, w);
        return;
    }
    // One call walks all h rows, relying on each picture row starting Stride() bytes after the one
    // before. Tile rows are 256 bytes apart even when w is less than 64.
    cmsDoTransformLineStride(static_cast<cmsHTRANSFORM>(transform->lcms),
                             picture.ScanLine(y0) + std::int64_t(x0) * bpp, tile,
                             cmsUInt32Number(w), cmsUInt32Number(h),
                             cmsUInt32Number(picture.Stride()), TileSide * 4, 0, 0);
}

void TViewColour::Prepare(const TBitmap& picture, int tx0, int tx1, int ty0, int ty1) {
    const TPixelTransform* t = Transform(picture.PixelFormat());
    // Covers the whole range, since claiming a later tile could otherwise take the slot of one
    // already queued. Slots are claimed before the threads start because Claim changes the shared
    // pool.
    const int keep[4] = {tx0, tx1, ty0, ty1};
    jobs_.clear();
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            if (!tiles_.Find(tx, ty))
                jobs_.push_back({tx, ty, tiles_.Claim(tx, ty, keep)});
    // One tile a piece (about 50 microseconds of work), so that a thread another program
    // holds up leaves little for the paint to wait on.
    const TWorkScope untracked(nullptr); // converting for the view is no part of any long work
    ForEachPiece(int(jobs_.size()), [&](int i) {
        const Job& j = jobs_[std::size_t(i)];
        Convert(picture, t, j.tx, j.ty, j.tile);
    });
}

const std::uint32_t* TViewColour::Tile(const TBitmap& picture, int tx, int ty) {
    if (const std::uint32_t* tile = tiles_.Find(tx, ty))
        return tile;
    // Only this tile is held, so once the pool is full, a pointer returned earlier for another
    // tile may come to show different pixels.
    const int keep[4] = {tx, tx, ty, ty};
    std::uint32_t* tile = tiles_.Claim(tx, ty, keep);
    Convert(picture, Transform(picture.PixelFormat()), tx, ty, tile);
    return tile;
}

const std::uint32_t* TViewColour::Palette(const TBitmap& picture) {
    if (paletteValid_ && paletteSource_ == picture.Palette())
        return palette_.data();
    paletteSource_ = picture.Palette();
    palette_.assign(256, 0xFF000000u);
    for (std::size_t i = 0; i < paletteSource_.size() && i < 256; ++i)
        palette_[i] = paletteSource_[i] | 0xFF000000u;
    if (grey_) {
        // Grey profiles describe levels; each entry is taken by its green value.
        std::uint8_t levels[256];
        // The grey transform reads one byte a pixel, hence the separate array: 0xFF404040 >> 8,
        // cut to a byte, is 0x40, level 64.
        for (int i = 0; i < 256; ++i)
            levels[i] = std::uint8_t(palette_[std::size_t(i)] >> 8);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(fromGrey_.lcms), levels, palette_.data(), 256);
    } else {
        // Converted in place: in little-endian memory an entry 0xFFRRGGBB lies as B G R A, the
        // layout this transform reads.
        ConvertPixels(Transform(pf32bit), reinterpret_cast<const std::uint8_t*>(palette_.data()), 4,
                      palette_.data(), 256);
    }
    paletteValid_ = true;
    return palette_.data();
}

void TViewColour::Changed(const TRect& r) {
    paletteValid_ = false;
    if (r.IsEmpty()) {
        tiles_.ForgetAll();
        return;
    }
    // Right and Bottom lie one past the changed pixels, but Forget takes inclusive tiles: Left 60
    // and Right 128 give tiles 0 to 127 >> 6 = 1.
    tiles_.Forget(std::max(0, r.Left) >> TileShift, (r.Right - 1) >> TileShift,
                  std::max(0, r.Top) >> TileShift, (r.Bottom - 1) >> TileShift);
}

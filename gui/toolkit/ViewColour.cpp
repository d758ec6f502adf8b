#include "toolkit/ViewColour.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int TileShift = 6, TileSide = 1 << TileShift;
// Converted tiles kept at most (256 MiB, a 64-megapixel picture's worth); past it the cache
// starts again.
constexpr std::size_t MaxTiles = 16384;

// LittleCMS reports faults through a handler; the view says why in its note instead.
void QuietLcms() {
    static const bool once = [] {
        cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {});
        return true;
    }();
    (void)once;
}

} // namespace

TViewColour::TViewColour() = default;

TViewColour::~TViewColour() {
    Drop();
}

void TViewColour::Drop() {
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    transform_ = nullptr;
    tiles_.clear();
    paletteValid_ = false;
}

bool TViewColour::Follow(const TBitmap& picture, QString& note) {
    note.clear();
    const TPictureMeta* meta = picture.Meta().get();
    if (meta == source_ && picture.Width() == width_ && picture.Height() == height_)
        return Active();
    if (picture.Width() != width_ || picture.Height() != height_) {
        width_ = picture.Width();
        height_ = picture.Height();
        tilesX_ = (width_ + TileSide - 1) >> TileShift;
        tiles_.clear();
    }
    const bool sameProfile = meta && source_ && meta->iccProfile == profile_;
    source_ = meta;
    if (sameProfile)
        return Active();
    Drop();
    profile_.clear();
    if (!meta || meta->iccProfile.empty())
        return false;
    profile_ = meta->iccProfile;
    QuietLcms();
    cmsHPROFILE in = cmsOpenProfileFromMem(profile_.data(), cmsUInt32Number(profile_.size()));
    if (!in) {
        note = "Colour profile unreadable: colours shown as stored";
        return false;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(in);
    grey_ = space == cmsSigGrayData;
    if (space != cmsSigRgbData && !grey_) {
        cmsCloseProfile(in);
        note = "Colour profile not for RGB or grey: colours shown as stored";
        return false;
    }
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    transform_ = cmsCreateTransform(in, grey_ ? TYPE_GRAY_8 : TYPE_BGRA_8, out, TYPE_BGRA_8,
                                    INTENT_PERCEPTUAL,
                                    // no one-colour cache: tiles convert on several threads
                                    cmsFLAGS_NOCACHE | (grey_ ? 0 : cmsFLAGS_COPY_ALPHA));
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    if (!transform_)
        note = "Colour profile unusable: colours shown as stored";
    return Active();
}

void TViewColour::Convert(const TBitmap& picture, int tx, int ty, std::uint32_t* tile) const {
    std::fill_n(tile, TileSide * TileSide, 0xFF000000u);
    const int x0 = tx << TileShift, y0 = ty << TileShift;
    const int w = std::min(TileSide, picture.Width() - x0);
    const int h = std::min(TileSide, picture.Height() - y0);
    const int bpp = BytesPerPixel(picture.PixelFormat());
    if (grey_ || bpp < 3)
        return; // a grey profile does not describe colour pixels
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = picture.ScanLine(y0 + y) + std::int64_t(x0) * bpp;
        std::uint32_t* d = tile + y * TileSide;
        for (int x = 0; x < w; ++x, s += bpp)
            d[x] = 0xFF000000u | std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0];
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), tile, tile,
                   cmsUInt32Number(TileSide * TileSide));
}

void TViewColour::Prepare(const TBitmap& picture, int tx0, int tx1, int ty0, int ty1) {
    std::vector<std::pair<std::int64_t, std::uint32_t*>> todo;
    const std::size_t wanted = std::size_t(tx1 - tx0 + 1) * std::size_t(ty1 - ty0 + 1);
    if (tiles_.size() + wanted > MaxTiles)
        tiles_.clear();
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            const std::int64_t key = std::int64_t(ty) * tilesX_ + tx;
            auto [it, added] = tiles_.try_emplace(key);
            if (added) {
                it->second.resize(TileSide * TileSide);
                todo.emplace_back(key, it->second.data());
            }
        }
    const int n = int(todo.size());
#pragma omp parallel for schedule(dynamic) if (n > 1)
    for (int i = 0; i < n; ++i)
        Convert(picture, int(todo[std::size_t(i)].first % tilesX_),
                int(todo[std::size_t(i)].first / tilesX_), todo[std::size_t(i)].second);
}

const std::uint32_t* TViewColour::Tile(const TBitmap& picture, int tx, int ty) {
    const std::int64_t key = std::int64_t(ty) * tilesX_ + tx;
    auto it = tiles_.find(key);
    if (it != tiles_.end())
        return it->second.data();
    if (tiles_.size() >= MaxTiles)
        tiles_.clear();
    std::vector<std::uint32_t>& tile = tiles_[key];
    tile.resize(TileSide * TileSide);
    Convert(picture, tx, ty, tile.data());
    return tile.data();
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
        for (int i = 0; i < 256; ++i)
            levels[i] = std::uint8_t(palette_[std::size_t(i)] >> 8);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), levels, palette_.data(), 256);
        for (std::uint32_t& c : palette_)
            c |= 0xFF000000u;
    } else {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), palette_.data(), palette_.data(),
                       256);
    }
    paletteValid_ = true;
    return palette_.data();
}

void TViewColour::Changed(const TRect& r) {
    paletteValid_ = false;
    if (r.IsEmpty() || tiles_.empty()) {
        tiles_.clear();
        return;
    }
    const int tx0 = std::max(0, r.Left) >> TileShift, ty0 = std::max(0, r.Top) >> TileShift;
    const int tx1 = (r.Right - 1) >> TileShift, ty1 = (r.Bottom - 1) >> TileShift;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            tiles_.erase(std::int64_t(ty) * tilesX_ + tx);
}

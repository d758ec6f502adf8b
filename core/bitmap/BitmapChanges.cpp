// The record of what changed since the bitmap was last made equal to its sync source, and the
// notice to its observer (see the class comment).
#include "bitmap/TBitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// Generations are unique over all bitmaps, so a sync record never matches a different
// bitmap that later lives at the same address.
std::uint64_t TBitmap::NextGeneration() {
    static std::atomic<std::uint64_t> counter{1};
    // Relaxed order is enough, as only the uniqueness of the number matters; the first one handed
    // out is 2.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TBitmap::ResetTracking() {
    generation_ = NextGeneration();
    syncSource_ = nullptr;
    changedAll_ = true;
    // Rounded up, so a last column or row of tiles that the picture only partly fills is tracked
    // too.
    tilesX_ = (width_ + (1 << TileShift) - 1) >> TileShift;
    tilesY_ = (height_ + (1 << TileShift) - 1) >> TileShift;
    changedTiles_.assign(static_cast<std::size_t>(tilesX_) * tilesY_, 0);
    anyTileChanged_ = false;
}

void TBitmap::NoteChanged(const TRect& r0) {
    // Renewed even when no tile gets marked below, so that bitmaps synced with this one stop
    // matching it.
    generation_ = NextGeneration();
    TRect r = r0.Intersected(TRect{0, 0, width_, height_});
    if (r.IsEmpty() || changedAll_)
        return;
    // Right and Bottom are exclusive: without the - 1, a rectangle ending on a tile boundary would
    // also mark the next tile.
    int tx0 = r.Left >> TileShift, tx1 = (r.Right - 1) >> TileShift;
    int ty0 = r.Top >> TileShift, ty1 = (r.Bottom - 1) >> TileShift;
    for (int ty = ty0; ty <= ty1; ++ty)
        std::memset(&changedTiles_[static_cast<std::size_t>(ty) * tilesX_ + tx0], 1,
                    static_cast<std::size_t>(tx1 - tx0 + 1));
    anyTileChanged_ = true;
}

void TBitmap::NoteChangedAll() {
    generation_ = NextGeneration();
    changedAll_ = true;
}

// Copies no pixels: the caller must already have made the two bitmaps equal.
void TBitmap::MarkSyncedWith(const TBitmap& source) {
    syncSource_ = &source;
    syncSourceGeneration_ = source.generation_;
    changedAll_ = false;
    if (anyTileChanged_)
        std::fill(changedTiles_.begin(), changedTiles_.end(), 0);
    anyTileChanged_ = false;
}

// Marked tiles don't make this false; ChangedRects then tells where the two may differ. The stored
// pointer is only compared, never followed.
bool TBitmap::IsSyncedWith(const TBitmap& source) const {
    return syncSource_ == &source && syncSourceGeneration_ == source.generation_ && !changedAll_ &&
           source.width_ == width_ && source.height_ == height_ && source.format_ == format_ &&
           source.palette_ == palette_;
}

std::vector<TRect> TBitmap::ChangedRects() const {
    std::vector<TRect> out;
    if (changedAll_) {
        if (!Empty())
            out.push_back(TRect{0, 0, width_, height_});
        return out;
    }
    if (!anyTileChanged_)
        return out;
    const int t = 1 << TileShift;
    for (int ty = 0; ty < tilesY_; ++ty) {
        const std::uint8_t* row = &changedTiles_[static_cast<std::size_t>(ty) * tilesX_];
        int tx = 0;
        while (tx < tilesX_) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            // Neighbouring marked tiles of one row become one rectangle: with tiles 1, 2 and 4
            // marked, the row gives t to 3t and 4t to 5t, cut at the picture's edge.
            int start = tx;
            while (tx < tilesX_ && row[tx])
                ++tx;
            out.push_back(TRect{start * t, ty * t, std::min(tx * t, width_),
                                std::min((ty + 1) * t, height_)});
        }
    }
    return out;
}

// Only calls the observer; recording the change is left to NoteChanged and NoteChangedAll.
void TBitmap::Changed(const TRect& r) {
    if (onChange_)
        onChange_(r);
}

TPixelWriter::TPixelWriter(TBitmap& target, TAnnounce how) : target_(target), how_(how) {
    target_.Unshare();
    if (how_ == AsOne)
        pending_.resize(1);
    else if (how_ == ByBands)
        pending_.resize(std::size_t(target.height_ >> TBitmap::TileShift) + 1);
}

TPixelWriter::~TPixelWriter() {
    Announce();
}

std::uint8_t* TPixelWriter::Take(const TRect& r) {
    target_.NoteChanged(r);
    switch (how_) {
    case Each:
        pending_.push_back(r);
        break;
    case AsOne:
        pending_[0] = pending_[0].United(r);
        break;
    case ByBands: {
        TRect& band = pending_[std::size_t(r.Top >> TBitmap::TileShift)];
        band = band.United(r);
        break;
    }
    }
    return target_.data_ + std::int64_t{r.Top} * target_.stride_;
}

void TPixelWriter::Announce() {
    for (TRect& r : pending_) {
        if (!r.IsEmpty())
            target_.Changed(r);
        r = TRect{};
    }
    if (how_ == Each)
        pending_.clear();
}

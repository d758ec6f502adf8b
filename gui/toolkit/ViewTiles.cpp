/*
 * Hands out pixel slots for picture tiles and reuses them. slotOf_ maps a tile to its slot and
 * tileOf_ maps back, with -1 for none; both must change together, and an unused slot is listed in
 * free_. Reset() must set the grid before Claim().
 */
#include "toolkit/ViewTiles.h"

#include <algorithm>

namespace {

// Slots kept at most (256 MiB, a 64-megapixel picture's worth) unless one paint needs more.
constexpr std::size_t MaxSlots = 16384;

} // namespace

void TViewTiles::Reset(int tilesX, int tilesY) {
    tilesX_ = tilesX;
    tilesY_ = tilesY;
    slotOf_.assign(std::size_t(tilesX) * std::size_t(tilesY), -1);
    free_.clear();
    // Pushed from the last down, so that Claim(), which pops from the back, takes slot 0 first.
    for (std::size_t s = tileOf_.size(); s-- > 0;) {
        tileOf_[s] = -1;
        free_.push_back(std::int32_t(s));
    }
}

// The slot must be in use: a tileOf_ of -1 would index outside slotOf_.
void TViewTiles::Free(std::int32_t s) {
    slotOf_[std::size_t(tileOf_[std::size_t(s)])] = -1;
    tileOf_[std::size_t(s)] = -1;
    free_.push_back(s);
}

void TViewTiles::ForgetAll() {
    for (std::size_t s = 0; s < tileOf_.size(); ++s)
        if (tileOf_[s] >= 0)
            Free(std::int32_t(s));
}

void TViewTiles::Forget(int tx0, int tx1, int ty0, int ty1) {
    tx0 = std::max(tx0, 0);
    ty0 = std::max(ty0, 0);
    tx1 = std::min(tx1, tilesX_ - 1);
    ty1 = std::min(ty1, tilesY_ - 1);
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            const std::int32_t s =
                slotOf_[std::size_t(ty) * std::size_t(tilesX_) + std::size_t(tx)];
            if (s >= 0)
                Free(s);
        }
}

void TViewTiles::Release() {
    // The grid keeps its size, so tiles can be claimed again without Reset().
    slotOf_.assign(slotOf_.size(), -1);
    tileOf_.clear();
    free_.clear();
    chunks_.clear();
}

std::uint32_t* TViewTiles::Claim(int tx, int ty, const int (&keep)[4]) {
    if (free_.empty() && tileOf_.size() >= MaxSlots) {
        for (std::size_t s = 0; s < tileOf_.size(); ++s) {
            // With free_ empty every slot holds a tile, so t is not negative; in a grid 3 wide, t
            // = 7 is column 1, row 2.
            const std::int32_t t = tileOf_[s];
            const int x = t % tilesX_, y = t / tilesX_;
            if (x < keep[0] || x > keep[1] || y < keep[2] || y > keep[3])
                Free(std::int32_t(s));
        }
    }
    // Still empty when every slot holds a tile in `keep`; the store then grows past MaxSlots.
    if (free_.empty()) {
        // A new chunk of slots, alpha 0xFF throughout (see the class comment).
        auto chunk = std::make_unique_for_overwrite<std::uint32_t[]>(ChunkSlots * Pixels);
        std::fill_n(chunk.get(), ChunkSlots * Pixels, 0xFF000000u);
        chunks_.push_back(std::move(chunk));
        const std::size_t first = tileOf_.size();
        tileOf_.resize(first + ChunkSlots, -1);
        for (std::size_t s = first + ChunkSlots; s-- > first;)
            free_.push_back(std::int32_t(s));
    }
    const std::int32_t s = free_.back();
    free_.pop_back();
    const std::int32_t t = ty * tilesX_ + tx;
    tileOf_[std::size_t(s)] = t;
    slotOf_[std::size_t(t)] = s;
    return SlotPixels(s);
}

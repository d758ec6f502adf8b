#include "editing/History.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

constexpr int Tile = 1 << TBitmap::TileShift;

bool SameLayout(const TBitmap& a, const TBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           a.PixelFormat() == b.PixelFormat() && a.Palette() == b.Palette();
}

// The grid tiles (clipped to the picture) that cover the rectangles.
void AddTiles(const TRect& r, int width, int height, std::vector<TRect>& out) {
    for (int ty = r.Top / Tile * Tile; ty < r.Bottom; ty += Tile)
        for (int tx = r.Left / Tile * Tile; tx < r.Right; tx += Tile)
            out.push_back(TRect{tx, ty, std::min(tx + Tile, width), std::min(ty + Tile, height)});
}

bool TileDiffers(const TBitmap& a, const TBitmap& b, const TRect& t, int bpp) {
    const std::size_t off = std::size_t(t.Left) * std::size_t(bpp);
    const std::size_t n = std::size_t(t.Width()) * std::size_t(bpp);
    for (int y = t.Top; y < t.Bottom; ++y)
        if (std::memcmp(a.ScanLine(y) + off, b.ScanLine(y) + off, n) != 0)
            return true;
    return false;
}

// Row y of the tile in a bitmap, for reading.
const std::uint8_t* TileRow(const TBitmap& b, const TRect& t, int y, int bpp) {
    return b.Bits() + std::int64_t{y} * b.Stride() + std::int64_t{t.Left} * bpp;
}

} // namespace

std::int64_t TEditHistory::DefaultBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t gib = std::int64_t{1} << 30;
    if (pages <= 0 || pageSize <= 0)
        return gib;
    return std::min(gib, std::int64_t{pages} * pageSize / 4);
}

std::int64_t TEditHistory::Step::Bytes() const {
    if (whole)
        return picture->Stride() * std::int64_t{picture->Height()} +
               std::int64_t(picture->Palette().size() * sizeof(TPaletteEntry));
    return std::int64_t(pixels.size() + tiles.size() * sizeof(TRect));
}

void TEditHistory::SetBudget(std::int64_t bytes) {
    budget_ = bytes;
    Trim();
}

bool TEditHistory::Record(const TBitmap& working, TBitmap& backup) {
    const TBitmap& committed = backup;
    Step step;
    if (committed.Empty() || !SameLayout(working, committed)) {
        if (working.Empty() && committed.Empty())
            return false;
        step.whole = true;
    } else {
        const int w = working.Width(), h = working.Height();
        const int bpp = BytesPerPixel(working.PixelFormat());
        // Where the canvas kept count since the two were equal, only its tiles can differ;
        // otherwise every tile is compared.
        std::vector<TRect> candidates;
        if (working.IsSyncedWith(committed)) {
            for (const TRect& r : working.ChangedRects())
                AddTiles(r, w, h, candidates);
        } else {
            AddTiles(TRect{0, 0, w, h}, w, h, candidates);
        }
        const std::size_t allTiles =
            std::size_t((w + Tile - 1) / Tile) * std::size_t((h + Tile - 1) / Tile);
        std::size_t bytes = 0;
        for (const TRect& t : candidates) {
            if (TileDiffers(working, committed, t, bpp)) {
                step.tiles.push_back(t);
                bytes += std::size_t(t.Width()) * std::size_t(t.Height()) * std::size_t(bpp);
            }
        }
        if (step.tiles.empty())
            return false;
        if (step.tiles.size() == allTiles) {
            step.whole = true; // every pixel may have changed: the picture itself is kept
            step.tiles.clear();
        } else {
            step.pixels.resize(bytes);
            std::uint8_t* p = step.pixels.data();
            for (const TRect& t : step.tiles) {
                const std::size_t n = std::size_t(t.Width()) * std::size_t(bpp);
                const std::size_t off = std::size_t(t.Left) * std::size_t(bpp);
                for (int y = t.Top; y < t.Bottom; ++y, p += n)
                    std::memcpy(p, committed.ScanLine(y) + off, n);
            }
        }
    }
    if (step.whole)
        step.picture = std::make_unique<TBitmap>();
    // Nothing has changed so far; from here on nothing throws.
    for (std::size_t i = position_; i < steps_.size(); ++i)
        bytes_ -= steps_[i].Bytes();
    steps_.erase(steps_.begin() + std::ptrdiff_t(position_), steps_.end());
    if (step.whole)
        step.picture->TakeFrom(backup);
    bytes_ += step.Bytes();
    steps_.push_back(std::move(step));
    position_ = steps_.size();
    Trim();
    return true;
}

void TEditHistory::Abandon(TBitmap& backup) {
    if (position_ == 0 || position_ != steps_.size())
        return;
    Step& s = steps_.back();
    if (s.whole)
        backup.TakeFrom(*s.picture);
    bytes_ -= s.Bytes();
    steps_.pop_back();
    position_ = steps_.size();
}

void TEditHistory::SetRevisions(std::uint64_t before, std::uint64_t after) {
    if (position_ == 0)
        return;
    steps_[position_ - 1].revisionBefore = before;
    steps_[position_ - 1].revisionAfter = after;
}

void TEditHistory::Swap(Step& s, TBitmap& working, TBitmap& backup) {
    if (s.whole) {
        TBitmap other;
        other.TakeFrom(backup);
        backup.TakeFrom(*s.picture);
        s.picture->TakeFrom(other);
        try {
            working.Assign(backup);
        } catch (...) {
            other.TakeFrom(backup);
            backup.TakeFrom(*s.picture);
            s.picture->TakeFrom(other);
            throw;
        }
        return;
    }
    // The working bitmap equals the backup (the caller restored it): the same tiles change in
    // both, and they stay equal.
    const bool synced = working.IsSyncedWith(backup);
    const int bpp = BytesPerPixel(backup.PixelFormat());
    std::uint8_t* p = s.pixels.data();
    {
        TPixelWriter writer(backup, TPixelWriter::Each);
        for (const TRect& t : s.tiles) {
            const std::size_t n = std::size_t(t.Width()) * std::size_t(bpp);
            std::uint8_t* row = writer.Take(t) + std::int64_t{t.Left} * bpp;
            for (int y = t.Top; y < t.Bottom; ++y, p += n, row += writer.Stride())
                std::swap_ranges(p, p + n, row);
        }
    }
    if (!synced) {
        working.Assign(backup);
        return;
    }
    // The observer hears of the tiles once the working bitmap is in step with the backup again.
    TPixelWriter writer(working, TPixelWriter::Each);
    for (const TRect& t : s.tiles) {
        const std::size_t n = std::size_t(t.Width()) * std::size_t(bpp);
        std::uint8_t* row = writer.Take(t) + std::int64_t{t.Left} * bpp;
        for (int y = t.Top; y < t.Bottom; ++y, row += writer.Stride())
            std::memcpy(row, TileRow(backup, t, y, bpp), n);
    }
    working.MarkSyncedWith(backup);
    writer.Announce();
}

std::uint64_t TEditHistory::Undo(TBitmap& working, TBitmap& backup) {
    Step& s = steps_[position_ - 1];
    Swap(s, working, backup);
    --position_;
    return s.revisionBefore;
}

std::uint64_t TEditHistory::Redo(TBitmap& working, TBitmap& backup) {
    Step& s = steps_[position_];
    Swap(s, working, backup);
    ++position_;
    return s.revisionAfter;
}

void TEditHistory::Clear() {
    steps_.clear();
    position_ = 0;
    bytes_ = 0;
}

std::int64_t TEditHistory::LastStepBytes() const {
    return position_ > 0 ? steps_[position_ - 1].Bytes() : 0;
}

void TEditHistory::Trim() {
    while (bytes_ > budget_ && steps_.size() > 1 && position_ > 0) {
        bytes_ -= steps_.front().Bytes();
        steps_.pop_front();
        --position_;
    }
}

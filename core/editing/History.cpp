#include "editing/History.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "base/Parallel.h"
#include "editing/KeptPicture.h"

namespace {

constexpr int Tile = 1 << TBitmap::TileShift;

// The palette counts as layout because equal index bytes can show different colours, which a
// comparison of pixels would miss.
bool SameLayout(const TBitmap& a, const TBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           a.PixelFormat() == b.PixelFormat() && a.Palette() == b.Palette();
}

// The grid tiles (clipped to the picture) that cover the rectangles.
void AddTiles(const TRect& r, int width, int height, std::vector<TRect>& out) {
    // Dividing and multiplying by Tile rounds down to the grid. With tiles of 64, columns 70 to
    // 130 give tiles starting at 64 and 128, and in a picture 150 wide the second ends at 150.
    for (int ty = r.Top / Tile * Tile; ty < r.Bottom; ty += Tile)
        for (int tx = r.Left / Tile * Tile; tx < r.Right; tx += Tile)
            out.push_back(TRect{tx, ty, std::min(tx + Tile, width), std::min(ty + Tile, height)});
}

bool TileDiffers(const TBitmap& a, const TBitmap& b, const TRect& t, int bpp) {
    const std::size_t off = std::size_t(t.Left) * std::size_t(bpp);
    // Only the tile's own bytes of each row are compared, so padding at the end of a row cannot
    // count as a change.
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

// before becomes after - before, byte by byte modulo 256 (rows padding included): from a
// picture and its difference from another, the same gives that other picture back.
void DifferenceInto(const TBitmap& after, TBitmap& before) {
    const std::int64_t bytes = before.Stride() * std::int64_t{before.Height()};
    if (bytes == 0)
        return;
    const std::uint8_t* from = after.Bits();
    std::uint8_t* to = before.ScanLine(0);
    const int pieces = MemoryPiecesFor(bytes, 64);
    ForEachPiece(
        pieces,
        [&](int i) {
            const std::size_t end = std::size_t(bytes * (i + 1) / pieces);
            for (std::size_t k = std::size_t(bytes * i / pieces); k < end; ++k)
                to[k] = std::uint8_t(from[k] - to[k]);
        },
        MemoryWorkThreads());
}

} // namespace

std::int64_t TEditHistory::DefaultBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t gib = std::int64_t{1} << 30;
    // sysconf returns -1 when it cannot tell, and the cap then serves as the budget. Otherwise 2
    // GiB of memory gives 512 MiB, and 8 GiB gives the cap of 1 GiB.
    if (pages <= 0 || pageSize <= 0)
        return gib;
    return std::min(gib, std::int64_t{pages} * pageSize / 4);
}

TEditHistory::~TEditHistory() {
    Clear();
}

std::int64_t TEditHistory::Step::Bytes() const {
    switch (kind) {
    case WholeStep:
        return picture->Bytes();
    case TilesStep:
        return std::int64_t(pixels.size() + tiles.size() * sizeof(TRect));
    default:
        return 0;
    }
}

std::int64_t TEditHistory::Bytes() const {
    std::int64_t bytes = 0;
    for (const Step& s : steps_)
        bytes += s.Bytes();
    return bytes;
}

void TEditHistory::SetBudget(std::int64_t bytes) {
    budget_ = bytes;
    Trim();
}

bool TEditHistory::Record(const TBitmap& working, TBitmap& backup, const TReversal* reversal) {
    const TBitmap& committed = backup;
    Step step;
    if (reversal) {
        if (working.Empty() && committed.Empty())
            return false;
        step.kind = ReversibleStep;
        step.reversal = *reversal;
    } else if (committed.Empty() || !SameLayout(working, committed)) {
        if (working.Empty() && committed.Empty())
            return false;
        step.kind = WholeStep;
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
            // Every pixel may have changed, but the layout has not: the step keeps the
            // difference between the two pictures, which gives either from the other.
            step.kind = WholeStep;
            step.difference = true;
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
    if (step.kind == WholeStep)
        step.picture = std::make_shared<TKeptPicture>();
    if (step.difference) {
        // The backup becomes the difference in place (its own copy first if it shares its
        // pixels); its storage and photo data stay with the step for Undo.
        step.storage = committed.Storage();
        step.meta = committed.Meta();
        DifferenceInto(working, backup);
    }
    // Nothing has changed so far but the backup, and nothing throws from here on.
    for (std::size_t i = position_; i < steps_.size(); ++i)
        if (steps_[i].picture)
            steps_[i].picture->Drop();
    steps_.erase(steps_.begin() + std::ptrdiff_t(position_), steps_.end());
    if (step.kind == WholeStep)
        step.picture->Put(backup);
    steps_.push_back(std::move(step));
    position_ = steps_.size();
    if (steps_.back().kind == WholeStep)
        CompressInBackground(steps_.back().picture);
    Trim();
    return true;
}

void TEditHistory::Abandon(const TBitmap& working, TBitmap& backup) {
    if (position_ == 0 || position_ != steps_.size())
        return;
    Step& s = steps_.back();
    if (s.kind == WholeStep)
        s.picture->TakeInto(backup);
    if (s.difference) {
        DifferenceInto(working, backup);
        backup.SetStorage(s.storage);
        backup.SetMeta(s.meta);
    }
    steps_.pop_back();
    position_ = steps_.size();
}

void TEditHistory::SetRevisions(std::uint64_t before, std::uint64_t after) {
    if (position_ == 0)
        return;
    steps_[position_ - 1].revisionBefore = before;
    steps_[position_ - 1].revisionAfter = after;
}

void TEditHistory::Swap(Step& s, TBitmap& working, TBitmap& backup, bool forward) {
    if (s.kind == ReversibleStep) {
        // The committed picture is worked from; it changes only once the other side is made.
        TBitmap result;
        (forward ? s.reversal.Forward : s.reversal.Backward)(backup, result);
        TBitmap old;
        old.TakeFrom(backup);
        backup.TakeFrom(result);
        try {
            working.Assign(backup);
        } catch (...) {
            backup.TakeFrom(old);
            throw;
        }
        return;
    }
    if (s.difference) {
        // The committed picture is on one side of the difference, the other side is made in
        // its place; the difference itself stays kept (and compressed) as it is.
        const bool subtract = !forward;
        s.picture->AddTo(backup, subtract);
        SwapStorageAndMeta(s, backup);
        try {
            working.Assign(backup);
        } catch (...) {
            SwapStorageAndMeta(s, backup);
            s.picture->AddTo(backup, !subtract);
            throw;
        }
        return;
    }
    if (s.kind == WholeStep) {
        TBitmap restored;
        s.picture->TakeInto(restored);
        TBitmap other;
        other.TakeFrom(backup);
        backup.TakeFrom(restored);
        try {
            working.Assign(backup);
        } catch (...) {
            restored.TakeFrom(backup);
            backup.TakeFrom(other);
            s.picture->Put(restored);
            CompressInBackground(s.picture);
            throw;
        }
        s.picture->Put(other);
        CompressInBackground(s.picture);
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

void TEditHistory::SwapStorageAndMeta(Step& s, TBitmap& backup) {
    TStorage storage = backup.Storage();
    TPictureMetaPtr meta = backup.Meta();
    backup.SetStorage(s.storage);
    backup.SetMeta(std::move(s.meta));
    s.storage = storage;
    s.meta = std::move(meta);
}

std::uint64_t TEditHistory::Undo(TBitmap& working, TBitmap& backup) {
    Step& s = steps_[position_ - 1];
    Swap(s, working, backup, false);
    --position_;
    return s.revisionBefore;
}

std::uint64_t TEditHistory::Redo(TBitmap& working, TBitmap& backup) {
    Step& s = steps_[position_];
    Swap(s, working, backup, true);
    ++position_;
    return s.revisionAfter;
}

void TEditHistory::Clear() {
    for (Step& s : steps_)
        if (s.picture)
            s.picture->Drop();
    steps_.clear();
    position_ = 0;
    dropped_ = false;
    dropNoticeTaken_ = false;
}

std::int64_t TEditHistory::LastStepBytes() const {
    return position_ > 0 ? steps_[position_ - 1].Bytes() : 0;
}

TEditHistory::TStepKind TEditHistory::LastStepKind() const {
    return position_ > 0 ? steps_[position_ - 1].kind : NoStep;
}

void TEditHistory::WaitForCompression() const {
    WaitForBackgroundCompression();
}

bool TEditHistory::TakeDropNotice() {
    if (!dropped_ || dropNoticeTaken_)
        return false;
    dropNoticeTaken_ = true;
    return true;
}

void TEditHistory::Trim() {
    bool waited = false;
    while (steps_.size() > 1 && position_ > 0 && Bytes() > budget_) {
        if (!waited) {
            waited = true;
            const bool waiting = std::any_of(steps_.begin(), steps_.end(), [](const Step& s) {
                return s.picture && s.picture->Waiting();
            });
            if (waiting) {
                WaitForCompression();
                continue;
            }
        }
        if (steps_.front().picture)
            steps_.front().picture->Drop();
        steps_.pop_front();
        --position_;
        dropped_ = true;
    }
}

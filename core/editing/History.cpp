#include "editing/History.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

#include "base/Exception.h"
#include "base/Parallel.h"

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

// The bands a picture is compressed in: each about this many bytes, compressed and
// decompressed by a thread of its own.
constexpr std::int64_t BandBytes = std::int64_t{4} << 20;
// zstd's fastest level: a 24-megapixel photo compresses in a few tens of milliseconds over a
// few threads, and decompresses faster still.
constexpr int CompressionLevel = 1;

// A photo's neighbouring rows are alike, and so are a pixel's colours: each byte below a band's
// first row is kept as its difference from the byte above it (modulo 256), which runs a whole
// row at a time in vector registers, and then in colour pixels the blue and red differences as
// their difference from the green one. The coder packs what is left far tighter than the bytes
// themselves. SumRows undoes both in place.
void DifferenceRows(const std::uint8_t* from, std::uint8_t* to, std::size_t rows,
                    std::size_t stride, std::size_t bpp, std::size_t width) {
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = from + y * stride;
        std::uint8_t* out = to + y * stride;
        if (y == 0) {
            std::memcpy(out, row, stride);
        } else {
            const std::uint8_t* above = row - stride;
            for (std::size_t i = 0; i < stride; ++i)
                out[i] = std::uint8_t(row[i] - above[i]);
        }
        if (bpp >= 3)
            for (std::uint8_t* p = out; p < out + width * bpp; p += bpp) {
                p[0] = std::uint8_t(p[0] - p[1]);
                p[2] = std::uint8_t(p[2] - p[1]);
            }
    }
}

void SumRows(std::uint8_t* rows, std::size_t count, std::size_t stride, std::size_t bpp,
             std::size_t width) {
    for (std::size_t y = 0; y < count; ++y) {
        std::uint8_t* row = rows + y * stride;
        if (bpp >= 3)
            for (std::uint8_t* p = row; p < row + width * bpp; p += bpp) {
                p[0] = std::uint8_t(p[0] + p[1]);
                p[2] = std::uint8_t(p[2] + p[1]);
            }
        if (y > 0) {
            const std::uint8_t* above = row - stride;
            for (std::size_t i = 0; i < stride; ++i)
                row[i] = std::uint8_t(row[i] + above[i]);
        }
    }
}

std::int64_t PictureBytes(const TBitmap& b) {
    return b.Stride() * std::int64_t{b.Height()} +
           std::int64_t(b.Palette().size() * sizeof(TPaletteEntry));
}

} // namespace

// The picture is held as it is (Raw) until the compressing thread takes it (Compressing), and
// then compressed (Packed), or as it is for good when compression would save nothing or
// failed (Kept). While Compressing, only the compressing thread reads the pixels; whoever takes
// the picture out meanwhile asks it to stop and waits for the state to change.
class TEditHistory::TKeptPicture {
  public:
    // Holds the picture (taken over, no copy), as it is until it is compressed.
    void Put(TBitmap& picture) {
        std::lock_guard<std::mutex> lock(mutex_);
        raw_.TakeFrom(picture);
        bands_.clear();
        state_ = Raw;
        stop_ = false;
        bytes_ = PictureBytes(raw_);
    }

    // Gives the picture to out (an empty bitmap), stopping a compression under way. A failure
    // to decompress (no memory) leaves this as it was.
    void TakeInto(TBitmap& out) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (state_ == Compressing) {
            stop_ = true;
            changed_.wait(lock, [this] { return state_ != Compressing; });
        }
        stop_ = false;
        if (state_ == Packed) {
            TBitmap unpacked;
            Unpack(unpacked);
            out.TakeFrom(unpacked);
            bands_.clear();
            bands_.shrink_to_fit();
        } else {
            out.TakeFrom(raw_);
        }
        state_ = Gone;
        bytes_ = 0;
    }

    // The picture is no longer wanted: a compression under way stops soon.
    void Drop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }

    std::int64_t Bytes() const { return bytes_; }

    bool Waiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return (state_ == Raw && !stop_) || state_ == Compressing;
    }

    // On the compressing thread.
    void Compress();

  private:
    enum TState : std::uint8_t { Raw, Compressing, Packed, Kept, Gone };

    void Unpack(TBitmap& out) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TState state_ = Gone;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> bytes_{0};
    TBitmap raw_;
    // Packed: the picture's layout, and its rows in bands of bandRows_ rows.
    int width_ = 0, height_ = 0, bandRows_ = 0;
    std::int64_t stride_ = 0;
    TPixelFormat format_ = pf24bit;
    std::vector<TPaletteEntry> palette_;
    TStorage storage_;
    TPictureMetaPtr meta_;
    std::vector<std::vector<std::uint8_t>> bands_;
};

namespace {

// The thread that compresses the pictures the steps keep, one after another, in the order
// the steps were made. Its bands are shared over the work pool's threads.
class TCompressor {
  public:
    static TCompressor& Instance() {
        static TCompressor compressor;
        return compressor;
    }

    void Add(const std::shared_ptr<TEditHistory::TKeptPicture>& picture) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
            queue_.push_back(picture);
        }
        wake_.notify_one();
    }

    void WaitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    ~TCompressor() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                return;
            std::shared_ptr<TEditHistory::TKeptPicture> picture = queue_.front().lock();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            if (picture)
                picture->Compress();
            picture.reset();
            lock.lock();
            busy_ = false;
            if (queue_.empty())
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::weak_ptr<TEditHistory::TKeptPicture>> queue_;
    bool busy_ = false, quit_ = false;
    std::thread thread_;
};

int CompressionThreads() {
    return std::max(1, WorkThreads() / 2);
}

} // namespace

void TEditHistory::TKeptPicture::Compress() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != Raw || stop_)
            return;
        state_ = Compressing;
    }
    // Nobody else touches raw_ until the state changes again.
    const std::int64_t stride = raw_.Stride();
    const int height = raw_.Height();
    const std::size_t bpp = std::size_t(BytesPerPixel(raw_.PixelFormat()));
    const std::size_t width = std::size_t(raw_.Width());
    const int bandRows =
        int(std::max<std::int64_t>(1, BandBytes / std::max<std::int64_t>(1, stride)));
    const int count = height > 0 ? (height + bandRows - 1) / bandRows : 0;
    std::vector<std::vector<std::uint8_t>> bands;
    bool saved = false;
    try {
        bands.resize(std::size_t(count));
        std::atomic<bool> failed{false};
        ForEachPiece(
            count,
            [&](int i) {
                if (stop_ || failed)
                    return;
                const int first = i * bandRows;
                const std::size_t n =
                    std::size_t(std::min(bandRows, height - first)) * std::size_t(stride);
                std::vector<std::uint8_t> rows(n), scratch(ZSTD_compressBound(n));
                DifferenceRows(raw_.Bits() + first * stride, rows.data(), n / std::size_t(stride),
                               std::size_t(stride), bpp, width);
                const std::size_t size =
                    ZSTD_compress(scratch.data(), scratch.size(), rows.data(), n, CompressionLevel);
                if (ZSTD_isError(size)) {
                    failed = true;
                    return;
                }
                bands[std::size_t(i)].assign(scratch.begin(),
                                             scratch.begin() + std::ptrdiff_t(size));
            },
            CompressionThreads());
        std::int64_t total = 0;
        for (const auto& b : bands)
            total += std::int64_t(b.size());
        saved = !failed && total < stride * height;
    } catch (...) {
        saved = false; // no memory for the bands: the picture stays as it is
    }
    TBitmap done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            state_ = Raw;
        } else if (!saved) {
            state_ = Kept;
        } else {
            width_ = raw_.Width();
            height_ = height;
            stride_ = stride;
            bandRows_ = bandRows;
            format_ = raw_.PixelFormat();
            palette_ = raw_.Palette();
            storage_ = raw_.Storage();
            meta_ = raw_.Meta();
            bands_ = std::move(bands);
            std::int64_t total = std::int64_t(palette_.size() * sizeof(TPaletteEntry));
            for (const auto& b : bands_)
                total += std::int64_t(b.size());
            bytes_ = total;
            done.TakeFrom(raw_); // its memory goes back outside the lock
            state_ = Packed;
        }
    }
    changed_.notify_all();
}

void TEditHistory::TKeptPicture::Unpack(TBitmap& out) const {
    out.Allocate(width_, height_, format_, false);
    out.SetPalette(palette_);
    out.SetStorage(storage_);
    out.SetMeta(meta_);
    std::uint8_t* base = out.ScanLine(0);
    const std::size_t bpp = std::size_t(BytesPerPixel(format_));
    std::atomic<bool> failed{false};
    ForEachPiece(int(bands_.size()), [&](int i) {
        const int first = i * bandRows_;
        const std::size_t n =
            std::size_t(std::min(bandRows_, height_ - first)) * std::size_t(stride_);
        const std::vector<std::uint8_t>& band = bands_[std::size_t(i)];
        std::uint8_t* rows = base + first * stride_;
        const std::size_t size = ZSTD_decompress(rows, n, band.data(), band.size());
        if (ZSTD_isError(size) || size != n)
            failed = true;
        else
            SumRows(rows, n / std::size_t(stride_), std::size_t(stride_), bpp, std::size_t(width_));
    });
    if (failed)
        throw Exception("the undo step's picture could not be decompressed");
}

std::int64_t TEditHistory::DefaultBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t gib = std::int64_t{1} << 30;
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
            step.kind = WholeStep; // every pixel may have changed: the picture itself is kept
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
    // Nothing has changed so far; from here on nothing throws.
    for (std::size_t i = position_; i < steps_.size(); ++i)
        if (steps_[i].picture)
            steps_[i].picture->Drop();
    steps_.erase(steps_.begin() + std::ptrdiff_t(position_), steps_.end());
    if (step.kind == WholeStep)
        step.picture->Put(backup);
    steps_.push_back(std::move(step));
    position_ = steps_.size();
    if (steps_.back().kind == WholeStep)
        TCompressor::Instance().Add(steps_.back().picture);
    Trim();
    return true;
}

void TEditHistory::Abandon(TBitmap& backup) {
    if (position_ == 0 || position_ != steps_.size())
        return;
    Step& s = steps_.back();
    if (s.kind == WholeStep)
        s.picture->TakeInto(backup);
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
            TCompressor::Instance().Add(s.picture);
            throw;
        }
        s.picture->Put(other);
        TCompressor::Instance().Add(s.picture);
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
    TCompressor::Instance().WaitIdle();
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

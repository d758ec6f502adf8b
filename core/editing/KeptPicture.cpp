/*
 * Holds one picture of an undo step and shrinks it with zstd in the background, ready to be taken
 * back meanwhile. Put stores it raw, CompressInBackground queues it for a single thread, and that
 * thread's Compress packs it into bands that unpack independently. TakeInto hands the picture out
 * and AddTo applies it to another as a difference, both unpacking it if need be. state_, guarded
 * by mutex_, goes from Raw through Compressing to Packed, to Kept if nothing is saved, or back to
 * Raw on a stop; TakeInto leaves it Gone. Put must come before queueing, since Compress acts only
 * on Raw.
 */
#include "editing/KeptPicture.h"

#include <zstd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "base/Exception.h"
#include "base/Parallel.h"

namespace {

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
        // A band's first row refers to no row outside the band, so each band can be unpacked
        // without its neighbours.
        if (y == 0) {
            std::memcpy(out, row, stride);
        } else {
            const std::uint8_t* above = row - stride;
            // With 250 above and 5 here the byte kept is 11; SumRows gets 11 + 250 = 261, which is
            // 5 modulo 256.
            for (std::size_t i = 0; i < stride; ++i)
                out[i] = std::uint8_t(row[i] - above[i]);
        }
        // Row padding lies beyond width * bpp and is left out. Differences 10, 12, 9 become 254,
        // 12, 253; the middle byte must stay as it is, for SumRows adds it back.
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
        // The colour step was applied last, so it is undone first, before the row above is added.
        if (bpp >= 3)
            for (std::uint8_t* p = row; p < row + width * bpp; p += bpp) {
                p[0] = std::uint8_t(p[0] + p[1]);
                p[2] = std::uint8_t(p[2] + p[1]);
            }
        if (y > 0) {
            // The row above already has its original bytes here, which is why the rows of a band
            // must be restored from top to bottom.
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

// Takes the pixels out of the caller's bitmap. Clearing stop_ lets a picture whose compression was
// stopped earlier be queued again.
void TKeptPicture::Put(TBitmap& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_.TakeFrom(picture);
    bands_.clear();
    state_ = Raw;
    stop_ = false;
    bytes_ = PictureBytes(raw_);
}

void TKeptPicture::TakeInto(TBitmap& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == Compressing) {
        stop_ = true;
        // The wait releases mutex_, which Compress needs to leave Compressing. Bands not yet begun
        // are skipped, so only those in progress are waited for.
        changed_.wait(lock, [this] { return state_ != Compressing; });
    }
    stop_ = false;
    if (state_ == Packed) {
        // Unpacking into a local first means that a failure leaves both out and the packed bands
        // unchanged.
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

// Frees nothing and waits for nothing: it only keeps compression from starting or going on. The
// memory goes with the last shared pointer, which the compressing thread may hold for a while.
void TKeptPicture::Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
}

// True while the picture may still shrink. The history's Trim asks this before it drops steps for
// their size.
bool TKeptPicture::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (state_ == Raw && !stop_) || state_ == Compressing;
}

namespace {

// The thread that compresses the pictures the steps keep, one after another, in the order
// the steps were made. Its bands are shared over the work pool's threads.
class TCompressor {
  public:
    static TCompressor& Instance() {
        static TCompressor compressor;
        return compressor;
    }

    void Add(const std::shared_ptr<TKeptPicture>& picture) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
            // The queue holds weak pointers, so a picture whose step is gone is not kept alive by
            // waiting here.
            queue_.push_back(picture);
        }
        wake_.notify_one();
    }

    void WaitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue is not enough: the picture taken from it last may still be in work, which
        // busy_ tells.
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    ~TCompressor() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Run checks quit_ before the queue, so pictures still queued are left uncompressed;
            // one already in work is finished before the join returns.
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
            std::shared_ptr<TKeptPicture> picture = queue_.front().lock();
            queue_.pop_front();
            busy_ = true;
            // Compression runs without the queue's mutex, so Add does not have to wait for it.
            lock.unlock();
            if (picture)
                picture->Compress();
            // This may be the last owner, so the picture is freed before the mutex is taken again
            // and before busy_ reports the thread idle.
            picture.reset();
            lock.lock();
            busy_ = false;
            if (queue_.empty())
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::weak_ptr<TKeptPicture>> queue_;
    bool busy_ = false, quit_ = false;
    std::thread thread_;
};

int CompressionThreads() {
    return std::max(1, WorkThreads() / 2);
}

} // namespace

void TKeptPicture::Compress() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A picture put back and queued twice is compressed once: the second turn finds it no
        // longer Raw.
        if (state_ != Raw || stop_)
            return;
        state_ = Compressing;
    }
    // Nobody else touches raw_ until the state changes again.
    const std::int64_t stride = raw_.Stride();
    const int height = raw_.Height();
    const std::size_t bpp = std::size_t(BytesPerPixel(raw_.PixelFormat()));
    const std::size_t width = std::size_t(raw_.Width());
    // With a stride of 24000 bytes a band has 4194304 / 24000 = 174 rows, so 4000 rows make 23
    // bands, the last of 172 rows. A row longer than BandBytes is a band by itself.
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
                // The differences go into a copy, so raw_ stays intact for a stop, a failure or a
                // reader in AddTo.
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
        // An empty picture gives 0 < 0, so it becomes Kept and is never unpacked.
        saved = !failed && total < stride * height;
    } catch (...) {
        saved = false; // no memory for the bands: the picture stays as it is
    }
    TBitmap done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The stop is tested before saved, because skipped bands are empty and make the total look
        // smaller than it is.
        if (stop_) {
            state_ = Raw;
        } else if (!saved) {
            state_ = Kept;
        } else {
            // Everything Unpack needs besides the bands is copied before raw_ is emptied below.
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

// The caller holds mutex_. Rows are placed by stride_, so the new bitmap must have the same stride
// as the packed one had.
void TKeptPicture::Unpack(TBitmap& out) const {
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
        // A band must yield exactly its own rows before they are summed. A failure is only flagged
        // here and thrown once the pieces are done.
        if (ZSTD_isError(size) || size != n)
            failed = true;
        else
            SumRows(rows, n / std::size_t(stride_), std::size_t(stride_), bpp, std::size_t(width_));
    });
    if (failed)
        throw Exception("the undo step's picture could not be decompressed");
}

// Leaves the kept difference unchanged, so it serves Undo and Redo repeatedly. For 250 before and
// 5 after it is 11: adding gives 261, or 5, and subtracting gives -6, or 250. Holding mutex_ keeps
// Compress from emptying raw_ during the read.
void TKeptPicture::AddTo(TBitmap& target, bool subtract) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The compressing thread only reads the bytes held as they are: both may read at once.
    TBitmap unpacked;
    const TBitmap* source = &raw_;
    if (state_ == Packed) {
        Unpack(unpacked);
        source = &unpacked;
    }
    const std::int64_t bytes = source->Stride() * std::int64_t{source->Height()};
    // Checked before the first byte is written, so a throw leaves target as it was.
    if (target.Stride() != source->Stride() || target.Height() != source->Height() || bytes == 0)
        throw Exception("the undo step's difference does not fit the picture");
    const std::uint8_t* from = source->Bits();
    std::uint8_t* to = target.ScanLine(0);
    const int pieces = MemoryPiecesFor(bytes, 64);
    ForEachPiece(
        pieces,
        [&](int i) {
            // Each piece ends where the next begins: 100 bytes in 3 pieces split at 33 and 66.
            const std::size_t first = std::size_t(bytes * i / pieces);
            const std::size_t end = std::size_t(bytes * (i + 1) / pieces);
            if (subtract)
                for (std::size_t k = first; k < end; ++k)
                    to[k] = std::uint8_t(to[k] - from[k]);
            else
                for (std::size_t k = first; k < end; ++k)
                    to[k] = std::uint8_t(to[k] + from[k]);
        },
        MemoryWorkThreads());
}

void CompressInBackground(const std::shared_ptr<TKeptPicture>& picture) {
    TCompressor::Instance().Add(picture);
}

// Waits for the whole shared queue, including pictures queued by other histories.
void WaitForBackgroundCompression() {
    TCompressor::Instance().WaitIdle();
}

#include "bitmap/TBitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <sys/mman.h>

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TCanvas.h"

TRect TRect::Intersected(const TRect& o) const {
    TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
            std::min(Bottom, o.Bottom)};
    if (r.IsEmpty())
        return TRect{};
    return r;
}

// An empty operand is ignored rather than merged, so a default rectangle at 0, 0 does not stretch
// the result to the corner.
TRect TRect::United(const TRect& o) const {
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return TRect{std::min(Left, o.Left), std::min(Top, o.Top), std::max(Right, o.Right),
                 std::max(Bottom, o.Bottom)};
}

int BytesPerPixel(TPixelFormat pf) {
    switch (pf) {
    case pf8bit:
        return 1;
    case pf24bit:
        return 3;
    case pf32bit:
        return 4;
    }
    return 3;
}

std::int64_t RowStride(std::int64_t width, TPixelFormat pf) {
    // Five pixels of 24 bits take 15 bytes and are stored in 16; six take 18 and are stored in 20.
    return (width * BytesPerPixel(pf) + 3) & ~std::int64_t{3};
}

void CheckPictureSize(std::int64_t width, std::int64_t height, TPixelFormat pf) {
    // The sides are tested first, so the product stays within 2^34 and cannot overflow 64 bits.
    if (width < 0 || height < 0 || width > MaxPictureSide || height > MaxPictureSide ||
        RowStride(width, pf) * height > MaxPictureBytes) {
        throw Exception("The picture is too large: " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels at " +
                        std::to_string(BytesPerPixel(pf) * 8) +
                        " bits per pixel (at most 1 GiB of pixels and 65536 pixels a side).");
    }
}

namespace {

// Rows are page-aligned at their start so that whole-file reads and writes into them run at
// full speed; calloc-like zeroing comes from fresh pages where the size is large.
//
// Large buffers (a photo's pixels) are aligned to 2 MiB and asked to be backed by huge pages
// (transparent huge pages, where the system leaves them to madvise): a 72 MB picture is then
// first touched in 36 faults instead of 18,000. The last large buffer freed is kept for the
// next one of its size, so that a run of operations each making a new picture of the same
// size (a filter, a turn and back) reuses pages already mapped.
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t LargeBuffer = 2 * HugePage;

std::size_t Rounded(std::size_t bytes) {
    const std::size_t align = bytes >= LargeBuffer ? HugePage : 4096;
    const std::size_t rounded = (bytes + align - 1) / align * align;
    return rounded == 0 ? align : rounded;
}

std::mutex keptLock;
void* kept = nullptr; // under keptLock
std::size_t keptBytes = 0;

std::uint8_t* AllocatePixels(std::size_t bytes, bool zero) {
    const std::size_t rounded = Rounded(bytes);
    void* p = nullptr;
    if (bytes >= LargeBuffer) {
        void* other = nullptr;
        {
            const std::lock_guard<std::mutex> hold(keptLock);
            if (kept && keptBytes == rounded)
                p = kept;
            else
                other = kept; // of another size: not worth keeping beside a new one
            kept = nullptr;
        }
        std::free(other);
    }
    if (!p) {
        p = std::aligned_alloc(bytes >= LargeBuffer ? HugePage : 4096, rounded);
        if (!p)
            throw std::bad_alloc();
        if (bytes >= LargeBuffer)
            madvise(p, rounded, MADV_HUGEPAGE); // only a hint: it may be refused
    }
    if (zero)
        std::memset(p, 0, bytes);
    return static_cast<std::uint8_t*>(p);
}

// Frees pixels of `bytes` bytes from AllocatePixels.
void FreePixels(std::uint8_t* p, std::size_t bytes) {
    if (!p)
        return;
    if (bytes >= LargeBuffer) {
        void* other;
        {
            const std::lock_guard<std::mutex> hold(keptLock);
            other = kept;
            kept = p;
            keptBytes = Rounded(bytes);
        }
        std::free(other);
        return;
    }
    std::free(p);
}

} // namespace

// Pixels that one or more bitmaps hold (more than one after ShareFrom, until one writes).
struct TBitmap::TPixelBlock {
    std::uint8_t* pixels;
    std::size_t bytes;
    TPixelBlock(std::uint8_t* p, std::size_t n) : pixels(p), bytes(n) {}
    ~TPixelBlock() { FreePixels(pixels, bytes); }
    TPixelBlock(const TPixelBlock&) = delete;
    TPixelBlock& operator=(const TPixelBlock&) = delete;
};

TBitmap::TBitmap() : generation_(NextGeneration()) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetPixels(std::uint8_t* pixels, std::size_t bytes) {
    try {
        block_ = pixels ? std::make_shared<TPixelBlock>(pixels, bytes) : nullptr;
    } catch (...) {
        FreePixels(pixels, bytes);
        throw;
    }
    data_ = pixels;
}

void TBitmap::Unshare() {
    if (!block_ || block_.use_count() == 1)
        return;
    const std::size_t bytes = block_->bytes;
    std::uint8_t* own = AllocatePixels(bytes, false);
    CopyBytes(own, data_, bytes);
    SetPixels(own, bytes);
}

bool TBitmap::SharesPixelsWith(const TBitmap& other) const {
    return block_ && block_ == other.block_;
}

// The caller writes after this returns; the view that hears of the change repaints only
// when the event loop next runs, which is after the command has written its rows.
std::uint8_t* TBitmap::ScanLine(int row) {
    if (!data_ || row < 0 || row >= height_ || width_ == 0)
        return nullptr;
    Unshare();
    NoteChangedAll();
    Changed(TRect{0, 0, width_, height_});
    return data_ + row * stride_;
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    if (!data_ || row < 0 || row >= height_ || width_ == 0)
        return nullptr;
    return data_ + row * stride_;
}

void TBitmap::Reallocate(int w, int h, TPixelFormat pf, bool zero, bool keep) {
    CheckPictureSize(w, h, pf);
    std::int64_t stride = RowStride(w, pf);
    std::size_t bytes = static_cast<std::size_t>(stride * h);
    std::uint8_t* fresh = nullptr;
    if (bytes > 0) {
        bool mustZero = zero || keep;
        fresh = AllocatePixels(bytes, mustZero);
        if (keep && data_ && pf == format_) {
            int rows = std::min(h, height_);
            std::int64_t rowBytes = std::int64_t{std::min(w, width_)} * BytesPerPixel(pf);
            for (int r = 0; r < rows; ++r)
                std::memcpy(fresh + r * stride, data_ + r * stride_,
                            static_cast<std::size_t>(rowBytes));
        }
    }
    SetPixels(fresh, bytes);
    width_ = w;
    height_ = h;
    stride_ = stride;
    format_ = pf;
    ResetTracking();
}

void TBitmap::SetWidth(int w) {
    SetSize(w, height_);
}
void TBitmap::SetHeight(int h) {
    SetSize(width_, h);
}

void TBitmap::SetSize(int w, int h) {
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    if (w == width_ && h == height_)
        return;
    Reallocate(w, h, format_, true, true);
    Changed(TRect{0, 0, width_, height_});
}

void TBitmap::Allocate(int w, int h, TPixelFormat pf, bool zero) {
    Reallocate(std::max(w, 0), std::max(h, 0), pf, zero, false);
    Changed(TRect{0, 0, width_, height_});
}

void TBitmap::Clear() {
    SetPixels(nullptr, 0);
    width_ = height_ = 0;
    stride_ = 0;
    palette_.clear();
    storage_ = TStorage{};
    meta_.reset();
    ResetTracking();
    Changed(TRect{});
}

void TBitmap::SetPalette(std::vector<TPaletteEntry> palette) {
    if (palette.size() > 256)
        palette.resize(256);
    palette_ = std::move(palette);
    NoteChangedAll();
    Changed(TRect{0, 0, width_, height_});
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == format_)
        return;
    // A picture converted to 32 bits has no alpha of its own.
    storage_.NoAlpha = pf == pf32bit;
    if (Empty()) {
        Reallocate(width_, height_, pf, true, false);
        if (pf == pf8bit && palette_.empty())
            palette_ = ConversionPalette();
        Changed(TRect{0, 0, width_, height_});
        return;
    }
    const int w = width_, h = height_;
    std::int64_t newStride = RowStride(w, pf);
    CheckPictureSize(w, h, pf);
    const std::size_t newBytes = static_cast<std::size_t>(newStride * h);
    std::uint8_t* fresh = AllocatePixels(newBytes, true);
    std::vector<TPaletteEntry> newPalette;
    if (pf == pf8bit) {
        CubeQuantiser quantise;
        const int bpp = BytesPerPixel(format_);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = data_ + y * stride_;
            std::uint8_t* d = fresh + y * newStride;
            for (int x = 0; x < w; ++x, s += bpp)
                d[x] = quantise(s);
        }
        newPalette = quantise.Palette();
    } else {
        RowConverter convert(format_, palette_, pf, {});
        for (int y = 0; y < h; ++y)
            convert.Convert(data_ + y * stride_, fresh + y * newStride, w);
    }
    SetPixels(fresh, newBytes);
    stride_ = newStride;
    format_ = pf;
    palette_ = std::move(newPalette);
    ResetTracking();
    Changed(TRect{0, 0, width_, height_});
}

void TBitmap::Assign(const TBitmap& src) {
    if (&src == this)
        return;
    // Pixels shared with another bitmap are left to it: this one takes pixels of its own.
    if (src.width_ != width_ || src.height_ != height_ || src.format_ != format_ || !data_ ||
        (block_ && block_.use_count() > 1))
        Reallocate(src.width_, src.height_, src.format_, false, false);
    if (data_ && src.data_)
        CopyBytes(data_, src.data_, static_cast<std::size_t>(stride_ * height_));
    palette_ = src.palette_;
    storage_ = src.storage_;
    meta_ = src.meta_;
    ResetTracking();
    MarkSyncedWith(src);
    Changed(TRect{0, 0, width_, height_});
}

void TBitmap::TakeFrom(TBitmap& other) {
    if (&other == this)
        return;
    block_ = std::move(other.block_);
    data_ = other.data_;
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    format_ = other.format_;
    palette_ = std::move(other.palette_);
    storage_ = other.storage_;
    other.storage_ = TStorage{};
    meta_ = std::move(other.meta_);
    other.block_.reset();
    other.data_ = nullptr;
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
    other.palette_.clear();
    other.meta_.reset();
    other.ResetTracking();
    ResetTracking();
    Changed(TRect{0, 0, width_, height_});
}

void TBitmap::ShareFrom(const TBitmap& src) {
    if (&src == this)
        return;
    block_ = src.block_;
    data_ = src.data_;
    width_ = src.width_;
    height_ = src.height_;
    stride_ = src.stride_;
    format_ = src.format_;
    palette_ = src.palette_;
    storage_ = src.storage_;
    meta_ = src.meta_;
    ResetTracking();
    MarkSyncedWith(src);
    Changed(TRect{0, 0, width_, height_});
}

TPaletteEntry TBitmap::PixelColor(int x, int y) const {
    const std::uint8_t* row = ScanLine(y);
    // 0 differs from the opaque black 0xFF000000 that a stored index past the palette gives; a
    // 32-bit pixel may be 0 as well.
    if (!row || x < 0 || x >= width_)
        return 0;
    switch (format_) {
    case pf8bit:
        return row[x] < palette_.size() ? palette_[row[x]] : 0xFF000000u;
    case pf24bit:
        return ColourOfBgr(row + x * 3);
    case pf32bit: {
        const std::uint8_t* p = row + x * 4;
        return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[1]) << 8) | p[0];
    }
    }
    return 0;
}

TCanvas& TBitmap::Canvas() {
    // Made on first use and then kept, even when the pixels are replaced.
    if (!canvas_)
        canvas_ = std::make_unique<TCanvas>(*this);
    return *canvas_;
}

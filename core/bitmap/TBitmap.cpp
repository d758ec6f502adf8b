#include "bitmap/TBitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/TCanvas.h"

TRect TRect::Intersected(const TRect& o) const {
    TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
            std::min(Bottom, o.Bottom)};
    if (r.IsEmpty())
        return TRect{};
    return r;
}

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
    return (width * BytesPerPixel(pf) + 3) & ~std::int64_t{3};
}

void CheckPictureSize(std::int64_t width, std::int64_t height, TPixelFormat pf) {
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
std::uint8_t* AllocatePixels(std::size_t bytes, bool zero) {
    constexpr std::size_t align = 4096;
    std::size_t rounded = (bytes + align - 1) / align * align;
    if (rounded == 0)
        rounded = align;
    void* p = std::aligned_alloc(align, rounded);
    if (!p)
        throw std::bad_alloc();
    if (zero)
        std::memset(p, 0, bytes);
    return static_cast<std::uint8_t*>(p);
}

} // namespace

namespace {

// Generations are unique over all bitmaps, so a sync record never matches a different
// bitmap that later lives at the same address.
std::uint64_t NextGeneration() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

TBitmap::TBitmap() : generation_(NextGeneration()) {}

TBitmap::~TBitmap() {
    std::free(data_);
}

// The caller writes after this returns; the view that hears of the change repaints only
// when the event loop next runs, which is after the command has written its rows.
std::uint8_t* TBitmap::ScanLine(int row) {
    if (!data_ || row < 0 || row >= height_ || width_ == 0)
        return nullptr;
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
    std::free(data_);
    data_ = fresh;
    capacity_ = bytes;
    width_ = w;
    height_ = h;
    stride_ = stride;
    format_ = pf;
    ResetTracking();
}

void TBitmap::ResetTracking() {
    generation_ = NextGeneration();
    syncSource_ = nullptr;
    changedAll_ = true;
    tilesX_ = (width_ + (1 << TileShift) - 1) >> TileShift;
    tilesY_ = (height_ + (1 << TileShift) - 1) >> TileShift;
    changedTiles_.assign(static_cast<std::size_t>(tilesX_) * tilesY_, 0);
    anyTileChanged_ = false;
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
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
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

namespace {

// 6 x 7 x 6 colour cube (252 entries) and 4 extra greys: a fixed palette that keeps the
// conversion of a colour picture to 8 bits simple and its error bounded.
std::vector<TPaletteEntry> ConversionPalette() {
    std::vector<TPaletteEntry> pal;
    pal.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                pal.push_back(0xFF000000u | (std::uint32_t(r * 51) << 16) |
                              (std::uint32_t(g * 255 / 6) << 8) | std::uint32_t(b * 51));
    for (int v : {64, 128, 192, 224})
        pal.push_back(0xFF000000u | (std::uint32_t(v) << 16) | (std::uint32_t(v) << 8) |
                      std::uint32_t(v));
    return pal;
}

} // namespace

int NearestPaletteIndex(const std::vector<TPaletteEntry>& palette, TPaletteEntry colour) {
    int best = 0;
    long bestDist = -1;
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        int dr = int((palette[i] >> 16) & 0xFF) - r;
        int dg = int((palette[i] >> 8) & 0xFF) - g;
        int db = int(palette[i] & 0xFF) - b;
        long d = long(dr) * dr + long(dg) * dg + long(db) * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = int(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

void CompletePalette(TBitmap& b) {
    const std::vector<TPaletteEntry>& pal = b.Palette();
    if (b.PixelFormat() != pf8bit || pal.size() >= 256)
        return;
    auto grey = [](TPaletteEntry c) {
        return ((c >> 16) & 0xFF) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
    };
    if (std::all_of(pal.begin(), pal.end(), grey)) {
        std::uint8_t level[256] = {}; // numbers past the palette read as black
        for (std::size_t i = 0; i < pal.size(); ++i)
            level[i] = static_cast<std::uint8_t>(pal[i] & 0xFF);
        for (int y = 0; y < b.Height(); ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                row[x] = level[row[x]];
        }
        std::vector<TPaletteEntry> identity(256);
        for (std::uint32_t v = 0; v < 256; ++v)
            identity[v] = 0xFF000000u | v << 16 | v << 8 | v;
        b.SetPalette(std::move(identity));
    } else {
        std::vector<TPaletteEntry> full = pal;
        full.resize(256, 0xFF000000u);
        b.SetPalette(std::move(full));
    }
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == format_)
        return;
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
    std::uint8_t* fresh = AllocatePixels(static_cast<std::size_t>(newStride * h), true);
    std::vector<TPaletteEntry> newPalette = palette_;
    if (pf == pf8bit) {
        newPalette = ConversionPalette();
        // Colour cube index of each 5-bit-per-channel colour, computed on first use.
        std::vector<std::int16_t> lut(32768, -1);
        int bpp = BytesPerPixel(format_);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = data_ + y * stride_;
            std::uint8_t* d = fresh + y * newStride;
            for (int x = 0; x < w; ++x, s += bpp) {
                int key = ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3);
                std::int16_t& idx = lut[key];
                if (idx < 0) {
                    TPaletteEntry c = 0xFF000000u | (std::uint32_t(s[2]) << 16) |
                                      (std::uint32_t(s[1]) << 8) | s[0];
                    idx = static_cast<std::int16_t>(NearestPaletteIndex(newPalette, c));
                }
                d[x] = static_cast<std::uint8_t>(idx);
            }
        }
    } else {
        int sbpp = BytesPerPixel(format_), dbpp = BytesPerPixel(pf);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = data_ + y * stride_;
            std::uint8_t* d = fresh + y * newStride;
            for (int x = 0; x < w; ++x, d += dbpp) {
                std::uint8_t b, g, r, a = 255;
                if (format_ == pf8bit) {
                    std::uint8_t i = s[x];
                    TPaletteEntry c = i < palette_.size() ? palette_[i] : 0xFF000000u;
                    b = c & 0xFF;
                    g = (c >> 8) & 0xFF;
                    r = (c >> 16) & 0xFF;
                } else {
                    const std::uint8_t* p = s + std::int64_t{x} * sbpp;
                    b = p[0];
                    g = p[1];
                    r = p[2];
                    if (sbpp == 4)
                        a = p[3];
                }
                d[0] = b;
                d[1] = g;
                d[2] = r;
                if (dbpp == 4)
                    d[3] = a;
            }
        }
        newPalette.clear();
    }
    std::free(data_);
    data_ = fresh;
    capacity_ = static_cast<std::size_t>(newStride * h);
    stride_ = newStride;
    format_ = pf;
    palette_ = std::move(newPalette);
    ResetTracking();
    Changed(TRect{0, 0, width_, height_});
}

void TBitmap::Assign(const TBitmap& src) {
    if (&src == this)
        return;
    if (src.width_ != width_ || src.height_ != height_ || src.format_ != format_ || !data_)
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
    std::free(data_);
    data_ = other.data_;
    capacity_ = other.capacity_;
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    format_ = other.format_;
    palette_ = std::move(other.palette_);
    storage_ = other.storage_;
    other.storage_ = TStorage{};
    meta_ = std::move(other.meta_);
    other.data_ = nullptr;
    other.capacity_ = 0;
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
    other.palette_.clear();
    other.meta_.reset();
    other.ResetTracking();
    ResetTracking();
    Changed(TRect{0, 0, width_, height_});
}

TPaletteEntry TBitmap::PixelColor(int x, int y) const {
    const std::uint8_t* row = ScanLine(y);
    if (!row || x < 0 || x >= width_)
        return 0;
    switch (format_) {
    case pf8bit:
        return row[x] < palette_.size() ? palette_[row[x]] : 0xFF000000u;
    case pf24bit: {
        const std::uint8_t* p = row + x * 3;
        return 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
    case pf32bit: {
        const std::uint8_t* p = row + x * 4;
        return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[1]) << 8) | p[0];
    }
    }
    return 0;
}

TCanvas& TBitmap::Canvas() {
    if (!canvas_)
        canvas_ = std::make_unique<TCanvas>(*this);
    return *canvas_;
}

void TBitmap::NoteChanged(const TRect& r0) {
    generation_ = NextGeneration();
    TRect r = r0.Intersected(TRect{0, 0, width_, height_});
    if (r.IsEmpty() || changedAll_)
        return;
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

void TBitmap::MarkSyncedWith(const TBitmap& source) {
    syncSource_ = &source;
    syncSourceGeneration_ = source.generation_;
    changedAll_ = false;
    if (anyTileChanged_)
        std::fill(changedTiles_.begin(), changedTiles_.end(), 0);
    anyTileChanged_ = false;
}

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
            int start = tx;
            while (tx < tilesX_ && row[tx])
                ++tx;
            out.push_back(TRect{start * t, ty * t, std::min(tx * t, width_),
                                std::min((ty + 1) * t, height_)});
        }
    }
    return out;
}

void TBitmap::Changed(const TRect& r) {
    if (onChange_)
        onChange_(r);
}

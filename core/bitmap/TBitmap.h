#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/PictureMeta.h"

class TCanvas;

enum TPixelFormat : std::uint8_t { pf8bit, pf24bit, pf32bit };

// A palette entry or colour as 0xAARRGGBB (the layout of Qt's QRgb).
using TPaletteEntry = std::uint32_t;

// An axis-aligned rectangle of pixels: columns Left..Right-1, rows Top..Bottom-1.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    TRect Intersected(const TRect& o) const;
    TRect United(const TRect& o) const;
};

// Bytes per pixel of a format.
int BytesPerPixel(TPixelFormat pf);
// Bytes of one stored row: width * bytes per pixel, padded to a multiple of 4.
std::int64_t RowStride(std::int64_t width, TPixelFormat pf);

// The largest picture the program accepts: its pixel rows may take at most this many bytes,
// and neither side may exceed MaxPictureSide.
inline constexpr std::int64_t MaxPictureBytes = std::int64_t{1} << 30;
inline constexpr std::int64_t MaxPictureSide = std::int64_t{1} << 16;

// Throws Exception naming the size when a width x height picture in pf exceeds the limits.
void CheckPictureSize(std::int64_t width, std::int64_t height, TPixelFormat pf);

// How the file a picture was read from stored it, where that differs from what the pixel
// format says, so that saving can store it the same way again. Copies of the picture carry
// it along; a picture made in memory has the defaults.
struct TStorage {
    // Bits per pixel of the file's pixels (1, 2, 4, ...); 0 when the picture did not come
    // from a file.
    int BitsPerPixel = 0;
    // The fourth bytes of the pf32bit pixels are not alpha: the picture came from a 32-bit
    // BMP without an alpha mask, or was converted to 32 bits. It is saved as such, a plain
    // 32-bit file with the bytes as they are. Other 32-bit pictures (from an alpha mask, a PNG
    // with transparency, the clipboard) carry real alpha and are saved with it.
    bool NoAlpha = false;
    bool operator==(const TStorage&) const = default;
};

// An in-memory picture: rows stored top-down, each padded to 4 bytes, in one of three
// pixel formats. pf8bit pictures carry a palette of up to 256 entries.
//
// The bitmap keeps a record of what changed since it was last made equal to another
// bitmap (its "sync source", set by MarkSyncedWith and by Assign). A write to part of the
// pixels goes through a TPixelWriter (as all canvas drawing does), which records the tiles it
// touches; any other write (a non-const ScanLine, a resize) marks the whole bitmap changed.
// Copying the changed rectangles back from the sync source then gives exactly the pixels of
// a full copy.
//
// Every write is also announced to the bitmap's observer (its view) with the rectangle it
// touched: a writer's areas as it announces them, a non-const ScanLine, a resize or a new
// palette as the whole bitmap. So a command that writes pixels never repaints by hand.
class TBitmap {
  public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat PixelFormat() const { return format_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    std::int64_t Stride() const { return stride_; }

    // Row 0 is the top row. nullptr for an empty bitmap or a row outside it.
    // The non-const form counts as a write to the whole bitmap, recorded and announced; a
    // write to part of it goes through a TPixelWriter.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;
    const std::uint8_t* Bits() const { return data_; }

    // Sizes keep the pixels of the overlapping part; new pixels are 0.
    void SetWidth(int w);
    void SetHeight(int h);
    void SetSize(int w, int h);
    // Converts the pixels. pf8bit from a colour format gets a 256-entry palette of the
    // colours (a 6x7x6 colour cube plus greys); each pixel takes the entry nearest
    // to its colour at 5 bits a channel, so at most a cube step away from its true colour.
    void SetPixelFormat(TPixelFormat pf);
    // Replaces size and format; the pixels are 0 (or left unset when zero is false, for
    // readers that write every byte themselves). The palette is kept.
    void Allocate(int w, int h, TPixelFormat pf, bool zero = true);
    // Deep copy of size, format, palette and pixels.
    void Assign(const TBitmap& src);
    // As Assign, but the pixels are not copied: both bitmaps read the same memory until one
    // of them writes, which first takes a copy of its own (a non-const ScanLine, a
    // TPixelWriter). So a picture and its committed copy take the memory of one until the
    // picture is edited.
    void ShareFrom(const TBitmap& src);
    bool SharesPixelsWith(const TBitmap& other) const;
    // Takes over other's size, format, palette and pixels without copying; other becomes
    // empty. This bitmap keeps its canvas and change observer.
    void TakeFrom(TBitmap& other);
    void Clear();

    const std::vector<TPaletteEntry>& Palette() const { return palette_; }
    void SetPalette(std::vector<TPaletteEntry> palette);
    // Colour of pixel (x, y) as 0xAARRGGBB (palette looked up; an index past the palette
    // reads as opaque black).
    TPaletteEntry PixelColor(int x, int y) const;

    // How the picture was stored (see TStorage). Kept by Assign, TakeFrom, resizing and
    // conversion (which sets NoAlpha as it fits the new format); Clear resets it.
    const TStorage& Storage() const { return storage_; }
    void SetStorage(const TStorage& s) { storage_ = s; }
    // The file's colour profile and photo data, or null. Assign and TakeFrom carry it with
    // the pixels; Clear drops it; drawing and conversions leave it alone.
    const TPictureMetaPtr& Meta() const { return meta_; }
    void SetMeta(TPictureMetaPtr meta) { meta_ = std::move(meta); }

    TCanvas& Canvas();

    // Change tracking (see the class comment).
    void NoteChanged(const TRect& r);
    void NoteChangedAll();
    void MarkSyncedWith(const TBitmap& source);
    bool IsSyncedWith(const TBitmap& source) const;
    // Changed tiles since the last sync, as rectangles clipped to the bitmap.
    std::vector<TRect> ChangedRects() const;
    std::uint64_t Generation() const { return generation_; }

    // The observer told of every change, with the changed rectangle (the whole bitmap for
    // writes through ScanLine and for changes of size, format or palette).
    using ChangeHandler = std::function<void(const TRect&)>;
    void SetOnChange(ChangeHandler h) { onChange_ = std::move(h); }
    void Changed(const TRect& r);

    static constexpr int TileShift = 6; // 64 x 64 pixel tiles

  private:
    friend class TPixelWriter;
    struct TPixelBlock;

    // The bitmap's pixels become `pixels` (from AllocatePixels, or nullptr), its own.
    void SetPixels(std::uint8_t* pixels, std::size_t bytes);
    // Before a write: pixels shared with another bitmap are copied first.
    void Unshare();
    void Reallocate(int w, int h, TPixelFormat pf, bool zero, bool keep);
    void ResetTracking();
    static std::uint64_t NextGeneration();

    std::shared_ptr<TPixelBlock> block_; // holds data_
    std::uint8_t* data_ = nullptr;
    int width_ = 0, height_ = 0;
    std::int64_t stride_ = 0;
    TPixelFormat format_ = pf24bit;
    std::vector<TPaletteEntry> palette_;
    TStorage storage_;
    TPictureMetaPtr meta_;
    std::unique_ptr<TCanvas> canvas_;

    std::uint64_t generation_ = 1;
    const TBitmap* syncSource_ = nullptr;
    std::uint64_t syncSourceGeneration_ = 0;
    bool changedAll_ = true;
    int tilesX_ = 0, tilesY_ = 0;
    std::vector<std::uint8_t> changedTiles_;
    bool anyTileChanged_ = false;
    ChangeHandler onChange_;
};

// Writes part of a bitmap's pixels and cannot forget to tell: every area is recorded as
// changed when it is taken for writing (so a restore from the sync source brings it back),
// and the areas taken are announced to the bitmap's observer at Announce and when the writer
// ends. The bitmap must outlive the writer and keep its size while it is in use.
class TPixelWriter {
  public:
    // How the areas taken are announced: each by itself, as the one rectangle around them,
    // or per band of tile rows (a thin figure across the picture then repaints its bands, not
    // its whole box).
    enum TAnnounce : std::uint8_t { Each, AsOne, ByBands };

    explicit TPixelWriter(TBitmap& target, TAnnounce how = AsOne);
    ~TPixelWriter();
    TPixelWriter(const TPixelWriter&) = delete;
    TPixelWriter& operator=(const TPixelWriter&) = delete;

    // The start (column 0) of row r.Top, for writing the pixels of r, which lies inside the
    // bitmap; the rows below follow Stride() bytes apart.
    std::uint8_t* Take(const TRect& r);
    std::int64_t Stride() const { return target_.stride_; }
    // Tells the observer of the areas taken since the last announcement.
    void Announce();

  private:
    TBitmap& target_;
    TAnnounce how_;
    std::vector<TRect> pending_;
};

#pragma once

// The BMP reader's inner parts, shared by its files: the fault that the entry points turn
// into "Cannot open NAME: ...", byte access to the file, and one decoder per way of storing
// pixels. Not for use outside the reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/TBitmap.h"
#include "files/BmpHeader.h"

namespace bmpread {

// A fault in the file, worded in lower case without the file name.
struct Fault {
    std::string why;
};

[[noreturn]] inline void Fail(std::string why) {
    throw Fault{std::move(why)};
}

// Byte access to the whole file, either in memory or through a descriptor. Callers only ask
// for ranges inside Size().
class Source {
  public:
    explicit Source(std::int64_t size) : size_(size) {}
    virtual ~Source() = default;
    std::int64_t Size() const { return size_; }
    virtual void Read(std::int64_t off, void* dst, std::size_t len) = 0;
    // Reads count consecutive rows of rowBytes starting at off, row i into rows[i].
    virtual void ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                          int count);
    // The bytes of a range, in scratch unless the source can point at them.
    virtual const std::uint8_t* View(std::int64_t off, std::size_t len,
                                     std::vector<std::uint8_t>& scratch);

  private:
    std::int64_t size_;
};

class MemorySource : public Source {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size);
    void Read(std::int64_t off, void* dst, std::size_t len) override;
    const std::uint8_t* View(std::int64_t off, std::size_t len,
                             std::vector<std::uint8_t>& scratch) override;

  private:
    const std::uint8_t* data_;
};

class FileSource : public Source {
  public:
    FileSource(int fd, std::int64_t size) : Source(size), fd_(fd) {}
    void Read(std::int64_t off, void* dst, std::size_t len) override;
    void ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                  int count) override;

  private:
    int fd_;
};

// Refuses a width x height picture in pf above the program's limits or above maxBytes.
void CheckSize(std::int64_t w, std::int64_t h, TPixelFormat pf, std::int64_t maxBytes);

// The palette the header points at, as opaque 0xFFRRGGBB entries.
std::vector<TPaletteEntry> ReadPalette(Source& src, const BmpHeader& h);

// Uncompressed rows that need work per pixel (1, 2 and 4 bits to bytes, 16 bits to B G R,
// 32-bit masks other than plain B G R A) into bmp, already allocated at the picture's size.
void ConvertRows(Source& src, const BmpHeader& h, std::int64_t srcStride, TBitmap& bmp);

// For 32-bit files read straight into place: BI_RGB's unspecified fourth byte all zero and
// bit fields without an alpha mask both mean opaque.
void FixStraightAlpha(const BmpHeader& h, TBitmap& bmp);

// BI_RLE8 and BI_RLE4 data of n bytes into bmp (pf8bit, allocated, zeroed).
void DecodeRle(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp);

// Embedded PNG data (BI_PNG) into out.
void DecodePng(const std::uint8_t* data, std::size_t len, TBitmap& out, std::int64_t maxBytes);

} // namespace bmpread

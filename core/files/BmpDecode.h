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

// Refuses bit-field masks that are not one run of bits each (those have no channel value).
void CheckMasks(const BmpHeader& h);

// Uncompressed rows that need work per pixel (1, 2 and 4 bits to bytes, 16 bits to B G R,
// 32-bit masks other than plain B G R A) into bmp, already allocated at the picture's size.
void ConvertRows(Source& src, const BmpHeader& h, std::int64_t srcStride, TBitmap& bmp);

// 64-bit rows (linear light, fixed point) into bmp, allocated as pf32bit.
void ConvertRows64(Source& src, const BmpHeader& h, TBitmap& bmp);

// For 32- and 64-bit files once their pixels are in place: BI_RGB's alpha all zero and bit
// fields without an alpha mask both mean opaque.
void FixStraightAlpha(const BmpHeader& h, TBitmap& bmp);

// RLE8, RLE4 and OS/2 RLE24 data of n bytes into bmp (allocated and zeroed: pf8bit, or
// pf24bit for RLE24).
void DecodeRle(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp);

// OS/2 Huffman 1D data of n bytes into bmp (pf8bit, allocated and zeroed), as indexes 0
// and 1.
void DecodeHuffman1D(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp);

// The embedded colour profile the header points at, or null.
TPictureMetaPtr ReadProfile(Source& src, const BmpHeader& h);

// Embedded PNG data (BI_PNG) into out.
void DecodePng(const std::uint8_t* data, std::size_t len, TBitmap& out, std::int64_t maxBytes);

} // namespace bmpread

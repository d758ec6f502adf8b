#include "files/BmpReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "base/Exception.h"
#include "files/BmpHeader.h"
#include "files/JpegCodec.h"

namespace {

// A fault in the file; the entry points turn it into "Cannot open <name>: <why>."
struct Fault {
    std::string why;
};

[[noreturn]] void Fail(std::string why) {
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
                          int count) {
        for (int i = 0; i < count; ++i)
            Read(off + std::int64_t{i} * std::int64_t(rowBytes), rows[i], rowBytes);
    }
    // The bytes of a range, in scratch unless the source can point at them.
    virtual const std::uint8_t* View(std::int64_t off, std::size_t len,
                                     std::vector<std::uint8_t>& scratch) {
        scratch.resize(len);
        Read(off, scratch.data(), len);
        return scratch.data();
    }

  private:
    std::int64_t size_;
};

class MemorySource : public Source {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size)
        : Source(static_cast<std::int64_t>(size)), data_(data) {}
    void Read(std::int64_t off, void* dst, std::size_t len) override {
        if (len)
            std::memcpy(dst, data_ + off, len);
    }
    const std::uint8_t* View(std::int64_t off, std::size_t, std::vector<std::uint8_t>&) override {
        return data_ + off;
    }

  private:
    const std::uint8_t* data_;
};

class FileSource : public Source {
  public:
    FileSource(int fd, std::int64_t size) : Source(size), fd_(fd) {}
    void Read(std::int64_t off, void* dst, std::size_t len) override {
        auto* p = static_cast<std::uint8_t*>(dst);
        while (len > 0) {
            ssize_t got = ::pread(fd_, p, len, off);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Fail("reading failed (" + ErrnoText(errno) + ")");
            if (got == 0)
                Fail("the file became shorter while it was read");
            p += got;
            off += got;
            len -= static_cast<std::size_t>(got);
        }
    }
    // One preadv per IOV_MAX rows: the rows land straight in place, in whatever order the
    // pointers give, without a staging buffer.
    void ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                  int count) override {
        std::vector<iovec> iov(static_cast<std::size_t>(std::min(count, IOV_MAX)));
        int done = 0;
        while (done < count) {
            int n = std::min(count - done, IOV_MAX);
            for (int i = 0; i < n; ++i)
                iov[i] = iovec{rows[done + i], rowBytes};
            std::size_t want = rowBytes * std::size_t(n);
            ssize_t got = ::preadv(fd_, iov.data(), n, off);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Fail("reading failed (" + ErrnoText(errno) + ")");
            if (std::size_t(got) != want) {
                // A short read: finish the rows one by one.
                int whole = static_cast<int>(std::size_t(got) / rowBytes);
                std::size_t part = std::size_t(got) % rowBytes;
                Read(off + std::int64_t(got), rows[done + whole] + part, rowBytes - part);
                n = whole + 1;
            }
            off += std::int64_t(rowBytes) * n;
            done += n;
        }
    }

  private:
    int fd_;
};

void CheckSize(std::int64_t w, std::int64_t h, TPixelFormat pf, std::int64_t maxBytes) {
    try {
        CheckPictureSize(w, h, pf);
    } catch (const Exception& e) {
        std::string s = e.what();
        if (!s.empty())
            s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        Fail(s);
    }
    if (RowStride(w, pf) * h > maxBytes)
        Fail("the picture is too large: " + std::to_string(w) + " x " + std::to_string(h) +
             " pixels (more than this reader's limit of " + std::to_string(maxBytes) + " bytes)");
}

// One colour channel of a 16- or 32-bit pixel: its mask, shifted down, scales to 0..255 with
// rounding, (v * 255 + m / 2) / m, so that a full channel reads as 255 whatever its width.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;
    std::vector<std::uint8_t> lut; // for channels of up to 16 bits

    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask == 0)
            return;
        shift = __builtin_ctz(mask);
        max = mask >> shift;
        if (max <= 0xFFFF) {
            lut.resize(max + 1);
            for (std::uint64_t v = 0; v <= max; ++v)
                lut[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
        }
    }
    std::uint8_t operator()(std::uint32_t px, std::uint8_t absent) const {
        if (mask == 0)
            return absent;
        std::uint32_t v = (px & mask) >> shift;
        if (!lut.empty())
            return lut[v];
        return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
    }
};

std::vector<TPaletteEntry> ReadPalette(Source& src, const BmpHeader& h) {
    std::vector<TPaletteEntry> pal;
    if (h.paletteEntries <= 0)
        return pal;
    std::vector<std::uint8_t> raw(std::size_t(h.paletteEntries * h.paletteEntryBytes));
    src.Read(h.paletteOffset, raw.data(), raw.size());
    pal.reserve(std::size_t(h.paletteEntries));
    for (std::int64_t i = 0; i < h.paletteEntries; ++i) {
        const std::uint8_t* e = raw.data() + i * h.paletteEntryBytes;
        pal.push_back(0xFF000000u | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0]);
    }
    return pal;
}

// Embedded PNG data (BI_PNG) through Qt's reader.
void DecodePng(const std::uint8_t* data, std::size_t len, TBitmap& out, std::int64_t maxBytes) {
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QSize size = reader.size();
    if (!size.isValid())
        Fail("the embedded PNG data cannot be read (" + reader.errorString().toStdString() + ")");
    CheckSize(size.width(), size.height(), pf32bit, maxBytes);
    QImage img = reader.read();
    if (img.isNull())
        Fail("the embedded PNG data cannot be read (" + reader.errorString().toStdString() + ")");
    TBitmap tmp;
    if (img.format() == QImage::Format_Grayscale8 || img.format() == QImage::Format_Indexed8 ||
        img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB) {
        bool grey = img.format() == QImage::Format_Grayscale8;
        if (!grey)
            img = img.convertToFormat(QImage::Format_Indexed8);
        tmp.Allocate(img.width(), img.height(), pf8bit);
        std::vector<TPaletteEntry> pal;
        if (grey) {
            for (std::uint32_t v = 0; v < 256; ++v)
                pal.push_back(0xFF000000u | v << 16 | v << 8 | v);
        } else {
            for (QRgb c : img.colorTable())
                pal.push_back(c | 0xFF000000u);
        }
        tmp.SetPalette(std::move(pal));
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(tmp.ScanLine(y), img.constScanLine(y), std::size_t(img.width()));
    } else if (img.hasAlphaChannel()) {
        img = img.convertToFormat(QImage::Format_ARGB32);
        tmp.Allocate(img.width(), img.height(), pf32bit);
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            std::uint8_t* d = tmp.ScanLine(y);
            for (int x = 0; x < img.width(); ++x, d += 4) {
                d[0] = std::uint8_t(qBlue(s[x]));
                d[1] = std::uint8_t(qGreen(s[x]));
                d[2] = std::uint8_t(qRed(s[x]));
                d[3] = std::uint8_t(qAlpha(s[x]));
            }
        }
    } else {
        img = img.convertToFormat(QImage::Format_BGR888);
        tmp.Allocate(img.width(), img.height(), pf24bit);
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(tmp.ScanLine(y), img.constScanLine(y), std::size_t(img.width()) * 3);
    }
    out.TakeFrom(tmp);
}

// BI_RLE8 / BI_RLE4: runs, literal runs, end of line, delta and end of bitmap. Pixels that
// no run reaches keep index 0.
void DecodeRle(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp) {
    const bool rle4 = h.compression == BmpCompression::Rle4;
    const std::int64_t W = h.width, H = h.height;
    std::uint8_t* base = bmp.ScanLine(0);
    const std::int64_t stride = bmp.Stride();
    auto row = [&](std::int64_t y) { return base + (h.topDown ? y : H - 1 - y) * stride; };
    // Some encoders (ImageMagick among them) run each row out to its padded length, as if
    // the 4-byte padding of an uncompressed row were pixels. Those pixels are dropped; a run
    // past the padded length is a broken file.
    const std::int64_t paddedWidth = (W * (rle4 ? 4 : 8) + 31) / 32 * 32 / (rle4 ? 4 : 8);
    std::int64_t x = 0, y = 0;
    std::size_t i = 0;
    for (;;) {
        if (i + 2 > n) {
            if (y >= H)
                return;
            Fail("the file is truncated (the RLE data ends at row " + std::to_string(y) + " of " +
                 std::to_string(H) + ")");
        }
        unsigned count = d[i], value = d[i + 1];
        i += 2;
        if (count > 0) {
            if (y >= H)
                Fail("the RLE data runs past the last row");
            if (x + count > paddedWidth)
                Fail("an RLE run passes the end of row " + std::to_string(y) + " (" +
                     std::to_string(x + count) + " pixels in a row of " + std::to_string(W) + ")");
            std::uint8_t* r = row(y) + x;
            const std::int64_t inside =
                std::max<std::int64_t>(0, std::min<std::int64_t>(count, W - x));
            if (!rle4) {
                std::memset(r, int(value), std::size_t(inside));
            } else {
                std::uint8_t hi = std::uint8_t(value >> 4), lo = std::uint8_t(value & 15);
                for (std::int64_t k = 0; k < inside; ++k)
                    r[k] = (k & 1) ? lo : hi;
            }
            x += count;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            if (y < H)
                ++y;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // delta
            if (i + 2 > n)
                Fail("the file is truncated (the RLE data ends inside a delta)");
            x += d[i];
            y += d[i + 1];
            i += 2;
            if (x > W || y > H || (y == H && x > 0))
                Fail("an RLE delta moves past the picture (to column " + std::to_string(x) +
                     ", row " + std::to_string(y) + ")");
        } else { // literal run of value pixels, padded to a 16-bit boundary
            std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            if (i + bytes > n)
                Fail("the file is truncated (the RLE data ends inside a literal run at row " +
                     std::to_string(y) + ")");
            if (y >= H)
                Fail("the RLE data runs past the last row");
            if (x + value > paddedWidth)
                Fail("an RLE run passes the end of row " + std::to_string(y) + " (" +
                     std::to_string(x + value) + " pixels in a row of " + std::to_string(W) + ")");
            std::uint8_t* r = row(y) + x;
            const std::int64_t inside =
                std::max<std::int64_t>(0, std::min<std::int64_t>(value, W - x));
            if (!rle4) {
                std::memcpy(r, d + i, std::size_t(inside));
            } else {
                for (std::int64_t k = 0; k < inside; ++k)
                    r[k] = (k & 1) ? (d[i + k / 2] & 15) : (d[i + k / 2] >> 4);
            }
            x += value;
            i += (bytes + 1) & ~std::size_t{1};
        }
    }
}

// Uncompressed rows that need work per pixel: 1/2/4 bits to bytes, 16 bits to BGR and
// 32-bit masks other than plain BGRA.
void ConvertRows(Source& src, const BmpHeader& h, std::int64_t srcStride, TBitmap& bmp) {
    const int bpp = h.bitCount;
    const std::int64_t W = h.width, H = h.height;
    Channel red(bpp == 16 ? h.redMask & 0xFFFF : h.redMask);
    Channel green(bpp == 16 ? h.greenMask & 0xFFFF : h.greenMask);
    Channel blue(bpp == 16 ? h.blueMask & 0xFFFF : h.blueMask);
    Channel alpha(bpp == 32 ? h.alphaMask : 0);
    std::uint8_t* base = bmp.ScanLine(0);
    const std::int64_t stride = bmp.Stride();
    const std::int64_t chunkRows = std::max<std::int64_t>(1, (std::int64_t{1} << 20) / srcStride);
    std::vector<std::uint8_t> scratch;
    for (std::int64_t y0 = 0; y0 < H; y0 += chunkRows) {
        std::int64_t rows = std::min(chunkRows, H - y0);
        const std::uint8_t* chunk =
            src.View(h.dataOffset + y0 * srcStride, std::size_t(rows * srcStride), scratch);
        for (std::int64_t k = 0; k < rows; ++k) {
            const std::uint8_t* s = chunk + k * srcStride;
            std::int64_t y = y0 + k;
            std::uint8_t* d = base + (h.topDown ? y : H - 1 - y) * stride;
            if (bpp < 8) {
                const unsigned mask = (1u << bpp) - 1;
                for (std::int64_t x = 0; x < W; ++x) {
                    std::int64_t bit = x * bpp;
                    d[x] = std::uint8_t((s[bit >> 3] >> (8 - bpp - (bit & 7))) & mask);
                }
            } else if (bpp == 16) {
                for (std::int64_t x = 0; x < W; ++x, d += 3) {
                    std::uint32_t px = std::uint32_t(s[2 * x]) | std::uint32_t(s[2 * x + 1]) << 8;
                    d[0] = blue(px, 0);
                    d[1] = green(px, 0);
                    d[2] = red(px, 0);
                }
            } else {
                for (std::int64_t x = 0; x < W; ++x, d += 4) {
                    const std::uint8_t* p = s + 4 * x;
                    std::uint32_t px = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                       std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
                    d[0] = blue(px, 0);
                    d[1] = green(px, 0);
                    d[2] = red(px, 0);
                    d[3] = alpha(px, 255);
                }
            }
        }
    }
}

void SetAlphaOpaque(TBitmap& bmp) {
    for (int y = 0; y < bmp.Height(); ++y) {
        std::uint8_t* p = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x)
            p[4 * x + 3] = 255;
    }
}

bool AllAlphaZero(const TBitmap& bmp) {
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* p = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x)
            if (p[4 * x + 3])
                return false;
    }
    return true;
}

void Decode(Source& src, const QString& name, TBitmap& out, std::int64_t maxBytes) {
    std::uint8_t head[BmpHeaderReadBytes];
    std::size_t n = std::size_t(std::min<std::int64_t>(src.Size(), sizeof head));
    src.Read(0, head, n);
    BmpHeader h;
    try {
        h = ParseBmpHeader(head, n, src.Size());
    } catch (const Exception& e) {
        Fail(e.what());
    }
    const std::int64_t avail = src.Size() - h.dataOffset;
    std::vector<std::uint8_t> scratch;

    switch (h.compression) {
    case BmpCompression::Jpeg:
    case BmpCompression::Png: {
        std::size_t len = std::size_t(h.imageSize && h.imageSize <= avail ? h.imageSize : avail);
        const std::uint8_t* data = src.View(h.dataOffset, len, scratch);
        if (h.compression == BmpCompression::Jpeg)
            DecodeJpegMemory(data, len, name, out, maxBytes);
        else
            DecodePng(data, len, out, maxBytes);
        return;
    }
    case BmpCompression::Huffman1D:
    case BmpCompression::Rle24:
        Fail(std::string(BmpCompressionName(h)) + " compression is not supported");
    case BmpCompression::Other:
        Fail("compression type " + std::to_string(h.compressionCode) + " is not supported");
    case BmpCompression::Rle8:
        if (h.bitCount != 8)
            Fail("RLE8 compression needs 8 bits per pixel, not " + std::to_string(h.bitCount));
        break;
    case BmpCompression::Rle4:
        if (h.bitCount != 4)
            Fail("RLE4 compression needs 4 bits per pixel, not " + std::to_string(h.bitCount));
        break;
    case BmpCompression::Bitfields:
        if (h.bitCount != 16 && h.bitCount != 32)
            Fail(std::string(BmpCompressionName(h)) + " needs 16 or 32 bits per pixel, not " +
                 std::to_string(h.bitCount));
        break;
    case BmpCompression::Rgb:
        if (h.bitCount == 64)
            Fail("64-bit pixels are not supported");
        if (h.bitCount != 1 && h.bitCount != 2 && h.bitCount != 4 && h.bitCount != 8 &&
            h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32)
            Fail(std::to_string(h.bitCount) + " bits per pixel is not a BMP pixel depth");
        break;
    }

    const TPixelFormat pf = h.bitCount <= 8 ? pf8bit : h.bitCount == 32 ? pf32bit : pf24bit;
    CheckSize(h.width, h.height, pf, maxBytes);
    const int W = int(h.width), H = int(h.height);
    std::vector<TPaletteEntry> palette = ReadPalette(src, h);
    TBitmap tmp;

    if (h.compression == BmpCompression::Rle8 || h.compression == BmpCompression::Rle4) {
        std::size_t len = std::size_t(h.imageSize && h.imageSize <= avail ? h.imageSize : avail);
        const std::uint8_t* data = src.View(h.dataOffset, len, scratch);
        tmp.Allocate(W, H, pf8bit);
        DecodeRle(data, len, h, tmp);
    } else {
        const std::int64_t srcStride = (h.width * h.bitCount + 31) / 32 * 4;
        if (srcStride * h.height > avail)
            Fail("the file is truncated (pixel data ends at row " +
                 std::to_string(avail / srcStride) + " of " + std::to_string(h.height) + ")");
        const bool plainMasks = h.redMask == 0x00FF0000 && h.greenMask == 0x0000FF00 &&
                                h.blueMask == 0x000000FF &&
                                (h.alphaMask == 0 || h.alphaMask == 0xFF000000u);
        const bool direct = h.bitCount == 8 || h.bitCount == 24 || (h.bitCount == 32 && plainMasks);
        if (direct) {
            // The file's rows and the bitmap's have the same padded length, so rows are read
            // straight into place, reversed for a bottom-up file.
            tmp.Allocate(W, H, pf, false);
            std::uint8_t* base = tmp.ScanLine(0);
            std::vector<std::uint8_t*> rows(static_cast<std::size_t>(H));
            for (int i = 0; i < H; ++i)
                rows[std::size_t(i)] =
                    base + std::int64_t(h.topDown ? i : H - 1 - i) * tmp.Stride();
            src.ReadRows(h.dataOffset, std::size_t(srcStride), rows.data(), H);
            // BI_RGB leaves the fourth byte unspecified: a file that leaves it all zero means
            // opaque, any other content is kept as alpha. Bit fields without an alpha mask
            // are opaque.
            if (h.bitCount == 32 &&
                ((h.compression == BmpCompression::Rgb && AllAlphaZero(tmp)) ||
                 (h.compression == BmpCompression::Bitfields && h.alphaMask == 0)))
                SetAlphaOpaque(tmp);
        } else {
            tmp.Allocate(W, H, pf);
            ConvertRows(src, h, srcStride, tmp);
        }
    }
    if (pf == pf8bit)
        tmp.SetPalette(std::move(palette));
    out.TakeFrom(tmp);
}

template <class F> void Guarded(const QString& name, F&& f) {
    try {
        f();
    } catch (const Fault& fault) {
        throw Exception("Cannot open " + name.toStdString() + ": " + fault.why + ".");
    }
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void ReadBmpFile(const QString& path, TBitmap& out) {
    Guarded(path, [&] {
        QByteArray enc = QFile::encodeName(path);
        FdCloser f{::open(enc.constData(), O_RDONLY | O_CLOEXEC)};
        if (f.fd < 0)
            Fail(ErrnoText(errno));
        struct stat st {};
        if (::fstat(f.fd, &st) != 0)
            Fail(ErrnoText(errno));
        if (S_ISDIR(st.st_mode))
            Fail("it is a folder, not a file");
        FileSource src(f.fd, st.st_size);
        Decode(src, path, out, MaxPictureBytes);
    });
}

void ReadBmpMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                   std::int64_t maxPixelBytes) {
    Guarded(name, [&] {
        MemorySource src(data, size);
        Decode(src, name, out, maxPixelBytes);
    });
}

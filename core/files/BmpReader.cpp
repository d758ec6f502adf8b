#include "files/BmpReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/Work.h"
#include "files/BmpDecode.h"
#include "files/BmpHeader.h"
#include "files/BmpWriter.h"
#include "files/JpegCodec.h"
#include "files/PictureFormat.h"
#include "files/PngCodec.h"
#include "files/ReadWarnings.h"

// The header decides how the pixels are stored; each way has its own decoder (BmpPixels,
// BmpPixels64, BmpRle, BmpHuffman; the JPEG and PNG readers for embedded data), and this file
// checks the combination and hands over. No more of the file is read than the picture can
// use: embedded JPEG and PNG data are read in pieces up to their end marker, RLE and Huffman
// data in pieces up to the end of the picture, and never past MaxRleBytes or MaxHuffmanBytes.

namespace {

using namespace bmpread;

// A device-independent bitmap without its file header, as the clipboard holds them: the
// file that it would be, the 14 bytes of the header made up in front of it (with no pixel
// data offset, which the parser then places after the header and palette).
class DibSource : public ByteSource {
  public:
    static constexpr std::int64_t Head = 14;
    explicit DibSource(ByteSource& dib) : ByteSource(dib.Size() + Head), dib_(dib) {
        head_[0] = 'B';
        head_[1] = 'M';
    }
    void Read(std::int64_t off, void* dst, std::size_t len) override {
        auto* out = static_cast<std::uint8_t*>(dst);
        const std::size_t front = Front(off, out, len);
        if (len > front)
            dib_.Read(off + std::int64_t(front) - Head, out + front, len - front);
    }
    std::int64_t ReadSome(std::int64_t off, void* dst, std::size_t len) noexcept override {
        auto* out = static_cast<std::uint8_t*>(dst);
        const std::size_t front = Front(off, out, len);
        if (len == front)
            return std::int64_t(front);
        const std::int64_t got =
            dib_.ReadSome(off + std::int64_t(front) - Head, out + front, len - front);
        return got < 0 ? got : std::int64_t(front) + got;
    }

  private:
    std::size_t Front(std::int64_t off, std::uint8_t* out, std::size_t len) const {
        if (off >= Head)
            return 0;
        const std::size_t n = std::min<std::size_t>(len, std::size_t(Head - off));
        std::memcpy(out, head_ + off, n);
        return n;
    }
    ByteSource& dib_;
    std::uint8_t head_[Head] = {};
};

// Whether the bytes start as a bitmap info header does: its size, one of those in use, a
// plane count of 1 where the header has one of 16 bits.
bool LooksLikeDib(const std::uint8_t* p, std::size_t n) {
    if (n < 16)
        return false;
    const std::uint32_t size = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
    switch (size) {
    case 12:
        return p[8] == 1 && p[9] == 0;
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return p[12] == 1 && p[13] == 0;
    default:
        return false;
    }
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
    // Compressed data runs to the end of the file unless the header gives its length.
    const std::int64_t packedLen = h.imageSize && h.imageSize <= avail ? h.imageSize : avail;
    TPictureMetaPtr profile = ReadProfile(src, h);
    std::int64_t rleOverflows = 0;

    switch (h.compression) {
    case BmpCompression::Jpeg:
    case BmpCompression::Png: {
        TBitmap tmp;
        if (h.compression == BmpCompression::Jpeg)
            DecodeJpeg(src, h.dataOffset, packedLen, name, tmp, maxBytes);
        else
            DecodePng(src, h.dataOffset, packedLen, name, tmp, maxBytes);
        if (profile)
            tmp.SetMeta(profile);
        out.TakeFrom(tmp);
        return;
    }
    case BmpCompression::Other:
        Fail("compression type " + std::to_string(h.compressionCode) + " is not supported");
    case BmpCompression::Rle8:
    case BmpCompression::Rle4:
    case BmpCompression::Rle24:
    case BmpCompression::Huffman1D: {
        const int needs = h.compression == BmpCompression::Rle8    ? 8
                          : h.compression == BmpCompression::Rle4  ? 4
                          : h.compression == BmpCompression::Rle24 ? 24
                                                                   : 1;
        if (h.bitCount != needs)
            Fail(std::string(BmpCompressionName(h)) + " compression needs " +
                 std::to_string(needs) + (needs == 1 ? " bit" : " bits") + " per pixel, not " +
                 std::to_string(h.bitCount));
        break;
    }
    case BmpCompression::Bitfields:
        if (h.bitCount != 16 && h.bitCount != 32)
            Fail(std::string(BmpCompressionName(h)) + " needs 16 or 32 bits per pixel, not " +
                 std::to_string(h.bitCount));
        CheckMasks(h);
        break;
    case BmpCompression::Rgb:
        if (h.bitCount != 1 && h.bitCount != 2 && h.bitCount != 4 && h.bitCount != 8 &&
            h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32 && h.bitCount != 64)
            Fail(std::to_string(h.bitCount) + " bits per pixel is not a BMP pixel depth");
        break;
    }

    // 16-bit pixels with an alpha mask keep their alpha as 32-bit pictures.
    const bool alpha16 = h.bitCount == 16 && (h.alphaMask & 0xFFFF) != 0;
    const TPixelFormat pf = h.bitCount <= 8               ? pf8bit
                            : h.bitCount >= 32 || alpha16 ? pf32bit
                                                          : pf24bit;
    CheckPictureFits(h.width, h.height, pf, maxBytes);
    const int W = int(h.width), H = int(h.height);
    std::vector<TPaletteEntry> palette = ReadPalette(src, h);
    TBitmap tmp;

    if (h.compression == BmpCompression::Rle8 || h.compression == BmpCompression::Rle4 ||
        h.compression == BmpCompression::Rle24 || h.compression == BmpCompression::Huffman1D) {
        tmp.Allocate(W, H, pf);
        if (h.compression == BmpCompression::Huffman1D)
            DecodeHuffman1D(src, h.dataOffset, packedLen, h, tmp);
        else
            rleOverflows = DecodeRle(src, h.dataOffset, packedLen, h, tmp);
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
            // In bands, for progress and cancelling between them (see base/Work.h).
            constexpr int BandRows = 256;
            WorkExpect(H);
            for (int first = 0; first < H; first += BandRows) {
                const int count = std::min(BandRows, H - first);
                src.ReadRows(h.dataOffset + first * srcStride, std::size_t(srcStride),
                             rows.data() + first, count);
                WorkDone(count);
            }
            FixStraightAlpha(h, tmp);
        } else if (h.bitCount == 64) {
            tmp.Allocate(W, H, pf, false);
            ConvertRows64(src, h, tmp);
            FixStraightAlpha(h, tmp);
        } else {
            tmp.Allocate(W, H, pf);
            ConvertRows(src, h, srcStride, tmp);
        }
    }
    if (pf == pf8bit) {
        tmp.SetPalette(std::move(palette));
        CompletePalette(tmp);
    }
    // Alpha comes with an alpha mask (bit fields, 16-bit files with one) and with 64-bit
    // pixels; a 32-bit file without a mask leaves its fourth bytes unused.
    const bool alpha = pf == pf32bit && (h.bitCount == 64 || alpha16 || h.alphaMask != 0);
    tmp.SetStorage(TStorage{h.bitCount, pf == pf32bit && !alpha});
    if (profile)
        tmp.SetMeta(std::move(profile));
    out.TakeFrom(tmp);
    if (rleOverflows > 0)
        NoteReadWarning(name.toStdString() + ": the RLE data is damaged (" +
                        std::to_string(rleOverflows) +
                        (rleOverflows == 1 ? " run past the end of its row"
                                           : " runs past the end of their rows") +
                        "; cut there)");
}

} // namespace

void DecodeBmp(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    OpenGuard(name, [&] {
        std::uint8_t head[16] = {};
        const std::int64_t got = src.ReadSome(0, head, sizeof head);
        if (got > 0 && !(head[0] == 'B' && head[1] == 'M') &&
            LooksLikeDib(head, std::size_t(got))) {
            DibSource file(src);
            Decode(file, name, out, maxPixelBytes);
        } else {
            Decode(src, name, out, maxPixelBytes);
        }
    });
}

void ReadBmpFile(const QString& path, TBitmap& out) {
    FileSource src(path); // refuses anything but a regular file before opening it
    DecodeBmp(src, path, out);
}

void ReadBmpMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                   std::int64_t maxPixelBytes) {
    MemorySource src(data, size);
    DecodeBmp(src, name, out, maxPixelBytes);
}

QString bmpread::DescribeBmp(ByteSource& src) {
    std::uint8_t head[BmpHeaderReadBytes] = {};
    const std::int64_t got = src.ReadSome(0, head, sizeof head);
    if (got < 2 || head[0] != 'B' || head[1] != 'M')
        return QString();
    const BmpHeader h = ParseBmpHeader(head, std::size_t(got), src.Size());
    switch (h.compression) {
    case BmpCompression::Jpeg:
        return QStringLiteral("BMP holding JPEG data");
    case BmpCompression::Png:
        return QStringLiteral("BMP holding PNG data");
    case BmpCompression::Rle8:
    case BmpCompression::Rle4:
        return QStringLiteral("BMP, %1 bits per pixel, run-length coded").arg(h.bitCount);
    default:
        return QStringLiteral("BMP, %1 bits per pixel").arg(h.bitCount);
    }
}

// The first entry, and what a file opens as when no other format knows its first bytes.
extern const TPictureFormat PictureFormat_bmp;
const TPictureFormat PictureFormat_bmp{
    .Name = "bmp",
    .Aliases = {},
    .DialogEntry = "Bitmaps (*.bmp)",
    .Extensions = {".bmp"},
    .MimeTypes = {"image/bmp"},
    .Holds = {.Alpha = true, .Palette = true, .Profile = true, .Resolution = true},
    .Sniff = nullptr,
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { DecodeBmp(src, name, out); },
    .LoadMemory = ReadBmpMemory,
    .Save = [](const TBitmap& picture, const QString&) { return PlanBmpFile(picture); },
    .Lossless = true,
    .Preview = bmpread::PreviewBmp,
    .Describe = bmpread::DescribeBmp,
};

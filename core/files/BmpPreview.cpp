#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Exception.h"
#include "files/BmpDecode.h"
#include "files/BmpReader.h"
#include "files/PicturePreview.h"

// The open dialog's preview of a BMP file: an uncompressed picture read from the rows and
// columns the preview keeps alone, through the reader itself; any other way of storing
// pixels read whole when its picture stays within the preview's memory.

namespace bmpread {

namespace {

// The BMP file of an uncompressed picture as if it held only the preview's rows and columns
// (the nearest pixels of a keepW x keepH copy, at the file's own depth), made up as the
// reader asks for its bytes: the header says the smaller size, the palette and masks are the
// file's own, and each row is put together from one row of the file. The reader then reads
// every kind of uncompressed file as it does when opening, from no more than the rows kept.
class ReducedBmpSource : public ByteSource {
  public:
    ReducedBmpSource(ByteSource& file, const BmpHeader& h, int keepW, int keepH)
        : ByteSource(h.dataOffset + RowBytes(keepW, h.bitCount) * keepH), file_(file), h_(h),
          keepW_(keepW), keepH_(keepH), fileStride_(RowBytes(int(h.width), h.bitCount)),
          stride_(RowBytes(keepW, h.bitCount)) {
        head_.resize(std::size_t(std::min<std::int64_t>(h.dataOffset, 14 + h.headerSize)));
        file.Read(0, head_.data(), head_.size());
        auto put16 = [&](std::size_t at, std::uint32_t v) {
            if (at + 2 <= head_.size()) {
                head_[at] = std::uint8_t(v);
                head_[at + 1] = std::uint8_t(v >> 8);
            }
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16);
        };
        if (h.headerSize == 12) {
            put16(18, std::uint32_t(keepW));
            put16(20, std::uint32_t(keepH));
        } else {
            put32(18, std::uint32_t(keepW));
            put32(22, std::uint32_t(h.topDown ? -keepH : keepH));
        }
        if (h.headerSize >= 40)
            put32(34, 0); // the length of the pixel data: that of the rows
        if (h.headerSize == 124)
            put32(14 + 116, 0); // no colour profile: the preview shows the colours as stored
        srcX_.resize(std::size_t(keepW));
        for (int x = 0; x < keepW; ++x)
            srcX_[std::size_t(x)] = std::min(int(h.width) - 1, int((x + 0.5) * h.width / keepW));
        fileRow_.resize(std::size_t(fileStride_));
        row_.resize(std::size_t(stride_));
    }

    void Read(std::int64_t off, void* dst, std::size_t len) override {
        auto* d = static_cast<std::uint8_t*>(dst);
        while (len > 0) {
            std::size_t n = 0;
            if (off < std::int64_t(head_.size())) {
                n = std::min(len, head_.size() - std::size_t(off));
                std::memcpy(d, head_.data() + off, n);
            } else if (off < h_.dataOffset) {
                n = std::size_t(std::min<std::int64_t>(std::int64_t(len), h_.dataOffset - off));
                file_.Read(off, d, n);
            } else {
                const std::int64_t at = off - h_.dataOffset;
                const std::int64_t j = at / stride_, in = at % stride_;
                if (j >= keepH_)
                    FailFile("the file is truncated");
                MakeRow(int(j));
                n = std::min(len, std::size_t(stride_ - in));
                std::memcpy(d, row_.data() + in, n);
            }
            off += std::int64_t(n);
            d += n;
            len -= n;
        }
    }

    std::int64_t ReadSome(std::int64_t off, void* dst, std::size_t len) noexcept override {
        const std::size_t n = off >= Size() ? 0 : std::min<std::size_t>(len, Size() - off);
        try {
            Read(off, dst, n);
        } catch (...) {
            return -EIO;
        }
        return std::int64_t(n);
    }

  private:
    static std::int64_t RowBytes(int w, int bits) { return (std::int64_t(w) * bits + 31) / 32 * 4; }

    void MakeRow(int j) {
        if (j == madeRow_)
            return;
        const std::int64_t H = h_.height;
        const int shownRow = h_.topDown ? j : keepH_ - 1 - j;
        const std::int64_t y = std::min(H - 1, std::int64_t((shownRow + 0.5) * H / keepH_));
        file_.Read(h_.dataOffset + (h_.topDown ? y : H - 1 - y) * fileStride_, fileRow_.data(),
                   fileRow_.size());
        const int bits = h_.bitCount;
        std::fill(row_.begin(), row_.end(), 0);
        for (int x = 0; x < keepW_; ++x) {
            const std::int64_t sx = srcX_[std::size_t(x)];
            if (bits >= 8) {
                const std::size_t b = std::size_t(bits / 8);
                std::memcpy(row_.data() + std::size_t(x) * b, fileRow_.data() + std::size_t(sx) * b,
                            b);
            } else {
                const unsigned mask = (1u << bits) - 1;
                const std::int64_t from = sx * bits, to = std::int64_t(x) * bits;
                const unsigned v =
                    (fileRow_[std::size_t(from / 8)] >> (8 - bits - from % 8)) & mask;
                row_[std::size_t(to / 8)] |= std::uint8_t(v << (8 - bits - to % 8));
            }
        }
        madeRow_ = j;
    }

    ByteSource& file_;
    BmpHeader h_;
    int keepW_, keepH_;
    std::int64_t fileStride_, stride_;
    std::vector<std::uint8_t> head_, fileRow_, row_;
    std::vector<int> srcX_;
    int madeRow_ = -1;
};

} // namespace

void PreviewBmp(ByteSource& src, const QString& name, int fitW, int fitH, TBitmap& out, int& width,
                int& height, QString& description) {
    std::uint8_t head[BmpHeaderReadBytes] = {};
    const std::int64_t got = src.ReadSome(0, head, sizeof head);
    BmpHeader h;
    try {
        h = ParseBmpHeader(head, std::size_t(std::max<std::int64_t>(got, 0)), src.Size());
    } catch (const Exception& e) {
        ThrowCannotOpen(name, AsReason(e.what()));
    }
    const TPixelFormat pf = h.bitCount <= 8 ? pf8bit : h.bitCount >= 32 ? pf32bit : pf24bit;
    OpenGuard(name, [&] { CheckPictureFits(h.width, h.height, pf, MaxPictureBytes); });
    width = int(h.width);
    height = int(h.height);
    int keepW = 0, keepH = 0;
    PreviewKeepSize(width, height, fitW, fitH, keepW, keepH);
    const bool uncompressed =
        h.compression == BmpCompression::Rgb || h.compression == BmpCompression::Bitfields;
    const std::int64_t fileStride = (h.width * h.bitCount + 31) / 32 * 4;
    if (uncompressed && (keepW < h.width || keepH < h.height) &&
        fileStride * h.height <= src.Size() - h.dataOffset) {
        ReducedBmpSource reduced(src, h, keepW, keepH);
        DecodeBmp(reduced, name, out);
    } else if (h.width * h.height * (h.bitCount == 0 ? 4 : BytesPerPixel(pf)) <=
               PreviewMaxBytes) { // (embedded JPEG and PNG data say nothing of their depth)
        DecodeBmp(src, name, out);
    }
    description = DescribeBmp(src);
}

} // namespace bmpread

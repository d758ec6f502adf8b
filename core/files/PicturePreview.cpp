/*
 * Builds the open dialog's preview of a picture file: its first bytes pick the path, and the
 * result holds a small copy, the full size and a format text. JPEG files go through the reduced
 * decoder, while others are loaded whole by LoadPicture and get their text from a second look at
 * the leading bytes. Both paths end in KeepSize, which sets the limits from the full size, and
 * ReduceToFit, which samples the decoded picture down to them.
 */
#include "files/PicturePreview.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "files/BmpHeader.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"

namespace {

bool StartsWith(ByteSource& src, std::initializer_list<std::uint8_t> magic) {
    std::uint8_t head[8] = {};
    // The list may hold at most 8 bytes, the size of head; a shorter file or a failed read gives
    // another count and so no match.
    const std::int64_t got = src.ReadSome(0, head, magic.size());
    return got == std::int64_t(magic.size()) && std::equal(magic.begin(), magic.end(), head);
}

QString JpegFormat(const TJpegInfo& info) {
    QString s = QStringLiteral("JPEG, ");
    s += info.Grey   ? QStringLiteral("greyscale")
         : info.Cmyk ? QStringLiteral("CMYK")
                     : QStringLiteral("colour");
    if (info.Progressive)
        s += QStringLiteral(", progressive");
    return s;
}

QString BmpFormat(ByteSource& src) {
    std::uint8_t head[BmpHeaderReadBytes] = {};
    const std::int64_t got = src.ReadSome(0, head, sizeof head);
    if (got <= 0)
        return QStringLiteral("BMP");
    // A file shorter than the buffer is parsed from the bytes it has, so the count goes along with
    // them.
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

// Twice the size at which a w x h picture is shown to fit the box, so that the final
// smooth scaling has pixels to work with; never more than the picture.
void KeepSize(int w, int h, int boxW, int boxH, int& keepW, int& keepH) {
    // For 4000 x 3000 in a 400 x 400 box the factors are 1, 0.2 and 0.267; 0.2 wins and 800 x 600
    // is kept.
    const double s = std::min({1.0, 2.0 * boxW / std::max(1, w), 2.0 * boxH / std::max(1, h)});
    keepW = std::max(1, int(w * s + 0.5));
    keepH = std::max(1, int(h * s + 0.5));
}

} // namespace

void ReduceToFit(const TBitmap& source, int maxW, int maxH, TBitmap& out) {
    const int w = source.Width(), h = source.Height();
    const double s = std::min({1.0, double(maxW) / std::max(1, w), double(maxH) / std::max(1, h)});
    // Rounding down stays within the limits, and a side never reaches 0: 4000 x 3 into 400 x 400
    // gives 400 x 1.
    const int ow = std::max(1, int(w * s)), oh = std::max(1, int(h * s));
    if (source.Empty() || (ow == w && oh == h)) {
        out.Assign(source);
        return;
    }
    TBitmap tmp;
    tmp.SetPalette(source.Palette());
    tmp.Allocate(ow, oh, source.PixelFormat());
    const int bpp = BytesPerPixel(source.PixelFormat());
    // Source columns are taken at pixel centres and worked out once for all rows: 10 columns into
    // 4 picks 1, 3, 6 and 8.
    std::vector<int> srcX(static_cast<std::size_t>(ow));
    for (int x = 0; x < ow; ++x)
        srcX[std::size_t(x)] = std::min(w - 1, int((x + 0.5) * w / ow));
    for (int y = 0; y < oh; ++y) {
        const std::uint8_t* s = source.ScanLine(std::min(h - 1, int((y + 0.5) * h / oh)));
        std::uint8_t* d = tmp.ScanLine(y);
        for (int x = 0; x < ow; ++x, d += bpp)
            std::memcpy(d, s + std::size_t(srcX[std::size_t(x)]) * bpp, std::size_t(bpp));
    }
    // out is first touched here, so an exception while reducing leaves it as it was.
    out.TakeFrom(tmp);
}

void ReadPicturePreview(const QString& path, int boxW, int boxH, TPicturePreview& out) {
    boxW = std::max(1, boxW);
    boxH = std::max(1, boxH);
    try {
        FileSource src(path); // refuses anything but a regular file before opening it
        TBitmap picture;
        if (StartsWith(src, {0xFF, 0xD8, 0xFF})) {
            TJpegInfo info;
            DecodeJpegReduced(src, path, boxW, boxH, picture, info);
            // The size comes from info because picture is already reduced.
            out.Width = info.Width;
            out.Height = info.Height;
            out.Format = JpegFormat(info);
        } else {
            // Entry 1 chooses the reader by content; LoadPicture opens the file itself, and src
            // serves only for the format text.
            LoadPicture(path, 1, picture);
            out.Width = picture.Width();
            out.Height = picture.Height();
            out.Format = StartsWith(src, {'B', 'M'}) ? BmpFormat(src)
                         : StartsWith(src, {0x89, 'P', 'N', 'G', 0x0D, 0x0A})
                             ? QStringLiteral("PNG")
                             : QString();
        }
        int keepW = 0, keepH = 0;
        KeepSize(out.Width, out.Height, boxW, boxH, keepW, keepH);
        ReduceToFit(picture, keepW, keepH, out.Picture);
    } catch (const std::bad_alloc&) {
        ThrowCannotOpen(path, "there is not enough memory");
    }
}

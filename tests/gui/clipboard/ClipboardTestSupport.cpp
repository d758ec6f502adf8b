/*
 * Builds test pictures and encoded files, passes them through the application's one clipboard, and
 * compares bitmaps with Qt images. PngHeaderOnly puts a file together by hand: PutChunk frames
 * each part using PutBigEndian and Crc32. Comparison works because PixelColor and QRgb keep their
 * channels at the same bit positions. The clipboard functions need a running QGuiApplication, and
 * each offer replaces what was there before.
 */
#include "ClipboardTestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

#include "toolkit/Clipboard.h"

// The right and bottom edges of `r` are exclusive, and `r` may reach outside the picture on any
// side.
void ExpectedBlock(const TBitmap& picture, const TRect& r, TBitmap& out) {
    out.Allocate(r.Width(), r.Height(), pf24bit);
    for (int j = 0; j < r.Height(); ++j) {
        std::uint8_t* row = out.ScanLine(j);
        for (int i = 0; i < r.Width(); ++i) {
            const int x = r.Left + i, y = r.Top + j;
            const bool inside = x >= 0 && y >= 0 && x < picture.Width() && y < picture.Height();
            // PixelColor is asked only for points inside. For a block starting at x = -7, the
            // first seven columns are white and the eighth is picture column 0.
            const TPaletteEntry c = inside ? picture.PixelColor(x, y) : 0xFFFFFFFFu;
            // Bytes go in as blue, green, red: 0xFF112233 becomes 33 22 11.
            row[3 * i] = c & 0xFF;
            row[3 * i + 1] = (c >> 8) & 0xFF;
            row[3 * i + 2] = (c >> 16) & 0xFF;
        }
    }
}

void ClipboardBitmap(TBitmap& out) {
    // Emptied first, so that an earlier picture in `out` cannot pass for the clipboard's.
    out.Clear();
    TClipboard::Instance().GetBitmap(out);
}

void OfferOnClipboard(const QString& mime, const QByteArray& bytes) {
    auto* data = new QMimeData();
    data->setData(mime, bytes);
    // The clipboard takes ownership of `data`, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Keeps JPEG loss as small as the encoder allows.
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

namespace {
// The CRC-32 that PNG uses, worked out bit by bit: it starts with all ones and is inverted at the
// end, so empty input gives 0. The mask in the inner loop is all ones when the low bit is set and
// zero otherwise, which applies the polynomial without a branch.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        // The cast keeps bytes above 0x7F from being sign-extended into the upper bits.
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(QByteArray& out, quint32 v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length counts only the data, while the checksum covers the type and the data.
void PutChunk(QByteArray& out, const char* type, const QByteArray& data) {
    PutBigEndian(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    out.append(typed);
    PutBigEndian(out, Crc32(typed));
}
} // namespace

QByteArray PngHeaderOnly(quint32 width, quint32 height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    PutBigEndian(ihdr, width);
    PutBigEndian(ihdr, height);
    // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace methods 0. The
    // header data is 13 bytes long whatever size it declares, so a huge picture still makes a tiny
    // file.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    PutChunk(png, "IHDR", ihdr);
    // A zlib stream of nothing: readers look for the first data chunk before they tell the
    // size, and decoding it would come to far too few rows.
    PutChunk(png, "IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    PutChunk(png, "IEND", QByteArray());
    return png;
}

// Channels wrap at 256: pixel (1, 0) is red 37, green 5, blue 104. Alpha varies only for ARGB32
// and is 255 for other formats. Painting is done in ARGB32 and converted last.
QImage PatternImage(int w, int h, QImage::Format format) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgba((x * 37 + y * 11) & 0xFF, (x * 5 + y * 71) & 0xFF,
                               (x * y + 3 * x + 101) & 0xFF,
                               format == QImage::Format_ARGB32 ? (x * 29 + y * 3) & 0xFF : 255));
    return img.convertToFormat(format);
}

::testing::AssertionResult SamePixels(const TBitmap& b, const QImage& image, int tolerance,
                                      bool withAlpha) {
    // Checked first, so that the loops below stay inside both pictures.
    if (b.Width() != image.width() || b.Height() != image.height())
        return ::testing::AssertionFailure() << "sizes differ: " << b.Width() << "x" << b.Height()
                                             << " vs " << image.width() << "x" << image.height();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const QRgb want = image.pixel(x, y);
            const TPaletteEntry got = b.PixelColor(x, y);
            // Goes through blue, green and red, and reaches alpha at shift 24 only on request. The
            // first channel that is off by more than the tolerance in either direction ends the
            // comparison.
            for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
                const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
                if (d > tolerance || d < -tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is " << std::hex << got
                           << ", expected " << want;
            }
        }
    return ::testing::AssertionSuccess();
}

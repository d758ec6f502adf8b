/*
 * Decodes PNG data embedded in a BMP into a bitmap of 8, 24 or 32 bits, whichever suits the image
 * Qt delivers. The size is checked before any pixels are decoded, and the result is built in a
 * temporary that is handed over at the end, so a failure on the way leaves the output untouched.
 */
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstring>

#include "files/BmpDecode.h"

namespace bmpread {

// Through Qt's reader, which knows every PNG colour type.
void DecodePng(const std::uint8_t* data, std::size_t len, TBitmap& out, std::int64_t maxBytes) {
    // fromRawData does not copy, so data must stay valid until the reader is done.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QSize size = reader.size();
    if (!size.isValid())
        Fail("the embedded PNG data cannot be read (" + reader.errorString().toStdString() + ")");
    // The final layout is not known yet, so the check assumes 4 bytes a pixel, the largest of the
    // three used below.
    CheckSize(size.width(), size.height(), pf32bit, maxBytes);
    QImage img = reader.read();
    if (img.isNull())
        Fail("the embedded PNG data cannot be read (" + reader.errorString().toStdString() + ")");
    TBitmap tmp;
    if (img.format() == QImage::Format_Grayscale8 || img.format() == QImage::Format_Indexed8 ||
        img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB) {
        bool grey = img.format() == QImage::Format_Grayscale8;
        // One-bit images are widened to one byte a pixel, so that the rows can be copied as they
        // are.
        if (!grey)
            img = img.convertToFormat(QImage::Format_Indexed8);
        tmp.Allocate(img.width(), img.height(), pf8bit);
        std::vector<TPaletteEntry> pal;
        if (grey) {
            // A grey image has no colour table, so a ramp is made: 128 becomes 0xFF808080.
            for (std::uint32_t v = 0; v < 256; ++v)
                pal.push_back(0xFF000000u | v << 16 | v << 8 | v);
        } else {
            for (QRgb c : img.colorTable())
                pal.push_back(c | 0xFF000000u);
        }
        tmp.SetPalette(std::move(pal));
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(tmp.ScanLine(y), img.constScanLine(y), std::size_t(img.width()));
        CompletePalette(tmp);
    } else if (img.hasAlphaChannel()) {
        // ARGB32 holds straight alpha, not premultiplied. Writing the channels one by one gives B
        // G R A bytes whatever the machine's byte order.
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
        // BGR888 already has the bytes in B, G, R order. Rows are copied singly because the two
        // bitmaps may pad them differently.
        img = img.convertToFormat(QImage::Format_BGR888);
        tmp.Allocate(img.width(), img.height(), pf24bit);
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(tmp.ScanLine(y), img.constScanLine(y), std::size_t(img.width()) * 3);
    }
    out.TakeFrom(tmp);
}

} // namespace bmpread

/*
 * Carries pictures between TBitmap and the Qt clipboard, in both directions by way of QImage.
 * Assign hands the clipboard an object that holds the image and encodes it on request. GetBitmap
 * tries that same object first, then encoded image data in order of preference, then Qt's own
 * image conversion, and checks the size before it fills the bitmap. Refresh keeps the cached flag
 * in step with the clipboard's change signal.
 */
#include "platform/Clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include <cstring>

#include "platform/Exception.h"
#include "platform/TBitmap.h"

namespace {

// RGB32 expects 0xFF in the top byte, so formats other than pf32bit get it set; pf32bit keeps its
// own alpha.
QImage ToQImage(const TBitmap& b) {
    QImage img(b.Width(), b.Height(),
               b.PixelFormat() == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < b.Height(); ++y) {
        auto* o = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < b.Width(); ++x)
            o[x] = b.PixelFormat() == pf32bit ? b.PixelColor(x, y)
                                              : (b.PixelColor(x, y) | 0xFF000000u);
    }
    return img;
}

// Encodes the picture only when a program asks for a format, so a copy costs nothing until
// someone pastes it.
class PictureMimeData : public QMimeData {
  public:
    explicit PictureMimeData(QImage image) : image_(std::move(image)) {}

    QStringList formats() const override {
        // QMimeData's hasImage and imageData look for application/x-qt-image, so without that
        // entry Qt would not see this object as an image.
        return {QStringLiteral("image/png"), QStringLiteral("image/bmp"),
                QStringLiteral("application/x-qt-image")};
    }
    bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

  protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        // imageData() ends up here and gets the QImage itself, with no encoding and decoding in
        // between.
        if (mime == QLatin1String("application/x-qt-image"))
            return image_;
        QByteArray fmt;
        if (mime == QLatin1String("image/png"))
            fmt = "PNG";
        else if (mime == QLatin1String("image/bmp"))
            fmt = "BMP";
        else
            return QMimeData::retrieveData(mime, type);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, fmt);
        writer.write(image_);
        return bytes;
    }

  private:
    QImage image_;
};

void FromQImage(const QImage& src, TBitmap& out) {
    const bool alpha = src.hasAlphaChannel();
    // Both target formats hold a pixel as one 32-bit 0xAARRGGBB value, so the loop below reads
    // either in the same way.
    QImage img = src.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The rows are built in tmp and handed over at the end, so an exception from Allocate leaves
    // out untouched.
    TBitmap tmp;
    tmp.Allocate(img.width(), img.height(), alpha ? pf32bit : pf24bit, false);
    for (int y = 0; y < img.height(); ++y) {
        const auto* s = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        std::uint8_t* d = tmp.ScanLine(y);
        if (alpha) {
            std::memcpy(d, s, std::size_t(img.width()) * 4);
        } else {
            for (int x = 0; x < img.width(); ++x, d += 3) {
                // Stored as blue, green, red: 0xFF102030 becomes the bytes 30 20 10 (hex).
                d[0] = s[x] & 0xFF;
                d[1] = (s[x] >> 8) & 0xFF;
                d[2] = (s[x] >> 16) & 0xFF;
            }
        }
    }
    out.TakeFrom(tmp);
}

} // namespace

TClipboard& TClipboard::Instance() {
    // Created at first use, which must come after the application object exists. It is not
    // deleted, so no destructor runs during static destruction.
    static TClipboard* instance = new TClipboard();
    return *instance;
}

TClipboard::TClipboard() {
    QClipboard* cb = QGuiApplication::clipboard();
    connect(cb, &QClipboard::dataChanged, this, &TClipboard::Refresh);
    // Picks up what was on the clipboard before the signal was connected.
    Refresh();
}

void TClipboard::Refresh() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    bool has = false;
    if (mime) {
        if (mime->hasImage()) {
            has = true;
        } else {
            // Without an image Qt recognises, one format name that starts with image/ is enough.
            // The data itself is not fetched here, so GetBitmap can still fail.
            for (const QString& f : mime->formats())
                if (f.startsWith(QLatin1String("image/"))) {
                    has = true;
                    break;
                }
        }
    }
    hasPicture_ = has;
}

void TClipboard::Assign(const TBitmap& bitmap) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (bitmap.Empty()) {
        cb->clear();
    } else {
        // The clipboard takes ownership of the object.
        cb->setMimeData(new PictureMimeData(ToQImage(bitmap)));
    }
    // HasFormat is right as soon as Assign returns, without waiting for the signal.
    Refresh();
}

bool TClipboard::GetBitmap(TBitmap& bitmap) const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return false;
    // Our own copy in this process: the image is at hand.
    if (auto* own = dynamic_cast<const PictureMimeData*>(mime)) {
        QImage img = qvariant_cast<QImage>(own->imageData());
        CheckPictureSize(img.width(), img.height(), img.hasAlphaChannel() ? pf32bit : pf24bit);
        FromQImage(img, bitmap);
        return true;
    }
    // Another program's picture: read its encoded bytes, checking the size before decoding.
    QStringList candidates;
    for (const QString& f : mime->formats())
        if (f.startsWith(QLatin1String("image/")))
            candidates << f;
    // PNG has rank 0, BMP 1 and the rest 2; formats of equal rank have no guaranteed order.
    std::sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
        auto rank = [](const QString& f) {
            return f == QLatin1String("image/png") ? 0 : f == QLatin1String("image/bmp") ? 1 : 2;
        };
        return rank(a) < rank(b);
    });
    for (const QString& f : candidates) {
        QByteArray bytes = mime->data(f);
        if (bytes.isEmpty())
            continue;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The limit counts megabytes: four times MaxPictureBytes, plus 1. The 1 keeps it above
        // zero, which Qt takes as no limit.
        reader.setAllocationLimit(int(MaxPictureBytes / (1024 * 1024)) * 4 + 1);
        // The size is invalid when the reader cannot tell it before decoding; then the check after
        // read() has to do. Alpha is not known yet either, so four bytes per pixel are assumed.
        const QSize size = reader.size();
        if (size.isValid())
            CheckPictureSize(size.width(), size.height(), pf32bit);
        QImage img = reader.read();
        // A format that does not decode is passed over for the next candidate.
        if (img.isNull())
            continue;
        CheckPictureSize(img.width(), img.height(), img.hasAlphaChannel() ? pf32bit : pf24bit);
        FromQImage(img, bitmap);
        return true;
    }
    // Last resort for a source whose image Qt can supply although none of its image/ formats could
    // be read.
    if (mime->hasImage()) {
        QImage img = qvariant_cast<QImage>(mime->imageData());
        if (!img.isNull()) {
            CheckPictureSize(img.width(), img.height(), img.hasAlphaChannel() ? pf32bit : pf24bit);
            FromQImage(img, bitmap);
            return true;
        }
    }
    return false;
}

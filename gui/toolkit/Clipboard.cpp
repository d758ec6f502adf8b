#include "toolkit/Clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <typeinfo>

#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TBitmap.h"
#include "files/PngCodec.h"

namespace {

const QString QtImageFormat = QStringLiteral("application/x-qt-image");

// What other programs are offered, best first. Only lossless formats: a program that wants
// JPEG converts from these. Older programs ask for BMP under "image/x-bmp".
const QStringList& OfferedFormats() {
    static const QStringList formats{QStringLiteral("image/png"), QStringLiteral("image/bmp"),
                                     QStringLiteral("image/x-bmp")};
    return formats;
}

// The standard name of a picture type that programs also offer under other names.
QString CanonicalPictureType(const QString& mime) {
    static const QHash<QString, QString> aliases{
        {QStringLiteral("image/x-bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("image/x-ms-bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("image/x-win-bitmap"), QStringLiteral("image/bmp")},
        {QStringLiteral("image/x-png"), QStringLiteral("image/png")},
        {QStringLiteral("image/jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("image/pjpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("image/tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("image/x-icon"), QStringLiteral("image/vnd.microsoft.icon")},
    };
    const QString lower = mime.toLower();
    if (auto it = aliases.find(lower); it != aliases.end())
        return *it;
    const QMimeType type = QMimeDatabase().mimeTypeForName(lower);
    return type.isValid() ? type.name() : lower;
}

// Picture types Qt can decode with the image plugins present.
bool Readable(const QString& mime) {
    static const QSet<QString> readable = [] {
        QSet<QString> s;
        for (const QByteArray& m : QImageReader::supportedMimeTypes())
            s.insert(QString::fromLatin1(m).toLower());
        return s;
    }();
    return mime.startsWith(QLatin1String("image/"), Qt::CaseInsensitive) &&
           readable.contains(CanonicalPictureType(mime));
}

// Lossless formats first; JPEG last, since any other offer of the same picture is better.
int Preference(const QString& mime) {
    const QString c = CanonicalPictureType(mime);
    if (c == QLatin1String("image/png"))
        return 0;
    if (c == QLatin1String("image/bmp"))
        return 1;
    if (c == QLatin1String("image/tiff"))
        return 2;
    if (c == QLatin1String("image/jpeg"))
        return 4;
    return 3;
}

// The readable picture types the data offers, best first.
QStringList PictureCandidates(const QMimeData& mime) {
    QStringList out;
    for (const QString& f : mime.formats())
        if (Readable(f) && !out.contains(f))
            out << f;
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return Preference(a) < Preference(b);
    });
    return out;
}

// Decodes another program's encoded picture. The declared size is checked before anything
// is decoded, so a small file that claims a huge picture is refused before the allocation.
// Returns false with the reader's reason when the bytes are not a picture.
bool Decode(const QByteArray& bytes, TBitmap& out, QString& error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Room for the largest accepted picture even if Qt decodes it at 16 bits a channel.
    reader.setAllocationLimit(int((MaxPictureBytes / 3 * 8) >> 20) + 1);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QImage::Format f = reader.imageFormat();
        const bool alpha = f != QImage::Format_Invalid && QImage(1, 1, f).hasAlphaChannel();
        CheckPictureSize(size.width(), size.height(), alpha ? pf32bit : pf24bit);
    }
    // PNG, the usual offer of other programs, goes straight into the picture's rows through
    // the program's own reader: through a QImage it would be held twice more while converted.
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (bytes.startsWith(QByteArray::fromRawData(signature, 8))) {
        TBitmap decoded;
        try {
            DecodePngMemory(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            std::size_t(bytes.size()), QStringLiteral("clipboard.png"), decoded);
        } catch (const Exception& e) {
            error = QString::fromStdString(e.what());
            error.remove(QStringLiteral("Cannot open clipboard.png: "));
            return false;
        }
        // A clip is pixels alone, in the pixel formats a paste takes.
        decoded.SetMeta(nullptr);
        decoded.SetStorage(TStorage{});
        if (decoded.PixelFormat() == pf8bit)
            decoded.SetPixelFormat(pf24bit);
        out.TakeFrom(decoded);
        return true;
    }
    const QImage img = reader.read();
    if (img.isNull()) {
        error = reader.errorString();
        return false;
    }
    BitmapFromQImage(img, out);
    return true;
}

// Encodes the picture only when a program asks for a format, so a copy costs little until
// someone pastes it. In this process the image is taken as it is. Qt's X11 and Wayland
// clipboards ask formats() for the offer and imageData() (through hasImage()) for the
// pixels, which they then encode by the requested type themselves; retrieveData serves the
// encoded types to anyone in this process who asks for them by name.
class PictureMimeData : public QMimeData {
  public:
    explicit PictureMimeData(QImage image) : image_(std::move(image)) {}

    const QImage& Image() const { return image_; }

    // application/x-qt-image is deliberately not listed: Qt would then offer every format it
    // writes, JPEG and the rest included, beside the lossless ones.
    QStringList formats() const override { return OfferedFormats(); }
    bool hasFormat(const QString& mime) const override {
        return mime == QtImageFormat || OfferedFormats().contains(mime);
    }

  protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        if (mime == QtImageFormat)
            return image_;
        if (!OfferedFormats().contains(mime))
            return QMimeData::retrieveData(mime, type);
        const QByteArray fmt = mime == QLatin1String("image/png") ? "PNG" : "BMP";
        auto it = encoded_.find(fmt);
        if (it == encoded_.end()) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, fmt);
            if (!writer.write(image_))
                return QVariant();
            it = encoded_.insert(fmt, bytes);
        }
        return *it;
    }

  private:
    QImage image_;
    mutable QHash<QByteArray, QByteArray> encoded_;
};

// A QMimeData made in this process (not one standing for another program's offer, which is
// a subclass of Qt's): its image is already decoded, so it can be taken as it is.
const QImage* InProcessImage(const QMimeData* mime, QImage& holder) {
    if (auto* own = dynamic_cast<const PictureMimeData*>(mime))
        return &own->Image();
    if (typeid(*mime) == typeid(QMimeData) && mime->hasImage()) {
        holder = qvariant_cast<QImage>(mime->imageData());
        if (!holder.isNull())
            return &holder;
    }
    return nullptr;
}

} // namespace

TClipboard& TClipboard::Instance() {
    static TClipboard* instance = new TClipboard();
    return *instance;
}

TClipboard::TClipboard() {
    QClipboard* cb = QGuiApplication::clipboard();
    connect(cb, &QClipboard::dataChanged, this, &TClipboard::Refresh);
    Refresh();
}

bool TClipboard::OffersPicture(const QMimeData* mime) {
    if (!mime)
        return false;
    if (dynamic_cast<const PictureMimeData*>(mime))
        return true;
    if (typeid(*mime) == typeid(QMimeData) && mime->hasImage())
        return true;
    return !PictureCandidates(*mime).isEmpty();
}

void TClipboard::Refresh() {
    hasPicture_ = OffersPicture(QGuiApplication::clipboard()->mimeData());
    emit Refreshed();
}

void TClipboard::Assign(const TBitmap& bitmap) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (bitmap.Empty())
        cb->clear();
    else
        cb->setMimeData(new PictureMimeData(BitmapToQImage(bitmap)));
    Refresh();
}

bool TClipboard::GetBitmap(TBitmap& bitmap, const Runner& run) const {
    const Runner direct = [](const std::function<void()>& f) { f(); };
    const Runner& decodeBy = run ? run : direct;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return false;
    QImage holder;
    if (const QImage* img = InProcessImage(mime, holder)) {
        const QImage own = *img;
        TBitmap taken;
        decodeBy([&own, &taken] { BitmapFromQImage(own, taken); });
        bitmap.TakeFrom(taken);
        return true;
    }
    // Another program's offer. Its data is fetched now; an owner that has gone or changed
    // its offer since then gives no bytes, which is no error.
    QString error;
    bool anyBytes = false;
    for (const QString& f : PictureCandidates(*mime)) {
        const QByteArray bytes = mime->data(f);
        if (bytes.isEmpty())
            continue;
        anyBytes = true;
        TBitmap decoded;
        bool ok = false;
        decodeBy([&] { ok = Decode(bytes, decoded, error); });
        if (ok) {
            bitmap.TakeFrom(decoded);
            return true;
        }
    }
    if (anyBytes)
        throw Exception("The picture on the clipboard cannot be read: " + error.toStdString());
    return false;
}

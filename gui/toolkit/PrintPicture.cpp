#include "toolkit/PrintPicture.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <lcms2.h>

#include "base/Exception.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TBitmap.h"
#include "files/ColourProfiles.h"

namespace {

constexpr double ScreenPixelsPerInch = 96;

// The picture's colours from its profile to sRGB, which is what printers and PDF readers take
// plain RGB to be, in place (the image's 32-bit pixels are B G R A in memory). A profile that
// is not RGB or that LittleCMS cannot read leaves the colours as stored, as the view does.
void ToSrgb(QImage& image, const TBitmap& picture) {
    if (!picture.Meta())
        return;
    const std::vector<std::uint8_t>& icc = picture.Meta()->Profile();
    if (icc.empty() || ProfileColourSpace(icc) != IccRgb)
        return;
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!from)
        return;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = srgb ? cmsCreateTransform(from, TYPE_BGRA_8, srgb, TYPE_BGRA_8,
                                                        INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA)
                                   : nullptr;
    if (transform) {
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            cmsDoTransform(transform, row, row, cmsUInt32Number(image.width()));
        }
        cmsDeleteTransform(transform);
    }
    if (srgb)
        cmsCloseProfile(srgb);
    cmsCloseProfile(from);
}

QString PrinterName(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                         : printer.printerName();
}

} // namespace

QSizeF PixelsPerInch(const TResolution& r) {
    if (!r.Known())
        return {ScreenPixelsPerInch, ScreenPixelsPerInch};
    switch (r.unit) {
    case TResolution::Inch:
        return {r.x, r.y};
    case TResolution::Centimetre:
        return {r.x * 2.54, r.y * 2.54};
    case TResolution::None:
        break;
    }
    return {ScreenPixelsPerInch, ScreenPixelsPerInch * r.y / r.x};
}

void PrintPicture(QPrinter& printer, const TBitmap& picture, TPrintPlacement placement) {
    QImage image = BitmapToQImage(picture);
    ToSrgb(image, picture);
    // Paper is white: what shows through transparent parts on the screen's checkerboard is
    // white on the page, whether or not the printer's driver takes an alpha channel.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter onWhite(&flat);
        onWhite.drawImage(0, 0, image);
        onWhite.end();
        image = std::move(flat);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(QStringLiteral("The picture could not be printed: %1 cannot be written.")
                            .arg(PrinterName(printer))
                            .toStdString());
    // The painter's origin is the printable area's top-left corner, in the printer's dots.
    const QSizeF area = printer.pageRect(QPrinter::DevicePixel).size();
    const double dots = printer.resolution();
    QSizeF size;
    if (placement == TPrintPlacement::AtResolution) {
        const QSizeF ppi = picture.Meta() ? PixelsPerInch(picture.Meta()->resolution)
                                          : PixelsPerInch(TResolution{});
        size = QSizeF(image.width() / ppi.width() * dots, image.height() / ppi.height() * dots);
    } else {
        size = QSizeF(image.width(), image.height());
    }
    if (placement == TPrintPlacement::FitPage || size.width() > area.width() ||
        size.height() > area.height())
        size.scale(area, Qt::KeepAspectRatio);
    const QRectF target(
        QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    // A PDF file holds the pixels as they are, not JPEG-compressed.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(target, image);
    if (!painter.end())
        throw Exception(QStringLiteral("The picture could not be printed to %1.")
                            .arg(PrinterName(printer))
                            .toStdString());
}

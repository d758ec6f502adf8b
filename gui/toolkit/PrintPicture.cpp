#include "toolkit/PrintPicture.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

#include "base/Exception.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TBitmap.h"

namespace {

constexpr double ScreenPixelsPerInch = 96;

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

// File > Print...: the committed picture on one page, through the desktop's print dialog, to a
// printer or a PDF file.
#include <QEvent>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QVBoxLayout>

#include "bitmap/PictureMeta.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"
#include "toolkit/PrintPicture.h"
#include "toolkit/TDialog.h"
#include "toolkit/WindowPlacement.h"

namespace {

// Qt's print dialog grows downwards when its options are shown; it is moved up as far as it
// must to stay on the screen (small screens, a scale factor of 2).
class TKeepOnScreen : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            const QRect available = window->screen()->availableGeometry();
            const QRect outer = window->frameGeometry();
            const QPoint at = PlaceInside(outer.size(), outer.topLeft(), available);
            if (at != outer.topLeft())
                window->move(window->pos() + (at - outer.topLeft()));
        }
        return false;
    }
};

QString PixelsPerInchText(const TBitmap& picture) {
    const TResolution r = picture.Meta() ? picture.Meta()->resolution : TResolution{};
    const QSizeF ppi = PixelsPerInch(r);
    const QString number =
        qFuzzyCompare(ppi.width(), ppi.height())
            ? QString::number(ppi.width(), 'g', 4)
            : QStringLiteral("%1 x %2").arg(ppi.width(), 0, 'g', 4).arg(ppi.height(), 0, 'g', 4);
    return r.Known() && r.unit != TResolution::None
               ? QStringLiteral("%1 pixels per inch").arg(number)
               : QStringLiteral("%1 pixels per inch; the file gives none").arg(number);
}

} // namespace

QPrinter& TForm1::ThePrinter() {
    if (!Printer1)
        Printer1 = std::make_shared<QPrinter>(QPrinter::HighResolution);
    return *Printer1;
}

void TForm1::Print1Click(QObject*) {
    QPrinter& printer = ThePrinter();
    const QString name = PictureFileName.isEmpty() ? QStringLiteral("Untitled")
                                                   : QFileInfo(PictureFileName).fileName();
    printer.setDocName(name);
    // The committed picture: a selection frame or a clip still being placed is not part of it.
    const TBitmap& picture = Editor.BackupBitmap;

    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print %1").arg(name));
    // The dialog's own options (copies, pages, the printer's) with a tab of the picture's.
    auto* options = new QWidget;
    options->setObjectName(QStringLiteral("PrintPictureTab"));
    options->setWindowTitle(QStringLiteral("Picture"));
    auto* placement = new TRadioGroup(options);
    placement->setObjectName(QStringLiteral("PrintPlacementGroup"));
    placement->setTitle(QStringLiteral("Size on the page"));
    placement->SetItems(
        {QStringLiteral("&Fitted to the page"),
         QStringLiteral("&At its resolution (%1)").arg(PixelsPerInchText(picture))});
    placement->SetItemIndex(PrintPlacement);
    auto* layout = new QVBoxLayout(options);
    layout->addWidget(placement);
    layout->addStretch();
    dialog.setOptionTabs({options});
    // One page is printed: there is no range of pages to choose.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.installEventFilter(new TKeepOnScreen(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintPlacement = placement->ItemIndex() < 0 ? 0 : placement->ItemIndex();
    BusyCursor busy;
    PrintPicture(printer, picture, TPrintPlacement(PrintPlacement));
}

// The commands that the layout does not hold: each is made here, after the layout's own items
// of its menu, with its key, and bound to its handler.
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

namespace {

// A command with its menu item (before the item `before`, or at the menu's end without one).
QAction* MakeCommand(QWidget* owner, QMenu* menu, const char* name, const QString& caption,
                     const QList<QKeySequence>& keys, QAction* before = nullptr) {
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    menu->insertAction(before, action);
    return action;
}

} // namespace

void TForm1::BindCommands() {
    // The status bar's panel for what the picture is, after the pointer's position.
    PicturePanel1 = new QLabel(StatusBar1);
    PicturePanel1->setObjectName(QStringLiteral("PicturePanel1"));
    PicturePanel1->setFrameShape(QFrame::Panel);
    PicturePanel1->setFrameShadow(QFrame::Sunken);
    StatusLayout->insertWidget(StatusLayout->indexOf(StatusPanel1) + 1, PicturePanel1);

    auto bind = [this](QAction* action, void (TForm1::*handler)(QObject*)) {
        connect(action, &QAction::triggered, this,
                Guarded([this, handler, action](auto&&...) { (this->*handler)(action); }));
    };
    // File: Open, Save, then these.
    QAction* afterSave = File1->actions().value(File1->actions().indexOf(Save1) + 1);
    New1 =
        MakeCommand(this, File1, "New1", QStringLiteral("New..."), {QKeySequence::New}, afterSave);
    Revert1 = MakeCommand(this, File1, "Revert1", QStringLiteral("Revert"), {}, afterSave);
    bind(New1, &TForm1::New1Click);
    bind(Revert1, &TForm1::Revert1Click);

    // Edit: Cut, Copy, then these, then Paste, which Undo and Redo follow behind a separator.
    Delete1 = MakeCommand(this, Edit1, "Delete1", QStringLiteral("Delete"),
                          {QKeySequence(Qt::Key_Delete)}, Paste1);
    SelectAll1 = MakeCommand(this, Edit1, "SelectAll1", QStringLiteral("Select All"),
                             {QKeySequence(Qt::CTRL | Qt::Key_A)}, Paste1);
    Deselect1 = MakeCommand(this, Edit1, "Deselect1", QStringLiteral("Deselect"),
                            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)}, Paste1);
    bind(Delete1, &TForm1::Delete1Click);
    bind(SelectAll1, &TForm1::SelectAll1Click);
    bind(Deselect1, &TForm1::Deselect1Click);

    View1->addSeparator();
    // Ctrl+= is where Ctrl++ is on keyboards whose plus needs Shift.
    ZoomIn1 = MakeCommand(
        this, View1, "ZoomIn1", QStringLiteral("Zoom In"),
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOut1 = MakeCommand(this, View1, "ZoomOut1", QStringLiteral("Zoom Out"),
                           {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    ActualSize1 = MakeCommand(this, View1, "ActualSize1", QStringLiteral("Actual Size"),
                              {QKeySequence(Qt::CTRL | Qt::Key_0)});
    FitToWindow1 = MakeCommand(this, View1, "FitToWindow1", QStringLiteral("Fit to Window"),
                               {QKeySequence(Qt::CTRL | Qt::Key_B)});
    bind(ZoomIn1, &TForm1::ZoomIn1Click);
    bind(ZoomOut1, &TForm1::ZoomOut1Click);
    bind(ActualSize1, &TForm1::ActualSize1Click);
    bind(FitToWindow1, &TForm1::FitToWindow1Click);
}

namespace {

int BitsPerPixel(TPixelFormat pf) {
    return 8 * BytesPerPixel(pf);
}

// What the picture is, and the scale it is shown at: "6000 x 4000, 24 bits, 25%".
QString PictureSummary(const TBitmap& picture, float scaleFactor) {
    return QStringLiteral("%1 x %2, %3 bits, %4%")
        .arg(picture.Width())
        .arg(picture.Height())
        .arg(BitsPerPixel(picture.PixelFormat()))
        .arg(qRound(100.0 / scaleFactor));
}

} // namespace

// What is on view: during a dialog's preview in the view, the preview's size and format.
void TForm1::ShowPictureSummary() {
    const TBitmap& shown = WorkingBitmap();
    const QString summary =
        PicturePresent(shown) ? PictureSummary(shown, Editor.ScaleFactor) : QString();
    if (PicturePanel1->text() != summary)
        PicturePanel1->setText(summary);
}

void TForm1::EnableCommands(bool P) {
    ShowPictureSummary();
    // While a pasted clip is being placed, the marks are the clip's (Escape on the view takes
    // it back): the selection commands wait until it is placed.
    const bool placing = Editor.Tool == ToolPlaceClip;
    Revert1->setEnabled(!PictureFileName.isEmpty());
    Delete1->setEnabled(P && !placing);
    SelectAll1->setEnabled(P && !placing);
    Deselect1->setEnabled(P && !placing);
    ZoomIn1->setEnabled(P);
    ZoomOut1->setEnabled(P);
    ActualSize1->setEnabled(P);
    FitToWindow1->setEnabled(P);
}

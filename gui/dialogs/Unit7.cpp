#include "dialogs/Unit7.h"

#include "mainwindow/Unit1.h"
#include "ops/PictureOps.h"
#include "toolkit/Guard.h"

TLowPassDlg* LowPassDlg = nullptr;

TLowPassDlg::TLowPassDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
    connect(ScrollBar1, &QScrollBar::valueChanged, this,
            Guarded([this](int) { ScrollBar1Change(ScrollBar1); }));
}

// The preview starts afresh from the committed picture at each move and takes its size; all
// passes run at full resolution, so fifteen of them over a large picture take a moment.
void TLowPassDlg::ScrollBar1Change(QObject*) {
    if (!Form1)
        return;
    TBitmap& preview = Image1->Picture();
    {
        BusyCursor busy;
        preview.Assign(Form1->Editor.BackupBitmap);
        LowPassPicture(preview, ScrollBar1->value());
    }
    Image1->update();
    repaint();
}

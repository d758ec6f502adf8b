#include "dialogs/Unit6.h"

#include "mainwindow/Unit1.h"
#include "ops/ByteRaster.h"
#include "ops/Kernels.h"
#include "toolkit/Guard.h"

TThresholdDlg* ThresholdDlg = nullptr;

TThresholdDlg::TThresholdDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
    connect(ScrollBar1, &QScrollBar::valueChanged, this,
            Guarded([this](int) { ScrollBar1Change(ScrollBar1); }));
}

// The preview starts afresh from the committed picture at each move, at full resolution.
// The kernel writes only the part that the committed picture and the preview both cover, so
// a committed picture smaller than the preview is never read past its end; the rest of the
// preview keeps the picture it was opened with.
void TThresholdDlg::ScrollBar1Change(QObject*) {
    if (!Form1)
        return;
    const int threshold = ScrollBar1->value();
    {
        BusyCursor busy;
        ThresholdRaster(ConstRasterOf(Form1->Editor.BackupBitmap), RasterOf(Image1->Picture()),
                        threshold);
    }
    Image1->update();
    repaint();
}

// Image Processing > Complement, Thresholding, LowPass Filtering and View > Flip/Rotate.
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"
#include "ops/PictureOps.h"
#include "toolkit/Guard.h"

namespace {

// Every opening of a preview dialog shows the picture as it stands, squeezed into the
// 200 x 200 preview; the preview itself is computed only when the scroll bar moves.
void PreparePreview(TImage& preview, const TBitmap& picture) {
    preview.SetAutoSize(false);
    preview.SetStretch(true);
    preview.Picture().Assign(picture);
}

} // namespace

// The pixel operations write through the row addresses, which does not by itself make the
// view redraw; each command therefore repaints the window when it is done.

void TForm1::Complement1Click(QObject*) {
    {
        BusyCursor busy;
        ComplementPicture(WorkingBitmap());
    }
    Commit(WorkingBitmap(), Editor.BackupBitmap);
    MarkEdited(Editor);
    Image1->update();
    repaint();
}

void TForm1::Thresholding1Click(QObject*) {
    PreparePreview(*ThresholdDlg->Image1, WorkingBitmap());
    if (ThresholdDlg->ShowModal() == mrOk) {
        const int threshold = ThresholdDlg->ScrollBar1->value();
        {
            BusyCursor busy;
            ThresholdPicture(WorkingBitmap(), threshold);
        }
        Commit(WorkingBitmap(), Editor.BackupBitmap);
        MarkEdited(Editor);
    }
    Image1->update();
    repaint();
}

void TForm1::LowPassFiltering1Click(QObject*) {
    PreparePreview(*LowPassDlg->Image1, WorkingBitmap());
    if (LowPassDlg->ShowModal() != mrOk)
        return;
    const int passes = LowPassDlg->ScrollBar1->value();
    {
        BusyCursor busy;
        LowPassPicture(WorkingBitmap(), passes);
    }
    Image1->update();
    repaint();
    Commit(WorkingBitmap(), Editor.BackupBitmap);
    if (passes > 0)
        MarkEdited(Editor);
}

// The picture keeps its own pixel format and palette: whole pixels move, so a colour picture
// keeps every colour, and an 8-bit one comes out byte for byte as the byte mapping gives.
void TForm1::FlipRotate1Click(QObject*) {
    if (FlipRotateDlg->ShowModal() != mrOk)
        return;
    const int code = FlipRotateDlg->RadioGroup1->ItemIndex();
    // With no item checked no mapping applies: the picture stays as it is and is committed.
    if (code >= 0 && code <= 3) {
        BusyCursor busy;
        FlipRotatePicture(WorkingBitmap(), code);
        MarkEdited(Editor);
    }
    Commit(WorkingBitmap(), Editor.BackupBitmap);
    Image1->update();
    repaint();
}

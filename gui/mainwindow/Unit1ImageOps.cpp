// Image Processing > Complement, Thresholding, LowPass Filtering and View > Flip/Rotate.
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"
#include "ops/PictureOps.h"
#include "toolkit/Guard.h"

// The operations write the picture's pixels, and the picture tells the view which area
// changed; so the commands do not repaint.

void TForm1::Complement1Click(QObject*) {
    {
        BusyCursor busy;
        ComplementPicture(WorkingBitmap());
    }
    Commit(WorkingBitmap(), Editor.BackupBitmap);
    MarkEdited(Editor);
}

void TForm1::Thresholding1Click(QObject*) {
    if (ThresholdDlg->ShowModal(WorkingBitmap(), Editor.BackupBitmap) == mrOk) {
        const int threshold = ThresholdDlg->ScrollBar1->value();
        {
            BusyCursor busy;
            ThresholdPicture(WorkingBitmap(), threshold);
        }
        Commit(WorkingBitmap(), Editor.BackupBitmap);
        MarkEdited(Editor);
    }
}

void TForm1::LowPassFiltering1Click(QObject*) {
    if (LowPassDlg->ShowModal(WorkingBitmap(), Editor.BackupBitmap) != mrOk)
        return;
    const int passes = LowPassDlg->ScrollBar1->value();
    {
        BusyCursor busy;
        LowPassPicture(WorkingBitmap(), passes);
    }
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
}

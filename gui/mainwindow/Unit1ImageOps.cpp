// Image Processing > Complement, Thresholding, LowPass Filtering and View > Flip/Rotate.
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"
#include "ops/PictureOps.h"
#include "toolkit/Guard.h"
#include "toolkit/LongWork.h"

namespace {

// Runs op(picture, result) as long work on the working picture and puts the result in its
// place. The picture on view is only read meanwhile; a cancel or an error leaves it as it
// was, and the caller's commit does not happen.
template <class Op> void Apply(TForm1& form, const QString& label, Op op) {
    TBitmap& working = form.WorkingBitmap();
    if (working.Empty())
        return;
    const TBitmap& source = working;
    TBitmap result;
    RunLongWork(&form, label, [&source, &result, &op] {
        op(source, result);
        WorkCheck();
    });
    working.TakeFrom(result);
}

// Calls show(picture) with the picture as a restore would leave it on view (the committed
// picture drawn over the shown one), leaving the shown picture and its marks alone.
template <class Show> int WithRestored(const TBitmap& shown, const TBitmap& committed, Show show) {
    if (committed.Empty() ||
        (shown.Width() == committed.Width() && shown.Height() == committed.Height() &&
         shown.PixelFormat() == committed.PixelFormat()))
        return show(committed.Empty() ? shown : committed);
    TBitmap restored;
    restored.Assign(shown);
    Restore(restored, committed);
    return show(restored);
}

} // namespace

// The picture that takes the working picture's place tells the view that it changed; so the
// commands do not repaint.
//
// Each command starts from the committed picture: a selection frame or a clip still being
// placed is not part of the picture, so it is wiped first (as Copy does), never processed.
// The commands with a dialog wipe them only once the user confirms: Cancel leaves the frame
// and the clip on view as they were, and the preview shows the committed picture.

void TForm1::Complement1Click(QObject*) {
    Restore(WorkingBitmap(), Editor.BackupBitmap);
    Apply(*this, QStringLiteral("Complement"),
          [](const TBitmap& s, TBitmap& r) { ComplementPicture(s, r); });
    CommitEdit(WorkingBitmap(), Editor);
}

void TForm1::Thresholding1Click(QObject*) {
    if (WithRestored(WorkingBitmap(), Editor.BackupBitmap, [this](const TBitmap& shown) {
            return ThresholdDlg->ShowModal(shown, Editor.BackupBitmap);
        }) == mrOk) {
        Restore(WorkingBitmap(), Editor.BackupBitmap);
        const int threshold = ThresholdDlg->ScrollBar1->value();
        Apply(*this, QStringLiteral("Thresholding"),
              [threshold](const TBitmap& s, TBitmap& r) { ThresholdPicture(s, r, threshold); });
        CommitEdit(WorkingBitmap(), Editor);
    }
}

void TForm1::LowPassFiltering1Click(QObject*) {
    if (WithRestored(WorkingBitmap(), Editor.BackupBitmap, [this](const TBitmap& shown) {
            return LowPassDlg->ShowModal(shown, Editor.BackupBitmap);
        }) != mrOk)
        return;
    Restore(WorkingBitmap(), Editor.BackupBitmap);
    const int passes = LowPassDlg->ScrollBar1->value();
    if (passes > 0)
        Apply(*this, QStringLiteral("LowPass filtering"),
              [passes](const TBitmap& s, TBitmap& r) { LowPassPicture(s, r, passes); });
    CommitEdit(WorkingBitmap(), Editor);
}

// The picture keeps its own pixel format and palette: whole pixels move, so a colour picture
// keeps every colour, and an 8-bit one keeps each pixel's byte.
void TForm1::FlipRotate1Click(QObject*) {
    if (FlipRotateDlg->ShowModal() != mrOk)
        return;
    Restore(WorkingBitmap(), Editor.BackupBitmap);
    // With no item checked no mapping applies: the picture stays as it is and is committed.
    if (const std::optional<TFlipRotate> how = FlipRotateDlg->Choice()) {
        Apply(*this, QStringLiteral("Flip/Rotate"),
              [how](const TBitmap& s, TBitmap& r) { FlipRotatePicture(s, r, *how); });
    }
    CommitEdit(WorkingBitmap(), Editor);
}

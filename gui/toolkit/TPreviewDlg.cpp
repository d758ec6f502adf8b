/*
 * Runs one operation on the committed picture at each move of the scroll bar and puts the result
 * in the preview control. BindPreview must come before ShowModal, which uses the pointers it
 * stores.
 */
#include "toolkit/TPreviewDlg.h"

#include <QScrollBar>

#include "bitmap/TBitmap.h"
#include "ops/Operations.h"
#include "toolkit/Guard.h"
#include "toolkit/TImage.h"

TPreviewDlg::TPreviewDlg(QWidget* owner) : TDialog(owner) {}

void TPreviewDlg::BindPreview(TImage* preview, QScrollBar* scrollBar, const TOperation& operation) {
    operation_ = &operation;
    preview_ = preview;
    scrollBar_ = scrollBar;
    connect(scrollBar_, &QScrollBar::valueChanged, this,
            Guarded([this](int) { ScrollBar1Change(scrollBar_); }));
}

// Every opening shows the picture as it stands; the preview itself is computed only when the
// scroll bar moves.
int TPreviewDlg::ShowModal(const TBitmap& shown, const TBitmap& committed) {
    preview_->SetAutoSize(false);
    preview_->SetStretch(true);
    preview_->Picture().Assign(shown);
    committed_ = &committed;
    // Clears committed_ through the reference on every way out, an exception included, so that a
    // later scroll bar change finds null and does nothing.
    struct Forget {
        const TBitmap*& committed;
        ~Forget() { committed = nullptr; }
    } forget{committed_};
    return TDialog::ShowModal();
}

void TPreviewDlg::ScrollBar1Change(QObject*) {
    if (!committed_)
        return;
    BusyCursor busy;
    operation_->Preview(*committed_, preview_->Picture(), TOperationArgs{{scrollBar_->value()}});
}

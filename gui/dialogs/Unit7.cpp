#include "dialogs/Unit7.h"

#include "bitmap/TBitmap.h"
#include "ops/PictureOps.h"

TLowPassDlg* LowPassDlg = nullptr;

TLowPassDlg::TLowPassDlg(QWidget* owner) : TPreviewDlg(owner) {
    setupUi(this);
    BindButtons();
    BindPreview(Image1, ScrollBar1);
}

// The preview takes the committed picture's size; fifteen passes over a large picture take a
// moment.
void TLowPassDlg::ComputePreview(const TBitmap& committed, TBitmap& preview, int passes) {
    preview.Assign(committed);
    LowPassPicture(preview, passes);
}

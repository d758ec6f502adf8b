/*
 * Connects the form's image and scroll bar to the operation named "lowpass".
 */
#include "dialogs/Unit7.h"

#include "ops/Operations.h"

TLowPassDlg* LowPassDlg = nullptr;

TLowPassDlg::TLowPassDlg(QWidget* owner) : TPreviewDlg(owner) {
    setupUi(this);
    BindButtons();
    BindPreview(Image1, ScrollBar1, *OperationNamed("lowpass"));
}

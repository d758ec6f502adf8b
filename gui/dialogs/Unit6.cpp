/*
 * Builds the form first, as the threshold preview binds to its image and scroll bar.
 */
#include "dialogs/Unit6.h"

#include "ops/Operations.h"

TThresholdDlg* ThresholdDlg = nullptr;

TThresholdDlg::TThresholdDlg(QWidget* owner) : TPreviewDlg(owner) {
    setupUi(this);
    BindButtons();
    BindPreview(Image1, ScrollBar1, *OperationNamed("threshold"));
}

/*
 * The constructor creates the form's widgets before BindButtons runs; LineWidthDlg starts null.
 */
#include "edit/Unit5.h"

TLineWidthDlg* LineWidthDlg = nullptr;

TLineWidthDlg::TLineWidthDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
}

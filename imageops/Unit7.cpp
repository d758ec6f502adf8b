/*
 * Builds a dialog whose scroll bar hands each value change to ScrollBar1Change through Guarded;
 * the connection ends with the dialog.
 */
#include "imageops/Unit7.h"

#include "platform/Guard.h"

TLowPassDlg* LowPassDlg = nullptr;

TLowPassDlg::TLowPassDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
    connect(ScrollBar1, &QScrollBar::valueChanged, this,
            Guarded([this](int) { ScrollBar1Change(ScrollBar1); }));
}

void TLowPassDlg::ScrollBar1Change(QObject*) {}

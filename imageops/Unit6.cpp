/*
 * Builds a dialog whose scroll bar passes each value change to ScrollBar1Change through Guarded,
 * with the dialog as the connection's context.
 */
#include "imageops/Unit6.h"

#include "platform/Guard.h"

TThresholdDlg* ThresholdDlg = nullptr;

TThresholdDlg::TThresholdDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
    connect(ScrollBar1, &QScrollBar::valueChanged, this,
            Guarded([this](int) { ScrollBar1Change(ScrollBar1); }));
}

void TThresholdDlg::ScrollBar1Change(QObject*) {}

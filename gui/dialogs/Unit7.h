#pragma once

#include "toolkit/TPreviewDlg.h"
#include "ui_Unit7.h"

// The low-pass dialog: a live preview and the scroll bar of the number of passes.
class TLowPassDlg : public TPreviewDlg, public Ui::TLowPassDlg {
    Q_OBJECT
  public:
    explicit TLowPassDlg(QWidget* owner = nullptr);
};

extern TLowPassDlg* LowPassDlg;

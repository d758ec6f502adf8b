#pragma once

#include "toolkit/TDialog.h"
#include "ui_Unit7.h"

// The low-pass dialog: a live preview and the scroll bar of the number of passes.
class TLowPassDlg : public TDialog, public Ui::TLowPassDlg {
    Q_OBJECT
  public:
    explicit TLowPassDlg(QWidget* owner = nullptr);
    void ScrollBar1Change(QObject* Sender);
};

extern TLowPassDlg* LowPassDlg;

#pragma once

#include "platform/TDialog.h"
#include "ui_Unit5.h"

// The pen dialog: eight sample lines, each with its radio button.
class TLineWidthDlg : public TDialog, public Ui::TLineWidthDlg {
    Q_OBJECT
  public:
    explicit TLineWidthDlg(QWidget* owner = nullptr);
};

extern TLineWidthDlg* LineWidthDlg;

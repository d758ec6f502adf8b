#pragma once

#include "toolkit/TDialog.h"
#include "ui_Unit6.h"

// The thresholding dialog: a live preview and the threshold's scroll bar.
class TThresholdDlg : public TDialog, public Ui::TThresholdDlg {
    Q_OBJECT
  public:
    explicit TThresholdDlg(QWidget* owner = nullptr);
    void ScrollBar1Change(QObject* Sender);
};

extern TThresholdDlg* ThresholdDlg;

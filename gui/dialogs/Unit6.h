#pragma once

#include "toolkit/TPreviewDlg.h"
#include "ui_Unit6.h"

// The thresholding dialog: a live preview and the threshold's scroll bar.
class TThresholdDlg : public TPreviewDlg, public Ui::TThresholdDlg {
    Q_OBJECT
  public:
    explicit TThresholdDlg(QWidget* owner = nullptr);
};

extern TThresholdDlg* ThresholdDlg;

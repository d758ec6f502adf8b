#pragma once

#include "editing/Zoom.h"
#include "toolkit/TDialog.h"
#include "ui_Unit3.h"

// The scale dialog: the six zoom levels as a radio group.
class TSizeDlg : public TDialog, public Ui::TSizeDlg {
    Q_OBJECT
  public:
    explicit TSizeDlg(QWidget* owner = nullptr);
};

extern TSizeDlg* SizeDlg;

#pragma once

#include "toolkit/TDialog.h"
#include "ui_Unit4.h"

// The flip/rotate dialog: four operations as a radio group.
class TFlipRotateDlg : public TDialog, public Ui::TFlipRotateDlg {
    Q_OBJECT
  public:
    explicit TFlipRotateDlg(QWidget* owner = nullptr);
};

extern TFlipRotateDlg* FlipRotateDlg;

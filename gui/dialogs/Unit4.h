#pragma once

#include <optional>

#include "ops/PictureOps.h"
#include "toolkit/TDialog.h"
#include "ui_Unit4.h"

// The flip/rotate dialog: four operations as a radio group.
class TFlipRotateDlg : public TDialog, public Ui::TFlipRotateDlg {
    Q_OBJECT
  public:
    explicit TFlipRotateDlg(QWidget* owner = nullptr);
    // The operation of the checked item; none while no item is checked.
    std::optional<TFlipRotate> Choice() const;
};

extern TFlipRotateDlg* FlipRotateDlg;

#pragma once

#include "editing/Zoom.h"
#include "toolkit/TDialog.h"
#include "ui_Unit3.h"

// The scale dialog: the six zoom levels as a radio group.
class TSizeDlg : public TDialog, public Ui::TSizeDlg {
    Q_OBJECT
  public:
    explicit TSizeDlg(QWidget* owner = nullptr);
    // The zoom level (an index of ZoomLevels) of the checked item; the last level, 200 %,
    // while no item is checked.
    int Level() const;
    // Checks the item of the level.
    void SetLevel(int level);
};

extern TSizeDlg* SizeDlg;

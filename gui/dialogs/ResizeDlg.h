#pragma once

#include "ops/Operations.h"
#include "toolkit/TDialog.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

// Image > Resize's dialog: the new width and height in pixels or in percent of the picture's,
// whether the proportions are kept (then each side follows the other), and the filter.
class TResizeDlg : public TDialog {
    Q_OBJECT
  public:
    // For a picture of width x height pixels.
    TResizeDlg(QWidget* owner, int width, int height);
    // The operation's arguments: width, whether in percent, height, the same, the filter.
    TOperationArgs Args() const;

    QComboBox* Unit1;
    QSpinBox* Width1;
    QSpinBox* Height1;
    QCheckBox* KeepAspect1;
    QComboBox* Filter1;

  private:
    void Follow(bool widthChanged);
    void UnitChanged();
    int width_, height_;
    bool following_ = false;
};

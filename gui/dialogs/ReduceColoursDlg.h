#pragma once

#include "ops/Operations.h"
#include "toolkit/TDialog.h"

class QCheckBox;
class QRadioButton;
class TBitmap;

// Reduce Colours' dialog: 2 (black and white), 16 or 256 colours, Floyd-Steinberg dithering
// on or off, OK and Cancel. It shows the result for the choice in the main view when it opens
// and at every change (the declaration's Preview from the committed picture into the picture
// on view); the command puts the view back before it runs or after a cancel.
class TReduceColoursDlg : public TDialog {
    Q_OBJECT
  public:
    TReduceColoursDlg(QWidget* owner, const TOperation& operation, const TBitmap& committed,
                      TBitmap& shown);
    TOperationArgs Args() const;

  private:
    void ShowPreview();
    const TOperation& operation_;
    const TBitmap& committed_;
    TBitmap& shown_;
    QRadioButton* counts_[3];
    QCheckBox* dither_;
};

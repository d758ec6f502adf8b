#pragma once

#include <QString>
#include <vector>

#include "ops/Operations.h"
#include "toolkit/TDialog.h"

class QLabel;
class QSlider;
class TBitmap;

// One of an adjustment's values: its name, range and starting value.
struct TAdjustValue {
    QString Name;
    int Min, Max, Start;
};

// The dialog of an adjustment: a slider for each of its values with the value as a number
// beside it, and OK and Cancel. Every move of a slider shows the operation's result for the
// values in the main view at once (the declaration's Preview from the committed picture into
// the picture on view); the command puts the view back before it runs or after a cancel.
class TAdjustDlg : public TDialog {
    Q_OBJECT
  public:
    TAdjustDlg(QWidget* owner, const QString& title, std::vector<TAdjustValue> values,
               const TOperation& operation, const TBitmap& committed, TBitmap& shown);
    TOperationArgs Args() const;
    QSlider* Slider(int i) const { return sliders_[std::size_t(i)]; }

  private:
    void ShowPreview();
    const TOperation& operation_;
    const TBitmap& committed_;
    TBitmap& shown_;
    std::vector<QSlider*> sliders_;
    std::vector<QLabel*> numbers_;
};

#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "ops/Operations.h"
#include "toolkit/TDialog.h"

class QLabel;
class QSlider;
class QTimer;
struct TRect;
class QToolButton;
class TBitmap;

// One of an adjustment's values: its name, the slider's range and starting value; the number
// beside the slider shows the slider's value with Decimals digits after the point, and the
// operation takes it times Factor (an angle in tenths on the slider, in hundredths for the
// operation). A Colour value is a button with the colour (0xRRGGBB, Start) that asks for
// another.
struct TAdjustValue {
    QString Name;
    int Min, Max, Start;
    int Decimals = 0;
    int Factor = 1;
    bool Colour = false;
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
    // The slider of value i (null for a colour value), and the button of a colour value.
    QSlider* Slider(int i) const { return sliders_[std::size_t(i)]; }
    QToolButton* ColourButton(int i) const { return colourButtons_[std::size_t(i)]; }
    void SetColour(int i, std::uint32_t colour);
    // The part of a width x height result the main view shows: with it, an operation that
    // can preview a part works out that part at each step, and the whole once the values
    // have rested for a moment.
    void SetVisiblePart(std::function<TRect(int, int)> visible);

  private:
    void ShowPreview();
    void ShowWholePreview();
    std::function<TRect(int, int)> visible_;
    QTimer* whole_ = nullptr;
    const TOperation& operation_;
    const TBitmap& committed_;
    TBitmap& shown_;
    std::vector<TAdjustValue> values_;
    std::vector<QSlider*> sliders_;
    std::vector<QLabel*> numbers_;
    std::vector<QToolButton*> colourButtons_;
    std::vector<std::uint32_t> colours_;
};

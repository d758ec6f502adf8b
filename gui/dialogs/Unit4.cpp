#include "dialogs/Unit4.h"

TFlipRotateDlg* FlipRotateDlg = nullptr;

TFlipRotateDlg::TFlipRotateDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
}

// The items stand in the order of the operations.
std::optional<TFlipRotate> TFlipRotateDlg::Choice() const {
    const int index = RadioGroup1->ItemIndex();
    if (index < frFlipVertical || index > frQuarterTurnCounterClockwise)
        return std::nullopt;
    return TFlipRotate(index);
}

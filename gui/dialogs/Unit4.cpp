#include "dialogs/Unit4.h"

TFlipRotateDlg* FlipRotateDlg = nullptr;

TFlipRotateDlg::TFlipRotateDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
}

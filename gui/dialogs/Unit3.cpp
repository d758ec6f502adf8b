#include "dialogs/Unit3.h"

TSizeDlg* SizeDlg = nullptr;

TSizeDlg::TSizeDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
}

// The items stand in the order of the levels.
int TSizeDlg::Level() const {
    const int index = RadioGroup1->ItemIndex();
    return index >= 0 && index < 5 ? index : 5;
}

void TSizeDlg::SetLevel(int level) {
    RadioGroup1->SetItemIndex(level);
}

#include "dialogs/Unit3.h"

TSizeDlg* SizeDlg = nullptr;

TSizeDlg::TSizeDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
}

#include "dialogs/Unit2.h"

THelpDlg* HelpDlg = nullptr;

THelpDlg::THelpDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
}

/*
 * Builds the dialog and writes the version into Label2, which setupUi must create first.
 */
#include "dialogs/Unit2.h"

#include "base/Version.h"

THelpDlg* HelpDlg = nullptr;

THelpDlg::THelpDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
    Label2->setText(QStringLiteral("Version " PICTAVO_VERSION ", " PICTAVO_RELEASE_YEAR));
}

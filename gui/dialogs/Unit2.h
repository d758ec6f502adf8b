/*
 * Combines TDialog with the widgets generated from the form; HelpDlg is a program-wide pointer.
 */
#pragma once

#include "toolkit/TDialog.h"
#include "ui_Unit2.h"

// The About dialog.
class THelpDlg : public TDialog, public Ui::THelpDlg {
    Q_OBJECT
  public:
    explicit THelpDlg(QWidget* owner = nullptr);
};

extern THelpDlg* HelpDlg;

#pragma once

#include "ops/Operations.h"
#include "toolkit/TDialog.h"

class QLineEdit;
class QSpinBox;
class TRadioGroup;

// Image > Canvas Size's dialog: the canvas's width and height, where the picture goes on it
// (nine anchors) and the colour of the new area as RRGGBB.
class TCanvasSizeDlg : public TDialog {
    Q_OBJECT
  public:
    TCanvasSizeDlg(QWidget* owner, int width, int height);
    // The operation's arguments: width, height, anchor, fill colour; none for a colour that is
    // not six hexadecimal digits.
    bool GetArgs(TOperationArgs& args) const;

    QSpinBox* Width1;
    QSpinBox* Height1;
    TRadioGroup* Anchor1;
    QLineEdit* Fill1;
};

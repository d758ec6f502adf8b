#pragma once

#include <cstdint>

#include "toolkit/TDialog.h"
#include "ui_Unit5.h"

// The pen dialog: eight sample lines, each with its radio button; a click on a line picks it.
class TLineWidthDlg : public TDialog, public Ui::TLineWidthDlg {
    Q_OBJECT
  public:
    explicit TLineWidthDlg(QWidget* owner = nullptr);

  private:
    void Image1MouseDown(int y);
};

// What accepting the pen dialog stores for each radio button: the styled pens come only one
// pixel wide and the wider pens only solid, as the canvas draws styles on thin pens alone.
struct TPenChoice {
    QRadioButton* TLineWidthDlg::*Button;
    std::uint8_t Style; // 0 solid, 1 dash, 2 dot, 3 dash-dot
    std::int32_t Width;
};

inline const TPenChoice PenChoices[8] = {
    {&TLineWidthDlg::RadioButton1, 1, 1}, {&TLineWidthDlg::RadioButton2, 2, 1},
    {&TLineWidthDlg::RadioButton3, 3, 1}, {&TLineWidthDlg::RadioButton4, 0, 1},
    {&TLineWidthDlg::RadioButton5, 0, 2}, {&TLineWidthDlg::RadioButton6, 0, 4},
    {&TLineWidthDlg::RadioButton7, 0, 6}, {&TLineWidthDlg::RadioButton8, 0, 8},
};

extern TLineWidthDlg* LineWidthDlg;

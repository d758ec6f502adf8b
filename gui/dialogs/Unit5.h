#pragma once

#include <cstdint>

#include "bitmap/TCanvas.h"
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
    TPenStyle Style;
    std::int32_t Width;
};

inline const TPenChoice PenChoices[8] = {
    {&TLineWidthDlg::RadioButton1, psDash, 1},    {&TLineWidthDlg::RadioButton2, psDot, 1},
    {&TLineWidthDlg::RadioButton3, psDashDot, 1}, {&TLineWidthDlg::RadioButton4, psSolid, 1},
    {&TLineWidthDlg::RadioButton5, psSolid, 2},   {&TLineWidthDlg::RadioButton6, psSolid, 4},
    {&TLineWidthDlg::RadioButton7, psSolid, 6},   {&TLineWidthDlg::RadioButton8, psSolid, 8},
};

extern TLineWidthDlg* LineWidthDlg;

#include "dialogs/Unit5.h"

#include <algorithm>

#include "bitmap/TCanvas.h"
#include "toolkit/Guard.h"

TLineWidthDlg* LineWidthDlg = nullptr;

// The samples are drawn once, on the fresh white bitmap that the empty image gives its
// canvas (the control's 105 x 180, default pen: black, width 1, copy). The image is
// transparent, so only the lines show over the dialog. Each width is set before the line
// that shows it, so the solid samples are 1, 2, 4, 6 and 8 pixels wide.
TLineWidthDlg::TLineWidthDlg(QWidget* owner) : TDialog(owner) {
    setupUi(this);
    BindButtons();
    TCanvas& c = Image1->Canvas();
    auto line = [&c](int y) {
        c.MoveTo(0, y);
        c.LineTo(100, y);
    };
    c.Pen.Style = psDash;
    line(20);
    c.Pen.Style = psDot;
    line(40);
    c.Pen.Style = psDashDot;
    line(60);
    c.Pen.Style = psSolid;
    line(80);
    c.Pen.Width = 2;
    line(100);
    c.Pen.Width = 4;
    line(120);
    c.Pen.Width = 6;
    line(140);
    c.Pen.Width = 8;
    line(160);
    connect(Image1, &TImage::MouseDown, this,
            Guarded([this](Qt::MouseButton, Qt::KeyboardModifiers, int, int y) {
                Image1MouseDown(y);
            }));
}

// A click on the samples picks the choice of the nearest line: line i (1 to 8) lies at
// y = 20 i, beside its radio button.
void TLineWidthDlg::Image1MouseDown(int y) {
    const int line = std::clamp((y + 10) / 20, 1, 8);
    (this->*PenChoices[line - 1].Button)->setChecked(true);
}

/*
 * Collects a canvas size, an anchor and a fill colour, and packs them into operation arguments.
 * The constructor sets up the controls and ties the OK button to the length of the colour text.
 * GetArgs checks the colour again and turns the anchor's place in the radio group into the
 * operation's numbering.
 */
#include "dialogs/CanvasSizeDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "bitmap/TBitmap.h"

TCanvasSizeDlg::TCanvasSizeDlg(QWidget* owner, int width, int height) : TDialog(owner) {
    setWindowTitle(QStringLiteral("Canvas Size"));
    setModal(true);
    Width1 = new QSpinBox(this);
    Width1->setObjectName(QStringLiteral("Width1"));
    Height1 = new QSpinBox(this);
    Height1->setObjectName(QStringLiteral("Height1"));
    for (QSpinBox* s : {Width1, Height1})
        s->setRange(1, int(MaxPictureSide));
    Width1->setValue(std::max(width, 1));
    Height1->setValue(std::max(height, 1));
    Anchor1 = new TRadioGroup(this);
    Anchor1->setObjectName(QStringLiteral("Anchor1"));
    Anchor1->setTitle(QStringLiteral("Anchor"));
    Anchor1->SetColumns(3);
    // The group fills its columns top to bottom: the items in that order sit where their
    // anchors are.
    Anchor1->SetItems(
        {QStringLiteral("Top left"), QStringLiteral("Left"), QStringLiteral("Bottom left"),
         QStringLiteral("Top"), QStringLiteral("Centre"), QStringLiteral("Bottom"),
         QStringLiteral("Top right"), QStringLiteral("Right"), QStringLiteral("Bottom right")});
    // Item 4 is "Centre", the one in the middle of the nine.
    Anchor1->SetItemIndex(4);
    Fill1 = new QLineEdit(QStringLiteral("FFFFFF"), this);
    Fill1->setObjectName(QStringLiteral("Fill1"));
    // Fewer than six digits are let through so the text can be edited; whether it is complete is
    // checked separately.
    Fill1->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,6}")), Fill1));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Width:"), Width1);
    form->addRow(QStringLiteral("Height:"), Height1);
    form->addRow(QStringLiteral("New area (RRGGBB):"), Fill1);
    QHBoxLayout* buttons = OkCancelRow();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Anchor1);
    layout->addLayout(buttons);
    BindButtons();
    // OK only with a whole colour.
    auto* ok = findChild<QPushButton*>(QStringLiteral("OKBtn"));
    connect(Fill1, &QLineEdit::textChanged, ok,
            [this, ok] { ok->setEnabled(Fill1->text().size() == 6); });
}

// On false, args is left as it was.
bool TCanvasSizeDlg::GetArgs(TOperationArgs& args) const {
    bool whole = false;
    const int fill = Fill1->text().toInt(&whole, 16);
    if (!whole || Fill1->text().size() != 6)
        return false;
    // Item i is in column i / 3 and row i % 3; the anchors count row by row.
    const int item = Anchor1->ItemIndex();
    // "Bottom left" is item 2, which gives 2 % 3 * 3 + 2 / 3 = 6, the first anchor of the third
    // row; "Top" is item 3 and gives 1.
    args = TOperationArgs{{Width1->value(), Height1->value(), item % 3 * 3 + item / 3, fill}};
    return true;
}

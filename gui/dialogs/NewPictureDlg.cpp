/*
 * Asks for the size and background of a new picture, starting from 800 x 600 on white. The
 * constructor builds the controls, showEvent puts the cursor in the width, and the getters read
 * the controls directly, so they give the current choice at any time.
 */
#include "dialogs/NewPictureDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox* SizeEdit(QWidget* owner, const char* name, int value) {
    auto* edit = new QSpinBox(owner);
    edit->setObjectName(QLatin1String(name));
    // The reader's and the canvas's limit on either side; the pixels' total is checked when
    // the picture is made.
    edit->setRange(1, 65536);
    // The range has to be set first: a spin box clamps its value, and its default range ends at
    // 99, which would cut 800 down.
    edit->setValue(value);
    edit->setSuffix(QStringLiteral(" pixels"));
    return edit;
}

} // namespace

TNewPictureDlg::TNewPictureDlg(QWidget* owner) : TDialog(owner) {
    setObjectName(QStringLiteral("NewPictureDlg"));
    setWindowTitle(QStringLiteral("New Picture"));
    auto* form = new QFormLayout;
    WidthEdit = SizeEdit(this, "WidthEdit", 800);
    HeightEdit = SizeEdit(this, "HeightEdit", 600);
    form->addRow(QStringLiteral("Width:"), WidthEdit);
    form->addRow(QStringLiteral("Height:"), HeightEdit);
    BackgroundGroup = new TRadioGroup(this);
    BackgroundGroup->setObjectName(QStringLiteral("BackgroundGroup"));
    BackgroundGroup->setTitle(QStringLiteral("Background"));
    // The captions must stay in the order of TBackground, because Background() casts the item's
    // index to it.
    BackgroundGroup->SetItems(
        {QStringLiteral("White"), QStringLiteral("Transparent"), QStringLiteral("Fill colour")});
    BackgroundGroup->SetItemIndex(White);

    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(BackgroundGroup);
    layout->addWidget(buttons);
    BindButtons();
    OKBtn->setDefault(true);
}

void TNewPictureDlg::showEvent(QShowEvent* event) {
    TDialog::showEvent(event);
    // The width is typed over at once.
    WidthEdit->setFocus(Qt::OtherFocusReason);
    // With the old number selected, the first digit typed replaces it.
    WidthEdit->selectAll();
}

int TNewPictureDlg::PictureWidth() const {
    return WidthEdit->value();
}

int TNewPictureDlg::PictureHeight() const {
    return HeightEdit->value();
}

TNewPictureDlg::TBackground TNewPictureDlg::Background() const {
    const int index = BackgroundGroup->ItemIndex();
    // A negative index means no item is chosen and falls back to White; index 2 becomes
    // FillColour.
    return index < 0 ? White : TBackground(index);
}

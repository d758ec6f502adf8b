/*
 * Asks for a new size in pixels or percent and a filter. A change of one side runs Follow, which
 * sets the other side when proportions are kept, and a change of unit runs UnitChanged, which
 * resets both. following_ is shared by the two and stops the values they set from starting another
 * round. width_ and height_ keep the original size that proportions are worked out from.
 */
#include "dialogs/ResizeDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "bitmap/TBitmap.h"
#include "ops/PictureOps.h"

namespace {

bool Percent(const QComboBox* unit) {
    // Index 1 is "Percent", the second item of Unit1.
    return unit->currentIndex() == 1;
}

} // namespace

// Sides below 1 are raised to 1, so the proportions never start from an empty side.
TResizeDlg::TResizeDlg(QWidget* owner, int width, int height)
    : TDialog(owner), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    setWindowTitle(QStringLiteral("Resize"));
    setModal(true);
    Unit1 = new QComboBox(this);
    Unit1->setObjectName(QStringLiteral("Unit1"));
    Unit1->addItems({QStringLiteral("Pixels"), QStringLiteral("Percent")});
    Width1 = new QSpinBox(this);
    Width1->setObjectName(QStringLiteral("Width1"));
    Height1 = new QSpinBox(this);
    Height1->setObjectName(QStringLiteral("Height1"));
    for (QSpinBox* s : {Width1, Height1})
        s->setRange(1, int(MaxPictureSide));
    Width1->setValue(width_);
    Height1->setValue(height_);
    KeepAspect1 = new QCheckBox(QStringLiteral("Keep proportions"), this);
    KeepAspect1->setObjectName(QStringLiteral("KeepAspect1"));
    KeepAspect1->setChecked(true);
    Filter1 = new QComboBox(this);
    Filter1->setObjectName(QStringLiteral("Filter1"));
    Filter1->addItems({QStringLiteral("Nearest"), QStringLiteral("Bilinear"),
                       QStringLiteral("Bicubic"), QStringLiteral("Lanczos")});
    // The filter's enum value serves as the list index, so the captions must stay in the order of
    // the enum.
    Filter1->setCurrentIndex(rfLanczos);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("By:"), Unit1);
    form->addRow(QStringLiteral("Width:"), Width1);
    form->addRow(QStringLiteral("Height:"), Height1);
    form->addRow(QString(), KeepAspect1);
    form->addRow(QStringLiteral("Filter:"), Filter1);
    QHBoxLayout* buttons = OkCancelRow();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    BindButtons();

    connect(Width1, &QSpinBox::valueChanged, this, [this] { Follow(true); });
    connect(Height1, &QSpinBox::valueChanged, this, [this] { Follow(false); });
    // Turning the box on fits the height to the current width; when it is turned off, Follow
    // returns at once.
    connect(KeepAspect1, &QCheckBox::toggled, this, [this] { Follow(true); });
    connect(Unit1, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(); });
}

// With the proportions kept, the other side is the picture's proportion of this one (the same
// percentage, or the pixels ResizedSize gives).
void TResizeDlg::Follow(bool widthChanged) {
    // Setting the other box emits valueChanged, which calls Follow again; the flag ends that call,
    // as rounding could otherwise change the side just typed.
    if (following_ || !KeepAspect1->isChecked())
        return;
    following_ = true;
    QSpinBox* other = widthChanged ? Height1 : Width1;
    const int v = (widthChanged ? Width1 : Height1)->value();
    if (Percent(Unit1)) {
        other->setValue(v);
    } else {
        int w = 0, h = 0;
        // The side to be worked out is passed as 0, and only its result is used; the typed side
        // stays as it is.
        ResizedSize(
            width_, height_,
            widthChanged ? TResizeSize{v, false, 0, false} : TResizeSize{0, false, v, false}, w, h);
        other->setValue(widthChanged ? h : w);
    }
    following_ = false;
}

// What was typed is not converted: 400 of 800 pixels becomes 100 percent, not 50. The flag keeps
// Follow from changing one box while the other is being set.
void TResizeDlg::UnitChanged() {
    following_ = true;
    if (Percent(Unit1)) {
        Width1->setValue(100);
        Height1->setValue(100);
    } else {
        Width1->setValue(width_);
        Height1->setValue(height_);
    }
    following_ = false;
}

TOperationArgs TResizeDlg::Args() const {
    const int percent = Percent(Unit1) ? 1 : 0;
    // Each side carries its own percent flag, and here both get the same: 50 percent each way
    // gives {50, 1, 50, 1, filter}.
    return TOperationArgs{
        {Width1->value(), percent, Height1->value(), percent, Filter1->currentIndex()}};
}

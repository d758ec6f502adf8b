#include "toolkit/TDialog.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

namespace {

// A radio group's item takes a click anywhere in its cell, not only on its circle and text,
// so a click in the space beside a short label still picks it.
class TGroupRadioButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

TDialog::TDialog(QWidget* parent) : QDialog(parent) {}

void FitLabels(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        QWidget* parent = label->parentWidget();
        if (parent && parent->layout() && parent->layout()->indexOf(label) >= 0)
            continue; // the layout sizes it
        const QSize wanted = label->sizeHint().expandedTo(label->size());
        if (wanted != label->size())
            label->resize(wanted);
    }
}

void TDialog::showEvent(QShowEvent* event) {
    FitLabels(this);
    QDialog::showEvent(event);
}

void TDialog::BindButtons() {
    // Enter presses the push button that has the focus, and the default button (OK) when
    // none has it: an auto-default button becomes the default while it holds the focus.
    // Escape closes with Cancel (QDialog's own handling).
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("OKBtn")))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("CancelBtn")))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QHBoxLayout* TDialog::OkCancelRow() {
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    return buttons;
}

int TDialog::ShowModal() {
    // Dialogs open with their client area centred on the screen. The geometry, unlike a move
    // before the window first shows, places the client area rather than the window manager's
    // frame, which would put the dialog a title bar too low.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        adjustSize();
        const QRect area = screen->availableGeometry();
        const QPoint corner(area.x() + std::max(0, (area.width() - width()) / 2),
                            area.y() + std::max(0, (area.height() - height()) / 2));
        setGeometry(QRect(corner, size()));
    }
    modalResult_ = exec() == QDialog::Accepted ? mrOk : mrCancel;
    return modalResult_;
}

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {
    group_.setExclusive(true);
    new QGridLayout(this);
    connect(&group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            index_ = id;
    });
}

void TRadioGroup::SetItems(const QStringList& items) {
    items_ = items;
    Rebuild();
}

void TRadioGroup::SetColumns(int columns) {
    columns_ = std::max(1, columns);
    Rebuild();
}

void TRadioGroup::Rebuild() {
    const int keep = index_;
    for (QAbstractButton* b : group_.buttons()) {
        group_.removeButton(b);
        delete b;
    }
    auto* grid = static_cast<QGridLayout*>(layout());
    const int rows = (int(items_.size()) + columns_ - 1) / columns_;
    for (int i = 0; i < items_.size(); ++i) {
        auto* b = new TGroupRadioButton(items_[i], this);
        group_.addButton(b, i);
        // Items run down the first column, then the next.
        grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
    }
    SetItemIndex(keep);
}

int TRadioGroup::ItemIndex() const {
    return group_.buttons().isEmpty() ? index_ : group_.checkedId();
}

// The index is kept even while there are no items yet, so that a layout may set it before
// the item texts.
void TRadioGroup::SetItemIndex(int index) {
    index_ = index;
    if (QAbstractButton* b = group_.button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton* cur = group_.checkedButton()) {
        group_.setExclusive(false);
        cur->setChecked(false);
        group_.setExclusive(true);
    }
}

QAbstractButton* TRadioGroup::Button(int index) const {
    return group_.button(index);
}

/*
 * Lists captions and texts as form rows above a Close button. SetRows rebuilds the form and keeps
 * a copy of the rows, which RowText searches, so a text shortened on screen is still found whole.
 * The layout's fixed size constraint makes the window follow the rows.
 */
#include "dialogs/PropertiesDlg.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TPropertiesDlg::TPropertiesDlg(QWidget* owner) : TDialog(owner) {
    setObjectName(QStringLiteral("PropertiesDlg"));
    setWindowTitle(QStringLiteral("Properties"));
    form_ = new QFormLayout;
    form_->setLabelAlignment(Qt::AlignLeft);
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(buttons);
    // The dialog is as large as its rows need and no larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    BindButtons();
    OKBtn->setDefault(true);
}

void TPropertiesDlg::SetRows(const QList<QPair<QString, QString>>& rows) {
    rows_ = rows;
    // removeRow also deletes the row's widgets, so no old labels stay behind.
    while (form_->rowCount() > 0)
        form_->removeRow(0);
    // Wide enough for a long name, narrow enough for the smallest screen at a scale of 2.
    const QFontMetrics metrics(font());
    // With an average character 7 pixels wide, the limit is 420 pixels.
    const int widest = metrics.averageCharWidth() * 60;
    for (const auto& [caption, text] : rows) {
        auto* value = new QLabel(this);
        // Without this a label guesses the format, and a file name that looks like markup would be
        // shown as rich text.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Word wrap needs spaces to break at, so a long text without them is elided instead.
        if (metrics.horizontalAdvance(text) > widest && !text.contains(QLatin1Char(' '))) {
            value->setText(metrics.elidedText(text, Qt::ElideMiddle, widest));
            value->setToolTip(text);
        } else {
            value->setText(text);
            // Only a text over the limit wraps; the minimum width then keeps it from being
            // squeezed into a narrow column.
            value->setWordWrap(metrics.horizontalAdvance(text) > widest);
            if (value->wordWrap())
                value->setMinimumWidth(widest);
        }
        form_->addRow(caption + QLatin1Char(':'), value);
    }
}

// The caption is compared without the colon the form adds, and the first match wins.
QString TPropertiesDlg::RowText(const QString& caption) const {
    for (const auto& [c, text] : rows_)
        if (c == caption)
            return text;
    return {};
}

void TPropertiesDlg::showEvent(QShowEvent* event) {
    TDialog::showEvent(event);
    OKBtn->setFocus(Qt::OtherFocusReason);
}

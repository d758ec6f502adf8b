#include "dialogs/AdjustDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "bitmap/TBitmap.h"
#include "toolkit/Guard.h"

TAdjustDlg::TAdjustDlg(QWidget* owner, const QString& title, std::vector<TAdjustValue> values,
                       const TOperation& operation, const TBitmap& committed, TBitmap& shown)
    : TDialog(owner), operation_(operation), committed_(committed), shown_(shown) {
    setWindowTitle(title);
    setModal(true);
    auto* grid = new QGridLayout;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TAdjustValue& v = values[i];
        auto* name = new QLabel(v.Name + QStringLiteral(":"), this);
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
        slider->setRange(v.Min, v.Max);
        slider->setValue(v.Start);
        slider->setMinimumWidth(220);
        auto* number = new QLabel(QString::number(v.Start), this);
        number->setObjectName(QStringLiteral("Value%1").arg(i + 1));
        // Wide enough for the longest number of the range, so the slider never shifts.
        number->setMinimumWidth(number->fontMetrics().horizontalAdvance(QStringLiteral("-0000")));
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        name->setBuddy(slider);
        grid->addWidget(name, int(i), 0);
        grid->addWidget(slider, int(i), 1);
        grid->addWidget(number, int(i), 2);
        sliders_.push_back(slider);
        numbers_.push_back(number);
        connect(slider, &QSlider::valueChanged, this, Guarded([this, number](int value) {
                    number->setText(QString::number(value));
                    ShowPreview();
                }));
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    BindButtons();
}

TOperationArgs TAdjustDlg::Args() const {
    TOperationArgs args;
    for (QSlider* s : sliders_)
        args.Values.push_back(s->value());
    return args;
}

void TAdjustDlg::ShowPreview() {
    if (committed_.Empty())
        return;
    BusyCursor busy;
    operation_.Preview(committed_, shown_, Args());
}

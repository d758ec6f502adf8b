/*
 * Builds one grid row for each value and turns a change in a row into a new preview. sliders_,
 * numbers_, colourButtons_ and colours_ run parallel to values_, so one index reaches all the
 * parts of a row. A moved slider or an accepted colour leads to ShowPreview, which gathers Args()
 * and has the operation work from committed_ into shown_, so steps do not add up. The operation
 * and both pictures are held by reference and must outlive the dialog.
 */
#include "dialogs/AdjustDlg.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "bitmap/TBitmap.h"
#include "toolkit/Guard.h"

namespace {

// Divides by a power of ten: a value of 125 with 1 decimal gives scale 10 and the text "12.5".
QString Number(int value, int decimals) {
    if (decimals == 0)
        return QString::number(value);
    int scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    return QString::number(double(value) / scale, 'f', decimals);
}

// The colour is opaque whatever the top byte of rgb holds.
QColor ColourOf(std::uint32_t rgb) {
    return QColor::fromRgb(rgb | 0xFF000000u);
}

} // namespace

TAdjustDlg::TAdjustDlg(QWidget* owner, const QString& title, std::vector<TAdjustValue> values,
                       const TOperation& operation, const TBitmap& committed, TBitmap& shown)
    : TDialog(owner), operation_(operation), committed_(committed), shown_(shown),
      values_(std::move(values)) {
    setWindowTitle(title);
    setModal(true);
    auto* grid = new QGridLayout;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const TAdjustValue& v = values_[i];
        auto* name = new QLabel(v.Name + QStringLiteral(":"), this);
        grid->addWidget(name, int(i), 0);
        // Each vector gets an entry for each value to keep the indexes in step; a null pointer
        // marks the control this kind of value does not have.
        sliders_.push_back(nullptr);
        numbers_.push_back(nullptr);
        colourButtons_.push_back(nullptr);
        colours_.push_back(std::uint32_t(v.Start));
        if (v.Colour) {
            auto* button = new QToolButton(this);
            button->setObjectName(QStringLiteral("Colour%1").arg(i + 1));
            button->setIconSize(QSize(40, 16));
            name->setBuddy(button);
            grid->addWidget(button, int(i), 1, Qt::AlignLeft);
            colourButtons_[i] = button;
            // The button must already be in colourButtons_, as SetColour looks it up there.
            SetColour(int(i), std::uint32_t(v.Start));
            connect(button, &QToolButton::clicked, this, Guarded([this, i](bool) {
                        QColorDialog dialog(this);
                        dialog.setOption(QColorDialog::DontUseNativeDialog);
                        dialog.setWindowTitle(values_[i].Name);
                        dialog.setCurrentColor(ColourOf(colours_[i]));
                        if (dialog.exec() == QDialog::Accepted) {
                            // SetColour does not start a preview itself, so one is asked for here.
                            // A cancelled colour dialog changes nothing.
                            SetColour(int(i), dialog.selectedColor().rgb() & 0xFFFFFFu);
                            ShowPreview();
                        }
                    }));
            continue;
        }
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
        slider->setRange(v.Min, v.Max);
        // Set before valueChanged is connected, so the starting value causes no preview.
        slider->setValue(v.Start);
        slider->setMinimumWidth(220);
        // A page step moves the shown number by one whole unit: 10 steps are 1.0 with one decimal,
        // 100 steps are 1.00 with two.
        if (v.Decimals > 0)
            slider->setPageStep(v.Decimals == 1 ? 10 : 100);
        auto* number = new QLabel(Number(v.Start, v.Decimals), this);
        number->setObjectName(QStringLiteral("Value%1").arg(i + 1));
        // Wide enough for the longest number of the range, so the slider never shifts.
        QString widest = QStringLiteral("-0000");
        for (const QString& n : {Number(v.Min, v.Decimals), Number(v.Max, v.Decimals)})
            if (n.size() > widest.size())
                widest = n;
        number->setMinimumWidth(number->fontMetrics().horizontalAdvance(widest));
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        name->setBuddy(slider);
        grid->addWidget(slider, int(i), 1);
        grid->addWidget(number, int(i), 2);
        sliders_[i] = slider;
        numbers_[i] = number;
        const int decimals = v.Decimals;
        connect(slider, &QSlider::valueChanged, this, Guarded([this, number, decimals](int value) {
                    number->setText(Number(value, decimals));
                    ShowPreview();
                }));
    }
    QHBoxLayout* buttons = OkCancelRow();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    BindButtons();
}

// Index i must be that of a colour value, since other rows have a null button. The top byte is
// dropped, and the text is padded to six digits, so 0xFF00 reads "00FF00".
void TAdjustDlg::SetColour(int i, std::uint32_t colour) {
    QToolButton* button = colourButtons_[std::size_t(i)];
    colours_[std::size_t(i)] = colour & 0xFFFFFFu;
    QPixmap swatch(button->iconSize());
    swatch.fill(ColourOf(colour));
    button->setIcon(QIcon(swatch));
    button->setText(
        QStringLiteral("%1").arg(colour & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper());
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setToolTip(button->text());
}

// The arguments keep the order of values_. A slider at 125 with Factor 10 gives 1250; a colour
// goes in unscaled.
TOperationArgs TAdjustDlg::Args() const {
    TOperationArgs args;
    for (std::size_t i = 0; i < values_.size(); ++i)
        args.Values.push_back(values_[i].Colour ? int(colours_[i])
                                                : sliders_[i]->value() * values_[i].Factor);
    return args;
}

void TAdjustDlg::SetVisiblePart(std::function<TRect(int, int)> visible) {
    visible_ = std::move(visible);
    // Made once; a later call only replaces the function. ShowPreview relies on the timer being
    // there whenever visible_ is set.
    if (!whole_) {
        whole_ = new QTimer(this);
        whole_->setSingleShot(true);
        whole_->setInterval(300);
        connect(whole_, &QTimer::timeout, this, Guarded([this](auto&&...) { ShowWholePreview(); }));
    }
}

void TAdjustDlg::ShowPreview() {
    if (committed_.Empty())
        return;
    BusyCursor busy;
    if (operation_.PreviewPart && visible_) {
        operation_.PreviewPart(committed_, shown_, Args(), visible_);
        // Starting a running timer restarts it, so the whole picture is worked out 300 ms after
        // the last change, not during a drag.
        whole_->start();
        return;
    }
    operation_.Preview(committed_, shown_, Args());
}

void TAdjustDlg::ShowWholePreview() {
    // The timer can still fire after the dialog is hidden, and a preview then would overwrite
    // whatever shown_ holds by that time.
    if (committed_.Empty() || !isVisible())
        return;
    BusyCursor busy;
    operation_.Preview(committed_, shown_, Args());
}

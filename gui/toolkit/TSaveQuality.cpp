/*
 * Keeps a quality and lossless choice for each picture format and shows the one of the format the
 * save dialog now points at. A change of the dialog's filter or name, or its showing, leads
 * through Follow to ShowFormat, which fills the controls. Edits of the controls go through Keep
 * into kept_, from which ChoiceFor answers.
 */
#include "toolkit/TSaveQuality.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

TSaveQuality::TSaveQuality(QFileDialog& dialog) : QWidget(&dialog), dialog_(dialog) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("qualitySlider"));
    slider_->setRange(1, 100);
    slider_->setPageStep(10);
    number_ = new QSpinBox(this);
    number_->setObjectName(QStringLiteral("qualityNumber"));
    number_->setRange(1, 100);
    lossless_ = new QCheckBox(QStringLiteral("&Lossless"), this);
    lossless_->setObjectName(QStringLiteral("qualityLossless"));
    row->addWidget(slider_, 1);
    row->addWidget(number_);
    row->addWidget(lossless_);
    // Slider and number drive each other; the loop ends because setValue emits valueChanged only
    // when the value differs. Keep hangs on the number alone, which a slider move reaches too.
    connect(slider_, &QSlider::valueChanged, number_, &QSpinBox::setValue);
    connect(number_, &QSpinBox::valueChanged, slider_, &QSlider::setValue);
    connect(number_, &QSpinBox::valueChanged, this, [this] { Keep(); });
    connect(lossless_, &QCheckBox::toggled, this, [this] {
        // Keep comes first: ShowFormat reads the choice back from kept_ and would otherwise undo
        // the tick.
        Keep();
        ShowFormat(shown_);
    });
}

TSaveQuality* TSaveQuality::AttachTo(QFileDialog& dialog) {
    // The toolkit's dialog is a grid: the name on row 2, the type list on row 3 (a label in
    // column 0, the list in column 1). The quality goes below them, in the same columns.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return nullptr;
    auto* quality = new TSaveQuality(dialog);
    // ShowFormat uses label_, so it has to be set before the first Follow.
    quality->label_ = new QLabel(QStringLiteral("&Quality:"), &dialog);
    quality->label_->setBuddy(quality->number_);
    const int row = grid->rowCount();
    grid->addWidget(quality->label_, row, 0);
    grid->addWidget(quality, row, 1);
    connect(&dialog, &QFileDialog::filterSelected, quality, &TSaveQuality::Follow);
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, quality, &TSaveQuality::Follow);
    // Each showing starts on the entry and name set before it.
    dialog.installEventFilter(quality);
    quality->Follow();
    return quality;
}

bool TSaveQuality::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &dialog_ && event->type() == QEvent::Show)
        Follow();
    return QWidget::eventFilter(watched, event);
}

// The format that would be saved: the chosen entry's, or the one the typed name's extension
// names (which wins when saving).
void TSaveQuality::Follow() {
    // Entries count from 1: the first filter has index 0 and gives 1, and a filter not in the list
    // has index -1 and gives 0.
    const TPictureFormat* format =
        FormatOfEntry(int(PictureDialogEntries().indexOf(dialog_.selectedNameFilter())) + 1);
    // A name whose format has no Save leaves the chosen entry's format in place.
    if (auto* name = dialog_.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        if (const TPictureFormat* named = FormatOfFileName(name->text().toStdString());
            named && named->Save)
            format = named;
    ShowFormat(format);
}

void TSaveQuality::ShowFormat(const TPictureFormat* format) {
    shown_ = format && format->SaveChosen ? format : nullptr;
    TSaveChoice choice{shown_ ? shown_->DefaultQuality : 90, false};
    if (const auto kept = kept_.find(shown_); shown_ && kept != kept_.end())
        choice = kept->second;
    const bool lossless = shown_ && shown_->OffersLossless && choice.Lossless;
    {
        // With signals blocked, filling the controls does not reach Keep, which would record a
        // mere default as a choice. The slider does not follow the number meanwhile, so it is set
        // here too.
        const QSignalBlocker a(number_), b(lossless_), c(slider_);
        number_->setValue(choice.Quality > 0 ? choice.Quality : 90);
        slider_->setValue(number_->value());
        lossless_->setChecked(lossless);
    }
    label_->setEnabled(shown_ != nullptr);
    slider_->setEnabled(shown_ && !lossless);
    number_->setEnabled(shown_ && !lossless);
    lossless_->setEnabled(shown_ && shown_->OffersLossless);
}

TSaveChoice TSaveQuality::ChoiceFor(const TPictureFormat& format) const {
    if (!format.SaveChosen)
        return {};
    // Lossless takes no quality: the format's own effort.
    if (const auto kept = kept_.find(&format); kept != kept_.end())
        return kept->second.Lossless ? TSaveChoice{0, true} : kept->second;
    return {format.DefaultQuality, false};
}

void TSaveQuality::Keep() {
    if (!shown_)
        return;
    // With 75 and Lossless ticked, {75, true} is kept: ChoiceFor answers {0, true}, and the 75 is
    // still there once the tick is removed.
    kept_[shown_] = {number_->value(), shown_->OffersLossless && lossless_->isChecked()};
}

/*
 * Offers a number of colours and dithering, and previews the choice. The constructor sets the
 * defaults, connects the controls and shows a first preview; after that each change calls
 * ShowPreview, which passes Args() to the operation. The operation and both pictures are held by
 * reference and must outlive the dialog.
 */
#include "dialogs/ReduceColoursDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "bitmap/TBitmap.h"
#include "toolkit/Guard.h"

namespace {
// The order matches the captions and counts_, so index i means the same choice in all three.
const int Counts[3] = {2, 16, 256};
}

TReduceColoursDlg::TReduceColoursDlg(QWidget* owner, const TOperation& operation,
                                     const TBitmap& committed, TBitmap& shown)
    : TDialog(owner), operation_(operation), committed_(committed), shown_(shown) {
    setWindowTitle(QStringLiteral("Reduce Colours"));
    setModal(true);
    auto* box = new QGroupBox(QStringLiteral("Colours"), this);
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(this);
    const QString captions[3] = {QStringLiteral("&2 (black and white)"), QStringLiteral("&16"),
                                 QStringLiteral("&256")};
    for (int i = 0; i < 3; ++i) {
        counts_[i] = new QRadioButton(captions[i], box);
        counts_[i]->setObjectName(QStringLiteral("Colours%1").arg(Counts[i]));
        group->addButton(counts_[i], i);
        boxLayout->addWidget(counts_[i], 0, Qt::AlignLeft); // a click beside its text misses it
    }
    // The defaults are set before the signals are connected, so building the dialog does not
    // preview too early.
    counts_[2]->setChecked(true);
    dither_ = new QCheckBox(QStringLiteral("&Floyd-Steinberg dithering"), this);
    dither_->setObjectName(QStringLiteral("Dither1"));
    dither_->setChecked(true);
    connect(group, &QButtonGroup::idToggled, this, Guarded([this](int, bool on) {
                // Changing the choice toggles two buttons, one off and one on; reacting only to
                // the one turned on gives a single preview.
                if (on)
                    ShowPreview();
            }));
    connect(dither_, &QCheckBox::toggled, this, Guarded([this](bool) { ShowPreview(); }));

    QHBoxLayout* buttons = OkCancelRow();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(dither_);
    layout->addLayout(buttons);
    BindButtons();
    // Wide enough for the title beside the frame's buttons.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) * 2 + 120);
    ShowPreview();
}

// The count comes first, then 1 or 0 for dithering: 16 colours without it gives {16, 0}.
TOperationArgs TReduceColoursDlg::Args() const {
    int count = 256;
    for (int i = 0; i < 3; ++i)
        if (counts_[i]->isChecked())
            count = Counts[i];
    return TOperationArgs{{count, dither_->isChecked() ? 1 : 0}};
}

void TReduceColoursDlg::ShowPreview() {
    if (committed_.Empty())
        return;
    BusyCursor busy;
    operation_.Preview(committed_, shown_, Args());
}

#pragma once

#include <QWidget>

#include <map>

#include "files/PictureFormat.h"

class QCheckBox;
class QFileDialog;
class QLabel;
class QSlider;
class QSpinBox;

// The save dialog's quality row, below the type list: the quality (1 to 100) of a format that
// has one, as a slider and a number, and "Lossless" for a format that offers it (WebP, JPEG
// XL). It follows the format that would be saved: the chosen entry's, or the one a typed
// name's extension names. Each format keeps what was chosen for it while the program runs; a
// format without a quality shows the row disabled.
class TSaveQuality : public QWidget {
    Q_OBJECT

  public:
    // Adds the row to the toolkit's own file dialog; null when its layout is not the grid.
    static TSaveQuality* AttachTo(QFileDialog& dialog);

    // Shows the row for format (null: none that is saved).
    void ShowFormat(const TPictureFormat* format);
    // What to save format with: the row's values when it shows that format, else what was
    // chosen for it last (the format's default at first).
    TSaveChoice ChoiceFor(const TPictureFormat& format) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit TSaveQuality(QFileDialog& dialog);
    void Follow();
    void Keep();

    QFileDialog& dialog_;
    QLabel* label_ = nullptr;
    QSlider* slider_ = nullptr;
    QSpinBox* number_ = nullptr;
    QCheckBox* lossless_ = nullptr;
    const TPictureFormat* shown_ = nullptr;
    std::map<const TPictureFormat*, TSaveChoice> kept_;
};

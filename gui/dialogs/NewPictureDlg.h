/*
 * Declares a dialog that holds its answers in its controls, with getters that read them.
 */
#pragma once

#include "toolkit/TDialog.h"

class QSpinBox;
class QPushButton;

// File > New's dialog: the new picture's width, height and background.
class TNewPictureDlg : public TDialog {
    Q_OBJECT
  public:
    // The numbers are the item indexes of BackgroundGroup, so a new value needs a caption at the
    // same place.
    enum TBackground { White = 0, Transparent = 1, FillColour = 2 };

    explicit TNewPictureDlg(QWidget* owner = nullptr);

    int PictureWidth() const;
    int PictureHeight() const;
    TBackground Background() const;

    QSpinBox* WidthEdit = nullptr;
    QSpinBox* HeightEdit = nullptr;
    TRadioGroup* BackgroundGroup = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
};

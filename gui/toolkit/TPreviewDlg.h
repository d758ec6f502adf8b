#pragma once

#include "toolkit/TDialog.h"

class QScrollBar;
class TBitmap;
class TImage;

// A dialog with a live preview of an operation and the scroll bar of its one parameter. The
// command hands it the picture to show and the committed picture that the operation works
// on; the dialog keeps them only while it runs.
class TPreviewDlg : public TDialog {
    Q_OBJECT
  public:
    // The preview first shows `shown` squeezed into it, as the picture stands; each move of
    // the scroll bar then recomputes the preview from `committed`, at full resolution.
    // Returns mrOk or mrCancel.
    int ShowModal(const TBitmap& shown, const TBitmap& committed);
    void ScrollBar1Change(QObject* Sender);

  protected:
    explicit TPreviewDlg(QWidget* owner);
    // Binds the layout's preview control and scroll bar (after setupUi).
    void BindPreview(TImage* preview, QScrollBar* scrollBar);
    // Writes the operation's result for the scroll bar's value into the preview's picture.
    virtual void ComputePreview(const TBitmap& committed, TBitmap& preview, int value) = 0;

  private:
    TImage* preview_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    const TBitmap* committed_ = nullptr;
};

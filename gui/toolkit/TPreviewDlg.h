#pragma once

#include "toolkit/TDialog.h"

class QScrollBar;
class TBitmap;
class TImage;
struct TOperation;

// A dialog with a live preview of an operation (its declaration's Preview, the entry the
// command runs too) and the scroll bar of its one parameter. The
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
    // Binds the layout's preview control and scroll bar (after setupUi) and the operation
    // whose result for the scroll bar's value the preview shows.
    void BindPreview(TImage* preview, QScrollBar* scrollBar, const TOperation& operation);

  private:
    const TOperation* operation_ = nullptr;
    TImage* preview_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    const TBitmap* committed_ = nullptr;
};
